#include "gui/TBookchk.h"

#include "check/LibraryFile.h"
#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "exchange/GridExport.h"
#include "gui/CheckListModel.h"
#include "gui/CodeFileReading.h"
#include "gui/Guard.h"
#include "gui/LibraryLine.h"
#include "gui/ListBackupDialog.h"
#include "gui/PlainFieldStyle.h"
#include "gui/PlainLabel.h"
#include "gui/ProvisionalLookup.h"
#include "gui/ScanFeedback.h"
#include "gui/ScanKeys.h"
#include "gui/ShelfNotesView.h"
#include "gui/TResults.h"
#include "gui/TabletPanel.h"
#include "gui/TypeAhead.h"
#include "gui/XDBGrid.h"
#include "platform/OffThread.h"
#include "platform/Sound.h"
#include "platform/UserInteraction.h"
#include "tablet/CheckListTablets.h"
#include "tablet/TabletHub.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

namespace {

// The client width: the family's form, whose buttons below the feedback stand in a column to
// its right (moved by Right), so that the shelf notes take their place under the feedback. The
// scan field, the grid, the feedback and the notes stay in the form's 653 pixels, which the
// windows beside the check window leave in sight.
constexpr int Width = 1000;
constexpr int Right = 397;

QFont formFont(int pixels) {
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(pixels);
    return f;
}

} // namespace

