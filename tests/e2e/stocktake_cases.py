"""End-to-end cases: the reasons of the books not found and the ranges to walk again, as the
librarian reads them in the results window beside the check window.

The cases run through e2e_desktop.py (which finds this module); they are registered in
tests/CMakeLists.txt.
"""

import sqlite3

from e2e_desktop import CHECK_TITLE, check, compute_button, open_check_window, wait_for

RESULTS_TITLE = "点検結果"


def make_two_shelves(d, returned_in_minutes):
    """Shelves 210-カ-1..3 (books 201 to 203) and 913-ア-1..9 (101 to 109); book 105 was lent and
    comes back `returned_in_minutes` from now (henkyakubi, local time)."""
    d.make_library(1, details=True)
    with sqlite3.connect(d.data / "Varov" / "VelNdata.db3") as db:
        db.execute("DELETE FROM BOOK")
        db.execute("DELETE FROM kashibo")
        rows = [(100 + v, f"本A{v}", f"913-ア-{v}", 913) for v in range(1, 10)]
        rows += [(200 + v, f"本K{v}", f"210-カ-{v}", 210) for v in range(1, 4)]
        db.executemany("INSERT INTO BOOK(BOOK_ID, syomei2, cyosya1, seikyu, NDC_ID, HKN_ID) "
                       "VALUES (?, ?, '著者', ?, ?, 1)", rows)
        db.execute("INSERT INTO kashibo(BOOK_ID, NAME_ID, kashiFlg, kashidashibi, henkyakubi) "
                   "VALUES (105, 'P00001', '0', '2026-11-01 10:00:00', "
                   f"datetime('now', 'localtime', '+{returned_in_minutes} minutes'))")


def tab_rows(d, tab, name):
    """The rows of the results' tab whose name starts with `tab`, through 「CSV出力（このタブ）」
    and the real save dialog: lists of cells."""
    d.open_tab(RESULTS_TITLE, next(t for t in d.tabs(RESULTS_TITLE) if t.startswith(tab)))
    d.press(RESULTS_TITLE, "CSV出力（このタブ）")
    got = d.save_as(d.wait_save_dialog(), d.data / f"{name}.CSV")
    lines = [l.decode("cp932") for l in got.split(b"\r\n") if l]
    return [[c.strip('"') for c in l.split(",")] for l in lines]


def wait_tabs(d, words, what):
    wait_for(what, lambda: all(w in d.tabs(RESULTS_TITLE) for w in words), 30, 0.3)


def case_missing_reasons(d):
    """A shelf run broken at 913-ア-3 (the reader went to 210-カ and came back at 913-ア-4) and
    913-ア-5 returned after its shelf was scanned: 未確認 says 読み漏れの疑い and 点検後に返却,
    読み直す範囲 says 「913-ア-2 から 913-ア-4 まで」 with 913-ア-3, and scanning that range again
    (913-ア-3 was there) clears it; the totals hold the returned book as before."""
    make_two_shelves(d, returned_in_minutes=30)
    main, window = open_check_window(d)
    d.type("".join(f"{n}\n" for n in [101, 102, 201, 202, 203, 104, 106, 107, 108, 109]))
    d.wait_stored([101, 102, 201, 202, 203, 104, 106, 107, 108, 109])

    d.press(CHECK_TITLE, "点検結果")
    results = d.wait_window(RESULTS_TITLE, exclude=[main, window])
    d.wait_focus(results)
    compute_button(d, results, "results-opened")
    d.press(RESULTS_TITLE, "集計")
    wait_tabs(d, ["未確認 (2)", "読み直す範囲 (1)"], "the reasons computed")
    missing = tab_rows(d, "未確認", "missing")
    check(missing[0][-1] == "理由", f"the missing list's header: {missing[0]}")
    check([(r[0], r[-1]) for r in missing[1:]] == [("103", "読み漏れの疑い"), ("105", "点検後に返却")],
          f"the missing list: {missing[1:]}")
    rescan = tab_rows(d, "読み直す範囲", "rescan")
    check([(r[0], r[1], r[-1]) for r in rescan[1:]] == [("913-ア-2 から 913-ア-4 まで", "103", "読み漏れの疑い")],
          f"the ranges to walk again: {rescan}")
    d.open_tab(RESULTS_TITLE, "読み直す範囲 (1)")
    shot = d.screenshot(results, "rescan-tab")
    text = d.read_text(shot).replace(" ", "")
    check("から" in text and "まで" in text, f"the range is not read on screen: {text!r}")

    # The walk list on paper: the range first, then the missing list with the reasons.
    d.press(RESULTS_TITLE, "未確認をPDF出力")
    d.save_as(d.wait_save_dialog(), d.data / "walk.pdf")
    pdf = d.run(["pdftotext", "-layout", str(d.data / "walk.pdf"), "-"])
    for words in ["読み直す範囲", "913-ア-2 から 913-ア-4 まで", "未確認図書一覧", "点検後に返却"]:
        check(words in pdf, f"the walk list lacks {words!r}: {pdf!r}")
    check(pdf.index("読み直す範囲") < pdf.index("未確認図書一覧"), "the ranges are not first")
    d.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", str(d.data / "walk.pdf"),
           str(d.artifacts / "walk-list")])

    # The range walked again, the reader's codes typed while the results window has the keyboard.
    d.wait_focus(results)
    d.type("102\n103\n104\n")
    d.wait_stored([101, 102, 201, 202, 203, 104, 106, 107, 108, 109, 102, 103, 104])
    d.press(RESULTS_TITLE, "集計")
    wait_tabs(d, ["未確認 (1)", "読み直す範囲 (0)"], "the range cleared")
    missing = tab_rows(d, "未確認", "missing-again")
    check([(r[0], r[-1]) for r in missing[1:]] == [("105", "点検後に返却")],
          f"the missing list after the range was walked again: {missing[1:]}")
    d.screenshot(None, "walked-again")


CASES = {
    "missing_reasons": case_missing_reasons,
}
