"""End-to-end cases: a reader's codes typed into any window of the program are scans, nothing
a reader types can destroy the list, a copy before 全削除 comes back, the windows stand beside
the check window, and a stock-take is closed once.

The cases run through e2e_desktop.py (which finds this module); they are registered in
tests/CMakeLists.txt.
"""

import re
import sqlite3
import time

from e2e_desktop import (ALERT_TITLE, CHECK_TITLE, NAV_DELETE, QUESTION_TITLE, CatalogueServer,
                         check, compute_button, open_check_window, provisional_rows, type_codes,
                         wait_for,
                         READER_SUFFIXES)

RESULTS_TITLE = "点検結果"
# The check window's scan field, grid and feedback (client coordinates): what stays in sight.
IN_SIGHT = (8, 136, 645, 513)  # left, top, right, bottom


def stored_numbers(d):
    """(SNo, Book_ID) of every row of chkTBL."""
    db = sqlite3.connect(f"file:{d.data / 'chkData.db3'}?mode=ro", uri=True, timeout=5)
    try:
        return db.execute("SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo").fetchall()
    finally:
        db.close()


def closed_stocktakes(d):
    path = d.data / "stockHistory.db3"
    if not path.exists():
        return 0
    with sqlite3.connect(path) as db:
        return db.execute("SELECT count(*) FROM stocktake").fetchone()[0]


def hand_type(d, keys):
    """Keys typed by hand: about 300 ms from one key to the next (xdotool's delay is split
    between the press and the release)."""
    d.run(["xdotool", "key", "--delay", "600", *keys])


