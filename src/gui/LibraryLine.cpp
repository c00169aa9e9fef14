#include "gui/LibraryLine.h"

#include "check/CheckList.h"

#include <QTimer>

LibraryLine::LibraryLine(CheckList& list, QWidget* parent)
    : QLabel(parent), list_(list), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("LibraryLine"));
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setStyleSheet(QStringLiteral("color: #d00000; font-weight: bold;"));
    timer_->setInterval(RetryMs);
    connect(timer_, &QTimer::timeout, this, &LibraryLine::retry);
}

void LibraryLine::refresh() {
    const LibraryState& state = list_.libraryState();
    const QString text = state.text();
    if (text != this->text()) {
        setText(text);
        setAccessibleName(text.isEmpty() ? QStringLiteral("図書データ") : text);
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
