/*
 * Shows what a tablet needs to pair with the hub and lists the tablets that are paired. The hub
 * holds the state and the panel is a view of it: showPairing() and showDevices() redraw from the
 * hub, on its signals and after the panel's own actions. startAndShow() is the way in, and also
 * what the stop button uses to start the service again. No control takes the keyboard, so key
 * events reach the panel itself, which offers them to the owner's window first.
 */
#include "gui/TabletPanel.h"

#include "gui/KeyForwarding.h"
#include "gui/QtUserInteraction.h"
#include "tablet/TabletError.h"
#include "tablet/TabletHub.h"

#include <QApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <qrencode.h>

namespace {

// The size aimed at; the code drawn is the largest whole multiple of its modules that fits, so it
// is usually somewhat smaller.
constexpr int QrPixels = 200;

// The QR code of `text`, black on white with the quiet zone of four modules a reader needs.
QPixmap qrCodeOf(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that fits, 8-bit mode takes the UTF-8
    // bytes as they are, and the last argument keeps upper and lower case apart. The result must
    // be released with QRcode_free, which the pointer does on each way out.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    // Encoding fails when the text is too long for a QR code, for example; the caller then gets an
    // empty pixmap.
    if (!code)
        return {};
    // Four modules of quiet zone on either side, which is why the pixels below are shifted by 4.
    const int modules = code->width + 8;
    QImage image(modules, modules, QImage::Format_Mono);
    // In a mono image index 1 is white and 0 is black.
    image.fill(1);
    // The modules lie row by row, one byte each. The lowest bit says dark; the others are the
    // library's own flags and are masked out.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                image.setPixel(x + 4, y + 4, 0);
    // A whole factor with no smoothing keeps the modules equal squares with sharp edges. A code 33
    // modules wide has 41 with its margin: 200 / 41 = 4, so 164 pixels.
    const int scale = std::max(1, QrPixels / modules);
    return QPixmap::fromImage(image.scaled(modules * scale, modules * scale, Qt::KeepAspectRatio,
                                           Qt::FastTransformation));
}

// "AB:CD:..." of 32 bytes as four lines of eight, as a person compares them.
QString fingerprintLines(const QString& fingerprint) {
    const QStringList bytes = fingerprint.split(u':');
    QStringList lines;
    // Starts at 0, 8, 16 and 24 for 32 bytes. The colon between two lines is dropped, and mid()
    // shortens the last group if fewer than eight are left.
    for (qsizetype i = 0; i < bytes.size(); i += 8)
        lines << bytes.mid(i, 8).join(u':');
    return lines.join(u'\n');
}

QLabel* textLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Must follow the interaction flags: making text selectable by mouse gives a QLabel click
    // focus, and a click on it would then take the keyboard.
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

} // namespace

