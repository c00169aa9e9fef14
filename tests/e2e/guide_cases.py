"""End-to-end cases of what the librarian reads, on a 1280x800 screen: the shelf notes over
moved blocks of books, the warning scans, a fresh home that finds its library through the open
dialog, and every window with its numbers whole. The screenshots of the librarians' guide
(docs/guide/) come from these cases: with BOOKCHECK_GUIDE_SHOTS set to a folder, the named
shots are copied there (scripts/guide-screenshots.sh).

Controls and texts are found on the accessibility bus (atspi.py, through the desktop's `bus`);
what must be seen is also read from the screenshots with tesseract. The cases run through
e2e_desktop.py (which finds this module) and are registered in tests/CMakeLists.txt.
"""

import os
import re
import shutil
import sqlite3
import time
from pathlib import Path

import e2e_desktop as h

SCREEN = "1280x800"
WARNING_TONE = (0xFF, 0x9C, 0x3C)  # the feedback of a book that should not be on the shelf
SHELF_TONE = (0xC8, 0xDC, 0xFF)
RESULTS_TITLE = "点検結果"
PROVISIONAL_TITLE = "仮登録リスト - 図書点検"

# The kinds of a shelf note, by the words it starts with.
NOTE_KINDS = (("配架違い（確定）：", "confirmed"), ("配架違い？：", "unsure"),
              ("配架違い：", "misplaced"), ("取り消し：", "taken back"))


# ---- the accessibility bus ----

