/*
 * Shows what is known about one ISBN while it is being looked up and after the answer has come.
 * The constructor puts up a waiting text, showKept() tells whether the ISBN went on the
 * provisional list, and showResult() fills in the book and the final state of both. The window
 * neither searches nor stores: its buttons pass the wish on through addRequested and
 * listRequested. The add button can be pressed only after a report that the ISBN is not on the
 * list. Keys go to the owner's window first and are handled here only if not taken there.
 */
#include "gui/BookLookupDialog.h"

#include "gui/KeyForwarding.h"
#include "gui/QtUserInteraction.h"
#include "gui/WindowPlacement.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QLabel* valueLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Titles and messages come from outside; as plain text a "<" in them is shown and not read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMinimumWidth(360);
    return label;
}

// Blank parts are dropped before joining, so no separator stands alone: "A", " " and "B" with "、"
// give "A、B".
QString joined(std::initializer_list<QString> parts, const QString& separator) {
    QStringList kept;
    for (const QString& p : parts)
        if (!p.trimmed().isEmpty())
            kept << p.trimmed();
    return kept.join(separator);
}

} // namespace

BookLookupDialog::BookLookupDialog(const QString& isbn, QWidget* owner)
    : QDialog(owner), owner_(owner ? owner->window() : nullptr) {
    setObjectName(QStringLiteral("BookLookupDialog"));
    setWindowTitle(QStringLiteral("本の情報 - ") + QtUserInteraction::applicationTitle());
    // Closing deletes the dialog, so it must be created with new, and a pointer kept elsewhere is
    // invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // Shown beside the check window without taking the keyboard from its scan field.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(false);
    // The ISBN is there from the start, so result_ names the book even before an answer arrives.
    result_.isbn = isbn;

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("ISBN【%1】").arg(isbn), this);
    heading->setObjectName(QStringLiteral("isbn"));
    layout->addWidget(heading);
    status_ = valueLabel(QStringLiteral("status"), this);
    status_->setText(QStringLiteral("国立国会図書館と書店で調べています…"));
    layout->addWidget(status_);
    listLine_ = valueLabel(QStringLiteral("listState"), this);
    layout->addWidget(listLine_);

    auto* form = new QFormLayout;
    title_ = valueLabel(QStringLiteral("title"), this);
    author_ = valueLabel(QStringLiteral("author"), this);
    publisher_ = valueLabel(QStringLiteral("publisher"), this);
    year_ = valueLabel(QStringLiteral("year"), this);
    price_ = valueLabel(QStringLiteral("price"), this);
    source_ = valueLabel(QStringLiteral("source"), this);
    form->addRow(QStringLiteral("書名"), title_);
    form->addRow(QStringLiteral("著者"), author_);
    form->addRow(QStringLiteral("出版社"), publisher_);
    form->addRow(QStringLiteral("出版年"), year_);
    form->addRow(QStringLiteral("価格"), price_);
    form->addRow(QStringLiteral("情報元"), source_);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    add_ = buttons->addButton(QStringLiteral("仮登録リストに入れる"), QDialogButtonBox::ActionRole);
    add_->setObjectName(QStringLiteral("add"));
    // Stays off until showKept() or showResult() reports that the ISBN is not on the list.
    add_->setEnabled(false);
    auto* list = buttons->addButton(QStringLiteral("仮登録リスト"), QDialogButtonBox::ActionRole);
    list->setObjectName(QStringLiteral("list"));
    auto* close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("close"));
    // No button takes the keyboard: the window's keys all go to the scan field (keyPressEvent).
    for (QPushButton* b : {add_, list, close}) {
        b->setFocusPolicy(Qt::NoFocus);
        // In a QDialog, Enter can press an auto-default button; this keeps a key that was not
        // forwarded from doing so.
        b->setAutoDefault(false);
    }
    layout->addWidget(buttons);
    connect(add_, &QPushButton::clicked, this, &BookLookupDialog::addRequested);
    connect(list, &QPushButton::clicked, this, &BookLookupDialog::listRequested);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // As the buttons refuse the focus, the dialog takes it when clicked, and the keys arrive in
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    if (owner_)
        placeBeside(*owner_);
}

void BookLookupDialog::placeBeside(QWidget& owner) {
    // The size has to be settled first, because the place beside the owner depends on it.
    adjustSize();
    WindowPlacement::beside(*this, owner);
}

// Used alone before the answer, and by showResult() when the book could not be kept. `problem` is
// shown only if `onList` is false.
void BookLookupDialog::showKept(bool onList, const QString& problem) {
    if (onList) {
        listLine_->setText(QStringLiteral("ISBNを仮登録リストに入れました。見つかった情報は答えが"
                                          "来しだい書き込みます。"));
        // Clears the red an earlier failure may have left.
        listLine_->setStyleSheet(QString());
    } else {
        // The message's CR LF pairs become single line feeds for the label; the copy is needed
        // because replace() changes the string.
        listLine_->setText(QString(problem).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
                           QStringLiteral("\n「仮登録リストに入れる」で入れ直せます。"));
        listLine_->setStyleSheet(QStringLiteral("color: #b00000;"));
    }
    add_->setEnabled(!onList);
    adjustSize(); // room for the longer text
}

void BookLookupDialog::showResult(const IsbnLookupResult& result, bool kept,
                                  const QString& problem) {
    // Replaces the result that held just the ISBN, whether or not a book was found.
    result_ = result;
    const TBookData& b = result.book;
    const bool found = result.outcome == IsbnLookupResult::Outcome::Found;
    title_->setText(joined({b.syomei2, b.syomei3}, QStringLiteral(" ")));
    author_->setText(joined({b.cyosya1, b.cyosya2, b.cyosya3, b.cyosya4}, QStringLiteral("、")));
    publisher_->setText(b.syuppansya.trimmed());
    year_->setText(b.syuppannen.trimmed());
    price_->setText(b.kakaku.trimmed());
    source_->setText(result.source);
    // Finding the book and keeping it are separate: a found book can stand above a red line saying
    // that it is not on the list.
    if (found) {
        status_->setText(QStringLiteral("%1で見つかりました。").arg(result.source));
        status_->setStyleSheet(QString());
    } else {
        status_->setText(result.message);
        status_->setStyleSheet(QStringLiteral("color: #b00000;"));
    }
    // showKept() sets the line, the button and the size for this case; going on would overwrite
    // its message with one of success.
    if (!kept) {
        showKept(false, problem);
        return;
    }
    // An ISBN without data is on the list too, so this text asks for the fields to be filled in
    // later.
    listLine_->setText(found ? QStringLiteral("仮登録リストに入れました。")
                             : QStringLiteral("ISBNを仮登録リストに入れました（情報は空欄です。後で"
                                              "仮登録リストで書き込んでください）。"));
    listLine_->setStyleSheet(QString());
    add_->setEnabled(false);
    adjustSize();
}

bool BookLookupDialog::forward(QKeyEvent* e) {
    return ForwardKeyToOwner(owner_, e);
}

void BookLookupDialog::keyPressEvent(QKeyEvent* e) {
    // A key the owner does not take gets the usual dialog handling, where Esc closes the window.
    if (!forward(e))
        QDialog::keyPressEvent(e);
}

void BookLookupDialog::keyReleaseEvent(QKeyEvent* e) {
    // Releases take the same way as presses, so the owner can get both halves of a keystroke.
    if (!forward(e))
        QDialog::keyReleaseEvent(e);
}
