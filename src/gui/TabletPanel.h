#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class TabletHub;

// 「タブレットで読み取り」 beside the check window: the QR code a tablet pairs with (the address
// and a one-time token), the address and token as text, the certificate's fingerprint to
// compare with what the tablet's browser shows, the tablets paired with how many each scanned,
// and dropping one. Like the check window's other side windows it never takes the keyboard:
// a reader's codes typed while it is in front go to the scan field.
class TabletPanel : public QDialog {
    Q_OBJECT
public:
    TabletPanel(TabletHub& hub, QWidget* owner);

    // Starts the service when it is not running and shows what a tablet needs; a failure to
    // start is said in the window in red.
    void startAndShow();

    // ---- controls, by name for the tests ----
    QLabel* Qr = nullptr;
    QLabel* Address = nullptr;
    QLabel* Token = nullptr;
    QLabel* Fingerprint = nullptr;
    QLabel* Problem = nullptr;
    QTreeWidget* Devices = nullptr;
    QPushButton* DropButton = nullptr;
    QPushButton* StopButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void placeBeside(const QWidget& owner);
    void showPairing();
    void showDevices();
    void toggleService();
    void dropSelected();
    bool forward(QKeyEvent* e);

    TabletHub& hub_;
    QPointer<QWidget> owner_;
    QTimer* devicesSoon_ = nullptr; // scans come quickly: the list is drawn a few times a second
};
