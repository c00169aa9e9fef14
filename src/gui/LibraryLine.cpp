#include "gui/LibraryLine.h"

#include "check/CheckList.h"
#include "data/TDM.h"

#include <QPushButton>
#include <QTimer>

LibraryLine::LibraryLine(CheckList& list, QWidget* parent)
    : QLabel(parent), list_(list), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("LibraryLine"));
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setStyleSheet(QStringLiteral("QLabel { color: #d00000; font-weight: bold; }"));
    timer_->setInterval(RetryMs);
    connect(timer_, &QTimer::timeout, this, &LibraryLine::retry);
    ChooseButton = new QPushButton(QStringLiteral("図書データを選ぶ…"), this);
    ChooseButton->setObjectName(QStringLiteral("ChooseLibraryButton"));
    ChooseButton->setFocusPolicy(Qt::ClickFocus); // the reader's keys stay in the scan field
    ChooseButton->setAutoDefault(false);
    ChooseButton->hide();
    connect(ChooseButton, &QPushButton::clicked, this, &LibraryLine::chooseLibrary);
}

void LibraryLine::refresh() {
    const LibraryState& state = list_.libraryState();
    const QString text = state.text();
    if (text != this->text()) {
        setText(text);
        setAccessibleName(text.isEmpty() ? QStringLiteral("図書データ") : text);
    }
    // A file of this PC can be picked; a server's library comes from the server.
    const bool offer = !state.readable() && DM && DM->databaseKind() != TDM::ServerKindMySQL;
    if (offer != ChooseButton->isVisible()) {
        ChooseButton->setVisible(offer);
        setContentsMargins(0, 0, offer ? ChooseButton->sizeHint().width() + 8 : 0, 0);
    }
    // A shared list out of reach tries its server itself, and reads the library once it is
    // back; the library is read again only when the last reading is over.
    const bool tryAgain = !state.readable() && !list_.working() && !list_.libraryPending();
    if (tryAgain && !timer_->isActive())
        timer_->start();
    else if (!tryAgain)
        timer_->stop();
}

void LibraryLine::retry() {
    try {
        list_.retryLibrary();
    } catch (...) {
        // Tried again on the next tick; the line keeps saying what is wrong.
    }
    refresh();
}

void LibraryLine::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    const QSize s = ChooseButton->sizeHint();
    ChooseButton->setGeometry(width() - s.width(), (height() - s.height()) / 2, s.width(),
                              s.height());
}
