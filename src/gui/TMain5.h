#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class ProcessStarter;

// The main window: a small launcher for the check window and the program update.
class TMain5 : public QWidget {
    Q_OBJECT
public:
    explicit TMain5(QWidget* parent = nullptr);
    ~TMain5() override;

    QLabel* Panel1 = nullptr;
    QLabel* L3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button2 = nullptr; // 実行
    QPushButton* BitBtn1 = nullptr; // 閉じる
    QPushButton* BtnUP = nullptr;   // バージョンアップ
    QPushButton* BtnSetup = nullptr; // データの場所: this PC's files or a shared server

    void FormCreate();
    void FormActivate();
    void Button2Click();
    void BtnUPClick();
    void BtnSetupClick();

    // How the updater is started; tests put a recording one in place.
    void setProcessStarter(ProcessStarter* starter) { starter_ = starter; }
    // The check window of the running Button2Click, for tests.
    QWidget* currentCheckWindow() const { return checkWindow_; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Asks first when scans of a shared list still wait for the server.
    void closeEvent(QCloseEvent* e) override;

private:
    bool firstActivation_ = false;
    ProcessStarter* starter_ = nullptr;
    QWidget* checkWindow_ = nullptr;
};
