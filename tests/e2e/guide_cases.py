"""End-to-end cases of what the librarian reads, on a 1280x800 screen: the shelf notes over
moved blocks of books, the warning scans, a fresh home that finds its library through the open
dialog, and every window with its numbers whole. The screenshots of the librarians' guide
(docs/guide/) come from these cases: with BOOKCHECK_GUIDE_SHOTS set to a folder, the named
shots are copied there (scripts/guide-screenshots.sh).

Controls and texts are found through the accessibility bus (AT-SPI): the program runs with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON on a session bus of the case's own, and atspi_tree.py reads
what it shows. What must be seen is also read from the screenshots with tesseract.

The cases get the harness of e2e_desktop.py as `h`.
"""

import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
AT_SPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SCREEN = "1280x800"
WARNING_TONE = (0xFF, 0x9C, 0x3C)  # the feedback of a book that should not be on the shelf
SHELF_TONE = (0xC8, 0xDC, 0xFF)

# The kinds of a shelf note, by the words it starts with.
NOTE_KINDS = (("配架違い（確定）：", "confirmed"), ("配架違い？：", "unsure"),
              ("配架違い：", "misplaced"), ("取り消し：", "taken back"))


# ---- the accessibility bus ----

def start_accessibility(h, d):
    """A session bus of the case's own with the accessibility bus on it; the program started
    after this shows its controls there."""
    h.check(shutil.which("dbus-daemon") and os.access(AT_SPI_LAUNCHER, os.X_OK),
            "missing dbus-daemon or at-spi2-core; run scripts/install-deps.sh")
    bus = d.tmp / "session-bus"
    d.start(["dbus-daemon", "--session", "--nofork", f"--address=unix:path={bus}"], "dbus")
    h.wait_for("the session bus", bus.exists, 10)
    d.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
    d.start([AT_SPI_LAUNCHER, "--launch-immediately"], "at-spi")
    d.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    d.env["NO_AT_BRIDGE"] = "0"
    d.atspi_python = atspi_python(h)


def atspi_python(h):
    """An interpreter with the GObject bindings of AT-SPI: this one, or Debian's."""
    probe = "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"
    for candidate in (sys.executable, "/usr/bin/python3", shutil.which("python3")):
        if candidate and subprocess.run([candidate, "-c", probe], capture_output=True).returncode == 0:
            return candidate
    raise h.Failure("no Python with the AT-SPI bindings (python3-pyatspi); run scripts/install-deps.sh")


def accessible(d, tables=False):
    """Everything the program shows on the accessibility bus, as atspi_tree.py lists it; the
    cells of tables only when asked for."""
    r = subprocess.run([d.atspi_python, str(HERE / "atspi_tree.py"), "bookcheck",
                        *(["--tables"] if tables else [])], env=d.env, capture_output=True, timeout=60)
    return json.loads(r.stdout.decode() or "[]")


def find(nodes, role=None, name=None, starts=None):
    for n in nodes:
        if role and n["role"] != role:
            continue
        if name is not None and n["name"] != name:
            continue
        if starts is not None and not n["name"].startswith(starts):
            continue
        return n
    return None


def wait_node(h, d, what, role=None, name=None, starts=None, timeout=20, tables=False):
    return h.wait_for(what, lambda: find(accessible(d, tables), role, name, starts), timeout, 0.3)


def click_node(d, node):
    x, y, w, hh = node["box"]
    d.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + hh // 2)])
    d.run(["xdotool", "click", "1"])


def shelf_notes(d):
    """The check window's shelf notes: each book's last note, as (kind, place, text) by number.
    The panel's text comes as one string: a frame per note, the heading and the note in it."""
    panel = find(accessible(d), name="配架確認")
    text = panel.get("text", "") if panel else ""
    notes = {}
    for entry in re.split("[\ufdd0\ufdd1\n]+", text):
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


def screen_shot(h, d, name):
    return d.screenshot(None, name)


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


def open_check(h, d, program_args=(), cwd=None):
    d.app = d.start([str(d.program), *program_args], "bookcheck", cwd=cwd or d.data)
    main = d.wait_window(h.MAIN_TITLE)
    d.wait_focus(main)
    d.click(main, *h.RUN_BUTTON)
    window = d.wait_window(h.CHECK_TITLE)
    d.wait_focus(window)
    return main, window


