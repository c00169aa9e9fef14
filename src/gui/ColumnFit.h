#pragma once

#include <QObject>

class QTableView;

// Sizes a table view's columns to what they hold, so that numbers, call numbers, places and
// dates are never cut: every column as wide as its widest cell and its title, but the column
// of titles, which takes the room that is left (no less than `titleChars` characters) and cuts
// a long title with "…", whole in its tooltip. Without a column of titles the view scrolls
// when the columns are wider than it. Looks again when the model is reset and when the view
// changes its width; call fit() after the cells changed otherwise.
class ColumnFit : public QObject {
    Q_OBJECT
public:
    ColumnFit(QTableView* view, int titleColumn = -1, int titleChars = 20);

    void setTitleColumn(int column) { title_ = column; }
    void fit();
    // The width the columns need with the titles at their narrowest, and the frame.
    int neededWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void placeTitle();

    QTableView* view_;
    int title_;
    int titleChars_;
    int others_ = 0; // the width of the columns but the titles
};