TBookchk::TBookchk(QWidget* owner) : QDialog(owner), checkList(*DM) {
    setObjectName(QStringLiteral("Bookchk"));
    setWindowTitle(QStringLiteral("Bookchk"));
    setFont(formFont(15));
    // Below the controls of the family's form, a row of this program's buttons and a line
    // about the library; the shelf notes under the scan feedback, which is widened over the
    // column of buttons.
    resize(Width, 634 + 40 + 52);

    // Each view follows the list's signals once: a scan's own outcome, the state besides the
    // rows (counts, the library, a shared list's server), and the rows themselves (the grid).
    connect(&checkList, &CheckList::scanRecorded, this, &TBookchk::ShowOutcome);
    // Scans kept while the disk is full go in by themselves once there is room.
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    retry_->setInterval(2000);
    connect(retry_, &QTimer::timeout, this, [this] {
        diskFull_ = false;
        ScanHeld();
    });
    connect(&checkList, &CheckList::stateChanged, this, [this] {
        FDTable1AfterOpen();
        UpdateWaiting();
    });
    connect(&checkList, &CheckList::librarySettled, this,
            [this] { guarded([this] { ScanHeld(); }); });
    connect(&checkList, &CheckList::problem, this,
            [](const QString& message) { guarded([&] { throw DbError(message); }); });
    // Cancel in the server dialog ends the program, once control is back in its main loop.
    connect(
        &checkList, &CheckList::abandoned, qApp, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    connect(&checkList, &CheckList::scanDelivered, this, [this](qint64 SNo) {
        if (checkList.waiting() == 0)
            Feedback->queueSent(SNo); // the last scan, the one shown
    });

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, Width, 97);
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, QColor(199, 250, 241));
    Panel1->setPalette(pal);

    // The grid shows the rows the list keeps in memory (with the scans waiting for the server)
    // and edits through the list.
    GridModel = new CheckListModel(checkList, this);
    XDBGrid1 = new XDBGrid(*GridModel, this);
    XDBGrid1->setObjectName(QStringLiteral("XDBGrid1"));
    XDBGrid1->setAccessibleName(QStringLiteral("点検リスト"));
    XDBGrid1->setGeometry(8, 136, 241, 377);
    XDBGrid1->addColumn(QStringLiteral("SNo"), QStringLiteral("連番"), 66);
    XDBGrid1->addColumn(QStringLiteral("Book_ID"), QStringLiteral("Book_ID"), 115);
    // Numbers only: laid out at every paint of a row, so without shaping (the rest of the
    // window's font as it is).
    XDBGrid1->setFont(withoutShaping(QFont()));

    DBNavigator1 = new DBNavigator(*XDBGrid1, Panel1);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setGeometry(24, 16, 265, 50);
    DBNavigator1->deleteRow = [this](int row) {
        const auto refocus = qScopeGuard([this] { Edit1->setFocus(); });
        // The row asked about, by its number: a reader's scan while the question is up moves
        // the grid, not what is deleted. A scan waiting for the server has no row yet.
        const qint64 SNo = GridModel->SNoAt(row);
        if (SNo <= 0)
            return;
        const std::optional<qint64> book = checkList.row(row).bookId;
        if (ui().askDestructive(QStringLiteral("連番 %1（Book_ID %2）を削除しますか？")
                                    .arg(SNo)
                                    .arg(book ? QString::number(*book) : QStringLiteral("なし"))) !=
            UserInteraction::Answer::Yes)
            return;
        checkList.remove(SNo);
    };

    Button1 = new QPushButton(QStringLiteral("全削除"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(344, 33, 85, 33);
    Button1->setFont(formFont(15));
    Button1->setStyleSheet(QStringLiteral("color: red;"));
    Button1->setFocusPolicy(Qt::ClickFocus);
    Button1->setAutoDefault(false);

    // Shown right after 全削除, while the list is still empty.
    UndoClearButton = new QPushButton(QStringLiteral("元に戻す"), Panel1);
    UndoClearButton->setObjectName(QStringLiteral("UndoClearButton"));
    UndoClearButton->setGeometry(433, 33, 75, 33);
    UndoClearButton->setFont(formFont(14));
    UndoClearButton->setFocusPolicy(Qt::ClickFocus);
    UndoClearButton->setAutoDefault(false);
    UndoClearButton->hide();

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                              QStringLiteral("閉じる(&C)"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(512, 17, 105, 50);
    BitBtn1->setFocusPolicy(Qt::ClickFocus);
    BitBtn1->setAutoDefault(false);

    Label4 = new PlainLabel(Panel1); // drawn again at every scan
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->move(24, 72);
    Label4->setFont(withoutShaping(formFont(21)));
    // As wide as the space left of the progress line, so that a new count is drawn without
    // measuring the label again at every scan.
    Label4->setText(QStringLiteral("レコード件数：0"));
    Label4->adjustSize();
    Label4->resize(270, Label4->height());

    Progress = new PlainLabel(Panel1); // drawn again at every scan
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setGeometry(300, 72, 345, 24);
    Progress->setFont(withoutShaping(formFont(16)));
    Progress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Waiting = new QLabel(this);
    Waiting->setObjectName(QStringLiteral("Waiting"));
    Waiting->setGeometry(260, 102, 385, 28);
    Waiting->setFont(formFont(15));
    Waiting->setStyleSheet(QStringLiteral("color: #b00000;"));
    Waiting->setWordWrap(true);

    Label1 = new QLabel(QStringLiteral("バーコードの読み込み"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(327, 136);
    Label1->setFont(formFont(19));
    Label1->adjustSize();

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(327, 160, 185, 24);
    Edit1->setFont(formFont(16));
    PlainFieldStyle::apply(Edit1); // drawn at every key
    Edit1->installEventFilter(this);
    ScanKeys::refuseInputMethod(Edit1);

    // In the free space between the scan field and the CSV buttons.
    Feedback = new ScanFeedback(this);
    Feedback->setObjectName(QStringLiteral("Feedback"));
    Feedback->setGeometry(260, 190, Width - 8 - 260, 85);

    ShelfNotes = new ShelfNotesView(this);
    ShelfNotes->setGeometry(260, 280, 385, 560 - 280);

    Button4 = new QPushButton(QStringLiteral("CSV入力"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setGeometry(276 + Right, 280, 153, 33);
    Button4->setFont(formFont(16));
    Button4->setAutoDefault(false);

    Button3 = new QPushButton(QStringLiteral("CSV出力"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setGeometry(456 + Right, 280, 129, 33);
    Button3->setFont(formFont(19));
    Button3->setAutoDefault(false);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(276 + Right, 328, 305, 57);
    Memo1->setReadOnly(true);
    Memo1->setPlainText(QStringLiteral("間違って改訂6版で読み込んだデータ は\n"
                                       "改訂6版でCSV出力をして、ここでCSV入力を\n"
                                       "してください。"));
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(0);
    Memo1->viewport()->setAutoFillBackground(false);
    Memo1->setFocusPolicy(Qt::ClickFocus);

    Label2 = new QLabel(QStringLiteral("図書点検データ (chkData.db3) の保存場所"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(52, 528 + 40);
    Label2->adjustSize();

    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setGeometry(48, 560 + 40, 457, 60);
    Label7->setWordWrap(true);
    Label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label6 = new ClickLabel(this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setGeometry(488, 592 + 40, 84, 28);

    // Placed so that it fits inside the window once revealed.
    Button2 = new QPushButton(QStringLiteral("エクセル出力"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(470 + Right, 506, 129, 36);
    Button2->setFocusPolicy(Qt::ClickFocus);
    Button2->setAutoDefault(false);
    Button2->hide();

    Button5 = new QPushButton(QStringLiteral("点検結果"), this);
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setGeometry(276 + Right, 416, 153, 36);
    Button5->setFont(formFont(16));
    Button5->setFocusPolicy(Qt::ClickFocus);
    Button5->setAutoDefault(false);

    // Uncatalogued books: the ISBN box offers a lookup (Scan), and the provisional list has a
    // button.
    auto* provisional = new QPushButton(QStringLiteral("仮登録リスト"), this);
    provisional->setObjectName(QStringLiteral("Button6"));
    provisional->setGeometry(456 + Right, 416, 129, 36);
    provisional->setFont(formFont(14));
    provisional->setFocusPolicy(Qt::ClickFocus);
    provisional->setAutoDefault(false);
    connect(provisional, &QPushButton::clicked, this, [this] {
        guarded([this] { ProvisionalLookup::instance().showList(this); });
        Edit1->setFocus();
    });
    Library = new LibraryLine(checkList, this);
    Library->setGeometry(8, 630 + 40, Width - 16, 50);
    Library->setFont(formFont(14));
    connect(&checkList, &CheckList::stateChanged, Library, &LibraryLine::refresh);
    connect(Library, &LibraryLine::chooseLibrary, this,
            [this] { guarded([this] { ChooseLibrary(); }); });
    ReadFileButton = new QPushButton(QStringLiteral("ファイルから読み込み"), this);
    ReadFileButton->setObjectName(QStringLiteral("ReadFileButton"));
    ReadFileButton->setGeometry(276 + Right, 462, 185, 36);
    ReadFileButton->setFont(formFont(16));
    ReadFileButton->setFocusPolicy(Qt::ClickFocus);
    ReadFileButton->setAutoDefault(false);
    connect(ReadFileButton, &QPushButton::clicked, this,
            [this] { guarded([this] { ReadFileButtonClick(); }); });
    RestoreButton = new QPushButton(QStringLiteral("控えから戻す"), this);
    RestoreButton->setObjectName(QStringLiteral("RestoreButton"));
    RestoreButton->setGeometry(470 + Right, 462, 115, 36);
    RestoreButton->setFont(formFont(14));
    RestoreButton->setFocusPolicy(Qt::ClickFocus);
    RestoreButton->setAutoDefault(false);
    connect(RestoreButton, &QPushButton::clicked, this,
            [this] { guarded([this] { RestoreClick(); }); });
    connect(UndoClearButton, &QPushButton::clicked, this,
            [this] { guarded([this] { UndoClearClick(); }); });
    TabletButton = new QPushButton(QStringLiteral("タブレットで読み取り"), this);
    TabletButton->setObjectName(QStringLiteral("TabletButton"));
    TabletButton->setGeometry(276 + Right, 506, 185, 36);
    TabletButton->setFont(formFont(16));
    TabletButton->setFocusPolicy(Qt::ClickFocus);
    TabletButton->setAutoDefault(false);
    connect(TabletButton, &QPushButton::clicked, this,
            [this] { guarded([this] { TabletButtonClick(); }); });
    // A file dropped anywhere on the window is read, also on the scan field, which would
    // otherwise take the file's name as typed text.
    setAcceptDrops(true);
    Edit1->setAcceptDrops(false);

    setTabOrder(Edit1, XDBGrid1);
    setTabOrder(XDBGrid1, Button4);
    setTabOrder(Button4, Button3);

    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { guarded([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { guarded([this] { Button4Click(); }); });
    connect(Button5, &QPushButton::clicked, this,
            [this] { guarded([this] { TResults::showFor(this, checkList); }); });
    connect(Label6, &ClickLabel::doubleClicked, this,
            [this] { guarded([this] { Label6DblClick(); }); });

    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // A larger window gives the grid, the feedback and the shelf notes the room; the controls
    // of the bottom follow the lower edge, those of the top band the right one.
    baseSize_ = size();
    setMinimumSize(baseSize_);
    const auto follow = [this](QWidget* w, bool right, bool down, bool wider, bool taller) {
        anchored_.push_back({w, w->geometry(), right, down, wider, taller});
    };
    follow(Panel1, false, false, true, false);
    follow(BitBtn1, true, false, false, false);
    follow(Progress, true, false, false, false);
    follow(Waiting, false, false, true, false);
    follow(XDBGrid1, false, false, false, true);
    follow(Feedback, false, false, true, false);
    follow(ShelfNotes, false, false, false, true);
    for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label7),
                       static_cast<QWidget*>(Label6)})
        follow(w, false, true, false, false);
    follow(Library, false, true, true, false);
}

void TBookchk::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    const int dw = std::max(0, width() - baseSize_.width());
    const int dh = std::max(0, height() - baseSize_.height());
    for (const Anchored& a : anchored_)
        a.widget->setGeometry(a.base.x() + (a.right ? dw : 0), a.base.y() + (a.down ? dh : 0),
                              a.base.width() + (a.wider ? dw : 0),
                              a.base.height() + (a.taller ? dh : 0));
}

TBookchk::~TBookchk() {
    if (!closed_)
        guarded([this] { FormClose(); });
    delete Tablets; // before the readers it scans through
    Tablets = nullptr;
    // The grid shows the model, which follows checkList, a member that is gone before the base
    // class deletes the children: both go first.
    delete XDBGrid1;
    XDBGrid1 = nullptr;
    delete GridModel;
    GridModel = nullptr;
}

bool TBookchk::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        guarded([this] { FormActivate(); });
    return QDialog::event(e);
}

namespace {

// A key that only types its one character into a field: no modifier but Shift (and the
// keypad's), a printable character. The field need not look it up among its editing keys.
bool typesOneCharacter(const QKeyEvent& key) {
    const Qt::KeyboardModifiers others =
        key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const QString text = key.text();
    return others == Qt::NoModifier && text.size() == 1 && text[0].isPrint();
}

} // namespace

bool TBookchk::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Edit1 && e->type() == QEvent::ShortcutOverride &&
        typesOneCharacter(*static_cast<QKeyEvent*>(e))) {
        e->accept(); // the field's, as it would say itself; no shortcut is looked up
        return true;
    }
    if (watched == Edit1 && e->type() == QEvent::KeyPress) {
        const auto& key = *static_cast<QKeyEvent*>(e);
        // Whatever suffix the reader sends ends the scan as Enter does; consumed, so that it
        // presses no default button and a Tab leaves the focus here.
        switch (ScanKeys::meaning(key, !Edit1->text().isEmpty())) {
        case ScanKeys::Meaning::End:
            guarded([this] { Edit1KeyDown(13); });
            return true;
        case ScanKeys::Meaning::Drop:
            return true;
        case ScanKeys::Meaning::Edit:
            // A reader's digits, inserted as the field would insert them, without its search
            // through every editing key binding at every key.
            if (typesOneCharacter(key) && !Edit1->isReadOnly()) {
                Edit1->insert(key.text());
                return true;
            }
            break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TBookchk::closeEvent(QCloseEvent* e) {
    QDialog::closeEvent(e);
}

void TBookchk::done(int r) {
    if (!closed_) {
        bool mayClose = true;
        guarded([&] { mayClose = MayClose(); });
        if (!mayClose)
            return;
        guarded([this] { FormClose(); });
    }
    QDialog::done(r);
}

bool TBookchk::MayClose() {
    if (diskFull_) {
        // One more try: room may have been made since the last.
        diskFull_ = false;
        ScanHeld();
    }
    if (diskFull_ && !held_.empty()) {
        // Nothing else holds them: the librarian sees which codes to scan again.
        QStringList codes;
        for (const Held& h : held_) {
            if (codes.size() == 30) {
                codes << QStringLiteral("ほか %1 件").arg(held_.size() - 30);
                break;
            }
            codes << h.code;
        }
        const QString text =
            QStringLiteral(
                "ディスクがいっぱいのため、記録できていない読み取りが %1 件あります：\r\n"
                "%2\r\n閉じるとこれらは記録されません。空きを作れば、閉じずにこのまま"
                "記録できます。閉じてもよろしいですか？")
                .arg(held_.size())
                .arg(codes.join(QStringLiteral("、")));
        if (ui().askDestructive(text) != UserInteraction::Answer::Yes)
            return false;
    }
    return CheckList::mayLeaveWaiting(checkList.waiting(), false);
}

void TBookchk::FormActivate() {
    closed_ = false;          // whatever open() gets to, closing undoes it
    AppSettings::rereadAll(); // settings another program wrote meanwhile count from now on
    checkList.open();
    UpdateWaiting();
    Library->refresh();
    // Codes a reader types into the other windows are this list's scans (the setting read anew,
    // as the others are at activation).
    if (TypeAhead* keys = TypeAhead::instance())
        keys->setReaderTarget(
            Edit1, [this](const QString& code) { ScanFromReader(code); },
            DM->settings().intValue(AppSettings::ReaderMaxKeyGap));
    Edit1->setFocus();
}

void TBookchk::UpdateWaiting() {
    Label7->setText(checkList.location());
    QString text = checkList.statusText();
    if (diskFull_)
        text = QStringLiteral("保留 %1 件：空きができしだい順に記録します").arg(HeldScans());
    else if (HeldScans() > 0)
        text = QStringLiteral("図書データを読み込んでいます…（読み取り %1 件はその後で記録します）")
                   .arg(HeldScans());
    Waiting->setText(text);
}

bool TBookchk::Edit1KeyDown(int key) {
    if (key != 13)
        return false;
    Scan(Edit1->text());
    return true;
}

void TBookchk::Scan(const QString& typed) {
    Take(typed, false);
}

void TBookchk::ScanFromReader(const QString& code) {
    Take(code, true);
}

void TBookchk::Take(const QString& code, bool fromReader) {
    held_.push_back({code, fromReader});
    // Each new code tries the disk again, the oldest kept code first.
    diskFull_ = false;
    if (held_.size() > 1 || scanning_ || checkList.libraryPending() || checkList.busy()) {
        // Behind the others, in order; the field is free for the next code meanwhile.
        if (!fromReader)
            Edit1->clear();
        UpdateWaiting();
    }
    ScanHeld();
}

void TBookchk::ScanHeld() {
    if (scanning_ || closed_)
        return; // the loop under way takes them, in order
    if (checkList.busy()) {
        // A reader's file is being kept: its progress lets events through meanwhile.
        QTimer::singleShot(50, this, [this] { ScanHeld(); });
        return;
    }
    scanning_ = true;
    const auto done = qScopeGuard([this] {
        scanning_ = false;
        fromReader_ = false;
        UpdateWaiting();
    });
    while (!held_.empty() && !closed_ && !diskFull_ && !checkList.libraryPending() &&
           !checkList.busy()) {
        const Held next = held_.front();
        held_.pop_front();
        fromReader_ = next.fromReader;
        if (next.fromReader)
            guarded([&] { ScanOne(next.code); });
        else
            ScanOne(next.code); // a typed scan's error reaches the caller's error box
    }
}

void TBookchk::ScanOne(const QString& typed) {
    QString code = typed;
    bool fromAlert = false;
    while (true) {
        const ScanOutcome outcome = checkList.scan(code, fromAlert);
        if (!outcome.fullDisk.isEmpty()) {
            // No box, which would take the reader's next keys: the code is kept first in line,
            // the codes after it wait behind it, and a timer tries again.
            held_.push_front({code, fromReader_});
            diskFull_ = true;
            retry_->start();
            Feedback->showKept(outcome, HeldScans());
            return;
        }
        if (!outcome.recorded)
            throw DbError(outcome.error); // the error box; the code waits in the field
        if (outcome.alert.isEmpty())
            return;
        // A code typed into the alert box is the next scan, in order. The box of an ISBN the
        // library does not know offers to look the book up; nothing is sent unless chosen.
        UserInteraction::AlertChoice lookup{QStringLiteral("本の情報を調べる")};
        code = outcome.offersLookup() ? ui().alertCapturingTypeAhead(outcome.alert, lookup)
                                      : ui().alertCapturingTypeAhead(outcome.alert);
        if (lookup.chosen)
            ProvisionalLookup::instance().lookUp(outcome.typed, outcome.SNo, this);
        if (code.isEmpty())
            return;
        fromAlert = true;
    }
}

void TBookchk::ShowOutcome(const ScanOutcome& outcome) {
    // A tablet's scan is shown on the tablet: the scan field, the feedback and the sounds
    // stay the desk reader's.
    if (Tablets && Tablets->scanning()) {
        FDTable1AfterPost();
        UpdateProgress();
        return;
    }
    if (!outcome.fullDisk.isEmpty()) {
        // Kept in line (ScanOne), never left in the field for the next code to join.
        if (!fromReader_)
            Edit1->clear();
        return;
    }
    // A recorded code leaves the field; one that was not waits there for the next Enter.
    // A reader's code from another window leaves what was typed into the field alone.
    if (outcome.recorded) {
        if (!fromReader_)
            Edit1->clear();
        XDBGrid1->setCurrentRow(GridModel->rowCount() - 1); // the grid moves to its row
    } else {
        Edit1->setText(outcome.keep);
    }
    Feedback->showOutcome(outcome);
    ShelfNotes->add(outcome.shelfNotes);
    FDTable1AfterPost();
    if (outcome.queued)
        UpdateWaiting(); // one more scan waits
    UpdateProgress();
    // One sound a scan; where a box comes up, the box's warning is heard. A book that should
    // not be on the shelf, a book out of shelf order and a repeat have tones of their own; the
    // scanner goes on, no box comes up.
    if (!outcome.alert.isEmpty())
        return;
    if (Feedback->tone() == ScanFeedback::Tone::Warning)
        sound().play(SoundEvent::Attention);
    else if (std::any_of(outcome.shelfNotes.begin(), outcome.shelfNotes.end(),
                         [](const ShelfNote& n) { return n.actionable(); }))
        sound().play(SoundEvent::Shelf);
    else if (outcome.repeat())
        sound().play(SoundEvent::Repeat);
}

void TBookchk::UpdateProgress() {
    const CheckProgress p = checkList.progress();
    if (!p.available) {
        Progress->clear();
        return;
    }
    static const QLocale numbers(QLocale::Japanese, QLocale::Japan);
    // Tenths of a percent rounded down, so 100.0% means every held book.
    const qint64 tenths = p.held > 0 ? p.confirmed * 1000 / p.held : 0;
    static_cast<PlainLabel*>(Progress)->setLine(
        QStringLiteral("点検済み %1 / %2 冊（%3.%4%）")
            .arg(numbers.toString(p.confirmed), numbers.toString(p.held))
            .arg(tenths / 10)
            .arg(tenths % 10));
}

void TBookchk::Button1Click() {
    const auto refocus = qScopeGuard([this] { Edit1->setFocus(); });
    // 元に戻す is offered once the copy is known (on the shared list, once the server cleared).
    undoOffered_ = checkList.askAndClear();
    if (undoOffered_)
        ShelfNotes->clear();
    UpdateCount();
}

void TBookchk::UndoClearClick() {
    const auto refocus = qScopeGuard([this] { Edit1->setFocus(); });
    undoOffered_ = false;
    UndoClearButton->hide();
    if (const auto& copy = checkList.lastCopy())
        checkList.restore(*copy);
}

void TBookchk::RestoreClick() {
    const auto refocus = qScopeGuard([this] { Edit1->setFocus(); });
    ListBackupDialog dialog(checkList, ListBackup::folderIn(DM->dataFolder()), this);
    dialog.exec();
}

void TBookchk::Button2Click() {
    ExportGridToExcel(XDBGrid1->grid());
}

void TBookchk::Button3Click() {
    checkList.exportCsv();
}

void TBookchk::Button4Click() {
    checkList.importCsv();
}

// The list opened or changed other than by a scan here.
void TBookchk::FDTable1AfterOpen() {
    UpdateCount();
    UpdateProgress();
}

// A scan here added its row.
void TBookchk::FDTable1AfterPost() {
    UpdateCount();
}

void TBookchk::UpdateCount() {
    // A copy goes back into an empty list only: once a scan is in, 「控えから戻す」 says so.
    if (checkList.count() > 0 || checkList.waiting() > 0)
        undoOffered_ = false;
    UndoClearButton->setVisible(undoOffered_ && checkList.lastCopy().has_value() &&
                                checkList.count() == 0);
    // Only the digits that changed are drawn again.
    static_cast<PlainLabel*>(Label4)->setLine(QStringLiteral("レコード件数：") +
                                              QString::number(checkList.count()));
}

void TBookchk::FormClose() {
    closed_ = true;
    if (TypeAhead* keys = TypeAhead::instance())
        keys->clearReaderTarget(Edit1);
    // No port stays open once the check is closed; the tablets keep what they did not send.
    if (Tablets)
        Tablets->stop();
    if (TabletWindow)
        TabletWindow->hide();
    checkList.close();
}

void TBookchk::Label6DblClick() {
    Button3->setVisible(true);
    Button2->setVisible(true);
}

void TBookchk::ChooseLibrary() {
    const auto refocus = qScopeGuard([this] {
        Library->refresh();
        Edit1->setFocus();
    });
    const QString chosen = ui().chooseOpenFile(LibraryFile::dialog());
    if (chosen.isEmpty())
        return;
    OffThread([chosen, folder = DM->dataFolder()] { LibraryFile::install(chosen, folder); });
    LibraryFile::remember(chosen, DM->settings());
    // Read at once, not at the next try; a library read before is read again as replaced.
    if (checkList.lookupReady())
        checkList.open();
    else
        checkList.retryLibrary();
}

void TBookchk::ReadFileButtonClick() {
    const auto refocus = qScopeGuard([this] { Edit1->setFocus(); });
    ChooseAndReadCodeFile(checkList, this);
    XDBGrid1->setCurrentRow(GridModel->rowCount() - 1);
}

void TBookchk::ReadCodeFiles(const QStringList& files) {
    const auto refocus = qScopeGuard([this] { Edit1->setFocus(); });
    for (const QString& file : files) {
        ReadCodeFileInto(checkList, this, file);
        XDBGrid1->setCurrentRow(GridModel->rowCount() - 1); // where the codes went
    }
}

void TBookchk::dragEnterEvent(QDragEnterEvent* e) {
    if (!DroppedFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void TBookchk::dropEvent(QDropEvent* e) {
    const QStringList files = DroppedFiles(e->mimeData());
    if (files.isEmpty())
        return;
    e->acceptProposedAction();
    // Read once the drop has ended, so the program the file came from is not held up while
    // the summary waits for the librarian.
    QTimer::singleShot(0, this, [this, files] { guarded([&] { ReadCodeFiles(files); }); });
}

void TBookchk::TabletButtonClick() {
    const auto refocus = qScopeGuard([this] { Edit1->setFocus(); });
    if (!Tablets) {
        AppSettings& settings = DM->settings();
        TabletHub::Settings s;
        s.listen = settings.value(AppSettings::TabletListen).trimmed();
        s.port = settings.intValue(AppSettings::TabletPort);
        s.limits.maxDevices = settings.intValue(AppSettings::TabletMaxDevices);
        s.limits.scansPerSecond = settings.intValue(AppSettings::TabletScansPerSecond);
        tabletReaders_ = std::make_unique<CheckListTablets>(checkList);
        Tablets = new TabletHub(DM->dataFolder(), s, tabletReaders_->sink());
        TabletWindow = new TabletPanel(*Tablets, this);
    }
    TabletWindow->startAndShow();
}
