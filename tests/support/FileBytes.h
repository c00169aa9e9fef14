#pragma once

#include <QByteArray>
#include <QString>

// Whole files as bytes, for tests that compare what was written or plant what is read.

// The bytes of `file`, or "<missing>" when it cannot be read.
QByteArray readBytes(const QString& file);
// Replaces `file` with `bytes`; throws std::runtime_error when that fails.
void writeBytes(const QString& file, const QByteArray& bytes);
