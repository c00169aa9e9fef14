#pragma once

#include "check/CheckList.h"

#include <QDialog>
#include <QRect>
#include <deque>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class DBNavigator;
class XDBGrid;
class CheckListModel;
class ClickLabel;
class ScanFeedback;
class LibraryLine;
class ShelfNotesView;
class QTimer;
class CheckListTablets;
class TabletHub;
class TabletPanel;

// The check window, a view of the check list: it hands the scan field's Enter to the list, shows
// the list and its count, and offers clearing and the CSV exchange.
class TBookchk : public QDialog {
    Q_OBJECT
public:
    explicit TBookchk(QWidget* owner = nullptr);
    ~TBookchk() override;

    // The list, its library lookup and its exchange.
    CheckList checkList;
    bool LookupReady() const { return checkList.lookupReady(); }

    // ---- controls ----
    QWidget* Panel1 = nullptr;
    DBNavigator* DBNavigator1 = nullptr;
    QPushButton* Button1 = nullptr;         // 全削除
    QPushButton* UndoClearButton = nullptr; // 元に戻す, right after 全削除 kept a copy
    QPushButton* RestoreButton = nullptr;   // 控えから戻す
    QPushButton* BitBtn1 = nullptr;         // 閉じる
    QLabel* Label4 = nullptr;               // record count
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr; // scan field
    XDBGrid* XDBGrid1 = nullptr;
    CheckListModel* GridModel = nullptr; // what XDBGrid1 shows
    QPushButton* Button4 = nullptr;      // CSV入力
    QPushButton* Button3 = nullptr;      // CSV出力
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label7 = nullptr;         // path of the check-list file
    ClickLabel* Label6 = nullptr;     // double-click area
    QPushButton* Button2 = nullptr;   // エクセル出力, hidden at first
    QPushButton* Button5 = nullptr;   // 点検結果
    ScanFeedback* Feedback = nullptr; // the last scan's book, beside the scan field
    QLabel* Progress = nullptr;       // held books confirmed so far
    QLabel* Waiting = nullptr;        // the list's state besides its rows (a shared list's server)
    LibraryLine* Library = nullptr;   // why scans are not checked against the library, in red

    // The books out of shelf order, each under its heading.
    ShelfNotesView* ShelfNotes = nullptr;

    // ---- handlers ----
    void FormActivate();
    // Handles one key of the scan field; true when the key was Enter and has been consumed.
    bool Edit1KeyDown(int key);
    void Button1Click();
    // 元に戻す: the copy the last 全削除 kept, back into the list.
    void UndoClearClick();
    // 控えから戻す: the copies kept, one of them back into the list.
    void RestoreClick();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    // The count label: after the list opened or changed, and after a scan's row.
    void FDTable1AfterOpen();
    void FDTable1AfterPost();
    void FormClose();
    void Label6DblClick();

    // The scan capture for one code as typed; the same as Enter in the scan field. Shows the
    // alert a scan calls for, and scans the codes typed into it; a row that cannot be
    // recorded is an error. While the library is being read, codes wait (in order) until it is
    // in, so that each is checked against it.
    void Scan(const QString& typed);
    // A reader's code typed into another window of the program, a question or a message box:
    // a scan as from the scan field, in the order typed, with the feedback here; the scan
    // field keeps what was typed into it.
    void ScanFromReader(const QString& code);
    // Codes waiting for the library, for a reader's file being kept, or for room on the disk.
    int HeldScans() const { return int(held_.size()); }

    // ---- handheld reader files ----
    // ファイルから読み込み; a file dropped on the window is read the same way.
    QPushButton* ReadFileButton = nullptr;
    void ReadFileButtonClick();
    // Reads the files in order, each in one go with its own summary.
    void ReadCodeFiles(const QStringList& files);
    // 図書データを選ぶ… on the library line: the library's file through the open dialog,
    // copied into the data folder and read at once.
    void ChooseLibrary();

    // ---- tablets as scanners ----
    // タブレットで読み取り: starts the tablet service (its port is open only from here until
    // the window closes) and shows what a tablet pairs with.
    QPushButton* TabletButton = nullptr;
    void TabletButtonClick();
    TabletHub* Tablets = nullptr;        // made at the first click
    TabletPanel* TabletWindow = nullptr; // beside the window

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void done(int r) override;

private:
    // What a scan came to: the field, the feedback, the count, the progress, the sound.
    void ShowOutcome(const ScanOutcome& outcome);
    void UpdateCount();
    void UpdateProgress();
    void UpdateWaiting();
    // True when the window may close: no scan waits for the server, or the user says so.
    bool MayClose();
    // One code into the check list, with its alert and the codes typed into that.
    void ScanOne(const QString& typed);
    // Takes a code in its turn: scans wait, in order, while the library is read or a reader's
    // file is kept.
    void Take(const QString& code, bool fromReader);
    // Scans the codes held, in order, as far as they may go now.
    void ScanHeld();
    bool closed_ = false;
    struct Held {
        QString code;
        bool fromReader = false;
    };
    std::deque<Held> held_;
    bool scanning_ = false; // ScanHeld() is under way (an alert of it may be up)
    // The first code held could not be stored for want of room on the disk; retry_ tries again.
    bool diskFull_ = false;
    QTimer* retry_ = nullptr;
    bool fromReader_ = false;  // the scan under way came from another window
    bool undoOffered_ = false; // 全削除 kept a copy, and nothing was scanned since
    std::unique_ptr<CheckListTablets> tabletReaders_; // what the tablets' scans go through

    // The controls as placed for the smallest size, and how each follows a larger one: to the
    // right or down, or wider or taller by what the window has more.
    struct Anchored {
        QWidget* widget;
        QRect base;
        bool right, down, wider, taller;
    };
    std::vector<Anchored> anchored_;
    QSize baseSize_;
};
