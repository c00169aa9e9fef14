#include "gui/TBookchk.h"

#include "data/TDM.h"
#include "exchange/GridExport.h"
#include "gui/Guard.h"
#include "gui/TResults.h"
#include "gui/XDBGrid.h"
#include "platform/UserInteraction.h"
#include "util/ScanCode.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>

namespace {

const QString CreateCheckList = QStringLiteral(
    "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)");
const QString RecreateCheckList =
    QStringLiteral("DROP TABLE IF EXISTS chkTBL;Create Table chkTBL( SNo INTEGER PRIMARY KEY "
                   "AUTOINCREMENT, Book_ID integer)");

QFont formFont(int pixels) {
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(pixels);
    return f;
}

void declareCheckListFields(Table& t, const QString& label) {
    t.addField({QStringLiteral("SNo"), FieldType::AutoInc, 0, label, true, false, true, 0, true});
    t.addField({QStringLiteral("Book_ID"), FieldType::Integer});
}

} // namespace

TBookchk::TBookchk(QWidget* owner)
    : QDialog(owner), UniConnection1(QStringLiteral("UniConnection1"), QStringLiteral("SQLite"),
                                     {QStringLiteral("SQLite.UseUnicode=True"),
                                      QStringLiteral("SQLite.Direct=True"),
                                      QStringLiteral("SQLite.LockingMode=lmNormal")}),
      FDTable1(DM->FDConnectionCK, QStringLiteral("FDTable1"), QStringLiteral("chkTBL"),
               QStringLiteral("SNo")),
      csvTB(DM->FDConnectionCK, QStringLiteral("csvTB"), QStringLiteral("chkTBL"),
            QStringLiteral("SNo")),
      bookTB(UniConnection1, QStringLiteral("bookTB"), QStringLiteral("Book"),
             QStringLiteral("BOOK_ID")) {
    setObjectName(QStringLiteral("Bookchk"));
    setWindowTitle(QStringLiteral("Bookchk"));
    setFont(formFont(15));
    resize(653, 634);

    declareCheckListFields(FDTable1, QStringLiteral("連番"));
    declareCheckListFields(csvTB, QString());
    bookTB.addField({QStringLiteral("BOOK_ID"), FieldType::Integer});
    FDTable1.afterOpen = [this](Table&) { FDTable1AfterOpen(); };
    FDTable1.afterPost = [this](Table&) { FDTable1AfterPost(); };
    // The count follows every change of the list, deletes included.
    FDTable1.afterDelete = [this](Table&) { UpdateCount(); };

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 653, 97);
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, QColor(199, 250, 241));
    Panel1->setPalette(pal);

    DBNavigator1 = new DBNavigator(FDTable1, Panel1);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setGeometry(24, 16, 265, 50);
    DBNavigator1->afterAction = [this] { UpdateCount(); };

    Button1 = new QPushButton(QStringLiteral("全削除"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(344, 33, 85, 33);
    Button1->setFont(formFont(15));
    Button1->setStyleSheet(QStringLiteral("color: red;"));
    Button1->setFocusPolicy(Qt::ClickFocus);
    Button1->setAutoDefault(false);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                              QStringLiteral("閉じる(&C)"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(512, 17, 105, 50);
    BitBtn1->setFocusPolicy(Qt::ClickFocus);
    BitBtn1->setAutoDefault(false);

    Label4 = new QLabel(Panel1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->move(24, 72);
    Label4->setFont(formFont(21));

    Label1 = new QLabel(QStringLiteral("バーコードの読み込み"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(327, 136);
    Label1->setFont(formFont(19));
    Label1->adjustSize();

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(327, 160, 185, 24);
    Edit1->setFont(formFont(16));
    Edit1->installEventFilter(this);

    XDBGrid1 = new XDBGrid(FDTable1, this);
    XDBGrid1->setObjectName(QStringLiteral("XDBGrid1"));
    XDBGrid1->setGeometry(8, 136, 241, 377);
    XDBGrid1->addColumn(QStringLiteral("SNo"), QStringLiteral("連番"), 66);
    XDBGrid1->addColumn(QStringLiteral("Book_ID"), QStringLiteral("Book_ID"), 115);

    Button4 = new QPushButton(QStringLiteral("CSV入力"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setGeometry(276, 280, 153, 33);
    Button4->setFont(formFont(16));
    Button4->setAutoDefault(false);

    Button3 = new QPushButton(QStringLiteral("CSV出力"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setGeometry(456, 280, 129, 33);
    Button3->setFont(formFont(19));
    Button3->setAutoDefault(false);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(276, 328, 305, 57);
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
    Label2->move(52, 528);
    Label2->adjustSize();

    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setGeometry(48, 560, 457, 60);
    Label7->setWordWrap(true);
    Label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label6 = new ClickLabel(this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setGeometry(488, 592, 84, 28);

    // Placed so that it fits inside the window once revealed.
    Button2 = new QPushButton(QStringLiteral("エクセル出力"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(653 - 153 - 8, 479, 153, 36);
    Button2->setFocusPolicy(Qt::ClickFocus);
    Button2->setAutoDefault(false);
    Button2->hide();

    Button5 = new QPushButton(QStringLiteral("点検結果"), this);
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setGeometry(276, 416, 153, 36);
    Button5->setFont(formFont(16));
    Button5->setFocusPolicy(Qt::ClickFocus);
    Button5->setAutoDefault(false);

    setTabOrder(Edit1, XDBGrid1);
    setTabOrder(XDBGrid1, Button4);
    setTabOrder(Button4, Button3);

    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { guarded([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { guarded([this] { Button4Click(); }); });
    connect(Button5, &QPushButton::clicked, this,
            [this] { guarded([this] { TResults::showFor(this); }); });
    connect(Label6, &ClickLabel::doubleClicked, this,
            [this] { guarded([this] { Label6DblClick(); }); });

    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TBookchk::~TBookchk() {
    if (!closed_)
        guarded([this] { FormClose(); });
    // The grid observes FDTable1, a member that is gone before the base class deletes the
    // children, so the grid goes first.
    delete XDBGrid1;
    XDBGrid1 = nullptr;
}

bool TBookchk::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        guarded([this] { FormActivate(); });
    return QDialog::event(e);
}

bool TBookchk::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Edit1 && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            guarded([this] { Edit1KeyDown(13); });
            return true; // Enter must not also press a default button
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TBookchk::closeEvent(QCloseEvent* e) {
    QDialog::closeEvent(e);
}

void TBookchk::done(int r) {
    if (!closed_)
        guarded([this] { FormClose(); });
    QDialog::done(r);
}

void TBookchk::FormActivate() {
    Label7->setText(DM->FDConnectionCK.database());
    DM->CNQuery.setSql(CreateCheckList);
    DM->CNQuery.execSql(); // the first statement opens the connection and creates the file
    closed_ = false;
    UniConnection1.setDatabase(DM->dataFolder() + QStringLiteral("Varov\\VelNdata.db3"));
    try {
        bookTB.open();
        LookupReady = true;
    } catch (const std::exception&) {
        // Without the library database every scan is still recorded, just not checked.
        LookupReady = false;
    }
    FDTable1.open();
    Edit1->setFocus();
}

bool TBookchk::Edit1KeyDown(int key) {
    if (key != 13)
        return false;
    Scan(Edit1->text());
    return true;
}

void TBookchk::Scan(const QString& typed) {
    QString next = typed;
    // A code typed into the "not registered" box comes back here as the next scan, in order.
    while (true) {
        const QString digits = ScanDigits(next);
        QString typeAhead;
        if (LookupReady && !bookTB.findKey({digits}))
            typeAhead = ui().alertCapturingTypeAhead(
                QStringLiteral("この図書【%1】は図書館ソフトに登録されていません。").arg(digits) +
                QStringLiteral("\r\nこの番号をメモして後で確認してください。"));
        FDTable1.append();
        try {
            FDTable1.fieldByName(QStringLiteral("Book_ID")).setAsString(digits);
            FDTable1.post();
        } catch (...) {
            FDTable1.cancel();
            // The code stays in the field so the librarian can press Enter again.
            Edit1->setText(typeAhead.isEmpty() ? next : typeAhead);
            throw;
        }
        Edit1->clear();
        if (typeAhead.isEmpty())
            return;
        next = typeAhead;
    }
}

void TBookchk::Button1Click() {
    const auto answer = ui().ask(QStringLiteral("実行すると、すべてのデータが削除されます。"),
                                 UserInteraction::Icon::Warning, UserInteraction::Buttons::YesNo);
    if (answer == UserInteraction::Answer::Yes) {
        FDTable1.close();
        DM->CNQuery.setSql(RecreateCheckList);
        try {
            DM->CNQuery.execSql();
        } catch (...) {
            FDTable1.open();
            Edit1->setFocus();
            throw;
        }
        FDTable1.open();
    }
    Edit1->setFocus();
}

void TBookchk::Button2Click() {
    ExportGridToExcel(XDBGrid1->grid());
}

void TBookchk::FDTable1AfterOpen() {
    UpdateCount();
}

void TBookchk::FDTable1AfterPost() {
    UpdateCount();
}

void TBookchk::UpdateCount() {
    const int count = FDTable1.active() ? FDTable1.recordCount() : 0;
    Label4->setText(QStringLiteral("レコード件数：") + QString::number(count));
    Label4->adjustSize();
}

void TBookchk::FormClose() {
    closed_ = true;
    if (FDTable1.state() == Table::State::Edit || FDTable1.state() == Table::State::Insert) {
        try {
            FDTable1.post();
        } catch (...) {
            FDTable1.cancel();
            FDTable1.close();
            bookTB.close();
            UniConnection1.close();
            throw;
        }
    }
    FDTable1.close();
    bookTB.close();
    UniConnection1.close();
}

void TBookchk::Label6DblClick() {
    Button3->setVisible(true);
    Button2->setVisible(true);
}
