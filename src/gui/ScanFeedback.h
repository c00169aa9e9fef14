#pragma once

#include "check/ScanOutcome.h"

#include <QColor>
#include <QFrame>
#include <array>
#include <utility>

class PlainLabel;

// The answer to the last scan beside the scan field, large enough to read from the shelf: the
// number and which scan of it this was, the title, then the author and the call number. Its
// colour tells a known book, a repeat and a problem (an unknown number, an ISBN barcode, a row
// not recorded) apart at a glance. A book that should not be on the shelf (discarded, deleted,
// on loan) is a warning with its reason; a book out of call-number order has a colour of its
// own, with where it belongs in place of the call number. Notes on other books go to the shelf
// notes beside it, each under its own heading.
class ScanFeedback : public QFrame {
    Q_OBJECT
public:
    enum class Tone { None, Known, Repeat, Problem, Shelf, Warning };

    explicit ScanFeedback(QWidget* parent = nullptr);

    void showOutcome(const ScanOutcome& outcome);
    // The scan could not be stored for want of room on the disk (its `fullDisk`): it is kept,
    // with `kept` codes in all, to go in once there is room.
    void showKept(const ScanOutcome& outcome, int kept);
    // The scan shown, which waited for the server, has reached it as row `SNo` (0: not known).
    void queueSent(qint64 SNo = 0);
    void clear();
    Tone tone() const { return tone_; }
    // The background of a tone, shared with the grid's marks of the rows.
    static QColor background(Tone tone);

    // Full texts; the labels show them elided to their width.
    QString statusText() const { return status_; }
    QString titleText() const { return title_; }
    QString detailText() const { return detail_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void setTexts(Tone tone, const QString& status, const QString& title, const QString& detail);
    void layOut();
    // Each label with the full text it shows.
    std::array<std::pair<PlainLabel*, const QString*>, 3> lines() const;

    PlainLabel* statusLabel_;
    PlainLabel* titleLabel_;
    PlainLabel* detailLabel_;
    Tone tone_ = Tone::None;
    bool waiting_ = false; // the scan shown waited for the server: its sending is told
    QString baseStatus_;   // its status line without the state of its sending
    qint64 sentSNo_ = 0;
    QString status_, title_, detail_;
    // Each line's text and width when it was last cut to fit: an unchanged line is not
    // measured again.
    std::array<std::pair<QString, int>, 3> laidOut_;
};