def scan(h, d, book):
    """Scans `book` and waits until the feedback's status line shows it."""
    d.type(f"{book}\n")
    status = re.compile(rf"No\.{book}(　|$)")
    h.wait_for(f"the feedback of book {book}",
               lambda: any(n["role"] == "label" and status.match(n["name"]) for n in accessible(d)),
               20, 0.2)


# ---- the cases ----

def case_shelf_blocks(h, d):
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

    start_accessibility(h, d)
    main, window = open_check(h, d)
    sure_kinds = ("misplaced", "confirmed")
    for n, book in enumerate(walk, 1):
        scan(h, d, book)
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
            h.check(picture.rgb(h.FEEDBACK[0] + 700, h.FEEDBACK[1] + 6) == SHELF_TONE,
                    "the feedback of a book out of place is not in the shelf colour")
    h.check(d.stored() == walk, "the list does not hold the walk")
    scan(h, d, 41)  # another shelf: the walk of this one is over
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


def case_warning_scans(h, d):
    """A discarded and a deleted book found on the shelf: the feedback turns the warning colour
    and says why, a held book after them is green again."""
    d.make_library(30)
    set_call_numbers(d, {}, {5: "haikiF", 6: "sakujoF"})
    start_accessibility(h, d)
    main, window = open_check(h, d)
    for book, tone, words in ((3, h.FEEDBACK_TONES["known"], None),
                              (5, WARNING_TONE, "除籍済みの本です"),
                              (6, WARNING_TONE, "除籍済みの本です"),
                              (4, h.FEEDBACK_TONES["known"], None)):
        scan(h, d, book)
        detail = find(accessible(d), role="label", starts="請求記号") if words is None else \
            wait_node(h, d, f"the reason for book {book}", role="label", name=words)
        shot = d.screenshot(window, f"book-{book}")
        got = h.Picture.load(shot).rgb(h.FEEDBACK[0] + 700, h.FEEDBACK[1] + 6)
        h.check(got == tone, f"book {book}: the feedback is {got}, expected {tone}")
        if words:
            text = d.read_area(shot, (h.FEEDBACK[0], h.FEEDBACK[1], 700, h.FEEDBACK[3]))
            # Tesseract reads 籍 as 箸 now and then; the words themselves came over the bus.
            h.check(words[3:] in text, f"book {book}: the feedback does not read {words}: {text!r}")
            if book == 5:
                guide_shot(d, shot, "06-warning")
    h.check(d.stored() == [3, 5, 6, 4], "the scans were not all recorded")