def burst_with_every_suffix(d, codes):
    """`codes` as a reader types them at 1 ms per key, the suffixes of the reader table in
    turn."""
    suffixes = list(READER_SUFFIXES)
    per = -(-len(codes) // len(suffixes))
    for i, suffix in enumerate(suffixes):
        type_codes(d, codes[i * per:(i + 1) * per], suffix)


def burst_keeps_the_keyboard(d, window, codes, expected, name):
    """50 codes or so typed with every suffix while `window` has the keyboard: recorded in
    order (added to `expected`), and `window` keeps the keyboard."""
    burst_with_every_suffix(d, codes)
    expected += codes
    d.wait_stored(expected, timeout=60)
    wait_for(f"the keyboard back in {name}", lambda: d.focused() == window, 10)


def question_up(d, exclude, name, words):
    box = d.wait_window(QUESTION_TITLE, exclude=exclude)
    d.wait_focus(box)
    text = d.read_text(d.screenshot(box, name))
    for word in words:
        check(word in text, f"{name}: the question does not read {word!r}: {text!r}")
    return box


def scan_then_enter(d, box, rows, code, name):
    """A reader's code while the question is up: recorded (into `rows`), and the question
    stays; then Enter alone, which answers いいえ: nothing goes."""
    type_codes(d, [code], "Enter")
    rows.append(code)
    d.wait_stored(rows)
    time.sleep(0.3)
    check(box in d.visible_ids(), f"{name}: the reader's code closed the question")
    check(d.focused() == box, f"{name}: the question lost the keyboard")
    d.screenshot(None, f"{name}-scanned")
    d.key("Return")
    d.wait_gone(box)
    check(d.stored() == rows, f"Enter on the {name} question left {d.stored()}")


def status_line(d):
    labels = [l.name for l in d.bus.find_all(d.bus.window(RESULTS_TITLE), role="label")]
    return next((l for l in labels if "履歴：" in l), "")


def compute(d, results, name):
    d.press(RESULTS_TITLE, "集計")
    wait_for("the results computed", lambda: "現在" in "".join(
        l.name for l in d.bus.find_all(d.bus.window(RESULTS_TITLE), role="label")), 30, 0.2)
    d.screenshot(results, name)


def close_stocktake(d, exclude, name):
    d.press(RESULTS_TITLE, "点検を締める")
    question = d.wait_window("確認", exclude=exclude)
    d.wait_focus(question)
    text = d.read_text(d.screenshot(question, f"{name}-question"))
    check("点検を締めますか" in text, f"the question reads {text!r}")
    d.key("Return")  # not destructive: はい is its default
    d.wait_gone(question)
    done = d.wait_window("情報", exclude=exclude)
    d.wait_focus(done)
    d.screenshot(done, f"{name}-closed")
    d.key("Return")
    d.wait_gone(done)


def case_reader_questions(d):
    """A reader's code while a destructive question is up (全削除, the navigator's row delete,
    the history's delete) is a scan: the question stays, and Enter alone then answers いいえ."""
    d.make_library(30, details=True)
    d.fill_check_list([1, 2, 3, 4, 5])
    main, window = open_check_window(d)
    rows = [1, 2, 3, 4, 5]

    d.press(CHECK_TITLE, "全削除")
    box = question_up(d, [main, window], "clear-question", ["5件の点検データをすべて削除します", "いいえ(N)"])
    scan_then_enter(d, box, rows, 12, "clear")
    check(not (d.data / "chkBackup").exists() or not any((d.data / "chkBackup").iterdir()),
          "a copy was made although nothing was cleared")

    d.wait_focus(window)
    d.click(window, *NAV_DELETE)  # the newest row: 連番 6, book 12
    box = question_up(d, [main, window], "row-question", ["連番6", "削除しますか"])
    scan_then_enter(d, box, rows, 13, "row")

    # A closed stock-take, and the history's delete.
    d.press(CHECK_TITLE, "点検結果")
    results = d.wait_window(RESULTS_TITLE, exclude=[main, window])
    d.wait_focus(results)
    compute_button(d, results, "results-opened")
    compute(d, results, "computed")
    close_stocktake(d, [main, window, results], "history")
    d.press(RESULTS_TITLE, "点検の履歴")
    listing = d.wait_window("点検の履歴", exclude=[main, window, results])
    d.wait_focus(listing)
    d.press("点検の履歴", "削除")
    box = question_up(d, [main, window, results, listing], "history-question", ["履歴から削除します"])
    scan_then_enter(d, box, rows, 14, "history")
    check(closed_stocktakes(d) == 1, "Enter on the history's question deleted the stock-take")
    d.wait_focus(listing)
    check(d.focused() == listing, "the history list is not in front after its question")
    d.key("Escape")
    d.wait_gone(listing)
    check(d.stored() == rows, f"the list is {d.stored()}")


def case_reader_results(d):
    """The results window has the keyboard: 50 codes at 1 ms per key, every suffix of the
    reader table, an unknown number among them, are scans in order with the feedback in the
    check window, and the results window keeps the keyboard; keys typed by hand into its
    fields still go there."""
    d.make_library()
    main, window = open_check_window(d)
    d.press(CHECK_TITLE, "点検結果")
    results = d.wait_window(RESULTS_TITLE, exclude=[main, window])
    d.wait_focus(results)
    compute_button(d, results, "results-opened")

    codes = list(range(101, 151))
    codes[20] = 5000  # not in the library: its box takes the codes typed on
    burst_keeps_the_keyboard(d, results, codes, [], "the results window")
    wait_for("the box closed", lambda: d.windows(ALERT_TITLE) == [main], 10)
    d.screenshot(None, "after-the-burst")
    feedback = d.read_area(d.screenshot(window, "feedback"), (260, 190, 385, 85))
    check("150" in feedback, f"the check window's feedback does not show the last code: {feedback!r}")

    # By hand, 150 ms a key: the scope NDC分類, then class 3 of it by its digit and Enter.
    d.bus.focus(d.control(RESULTS_TITLE, "すべての所蔵", "combo box"))
    d.wait_focus(results)
    hand_type(d, ["n"])
    wait_for("NDC分類 chosen by a key typed by hand",
             lambda: d.bus.find_all(d.bus.window(RESULTS_TITLE), "NDC分類", "combo box"), 5, 0.2)
    hand_type(d, ["Tab", "3", "Return"])  # Tab: on to the class
    wait_for("class 3 chosen by hand", lambda: d.bus.find_all(
        d.bus.window(RESULTS_TITLE), "3 社会科学", "combo box"), 5, 0.2)
    time.sleep(0.5)
    check(d.stored() == codes, f"keys typed by hand became scans: {d.stored()[len(codes):]}")
    d.screenshot(None, "typed-by-hand")


def case_reader_lookup(d):
    """The lookup window and the provisional list have the keyboard: a burst of 50 codes at
    1 ms per key with every suffix goes into the list in order; in the provisional list a cell
    still takes what is typed into it by hand, and the lookup window hands keys typed by hand
    to the scan field, as before."""
    d.make_library()
    server = CatalogueServer.for_desktop(d)
    try:
        main, window = open_check_window(d)
        d.type("9784000000000\n")  # an ISBN the library does not know
        box = d.wait_window(ALERT_TITLE, exclude=[main])
        d.wait_focus(box)
        d.press(ALERT_TITLE, "本の情報を調べる")
        d.wait_gone(box)
        lookup = d.wait_window("本の情報 - 図書点検")
        # The ISBN is on the provisional list before the lookup goes out.
        wait_for("the ISBN on the provisional list", lambda: len(provisional_rows(d)) == 1, 10, 0.2)
        expected = [0]

        d.run(["xdotool", "windowactivate", "--sync", str(lookup)])
        d.wait_focus(lookup)
        burst_keeps_the_keyboard(d, lookup, list(range(201, 251)), expected, "the lookup window")
        hand_type(d, ["7", "Return"])  # by hand: the lookup window has no field of its own
        expected.append(7)
        d.wait_stored(expected)
        d.screenshot(None, "lookup")

        d.press("本の情報 - 図書点検", "仮登録リスト")
        listing = d.wait_window("仮登録リスト - 図書点検")
        d.wait_focus(listing)
        burst_keeps_the_keyboard(d, listing, list(range(301, 351)), expected, "the provisional list")
        table = d.control("仮登録リスト - 図書点検", None, "table")
        cells = d.bus.cells(table)
        check(len(cells) == 1, f"the provisional list holds {cells}")
        # By hand into the cell 出版年 of its row: it starts an edit, Enter keeps it. Beside a
        # wide check window the list is narrow: its first cell clicked, then the arrow keys to
        # 出版年, which the view scrolls into sight.
        column = d.bus.headers(table).index("出版年")
        click_cell(d, table.queryTable().getAccessibleAt(0, 0))
        hand_type(d, ["Right"] * column + ["2", "0", "2", "6", "Return"])
        wait_for("the year typed into the cell", lambda: provisional_year(d) == "2026", 10, 0.2)
        time.sleep(0.3)
        check(d.stored() == expected, f"keys typed by hand became scans: {d.stored()[len(expected):]}")
        d.screenshot(None, "provisional-list")
    finally:
        server.stop()


def click_cell(d, cell):
    """Clicks the centre of an accessible cell."""
    x, y, w, h = cell.queryComponent().getExtents(d.bus.pyatspi.DESKTOP_COORDS)
    d.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2)])
    d.run(["xdotool", "click", "1"])


