#pragma once

#include "check/ServerSetup.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QThread;
class TDM;

// Where this PC keeps the check list and reads the library: its own files, or a server that
// several PCs share. 「接続テスト」 tries the server in the background, so the window keeps
// answering; 「保存」 stores the choice in HM.db3, and nothing is stored before it.
class TSetup : public QDialog {
    Q_OBJECT
public:
    explicit TSetup(TDM& dm, QWidget* parent = nullptr);
    ~TSetup() override;

    QRadioButton* FilesButton = nullptr;
    QRadioButton* ServerButton = nullptr;
    QLineEdit* HostEdit = nullptr;
    QLineEdit* PortEdit = nullptr;
    QLineEdit* UserEdit = nullptr;
    QLineEdit* PasswordEdit = nullptr; // never shown in clear
    QLineEdit* DatabaseEdit = nullptr;
    QPushButton* TestButton = nullptr;    // 接続テスト
    QPushButton* PublishButton = nullptr; // 図書データをサーバーへ
    QPushButton* SaveButton = nullptr;    // 保存
    QPushButton* CloseButton = nullptr;   // 閉じる: nothing stored
    QLabel* ResultLabel = nullptr;
    QLabel* LibraryLabel = nullptr;       // the library's file: its date, where it came from
    QPushButton* LibraryButton = nullptr; // 図書データを選ぶ…

    void TestClick();
    // Sends this PC's library file to the server in the background, with a progress bar and a
    // cancel button; the server's copy stays in use until the new one is complete.
    void PublishClick();
    // Stores the choice; false (with the reason shown) when what was typed cannot be used, or
    // when server settings that did not pass 「接続テスト」 are not to be stored after all. A
    // library file picked is copied in first.
    bool SaveClick();
    // 図書データを選ぶ…: the library's file through the open dialog, copied in at 「保存」.
    void LibraryClick();

    // True while a connection test runs.
    bool testing() const { return worker_ != nullptr; }
    // The last finished test.
    const ServerSetup::Result& lastResult() const { return last_; }

Q_SIGNALS:
    void testFinished();

private:
    void kindChanged();
    void showProblem(const QString& text);
    // Checks the five typed fields into `out`; empty when they can be used, else what is wrong.
    QString parseTyped(ServerSetup::Settings& out) const;
    // For a test or a publishing: false while one runs, on this PC's files, or when the typed
    // fields cannot be used (then said); otherwise they are in tested_.
    bool takeTyped();
    // This PC's library file, which 「図書データをサーバーへ」 sends.
    QString libraryFile() const;
    // Runs `work` on a thread of its own; its result comes back to finishTest().
    void runInBackground(std::function<ServerSetup::Result()> work);
    void showLibrary();
    void finishTest(const ServerSetup::Result& result);

    TDM& dm_;
    ServerSetup::Settings tested_; // what the running test tries
    ServerSetup::Result last_;
    bool ran_ = false;                            // a test has finished
    std::optional<ServerSetup::Settings> passed_; // the settings of the last test that passed
    QString chosenLibrary_;                       // picked, to be copied at 「保存」
    QThread* worker_ = nullptr;
    bool offerPublish_ = true; // a missing library is offered to be sent once a test
    void (TSetup::*lastClick_)() = &TSetup::TestClick; // done again once a certificate is accepted
};