// owner_ is the top-level window around `owner`, the one that keys are forwarded to; being a
// QPointer, it turns null when that window is destroyed.
TabletPanel::TabletPanel(TabletHub& hub, QWidget* owner)
    : QDialog(owner), hub_(hub), owner_(owner ? owner->window() : nullptr) {
    setObjectName(QStringLiteral("TabletPanel"));
    setWindowTitle(QStringLiteral("タブレットで読み取り - ") +
                   QtUserInteraction::applicationTitle());
    // Shown beside the check window without taking the keyboard from its scan field.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Qr = new QLabel(this);
    Qr->setObjectName(QStringLiteral("Qr"));
    Qr->setAccessibleName(QStringLiteral("接続用QRコード"));
    // A fixed size keeps the layout still when a text takes the code's place.
    Qr->setFixedSize(QrPixels + 8, QrPixels + 8);
    Qr->setAlignment(Qt::AlignCenter);
    top->addWidget(Qr, 0, Qt::AlignTop);

    auto* facts = new QVBoxLayout;
    auto* how = textLabel(QStringLiteral("How"), this);
    how->setText(QStringLiteral(
        "タブレットのカメラでこのQRコードを読み取ると、そのタブレットで点検できます。"
        "QRコードは1台つなぐごとに新しくなります。"));
    facts->addWidget(how);
    auto* grid = new QGridLayout;
    const auto row = [&](int r, const QString& caption, QLabel* value) {
        auto* c = new QLabel(caption, this);
        grid->addWidget(c, r, 0, Qt::AlignTop);
        grid->addWidget(value, r, 1);
    };
    Address = textLabel(QStringLiteral("Address"), this);
    Address->setAccessibleName(QStringLiteral("アドレス"));
    Token = textLabel(QStringLiteral("Token"), this);
    Token->setAccessibleName(QStringLiteral("接続用コード"));
    Fingerprint = textLabel(QStringLiteral("Fingerprint"), this);
    Fingerprint->setAccessibleName(QStringLiteral("証明書の指紋"));
    // Equal character widths keep the bytes in columns, which makes comparing them easier.
    Fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row(0, QStringLiteral("アドレス"), Address);
    row(1, QStringLiteral("接続用コード"), Token);
    row(2, QStringLiteral("証明書の指紋\n(SHA-256)"), Fingerprint);
    facts->addLayout(grid);
    auto* trust = textLabel(QStringLiteral("Trust"), this);
    trust->setText(QStringLiteral(
        "タブレットに「この接続ではプライバシーが保護されません」などと出たら、証明書の詳細で"
        "指紋 (SHA-256) が上と同じことを確かめてから進んでください。"));
    facts->addWidget(trust);
    Problem = textLabel(QStringLiteral("Problem"), this);
    Problem->setStyleSheet(QStringLiteral("color: #b00000;"));
    Problem->hide();
    facts->addWidget(Problem);
    facts->addStretch();
    top->addLayout(facts, 1);
    layout->addLayout(top);

    layout->addWidget(new QLabel(QStringLiteral("つながっているタブレット"), this));
    Devices = new QTreeWidget(this);
    Devices->setObjectName(QStringLiteral("Devices"));
    Devices->setAccessibleName(QStringLiteral("つながっているタブレット"));
    Devices->setRootIsDecorated(false);
    Devices->setColumnCount(4);
    Devices->setHeaderLabels({QStringLiteral("タブレット"), QStringLiteral("読み取り件数"),
                              QStringLiteral("最後の読み取り"), QStringLiteral("ブラウザ")});
    Devices->header()->setStretchLastSection(true);
    Devices->setColumnWidth(0, 120);
    Devices->setColumnWidth(1, 100);
    Devices->setColumnWidth(2, 110);
    Devices->setMinimumHeight(120);
    layout->addWidget(Devices);

    auto* buttons = new QHBoxLayout;
    DropButton = new QPushButton(QStringLiteral("選んだタブレットを外す"), this);
    DropButton->setObjectName(QStringLiteral("DropButton"));
    StopButton = new QPushButton(QStringLiteral("受付を止める"), this);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    buttons->addWidget(DropButton);
    buttons->addWidget(StopButton);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Nothing here takes the keyboard: keys go on to the scan field (keyPressEvent).
    for (QWidget* w : {static_cast<QWidget*>(DropButton), static_cast<QWidget*>(StopButton),
                       static_cast<QWidget*>(close), static_cast<QWidget*>(Devices)})
        w->setFocusPolicy(Qt::NoFocus);
    // Otherwise an Enter that is not forwarded would make QDialog click one of these buttons.
    for (QPushButton* b : {DropButton, StopButton, close})
        b->setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);

    devicesSoon_ = new QTimer(this);
    devicesSoon_->setSingleShot(true);
    devicesSoon_->setInterval(250);
    connect(devicesSoon_, &QTimer::timeout, this, &TabletPanel::showDevices);
    connect(&hub_, &TabletHub::pairingChanged, this, &TabletPanel::showPairing);
    // A running timer is not restarted, so a steady stream of scans cannot put off the redraw.
    // Changes at 0, 100 and 200 ms lead to one redraw at 250 ms.
    connect(&hub_, &TabletHub::devicesChanged, this, [this] {
        if (!devicesSoon_->isActive())
            devicesSoon_->start();
    });
    connect(DropButton, &QPushButton::clicked, this, &TabletPanel::dropSelected);
    connect(StopButton, &QPushButton::clicked, this, &TabletPanel::toggleService);
    // Closing only hides the panel; the service goes on running and paired tablets stay in the
    // hub.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    resize(620, 450);
}

// Can be called again at any time. A TabletError does not keep the window from opening, since that
// is where its text is shown; other exceptions pass to the caller.
void TabletPanel::startAndShow() {
    Problem->hide();
    try {
        hub_.start();
    } catch (const TabletError& e) {
        Problem->setText(e.message());
        Problem->show();
    }
    // Drawn directly, so the window is up to date before it appears, whether or not the hub has
    // sent a signal.
    showPairing();
    showDevices();
    // A panel already on screen stays where the user has put it.
    if (!isVisible() && owner_)
        placeBeside(*owner_);
    show();
    raise();
}

