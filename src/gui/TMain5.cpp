/*
 * Builds a small fixed-layout launcher and hands the work on to other windows and the updater. The
 * constructor places the controls by pixel position, wires the buttons and ends with FormCreate,
 * which arms a one-time step. The first WindowActivate event then runs FormActivate, which points
 * the two database connections of the shared DM at files in its data folder. Closing passes
 * through closeEvent, which may refuse, also when the update button asks for the close.
 */
#include "gui/TMain5.h"

#include "check/CheckList.h"
#include "data/TDM.h"
#include "exchange/ProgramUpdate.h"
#include "gui/Guard.h"
#include "gui/TBookchk.h"
#include "gui/TSetup.h"
#include "platform/ProcessStarter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <memory>

namespace {

// Sizes are in pixels, like the geometry in the constructor, so text and boxes keep their
// proportions whatever the screen's DPI.
QFont formFont(const char* family, int pixels, bool bold = false) {
    QFont f(QString::fromUtf8(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLabel* panelLabel(QWidget* parent, const char* name, const QFont& f) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return l;
}

} // namespace

TMain5::TMain5(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("Main5"));
    setWindowTitle(QStringLiteral("図書点検"));
    setFont(formFont("ＭＳ Ｐゴシック", 12));
    resize(680, 347);

    Panel1 = new QLabel(QStringLiteral("るみな図書蔵書点検"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 680, 113);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFont(formFont("ＭＳ Ｐ明朝", 37, true));
    Panel1->setAutoFillBackground(true);
    // The #Panel1 selector keeps yellow on navy to the panel itself; the labels inside it are
    // QLabels too and would otherwise inherit the rule.
    Panel1->setStyleSheet(
        QStringLiteral("QLabel#Panel1 { color: yellow; background-color: navy; }"));

    L3 = panelLabel(Panel1, "L3", formFont("ＭＳ 明朝", 16));
    L3->setGeometry(569, 13, 80, 16);
    L3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Label1 = panelLabel(Panel1, "Label1", formFont("ＭＳ Ｐゴシック", 21, true));
    Label1->setText(QStringLiteral("改訂7.2版"));
    Label1->move(520, 54);
    Label1->adjustSize();

    Label2 = panelLabel(Panel1, "Label2", formFont("ＭＳ ゴシック", 15));
    Label2->setText(QStringLiteral("Copyright (C) 2025 るみな図書 開発チーム"));
    Label2->setGeometry(167, 90, 352, 15);
    Label2->setAlignment(Qt::AlignCenter);

    Button2 = new QPushButton(QStringLiteral("実　　　行"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(56, 152, 145, 65);
    Button2->setFont(formFont("ＭＳ Ｐゴシック", 19));

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                              QStringLiteral("閉じる(&C)"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(512, 152, 137, 65);
    BitBtn1->setFont(formFont("ＭＳ Ｐゴシック", 19));

    BtnUP = new QPushButton(QStringLiteral("バージョンアップ"), this);
    BtnUP->setObjectName(QStringLiteral("BtnUP"));
    BtnUP->setGeometry(512, 243, 137, 46);

    // In the free place below 実行, so the family's controls keep theirs.
    BtnSetup = new QPushButton(QStringLiteral("データの場所"), this);
    BtnSetup->setObjectName(QStringLiteral("BtnSetup"));
    BtnSetup->setGeometry(56, 243, 145, 46);
    BtnSetup->setToolTip(QStringLiteral("点検リストと図書データを、このPCのファイルに置くか、"
                                        "複数のPCで共有するサーバーに置くかを設定します。"));

    setTabOrder(Button2, BitBtn1);
    setTabOrder(BitBtn1, BtnUP);
    setTabOrder(BtnUP, BtnSetup);
    Button2->setFocus();

    // The handlers run inside guarded; BitBtn1 needs no wrapper because closeEvent guards its own
    // check.
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    connect(BtnUP, &QPushButton::clicked, this, [this] { guarded([this] { BtnUPClick(); }); });
    connect(BtnSetup, &QPushButton::clicked, this,
            [this] { guarded([this] { BtnSetupClick(); }); });

    // Half the window's size is taken off the screen's centre. On a free area of 1920 x 1040 at
    // the origin that is (959, 519) - (339, 173) = (620, 346).
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

TMain5::~TMain5() = default;

void TMain5::FormCreate() {
    firstActivation_ = true;
}

bool TMain5::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        guarded([this] { FormActivate(); });
    return QWidget::event(e);
}

void TMain5::resizeEvent(QResizeEvent* e) {
    // Qt holds back the resize event of a hidden widget until it is shown, so the resize() early
    // in the constructor does not get here before Panel1 and L3 exist.
    QWidget::resizeEvent(e);
    // The title panel spans the width; the date keeps its distance from the right edge.
    Panel1->setGeometry(0, 0, width(), 113);
    L3->move(width() - (680 - 569), 13);
}

void TMain5::closeEvent(QCloseEvent* e) {
    // Starts as true, so if the check throws before it assigns and guarded returns, the window can
    // still be closed.
    bool mayClose = true;
    guarded([&] {
        mayClose = CheckList::mayLeaveWaiting(CheckList::waitingIn(DM->dataFolder()), true);
    });
    if (!mayClose) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void TMain5::FormActivate() {
    if (!firstActivation_)
        return;
    // Cleared before the work, so a later activation does not repeat it even if a step below
    // throws.
    firstActivation_ = false;
    // The file name is appended directly, so dataFolder() has to end with a separator.
    DM->FDConnectionHM.setDatabase(DM->dataFolder() + QStringLiteral("HM.db3"));
    DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
    L3->setText(QStringLiteral("最新更新日2025年03月26日"));
    L3->adjustSize();
    // Keeps the right edge 31 pixels from the window's edge, whatever the text's width. A label
    // 150 wide goes to x = 499 in a 680 window and to 519 in a 700 one.
    L3->move(569 + 80 - L3->width() - (680 - width()), 13);
}

void TMain5::Button2Click() {
    // A fresh check window for every press, released when its modal loop ends.
    auto window = std::make_unique<TBookchk>(this);
    // A borrowed pointer, valid while the modal loop runs; it is cleared before the unique_ptr
    // destroys the window.
    checkWindow_ = window.get();
    const QPoint at = pos(); // the windows beside the check window may move this one behind it
    window->exec();
    checkWindow_ = nullptr;
    move(at);
}

void TMain5::BtnSetupClick() {
    TSetup dialog(*DM, this);
    dialog.exec();
}

void TMain5::BtnUPClick() {
    DetachedProcessStarter detached;
    // The starter set from outside is not owned here. Without one, the local detached starter
    // serves, and it lives until this method returns.
    ProcessStarter& starter = starter_ ? *starter_ : detached;
    const QString programFolder = QCoreApplication::applicationDirPath() + u'/';
    // The program leaves only when the updater was really started; with another outcome the window
    // stays open.
    if (RunProgramUpdate(programFolder, DM->settings(), starter) == UpdateOutcome::Started)
        close();
}