def box(d, node):
    """x, y, width, height of a control on the screen."""
    e = node.queryComponent().getExtents(d.bus.pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def labels(d, title):
    """The texts of the labels of the window titled `title`."""
    return [n.name for n in d.bus.find_all(d.bus.window(title), role="label")]


def wait_label(d, title, what, matches, timeout=20):
    """The first label of the window titled `title` whose text `matches` (a function)."""
    def found():
        try:
            return next((t for t in labels(d, title) if matches(t)), None)
        except Exception:  # the window changing while it is read
            return None
    return h.wait_for(what, found, timeout, 0.2)


def shelf_notes(d):
    """The check window's shelf notes: each book's last note, as (kind, place, text) by number.
    The panel's text comes as one string: a frame per note, the heading and the note in it."""
    panel = d.bus.find(d.bus.window(h.CHECK_TITLE), "配架確認")
    notes = {}
    for entry in re.split("[\ufdd0\ufdd1\n]+", d.bus.text(panel)):
        m = re.search(r"No\.(\d+)\s.*?((?:配架違い（確定）|配架違い？|配架違い|取り消し)：.*)", entry)
        if not m:
            continue
        line = m.group(2).strip()
        kind = next((k for prefix, k in NOTE_KINDS if line.startswith(prefix)), None)
        place = re.search(r"([^\s：（]+) と ([^\s：（]+) の間", line)
        notes.setdefault(int(m.group(1)), (kind, place.groups() if place else None, line))
    return notes


# ---- pictures ----

def guide_shot(d, png, name):
    """Keeps a screenshot for the librarians' guide when the run is asked to."""
    folder = os.environ.get("BOOKCHECK_GUIDE_SHOTS")
    if folder:
        Path(folder).mkdir(parents=True, exist_ok=True)
        shutil.copy(png, Path(folder) / f"{name}.png")


def crop(d, png, box, name):
    """The part `box` (screen x, y, width, height) of a screenshot of the whole screen."""
    x, y, w, hh = box
    out = png.with_name(f"{png.stem}-{name}.png")
    d.run(["convert", str(png), "-crop", f"{w}x{hh}+{x}+{y}", "+repage", str(out)])
    return out


def read_cell(d, png, box, language, name):
    """Tesseract's reading of one cell of a screenshot, enlarged; spaces dropped."""
    part = crop(d, png, box, name)
    big = part.with_suffix(".big.png")
    d.run(["convert", str(part), "-colorspace", "Gray", "-resize", "400%", str(big)])
    return d.run(["tesseract", str(big), "-", "-l", language, "--psm", "7"]).replace(" ", "").strip()


def colour_at(d, png, x, y):
    out = d.run(["convert", str(png), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"])
    m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
    return tuple(int(v) for v in m.groups())


# ---- libraries ----

def set_call_numbers(d, numbers, flags=None):
    with sqlite3.connect(d.data / "Varov" / "VelNdata.db3") as db:
        db.executemany("UPDATE BOOK SET seikyu = ? WHERE BOOK_ID = ?",
                       [(c, b) for b, c in numbers.items()])
        for book, column in (flags or {}).items():
            db.execute(f"UPDATE BOOK SET {column} = 1 WHERE BOOK_ID = ?", (book,))


def longest_run(walk):
    """The books left standing by the longest increasing run of the walk (book numbers are in
    shelf order here), the earliest among equally long ones: worked out the slow way."""
    n = len(walk)
    longest_from = [1] * n
    for i in range(n - 1, -1, -1):
        for j in range(i + 1, n):
            if walk[i] < walk[j]:
                longest_from[i] = max(longest_from[i], longest_from[j] + 1)
    length = max(longest_from, default=0)
    run, last = [], None
    for i in range(n):
        if length and longest_from[i] == length and (last is None or walk[last] < walk[i]):
            run.append(walk[i])
            last = i
            length -= 1
    return run


def open_check(d, program_args=(), cwd=None):
    d.app = d.start([str(d.program), *program_args], "bookcheck", cwd=cwd or d.data)
    main = d.wait_window(h.MAIN_TITLE)
    d.wait_focus(main)
    d.press(h.MAIN_TITLE, "実\u3000\u3000\u3000行")
    window = d.wait_window(h.CHECK_TITLE)
    d.wait_focus(window)
    return main, window


def scan(d, book):
    """Scans `book` and waits until the feedback's status line shows it."""
    d.type(f"{book}\n")
    status = re.compile(rf"No\.{book}(　|$)")
    wait_label(d, h.CHECK_TITLE, f"the feedback of book {book}", status.match)


# ---- the cases ----

def case_shelf_blocks(d):
    """A shelf of 40 books walked left to right with a block of 4 before its place and a block
    of 6 after it: no correctly shelved book ever gets a note that is not marked unsure (and
    such a note is taken back), and once the shelf is done exactly the two blocks' books are
    named, each between the two books the longest run leaves on either side of it."""
    d.make_library(60)
    marks = "アイウエオカキクケコサシスセ"
    shelf = {i: f"913-{marks[(i - 1) // 3]}-{(i - 1) % 3 + 1}" for i in range(1, 41)}
    set_call_numbers(d, {**shelf, 41: "210-ア-1", **{i: f"000-ア-{i}" for i in range(42, 61)}})
    walk = ([1, 2, 3, 4] + [11, 12, 13, 14] + list(range(5, 11)) + list(range(15, 21))
            + list(range(27, 34)) + list(range(21, 27)) + list(range(34, 41)))
    standing = longest_run(walk)
    moved = sorted(set(walk) - set(standing))
    h.check(moved == [11, 12, 13, 14, 21, 22, 23, 24, 25, 26], f"the walk moves {moved}")

    def between(book):
        below = max(b for b in standing if b < book)
        above = min(b for b in standing if b > book)
        return (shelf[below], shelf[above])

    main, window = open_check(d)
    sure_kinds = ("misplaced", "confirmed")
    for book in walk:
        scan(d, book)
        notes = shelf_notes(d)
        for b, (kind, place, text) in notes.items():
            if b in standing:
                h.check(kind in ("unsure", "taken back"),
                        f"after book {book}: a sure note on book {b}, which stands right: {text}")
        if book == 9:  # the block of four outnumbered: named, and 5 to 8 cleared
            shot = d.screenshot(window, "block-of-four-named")
            guide_shot(d, shot, "05-shelf-note")
            for b in (11, 12, 13, 14):
                h.check(notes.get(b, (None,))[0] in sure_kinds, f"book {b} is not named: {notes.get(b)}")
            for b in (5, 6, 7, 8):
                h.check(notes.get(b, (None,))[0] == "taken back", f"book {b}: {notes.get(b)}")
        if book == 21:
            shot = d.screenshot(window, "block-of-six-starts")
            picture = h.Picture.load(shot)
            h.check(picture.rgb(h.FEEDBACK[0] + 380, h.FEEDBACK[1] + 6) == SHELF_TONE,
                    "the feedback of a book out of place is not in the shelf colour")
    h.check(d.stored() == walk, "the list does not hold the walk")
    scan(d, 41)  # another shelf: the walk of this one is over
    notes = shelf_notes(d)
    d.screenshot(window, "walk-done")
    named = sorted(b for b, (kind, _, _) in notes.items() if kind in sure_kinds)
    h.check(named == moved, f"named {named}, the longest run leaves out {moved}")
    for b in moved:
        kind, place, text = notes[b]
        h.check(place == between(b), f"book {b}: {text!r}, expected between {between(b)}")
    h.check(all(kind == "taken back" for b, (kind, _, _) in notes.items() if b in standing),
            "a note on a book that stands right was not taken back")
    h.check(d.windows(h.ALERT_TITLE) == [main], "a box opened for a book out of place")


def case_warning_scans(d):
    """A discarded, a deleted and a lent-out book found on the shelf: the feedback turns the
    warning colour and says why, a held book after them is green again."""
    d.make_library(30)
    set_call_numbers(d, {}, {5: "haikiF", 6: "sakujoF", 7: "kashidashiF"})
    main, window = open_check(d)
    for book, tone, words in ((3, h.FEEDBACK_TONES["known"], None),
                              (5, WARNING_TONE, "除籍済みの本です"),
                              (6, WARNING_TONE, "除籍済みの本です"),
                              (7, WARNING_TONE, "貸出中の本です（返却処理をしてください）"),
                              (4, h.FEEDBACK_TONES["known"], None)):
        scan(d, book)
        if words:
            wait_label(d, h.CHECK_TITLE, f"the reason for book {book}", lambda t: t == words)
        shot = d.screenshot(window, f"book-{book}")
        got = h.Picture.load(shot).rgb(h.FEEDBACK[0] + 380, h.FEEDBACK[1] + 6)
        h.check(got == tone, f"book {book}: the feedback is {got}, expected {tone}")
        if words:
            text = d.read_area(shot, h.FEEDBACK)
            # Tesseract reads 籍 as 箸 now and then, and brackets half-width; the words
            # themselves came over the bus.
            plain = lambda t: t.replace("箸", "籍").replace("（", "(").replace("）", ")")
            h.check(plain(words) in plain(text), f"book {book}: the feedback does not read {words}: {text!r}")
            if book == 5:
                guide_shot(d, shot, "06-warning")
    h.check(d.stored() == [3, 5, 6, 7, 4], "the scans were not all recorded")


def case_fresh_home(d):
    """Installed and started the way the menu starts it (bookcheck --data-home, a new user's
    home): the check window's red line offers 「図書データを選ぶ…」, the open dialog picks the
    library's file from elsewhere, and the next scan of a known book shows its title; the
    setup dialog then says where the library came from."""
    stick = d.tmp / "usb"
    stick.mkdir()
    d.run(["bash", str(d.scripts / "make-sample-library.sh"), str(stick), "300"])
    library = stick / "Varov" / "VelNdata.db3"
    home = d.tmp / "home"
    home.mkdir()
    d.env.update({"HOME": str(home), "XDG_DATA_HOME": str(home / ".local" / "share")})
    main, window = open_check(d, ["--data-home"], cwd=home)
    data = home / ".local" / "share" / "bookcheck"
    h.check((data / "HM.db3").exists(), f"no data folder made at {data}")

    wait_label(d, h.CHECK_TITLE, "the red line",
               lambda t: t.startswith("図書データベース（Varov/VelNdata.db3）がありません。"))
    shot = d.screenshot(window, "no-library")
    guide_shot(d, shot, "02-no-library")
    d.press(h.CHECK_TITLE, "図書データを選ぶ…")
    dialog = h.new_window(d, [main, window])
    time.sleep(0.5)  # the dialog fills its folder view after it is shown
    guide_shot(d, d.screenshot(dialog, "open-dialog"), "03-choose-library")
    d.key("ctrl+a")
    d.type(f"{library}\n")
    d.wait_gone(dialog)
    h.wait_for("the library copied in", lambda: (data / "Varov" / "VelNdata.db3").exists(), 10)
    h.wait_for("the red line gone", lambda: not d.bus.find_all(d.bus.window(h.CHECK_TITLE),
                                                               "図書データを選ぶ…"), 10, 0.3)
    d.wait_focus(window)
    scan(d, 7)
    wait_label(d, h.CHECK_TITLE, "the title of book 7", lambda t: t == "サンプル図書 7")
    shot = d.screenshot(window, "known-book")
    guide_shot(d, shot, "04-scanning")
    text = d.read_area(shot, h.FEEDBACK)
    h.check("サンプル図書7" in text, f"the feedback does not read the title: {text!r}")

    # 「データの場所」 of the main window: this PC's library, and the server for the IT helper.
    d.press(h.CHECK_TITLE, "閉じる(C)")
    d.wait_gone(window)
    d.wait_focus(main)
    guide_shot(d, d.screenshot(main, "main-window"), "01-main-window")
    d.press(h.MAIN_TITLE, "データの場所")
    setup = d.wait_window(h.SETUP_TITLE, exclude=[main])
    d.wait_focus(setup)
    said = wait_label(d, h.SETUP_TITLE, "the library's date in the dialog",
                      lambda t: "の図書データ" in t)
    h.check(str(library) in said, f"the dialog does not say where the library came from: {said!r}")
    guide_shot(d, d.screenshot(setup, "setup-files"), "13-setup-files")
    d.key("Down")  # from 「このPCのファイル」 to 「サーバー」
    for value in ("192.168.1.10", "3306", "bookcheck", "secret", "library2026"):
        d.key("Tab")
        d.type(value)
    time.sleep(0.3)
    guide_shot(d, d.screenshot(setup, "setup-server"), "14-setup-server")
    d.key("Escape")  # nothing stored
    d.wait_gone(setup)


def case_windows(d):
    """Every window at 1280x800 with what it holds whole: the results' 登録外 and 配架違い cells
    read by tesseract as the whole number and the whole 「…の間」, the history dialog's last
    column and the provisional list's titles on screen, the print dialog in Japanese, the
    navigator's buttons named."""
    d.make_library(200, details=True)
    with sqlite3.connect(d.data / "Varov" / "VelNdata.db3") as db:
        db.execute("UPDATE BOOK SET cyosya1 = ? WHERE BOOK_ID = 3",
                   ("長い名前の著者、その訳者、さらに絵を描いた人の名前までつながった著者欄",))
        db.execute("UPDATE HKN SET HKN = '郷土資料・調べ学習コーナー（二階の奥の棚）' WHERE HKN_ID = 3")
        db.executemany("UPDATE BOOK SET seikyu = ?, haikiF = 0, sakujoF = NULL, kashidashiF = 0 "
                       "WHERE BOOK_ID = ?", [(f"913-ア-{i - 100}", i) for i in range(101, 111)])
        db.execute("DELETE FROM kashibo WHERE BOOK_ID BETWEEN 101 AND 110")
    with sqlite3.connect(d.data / "chkProvisional.db3") as db:
        names = ["syomei1", "syomei2", "syomei3", "key1", "key2", "cyosya1", "cyosya2", "cyosya3",
                 "cyosya4", "syuppansya", "syuppannen", "ookisa", "pageSuu", "kakaku", "kenmei1",
                 "URL", "ISBN", "NDC"]
        db.execute("CREATE TABLE ProvisionalBook(ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                   + "".join(f"{n} TEXT NOT NULL DEFAULT '', " for n in names)
                   + "Source TEXT NOT NULL DEFAULT '', Added TEXT NOT NULL, SNo INTEGER)")
        db.execute("INSERT INTO ProvisionalBook(syomei2, cyosya1, syuppansya, ISBN, Source, Added, SNo) "
                   "VALUES ('としょかんのなかまたち 第3巻 みんなでつくる本だな', 'やまだ はなこ', "
                   "'こども出版', '9784000000999', '国立国会図書館', '2026-12-01 10:00:00', 3)")
    main, window = open_check(d)
    for name in ("先頭", "前へ", "次へ", "最後", "削除"):
        d.control(h.CHECK_TITLE, name, "push button")
    walk = [3, 101, 102, 103, 105, 106, 107, 108, 104, 109, 110, 50]
    for book in walk:
        scan(d, book)
    d.type("101010014\n")  # unknown: its box, closed with Enter
    box_ = d.wait_window(h.ALERT_TITLE, exclude=[main])
    d.wait_focus(box_)
    d.key("Return")
    d.wait_gone(box_)
    d.wait_stored(walk + [101010014])
    d.wait_focus(window)
    scan(d, 3)  # the long author again, for the picture
    d.screenshot(window, "check-window")
    detail = wait_label(d, h.CHECK_TITLE, "the call number", lambda t: t.startswith("請求記号 "))
    h.check("長い名前の著者" in detail, f"the feedback's detail is {detail!r}")

    d.press(h.CHECK_TITLE, "点検結果")
    results = d.wait_window(RESULTS_TITLE, exclude=[main, window])
    d.wait_focus(results)
    h.compute_button(d, results, "results-opened")
    d.press(RESULTS_TITLE, "集計")
    h.wait_for("the tab 登録外 (1)", lambda: "登録外 (1)" in d.tabs(RESULTS_TITLE), 20, 0.3)
    time.sleep(0.5)
    guide_shot(d, d.screenshot(results, "results"), "07-results")
    checks = (("登録外 (1)", "101010014", "eng", lambda t: t == "101010014"),
              ("配架違い (1)", "913-ア-3 (No.103) と 913-ア-5 (No.105) の間", "jpn",
               lambda t: t.endswith("の間") and "No.103" in t and "No.105" in t))
    for tab, cell_text, language, reads in checks:
        d.open_tab(RESULTS_TITLE, tab)
        cell = d.control(RESULTS_TITLE, cell_text, "table cell")
        time.sleep(0.3)
        whole = d.screenshot(None, f"results-{tab}")
        guide_shot(d, d.screenshot(results, f"results-{tab}-window"),
                   {"登録外 (1)": "08-unknown-numbers", "配架違い (1)": "09-misplaced"}[tab])
        got = read_cell(d, whole, box(d, cell), language, tab.split()[0])
        h.check(reads(got), f"the cell of {tab} reads {got!r}, not all of {cell_text!r}")
    x, y, w, hh = box(d, d.control(RESULTS_TITLE, "閉じる", "push button"))
    h.check(y + hh <= 800 and x + w <= 1280, f"the results' 閉じる {(x, y, w, hh)} is off the screen")

    # The print dialog in Japanese whatever the locale (「Pages」 was left in English).
    d.press(RESULTS_TITLE, "未確認を印刷")
    printing = h.new_window(d, [main, window, results])
    title = d.title(printing)
    options = h.wait_for("the print dialog's options", lambda: next(
        (n for n in d.bus.find_all(d.bus.window(title), role="push button")
         if n.name.startswith("オプション")), None), 10, 0.3)
    d.bus.press(options)
    d.control(title, "ページ指定")
    time.sleep(0.5)
    d.screenshot(printing, "print-dialog")
    english = [n.name for n in d.bus.find_all(d.bus.window(title))
               if re.fullmatch(r"&?(Pages|Folder|Print|Options|Copies)", n.name)]
    h.check(not english, f"the print dialog says {english}")
    d.key("Escape")
    d.wait_gone(printing)

    d.press(RESULTS_TITLE, "点検を締める")
    question = h.new_window(d, [main, window, results])
    guide_shot(d, d.screenshot(question, "close-question"), "10-close-stocktake")
    d.key("alt+y")
    d.wait_gone(question)
    done = h.new_window(d, [main, window, results])
    d.key("Return")
    d.wait_gone(done)
    d.press(RESULTS_TITLE, "点検の履歴")
    history = d.wait_window("点検の履歴", exclude=[main, window, results])
    time.sleep(0.3)
    guide_shot(d, d.screenshot(history, "history"), "11-history")
    dialog = d.bus.window("点検の履歴")
    header = d.bus.find(dialog, "未確認", "table column header")
    dx, dy, dw, dh = box(d, dialog)
    hx, hy, hw, hh = box(d, header)
    h.check(hx + hw <= dx + dw, f"the column 未確認 {(hx, hw)} is cut by the dialog {(dx, dw)}")
    d.key("Escape")
    d.wait_gone(history)
    d.run(["xdotool", "windowactivate", "--sync", str(results)])
    d.key("Escape")

    d.run(["xdotool", "windowactivate", "--sync", str(window)])
    d.wait_focus(window)
    d.press(h.CHECK_TITLE, "仮登録リスト")
    provisional = d.wait_window(PROVISIONAL_TITLE, exclude=[main, window])
    title = h.wait_for("the provisional title", lambda: next(
        (n for n in d.bus.find_all(d.bus.window(PROVISIONAL_TITLE), role="table cell")
         if n.name.startswith("としょかんのなかまたち")), None), 10, 0.3)
    time.sleep(0.3)
    guide_shot(d, d.screenshot(provisional, "provisional"), "12-provisional")
    h.check(box(d, title)[2] >= 140, f"the title column is {box(d, title)[2]} px wide")
    d.key("Escape")
    d.wait_gone(provisional)


for _case in (case_shelf_blocks, case_warning_scans, case_fresh_home, case_windows):
    _case.screen = SCREEN

CASES = {
    "shelf_blocks": case_shelf_blocks,
    "warning_scans": case_warning_scans,
    "fresh_home": case_fresh_home,
    "windows": case_windows,
}