def provisional_year(d):
    db = sqlite3.connect(f"file:{d.data / 'chkProvisional.db3'}?mode=ro", uri=True, timeout=5)
    try:
        row = db.execute("SELECT syuppannen FROM ProvisionalBook").fetchone()
        return row[0] if row else None
    except sqlite3.OperationalError:
        return None
    finally:
        db.close()


def frame_of(d, window):
    """left, top, right, bottom (exclusive) of a window with its frame on the screen, and the
    client's top left. (xdotool's getwindowgeometry counts the frame twice under openbox.)"""
    info = d.run(["xwininfo", "-id", str(window)])
    value = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
    x, y = value("Absolute upper-left X"), value("Absolute upper-left Y")
    w, h = value("Width"), value("Height")
    extents = d.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"])
    found = re.findall(r"\d+", extents.split("=")[-1]) if "=" in extents else []
    left, right, top, bottom = (int(v) for v in found) if len(found) == 4 else (0, 0, 0, 0)
    return x - left, y - top, x + w + right, y + h + bottom, (x, y)


def check_beside(d, window, other, screen, name):
    cl, ct, cr, cb, (cx, cy) = frame_of(d, window)
    ol, ot, or_, ob, _ = frame_of(d, other)
    width, height = screen
    for what, (l, t, r, b) in (("the check window", (cl, ct, cr, cb)), (name, (ol, ot, or_, ob))):
        check(l >= 0 and t >= 0 and r <= width and b <= height,
              f"{what} does not fit the {width}x{height} screen: {(l, t, r, b)}")
    sl, st, sr, sb = cx + IN_SIGHT[0], cy + IN_SIGHT[1], cx + IN_SIGHT[2], cy + IN_SIGHT[3]
    overlap = ol < sr and or_ > sl and ot < sb and ob > st
    check(not overlap, f"{name} {(ol, ot, or_, ob)} covers the scan field, grid or feedback "
                       f"{(sl, st, sr, sb)}")