def case_fresh_home(h, d):
    """Installed and started the way the menu starts it (bookcheck --data-home, a new user's
    home): the check window's red line offers 「図書データを選ぶ…」, the open dialog picks the
    library's file from elsewhere, and the next scan of a known book shows its title."""
    stick = d.tmp / "usb"
    stick.mkdir()
    d.run(["bash", str(d.scripts / "make-sample-library.sh"), str(stick), "300"])
    library = stick / "Varov" / "VelNdata.db3"
    home = d.tmp / "home"
    home.mkdir()
    d.env.update({"HOME": str(home), "XDG_DATA_HOME": str(home / ".local" / "share")})
    start_accessibility(h, d)
    main, window = open_check(h, d, ["--data-home"], cwd=home)
    data = home / ".local" / "share" / "bookcheck"
    h.check((data / "HM.db3").exists(), f"no data folder made at {data}")
    guide_shot(d, d.screenshot(main, "main-window"), "01-main-window")

    button = wait_node(h, d, "the button 図書データを選ぶ…", name="図書データを選ぶ…")
    line = find(accessible(d), starts="図書データベース（Varov/VelNdata.db3）がありません。")
    h.check(line is not None, "the red line does not say the library is missing")
    shot = d.screenshot(window, "no-library")
    guide_shot(d, shot, "02-no-library")
    click_node(d, button)
    dialog = h.new_window(d, [main, window])
    time.sleep(0.5)  # the dialog fills its folder view after it is shown
    guide_shot(d, d.screenshot(dialog, "open-dialog"), "03-choose-library")
    d.key("ctrl+a")
    d.type(f"{library}\n")
    d.wait_gone(dialog)
    h.wait_for("the library copied in", lambda: (data / "Varov" / "VelNdata.db3").exists(), 10)
    h.wait_for("the red line gone", lambda: find(accessible(d), name="図書データを選ぶ…") is None
               or not find(accessible(d), name="図書データを選ぶ…").get("showing"), 10, 0.3)
    d.wait_focus(window)
    scan(h, d, 7)
    title = wait_node(h, d, "the title of book 7", role="label", name="サンプル図書 7")
    shot = d.screenshot(window, "known-book")
    guide_shot(d, shot, "04-scanning")
    text = d.read_area(shot, (h.FEEDBACK[0], h.FEEDBACK[1], 700, h.FEEDBACK[3]))
    h.check("サンプル図書7" in text, f"the feedback does not read the title: {text!r}")
    h.check(title is not None, "no title")

    # 「データの場所」 of the main window: this PC's library, and the server for the IT helper.
    d.click(window, 512 + 52, 17 + 25)  # 「閉じる」
    d.wait_gone(window)
    d.wait_focus(main)
    d.click(main, *h.SETUP_BUTTON)
    setup = d.wait_window(h.SETUP_TITLE, exclude=[main])
    d.wait_focus(setup)
    label = wait_node(h, d, "the library's date in the dialog", role="label", starts="20")
    h.check(str(library) in label["name"], f"the dialog does not say where the library came from: {label['name']!r}")
    guide_shot(d, d.screenshot(setup, "setup-files"), "12-setup-files")
    d.key("Down")  # from 「このPCのファイル」 to 「サーバー」
    for value in ("192.168.1.10", "3306", "bookcheck", "secret", "library2026"):
        d.key("Tab")
        d.type(value)
    time.sleep(0.3)
    guide_shot(d, d.screenshot(setup, "setup-server"), "13-setup-server")
    d.key("Escape")  # nothing stored
    d.wait_gone(setup)