// Tries the owner's right side, then its left, then the corner of the screen. On a screen from 0
// to 1919, with the owner at 100 to 1299 and a panel 620 wide: 1307 + 620 passes 1919, 100 - 620 -
// 8 is below 0, so x becomes 1919 - 620 = 1299.
void TabletPanel::placeBeside(const QWidget& owner) {
    const QRect frame = owner.frameGeometry();
    const QScreen* screen = owner.screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    const QSize size = frameGeometry().size();
    QPoint at = frame.topRight() + QPoint(8, 0);
    // Without a known screen area the place at the right is taken unchecked.
    if (room.isValid() && at.x() + size.width() > room.right()) {
        at = QPoint(frame.left() - size.width() - 8, frame.top());
        // No room on either side: the screen's lower right corner, over the check window's
        // lower buttons rather than its scan field, feedback and grid.
        if (at.x() < room.left())
            at = QPoint(room.right() - size.width(), room.bottom() - size.height());
    }
    move(at);
}

// A QLabel shows either a pixmap or a text, so setting one replaces the other as the service stops
// and starts.
void TabletPanel::showPairing() {
    const bool on = hub_.running();
    StopButton->setText(on ? QStringLiteral("受付を止める") : QStringLiteral("受付を始める"));
    if (!on) {
        Qr->setPixmap({});
        Qr->setText(QStringLiteral("受付を止めています"));
        Address->setText(QStringLiteral("—"));
        Token->setText(QStringLiteral("—"));
        Fingerprint->setText(hub_.fingerprint().isEmpty() ? QStringLiteral("—")
                                                          : hub_.fingerprint());
        return;
    }
    Qr->setPixmap(qrCodeOf(hub_.pairingUrl()));
    QString address = hub_.address();
    const QStringList all = hub_.addresses();
    // mid(1) leaves out the first entry, so this relies on addresses() beginning with the address
    // already shown.
    if (all.size() > 1)
        address += QStringLiteral("\n（このPCのほかのアドレス：%1）")
                       .arg(all.mid(1).join(QStringLiteral("、")));
    Address->setText(address);
    Token->setText(QString::fromLatin1(hub_.pairingToken()));
    Fingerprint->setText(fingerprintLines(hub_.fingerprint()));
}

void TabletPanel::showDevices() {
    // The id is copied out before clear() deletes the items. The selection is found again by id
    // and not by row, as rows may move; if that tablet is gone, nothing is selected.
    const QByteArray selected = Devices->currentItem()
                                    ? Devices->currentItem()->data(0, Qt::UserRole).toByteArray()
                                    : QByteArray();
    Devices->clear();
    for (const TabletHub::DeviceRow& d : hub_.devices()) {
        auto* item = new QTreeWidgetItem(Devices);
        item->setText(0, QStringLiteral("タブレット%1").arg(d.number));
        item->setText(1, QStringLiteral("%1 件").arg(d.scans));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        // A lastScanMs of 0 stands for no scan yet and shows as a dash.
        item->setText(
            2,
            d.lastScanMs
                ? QDateTime::fromMSecsSinceEpoch(d.lastScanMs).toString(QStringLiteral("HH:mm:ss"))
                : QStringLiteral("—"));
        item->setText(3, d.agent);
        item->setData(0, Qt::UserRole, d.id);
        if (d.id == selected)
            Devices->setCurrentItem(item);
    }
    // Depends on there being rows, not on a selection; dropSelected() does nothing when none is
    // selected.
    DropButton->setEnabled(Devices->topLevelItemCount() > 0);
}

void TabletPanel::toggleService() {
    if (hub_.running()) {
        hub_.stop();
        showPairing();
    } else {
        // The same way in as from outside, so a failed start is reported in the panel here too.
        startAndShow();
    }
}

void TabletPanel::dropSelected() {
    QTreeWidgetItem* item = Devices->currentItem();
    if (!item)
        return;
    hub_.drop(item->data(0, Qt::UserRole).toByteArray());
    // Redraws at once instead of waiting for the delayed update.
    showDevices();
}

// True when the owner's window took the key; false leaves it to this dialog.
bool TabletPanel::forward(QKeyEvent* e) {
    return ForwardKeyToOwner(owner_, e);
}

void TabletPanel::keyPressEvent(QKeyEvent* e) {
    // Keys not taken keep their usual meaning in a dialog, such as Escape hiding it.
    if (!forward(e))
        QDialog::keyPressEvent(e);
}

// Releases go the same way as presses, so the owner is offered both halves of a keystroke.
void TabletPanel::keyReleaseEvent(QKeyEvent* e) {
    if (!forward(e))
        QDialog::keyReleaseEvent(e);
}