def placement(d, screen):
    d.make_library(30, details=True)
    d.fill_check_list([1, 2, 3])
    main, window = open_check_window(d)
    d.press(CHECK_TITLE, "点検結果")
    results = d.wait_window(RESULTS_TITLE, exclude=[main, window])
    d.wait_focus(results)
    compute_button(d, results, "results-opened")
    time.sleep(0.5)
    d.screenshot(None, "results-beside")
    check_beside(d, window, results, screen, "the results window")

    # A save box of the results window stays over it, and it stays in front afterwards.
    d.press(RESULTS_TITLE, "集計")
    time.sleep(0.5)
    d.press(RESULTS_TITLE, "CSV出力（このタブ）")
    dialog = d.wait_save_dialog()
    d.screenshot(None, "save-dialog")
    d.key("Escape")
    d.wait_gone(dialog)
    wait_for("the results window in front again", lambda: d.focused() == results, 10)

    d.wait_focus(results)
    d.run(["xdotool", "windowactivate", "--sync", str(window)])
    d.wait_focus(window)
    d.press(CHECK_TITLE, "仮登録リスト")
    listing = d.wait_window("仮登録リスト - 図書点検")
    d.wait_focus(listing)
    time.sleep(0.5)
    d.screenshot(None, "provisional-list-beside")
    check_beside(d, window, listing, screen, "the provisional list")
    # Its save dialog belongs to it: afterwards it is in front, its 「…に書き出しました」 in sight.
    d.press("仮登録リスト - 図書点検", "CSV出力")
    d.save_as(d.wait_save_dialog(), d.data / "kari.CSV")
    wait_for("the provisional list in front again", lambda: d.focused() == listing, 10)
    wait_for("its line 「…に書き出しました」", lambda: any(
        "に書き出しました" in l.name for l in d.bus.find_all(
            d.bus.window("仮登録リスト - 図書点検"), role="label")), 10, 0.2)
    d.screenshot(None, "provisional-list-saved")

    # Scans still go in with both open, the check window's feedback in sight.
    type_codes(d, [7, 8, 9], "Enter")
    d.wait_stored([1, 2, 3, 7, 8, 9])
    d.screenshot(None, "scanned-beside")


def case_placement_1280(d):
    """On a 1280x800 screen the results window and the provisional list stand beside the
    check window, whose scan field, grid and feedback stay in sight; all fit the screen."""
    placement(d, (1280, 800))


case_placement_1280.screen = "1280x800"


def case_placement_1600(d):
    """The same on a 1600x1100 screen."""
    placement(d, (1600, 1100))


case_placement_1600.screen = "1600x1100"