def case_windows(h, d):
    """Every window at 1280x800 with what it holds whole: the results' 登録外 and 配架違い cells
    read by tesseract as the whole number and the whole 「…の間」, the history dialog's last
    column and the provisional list's titles on screen, the navigator's buttons named."""
    d.make_library(200, details=True)
    with sqlite3.connect(d.data / "Varov" / "VelNdata.db3") as db:
        db.execute("UPDATE BOOK SET cyosya1 = ? WHERE BOOK_ID = 3",
                   ("長い名前の著者、その訳者、さらに絵を描いた人の名前までつながった著者欄",))
        db.execute("UPDATE HKN SET HKN = '郷土資料・調べ学習コーナー（二階の奥の棚）' WHERE HKN_ID = 3")
        db.executemany("UPDATE BOOK SET seikyu = ?, haikiF = 0, sakujoF = NULL, kashidashiF = 0 "
                       "WHERE BOOK_ID = ?", [(f"913-ア-{i - 100}", i) for i in range(101, 111)])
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
    start_accessibility(h, d)
    main, window = open_check(h, d)
    nodes = accessible(d)
    for name in ("先頭", "前へ", "次へ", "最後", "削除"):
        h.check(find(nodes, role="push button", name=name), f"no navigator button named {name}")
    walk = [3, 101, 102, 103, 105, 106, 107, 108, 104, 109, 110, 50]
    for book in walk:
        scan(h, d, book)
    d.type("101010014\n")  # unknown: its box, closed with Enter
    box = d.wait_window(h.ALERT_TITLE, exclude=[main])
    d.wait_focus(box)
    d.key("Return")
    d.wait_gone(box)
    d.wait_stored(walk + [101010014])
    d.wait_focus(window)
    scan(h, d, 3)  # the long author again, for the picture
    shot = d.screenshot(window, "check-window")
    text = d.read_area(shot, (h.FEEDBACK[0], h.FEEDBACK[1], 740, h.FEEDBACK[3]))
    h.check(re.search(r"請求記号", text), f"the feedback does not read 請求記号: {text!r}")
    detail = find(accessible(d), role="label", starts="請求記号")
    h.check(detail and detail["name"].startswith("請求記号 "), "no call number in the feedback")

    d.click(window, *h.RESULTS_BUTTON)
    results = d.wait_window("点検結果", exclude=[main, window])
    d.wait_focus(results)
    compute = wait_node(h, d, "the button 集計", role="push button", name="集計")
    click_node(d, compute)
    tab = wait_node(h, d, "the tab 登録外", role="page tab", starts="登録外 (1")
    time.sleep(0.5)
    guide_shot(d, d.screenshot(results, "results"), "07-results")
    checks = (("登録外", "101010014", "eng", lambda t: t == "101010014"),
              ("配架違い", "913-ア-3 (No.103) と 913-ア-5 (No.105) の間", "jpn",
               lambda t: t.endswith("の間") and "No.103" in t and "No.105" in t))
    for tab_name, cell_text, language, reads in checks:
        click_node(d, find(accessible(d), role="page tab", starts=tab_name + " ("))
        cell = wait_node(h, d, f"the cell {cell_text}", name=cell_text, tables=True)
        time.sleep(0.3)
        whole = screen_shot(h, d, f"results-{tab_name}")
        guide_shot(d, d.screenshot(results, f"results-{tab_name}-window"), f"08-{tab_name}")
        last = find(accessible(d), role="push button", name="閉じる")  # the results' lowest right
        x, y, w, hh = last["box"]
        h.check(y + hh <= 800 and x + w <= 1280, f"the results' 閉じる {last['box']} is off the screen")
        got = read_cell(d, whole, cell["box"], language, tab_name)
        h.check(reads(got), f"the cell of {tab_name} reads {got!r}, not all of {cell_text!r}")

    # The print dialog in Japanese whatever the locale (「Pages」 was left in English).
    click_node(d, find(accessible(d), role="push button", name="未確認を印刷"))
    printing = h.new_window(d, [main, window, results])
    click_node(d, wait_node(h, d, "the print dialog's options", role="push button",
                            starts="オプション"))
    pages = wait_node(h, d, "the print dialog's page choice", name="ページ指定")
    h.wait_for("the options shown", lambda: find(accessible(d), name="ページ指定").get("showing"), 10, 0.3)
    time.sleep(0.3)
    d.screenshot(printing, "print-dialog")
    english = [n["name"] for n in accessible(d) if re.fullmatch(r"(&?Pages|Folder|Print|Options)", n["name"])]
    h.check(not english, f"the print dialog says {english}")
    d.key("Escape")
    d.wait_gone(printing)

    close = find(accessible(d), role="push button", name="点検を締める")
    click_node(d, close)
    question = h.new_window(d, [main, window, results])
    guide_shot(d, d.screenshot(question, "close-question"), "09-close-stocktake")
    d.key("alt+y")
    d.wait_gone(question)
    done = h.new_window(d, [main, window, results])
    d.key("Return")
    d.wait_gone(done)
    click_node(d, find(accessible(d), role="push button", name="点検の履歴"))
    history = d.wait_window("点検の履歴", exclude=[main, window, results])
    time.sleep(0.3)
    guide_shot(d, d.screenshot(history, "history"), "10-history")
    box = d.window_box(history)
    header = wait_node(h, d, "the column 未確認", name="未確認", role="table column header",
                       tables=True)
    hx, hy, hw, hh = header["box"]
    h.check(hx + hw <= box[0] + box[2], f"the column 未確認 ({header['box']}) is cut by the dialog {box}")
    d.key("Escape")
    d.wait_gone(history)
    d.run(["xdotool", "windowactivate", "--sync", str(results)])
    d.key("Escape")

    d.run(["xdotool", "windowactivate", "--sync", str(window)])
    d.wait_focus(window)
    click_node(d, find(accessible(d), role="push button", name="仮登録リスト"))
    provisional = h.new_window(d, [main, window, results])
    title = wait_node(h, d, "the provisional title", role="table cell", starts="としょかんのなかまたち",
                      tables=True)
    time.sleep(0.3)
    guide_shot(d, d.screenshot(provisional, "provisional"), "11-provisional")
    h.check(title["box"][2] >= 200, f"the title column is {title['box'][2]} px wide")
    d.key("Escape")
    d.wait_gone(provisional)


def cases(harness):
    """The cases, each given the harness; their display is 1280x800."""
    out = {}
    for name, case in (("shelf_blocks", case_shelf_blocks), ("warning_scans", case_warning_scans),
                       ("fresh_home", case_fresh_home), ("windows", case_windows)):
        run = (lambda c: lambda d: c(harness, d))(case)
        run.screen = SCREEN
        out[name] = run
    return out
