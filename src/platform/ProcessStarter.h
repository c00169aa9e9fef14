#pragma once

#include <QString>
#include <QStringList>

// Starts another program that goes on running after this one has ended.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts `program` with the arguments of `argumentText`, a command-line tail written the
    // Windows way (see splitWindowsArguments). True when the program was started.
    virtual bool startDetached(const QString& program, const QString& argumentText) = 0;
};

// The real starter: a detached process in the current working directory.
class DetachedProcessStarter final : public ProcessStarter {
public:
    bool startDetached(const QString& program, const QString& argumentText) override;
};

// Splits a command-line tail by the rules of the Windows C run-time: white space separates
// arguments; double quotes group, and a pair of quotes ("") is an empty argument; inside quotes
// "" is one literal quote; 2n backslashes before a quote are n backslashes and the quote acts,
// 2n+1 are n backslashes and a literal quote; other backslashes stand as they are.
QStringList splitWindowsArguments(const QString& argumentText);