def case_undo_clear(d):
    """全削除 keeps a copy: 「元に戻す」 brings the same rows back with their numbers, the next
    scan numbered after them; 「控えから戻す」 refuses a list that holds a scan, and brings an
    older copy back into an empty one."""
    d.make_library()
    d.fill_check_list([11, 12, 13, 14, 15])
    main, window = open_check_window(d)
    before = stored_numbers(d)

    d.press(CHECK_TITLE, "全削除")
    box = question_up(d, [main, window], "clear-question", ["5件の点検データをすべて削除します"])
    d.key("alt+y")
    d.wait_gone(box)
    d.wait_stored([])
    copies = list((d.data / "chkBackup").glob("chkData_*.db3"))
    check(len(copies) == 1, f"copies kept: {copies}")
    d.screenshot(window, "cleared")
    d.press(CHECK_TITLE, "元に戻す")
    d.wait_stored([11, 12, 13, 14, 15])
    check(stored_numbers(d) == before, f"brought back as {stored_numbers(d)}, was {before}")
    d.wait_focus(window)
    d.type("16\n")
    d.wait_stored([11, 12, 13, 14, 15, 16])
    check(stored_numbers(d)[-1] == (6, 16), f"the next scan is {stored_numbers(d)[-1]}")
    d.screenshot(window, "undone")

    # Cleared again, and a scan since: a copy does not go over it.
    d.press(CHECK_TITLE, "全削除")
    box = question_up(d, [main, window], "clear-again", ["6件の点検データをすべて削除します"])
    d.key("alt+y")
    d.wait_gone(box)
    d.wait_stored([])
    d.type("20\n")
    d.wait_stored([20])
    d.press(CHECK_TITLE, "控えから戻す")
    dialog = d.wait_window("点検リストの控え", exclude=[main, window])
    d.wait_focus(dialog)
    rows = d.bus.cells(d.control("点検リストの控え", "控えの一覧", "table"))
    check([r[1] for r in rows] == ["6", "5"], f"the copies listed: {rows}")
    d.screenshot(dialog, "copies")
    d.press("点検リストの控え", "戻す")
    refusal = d.wait_window("図書点検", exclude=[main, window, dialog])
    d.wait_focus(refusal)
    text = d.read_text(d.screenshot(refusal, "refused"))
    check("1件の点検データがあります" in text and "空のとき" in text, f"the refusal reads {text!r}")
    d.key("Return")
    d.wait_gone(refusal)
    check(d.stored() == [20], f"the list is {d.stored()}")
    d.key("Escape")
    d.wait_gone(dialog)

    # Into an empty list, the older copy (the second row) comes back.
    d.press(CHECK_TITLE, "全削除")
    box = question_up(d, [main, window], "clear-third", ["1件の点検データをすべて削除します"])
    d.key("alt+y")
    d.wait_gone(box)
    d.wait_stored([])
    d.press(CHECK_TITLE, "控えから戻す")
    dialog = d.wait_window("点検リストの控え", exclude=[main, window])
    d.wait_focus(dialog)
    table = d.control("点検リストの控え", "控えの一覧", "table")
    click_cell(d, table.queryTable().getAccessibleAt(2, 0))
    d.press("点検リストの控え", "戻す")
    done = d.wait_window("情報", exclude=[main, window, dialog])
    d.wait_focus(done)
    text = d.read_text(d.screenshot(done, "restored"))
    check("5件を戻しました" in text, f"the confirmation reads {text!r}")
    d.key("Return")
    d.wait_gone(done)
    d.wait_stored([11, 12, 13, 14, 15])
    check(stored_numbers(d) == before, f"brought back as {stored_numbers(d)}")


def case_close_twice(d):
    """点検を締める shows at once that the 集計 is closed, and refuses to close it a second
    time, also after computing the same list again: one history entry."""
    d.make_library(30, details=True)
    d.fill_check_list(list(range(1, 21)))
    main, window = open_check_window(d)
    d.press(CHECK_TITLE, "点検結果")
    results = d.wait_window(RESULTS_TITLE, exclude=[main, window])
    d.wait_focus(results)
    compute_button(d, results, "results-opened")
    compute(d, results, "computed")
    check("まだありません" in status_line(d), f"status before closing: {status_line(d)!r}")
    close_stocktake(d, [main, window, results], "first")
    line = status_line(d)
    check("締めました" in line, f"status after closing: {line!r}")
    d.screenshot(results, "closed")

    for attempt in ("again", "recomputed"):
        if attempt == "recomputed":
            compute(d, results, "recomputed")
        d.press(RESULTS_TITLE, "点検を締める")
        box = d.wait_window("情報", exclude=[main, window, results])
        d.wait_focus(box)
        text = d.read_text(d.screenshot(box, f"refused-{attempt}"))
        check("二度締めません" in text, f"{attempt}: the refusal reads {text!r}")
        d.key("Return")
        d.wait_gone(box)
        check(closed_stocktakes(d) == 1, f"{attempt}: {closed_stocktakes(d)} history entries")
        wait_for("the results window in front", lambda: d.focused() == results, 10)


CASES = {
    "reader_questions": case_reader_questions,
    "reader_results": case_reader_results,
    "reader_lookup": case_reader_lookup,
    "placement_1280": case_placement_1280,
    "placement_1600": case_placement_1600,
    "undo_clear": case_undo_clear,
    "close_twice": case_close_twice,
}
