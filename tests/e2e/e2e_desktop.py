#!/usr/bin/env python3
"""End-to-end tests of the real program on a virtual X display with a window manager.

Each case starts its own Xvfb (on a free display number) and openbox, starts the real
`bookcheck` binary in a fresh data folder with a sample library, drives it with real X input
through xdotool (keys into whatever has the keyboard focus, clicks at the controls' positions),
reads chkData.db3 with SQLite, and looks at screenshots (ImageMagick) and, where Japanese text
must be read, at tesseract's reading of them. Everything it started is stopped at the end, also
on failure; screenshots and the program's output stay in the artifacts folder.

usage: e2e_desktop.py --program BIN --scripts DIR --artifacts DIR CASE
"""

import argparse
import importlib
import os
import re
import secrets
import shutil
import socket
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

from atspi import Accessibility

TOOLS = ["Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import", "convert", "tesseract",
         "sqlite3", "mariadb", "mariadb-install-db", "dbus-daemon", "dbus-send"]

MAIN_TITLE = "図書点検"
CHECK_TITLE = "Bookchk"
ALERT_TITLE = "図書点検"
QUESTION_TITLE = "警告"

# Layout of the windows (client coordinates), as the program places its controls.
RUN_BUTTON = (56 + 72, 152 + 32)  # 「実　　　行」 of the main window
CLEAR_BUTTON = (344 + 42, 33 + 16)  # 「全削除」
CSV_OUT_BUTTON = (853 + 64, 280 + 16)  # 「CSV出力」
SCAN_FIELD = (327 + 90, 160 + 12)  # 「バーコードの読み込み」
GRID = (8, 136, 241, 377)  # x, y, width, height of the grid
GRID_INDICATOR = 12  # width of the record-pointer column
GRID_COLUMNS = (66, 115)  # 連番, Book_ID

CREATE_CHECK_LIST = (
    "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)"
)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, condition, timeout=20.0, interval=0.05):
    """Polls `condition` until it returns something true; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class Desktop:
    """Xvfb + openbox + the program in a temporary data folder."""

    def __init__(self, program, scripts, artifacts, case):
        self.program = program
        self.scripts = scripts
        self.artifacts = artifacts / case
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.artifacts.mkdir(parents=True)
        self.tmp = Path(tempfile.mkdtemp(prefix=f"bookcheck-e2e-{case}-"))
        self.data = self.tmp / "data"
        self.data.mkdir()
        self.processes = []
        self.shots = 0
        self.env = dict(os.environ)
        for key in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LANGUAGE", "LC_MESSAGES"):
            self.env.pop(key, None)
        self.env.update(
            {
                "HOME": str(self.tmp),
                "XDG_CONFIG_HOME": str(self.tmp / "config"),
                "XDG_RUNTIME_DIR": str(self.tmp),
                # An English locale: Qt's texts must be Japanese whatever the desktop says.
                "LANG": "C.UTF-8",
                "LC_ALL": "C.UTF-8",
                "QT_QPA_PLATFORM": "xcb",
                # Until the case's own session bus is up: libdbus would otherwise start one
                # (dbus-launch) that outlives the case.
                "DBUS_SESSION_BUS_ADDRESS": "disabled:",
                # Tesseract's own threads only slow it down when the suite runs a test per
                # processor (a screenshot took over two minutes under the sanitizers).
                "OMP_THREAD_LIMIT": "1",
            }
        )

    # ---- processes ----

    def start(self, argv, name, **kwargs):
        log = open(self.artifacts / f"{name}.log", "wb")
        p = subprocess.Popen(
            argv, stdout=log, stderr=subprocess.STDOUT, env=self.env, start_new_session=True, **kwargs
        )
        log.close()
        self.processes.append((name, p))
        return p

    def start_display(self, screen="1280x1024"):
        # A display number left behind by a killed X server (a stale socket or lock) can make
        # the window manager fail to connect; a fresh server on another number then helps.
        for attempt in range(3):
            xvfb = self.start_xvfb(screen)
            openbox = self.start(["openbox", "--sm-disable"], "openbox")
            try:
                wait_for(
                    "the window manager",
                    lambda: openbox.poll() is None
                    and "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
                    timeout=10 if attempt < 2 else 20,
                )
                break
            except Failure:
                if attempt == 2:
                    raise
                for p in (openbox, xvfb):
                    self.kill(p)
                    self.processes = [(n, q) for n, q in self.processes if q is not p]
        # Controls are found by name on the accessibility bus (see atspi.py).
        self.bus = Accessibility(self)

    def start_xvfb(self, screen):
        read_fd, write_fd = os.pipe()
        xvfb = self.start(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{screen}x24", "-nolisten", "tcp"],
            "xvfb",
            pass_fds=(write_fd,),
        )
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    raise Failure("Xvfb did not start (see xvfb.log)")
                number += chunk
        self.env["DISPLAY"] = ":" + number.decode().strip()
        return xvfb

    def start_program(self):
        self.app = self.start([str(self.program)], "bookcheck", cwd=self.data)
        return self.wait_window(MAIN_TITLE)

    @staticmethod
    def kill(p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
                p.wait(timeout=5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()

    def stop(self):
        for name, p in reversed(self.processes):
            self.kill(p)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run(self, argv, check=True, input=None):
        r = subprocess.run(argv, env=self.env, capture_output=True, input=input, timeout=120)
        if check and r.returncode != 0:
            raise Failure(f"{' '.join(map(str, argv))} failed: {r.stderr.decode(errors='replace')}")
        return r.stdout.decode(errors="replace")

    def program_alive(self):
        check(self.app.poll() is None, f"the program ended (exit code {self.app.returncode})")

    # ---- data ----

    def make_library(self, books=1000, details=False):
        self.run(["bash", str(self.scripts / "make-sample-library.sh"), *(["--details"] if details else []),
                  str(self.data), str(books)])
        self.loaded_machine_gap()

    # The longest gap between two keys of a reader's code in these cases. A loaded test machine
    # can hold xdotool back for tens of milliseconds in the middle of a burst, which a reader
    # never does; keys typed by hand (reader_cases) stay three times as far apart.
    READER_GAP_MS = 100

    def loaded_machine_gap(self):
        """reader.maxKeyGapMs set to READER_GAP_MS in HM.db3, before the program starts."""
        with sqlite3.connect(self.data / "HM.db3") as db:
            db.execute("CREATE TABLE IF NOT EXISTS AppSettings(Name TEXT PRIMARY KEY, Value TEXT)")
            db.execute("INSERT OR REPLACE INTO AppSettings VALUES('reader.maxKeyGapMs', ?)",
                       (str(self.READER_GAP_MS),))

    def fill_check_list(self, book_ids):
        with sqlite3.connect(self.data / "chkData.db3") as db:
            db.execute(CREATE_CHECK_LIST)
            db.executemany("INSERT INTO chkTBL(Book_ID) VALUES(?)", [(b,) for b in book_ids])

    def stored(self):
        """Book_IDs of chkTBL in SNo order (None for an empty one); [] before the file exists."""
        path = self.data / "chkData.db3"
        if not path.exists():
            return []
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
        try:
            return [r[0] for r in db.execute("SELECT Book_ID FROM chkTBL ORDER BY SNo")]
        except sqlite3.OperationalError:
            return []
        finally:
            db.close()

    def wait_stored(self, expected, timeout=30.0):
        try:
            wait_for(f"{len(expected)} rows in chkTBL", lambda: self.stored() == expected, timeout)
        except Failure:
            got = self.stored()
            shutil.copy(self.data / "chkData.db3", self.artifacts / "chkData.db3")
            first = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), None)
            where = f"; first difference at row {first + 1}: {got[first]} for {expected[first]}" if first is not None else ""
            raise Failure(f"chkTBL holds {summary(got)}, expected {summary(expected)}{where}")

    # ---- windows ----

    def windows(self, title):
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, title, exclude=(), timeout=20.0):
        def found():
            self.program_alive()
            ids = [w for w in self.windows(title) if w not in exclude]
            return ids[0] if ids else None

        return wait_for(f"a window titled {title!r}", found, timeout)

    def wait_gone(self, window, timeout=20.0):
        wait_for(f"window {window} to close", lambda: window not in self.visible_ids(), timeout)

    def visible_ids(self):
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", "."], check=False)
        return [int(w) for w in out.split()]

    def title(self, window):
        return self.run(["xdotool", "getwindowname", str(window)]).rstrip("\n")

    def focused(self):
        return int(self.run(["xdotool", "getwindowfocus", "-f"]).strip())

    def wait_focus(self, window, timeout=10.0):
        wait_for(f"the keyboard focus in window {window}", lambda: self.focused() == window, timeout)

    def click(self, window, x, y):
        self.run(["xdotool", "mousemove", "--sync", "--window", str(window), str(x), str(y)])
        self.run(["xdotool", "click", "1"])

    def type(self, text, delay_ms=5):
        """Types like a keyboard-wedge reader: characters and "\\n" for Enter, to the focus."""
        # xdotool types "\n" as Linefeed, "\r" as Return.
        self.run(["xdotool", "type", "--delay", str(delay_ms), text.replace("\n", "\r")])

    def key(self, name):
        self.run(["xdotool", "key", name])

    def control(self, title, name, role=None, timeout=10.0):
        """The control named `name` (of `role`) in a window of the program titled `title` (the
        main window and a box may share one), from the accessibility bus."""
        def found():
            try:
                for window in self.bus.windows(title):
                    hit = self.bus.find_all(window, name, role)
                    if hit:
                        return hit[0]
            except Exception:  # a window going away while it is read: look again
                return None
            return None

        return wait_for(f"{role or 'a control'} named {name!r} in a window titled {title!r}",
                        found, timeout)

    def press(self, title, name, role="push button"):
        """Presses the control named `name` in the window titled `title`."""
        self.bus.press(self.control(title, name, role))

    def tabs(self, title):
        """The names of the tabs in the window titled `title` ("未確認 (15)"), also those the tab
        bar has scrolled out of sight."""
        return [t.name for t in self.bus.find_all(self.bus.window(title), role="page tab", showing=False)]

    def open_tab(self, title, name):
        """Shows the tab named `name` of the window titled `title`."""
        window = self.bus.window(title)
        tab = next((t for t in self.bus.find_all(window, role="page tab", showing=False)
                    if t.name == name), None)
        check(tab is not None, f"no tab {name!r} in {title!r}: {self.tabs(title)}")
        self.bus.press(tab)
        time.sleep(0.3)

    def resize(self, window, width, height):
        self.run(["xdotool", "windowsize", "--sync", str(window), str(width), str(height)])

    def wait_save_dialog(self):
        """The file dialog 「名前を付けて保存」, with the focus and its folder view filled."""
        dialog = self.wait_window("名前を付けて保存")
        self.wait_focus(dialog)
        time.sleep(0.5)  # the dialog fills its folder view after it is shown
        return dialog

    def save_as(self, dialog, target):
        """Types `target` into the save dialog's file name; the bytes written there."""
        self.key("ctrl+a")
        self.type(str(target) + "\n")
        self.wait_gone(dialog)
        wait_for("the saved file", lambda: target.exists() and target.stat().st_size > 0, 10)
        time.sleep(0.2)  # written in one go, but give the program time to close it
        return target.read_bytes()

    # ---- pictures ----

    def screenshot(self, window=None, name="shot"):
        self.shots += 1
        path = self.artifacts / f"{self.shots:02d}-{name}.png"
        self.run(["import", "-window", "root" if window is None else str(window), str(path)])
        return path

    def picture(self, window, name):
        return Picture.load(self.screenshot(window, name))

    # Tesseract reads the small screen fonts best enlarged three times and made black and white
    # (the icons beside the button texts otherwise swallow them).
    OCR_SCALE = 3

    def ocr(self, png, language, *extra):
        big = png.with_suffix(".ocr.png")
        self.run(["convert", str(png), "-colorspace", "Gray", "-resize", f"{self.OCR_SCALE * 100}%",
                  "-threshold", "60%", str(big)])
        return self.run(["tesseract", str(big), "-", "-l", language, "--psm", "11", *extra])

    def read_text(self, png, language="jpn"):
        """Tesseract's reading of a screenshot, without spaces."""
        text = self.ocr(png, language)
        png.with_suffix(f".{language}.txt").write_text(text)
        return text.replace(" ", "")

    def read_area(self, png, area, language="jpn"):
        """Tesseract's reading of the part `area` (x, y, width, height) of a screenshot."""
        x, y, w, h = area
        crop = png.with_suffix(".area.png")
        self.run(["convert", str(png), "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(crop)])
        return self.read_text(crop, language)

    def find_word(self, png, word, language="jpn"):
        """Centre of the first place where `word` is read; None if it is not read. Tesseract
        gives Japanese text a box per character or two, so a line's boxes are joined first."""
        lines = {}
        for row in self.ocr(png, language, "tsv").splitlines()[1:]:
            f = row.split("\t")
            if len(f) == 12 and f[11].strip():
                box = [int(v) // self.OCR_SCALE for v in f[6:10]]
                lines.setdefault(tuple(f[2:5]), []).append((f[11].replace(" ", ""), box))
        for pieces in lines.values():
            text = "".join(t for t, _ in pieces)
            start = text.find(word)
            if start < 0:
                continue
            boxes, offset = [], 0
            for t, box in pieces:
                if offset < start + len(word) and offset + len(t) > start:
                    boxes.append(box)
                offset += len(t)
            left = min(b[0] for b in boxes)
            top = min(b[1] for b in boxes)
            right = max(b[0] + b[2] for b in boxes)
            bottom = max(b[1] + b[3] for b in boxes)
            return ((left + right) // 2, (top + bottom) // 2)
        return None


class MariaDb:
    """A throw-away MariaDB server on loopback (Debian's mariadbd) in the case's folder, with
    a library database and a user for the program. It can be stopped and started again."""

    USER = "bookcheck"
    DATABASE = "library"

    def __init__(self, desktop, lower_case_table_names=1):
        self.d = desktop
        self.dir = desktop.tmp / "mariadb"
        (self.dir / "tmp").mkdir(parents=True)
        self.password = "e2e-" + secrets.token_hex(8)
        with socket.socket() as s:  # a port the system hands out now is free a moment later
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.process = None
        self.options = []  # kept for every start, as a server's option file is
        self.common = [
            "--no-defaults", f"--datadir={self.dir / 'data'}", f"--tmpdir={self.dir / 'tmp'}",
            *([f"--lower-case-table-names={lower_case_table_names}"]
              if lower_case_table_names is not None else []),
            "--skip-name-resolve", "--innodb-log-file-size=8M",
            "--innodb-buffer-pool-size=32M", "--innodb-flush-method=nosync",
        ] + (["--user=root"] if os.geteuid() == 0 else [])
        desktop.run(["mariadb-install-db", *self.common,
                     "--auth-root-authentication-method=normal", "--skip-test-db"])

    def start(self):
        server = shutil.which("mariadbd") or "/usr/sbin/mariadbd"
        self.process = self.d.start(
            [server, *self.common, f"--socket={self.dir / 'sock'}", f"--port={self.port}",
             f"--pid-file={self.dir / 'pid'}", "--bind-address=127.0.0.1", "--skip-log-bin",
             *self.options],
            "mariadbd")
        wait_for("the MariaDB server", lambda: self.sql("SELECT 1", check=False) == "1\n", 120, 0.2)

    def stop(self):
        Desktop.kill(self.process)

    def sql(self, text, database=None, check=True):
        argv = ["mariadb", "--no-defaults", f"--socket={self.dir / 'sock'}", "-u", "root",
                "--batch", "--skip-column-names"]
        return self.d.run(argv + ([database] if database else []), check=check,
                          input=text.encode())

    def make_library(self, books):
        schema = (self.d.scripts / "library-schema-mariadb.sql").read_text()
        titles = ",".join(f"({n},'サンプル図書 {n}')" for n in range(1, books + 1))
        self.sql(f"CREATE USER '{self.USER}'@'%' IDENTIFIED BY '{self.password}';"
                 f"GRANT ALL PRIVILEGES ON *.* TO '{self.USER}'@'%';"
                 f"CREATE DATABASE {self.DATABASE};")
        self.sql(f"{schema};INSERT INTO BOOK(BOOK_ID, syomei2) VALUES {titles};", self.DATABASE)

    def point_settings(self, data):
        """HM.db3 in the data folder with database kind 2 on this server."""
        hm = data / "HM.db3"
        with sqlite3.connect(hm) as db:
            db.executescript((self.d.scripts / "settings-schema.sql").read_text())
            db.execute("DELETE FROM head")
            db.execute(
                "INSERT INTO head(PM2, HostName, UserName, UserPW, portNo, DataBaseName, PathName1)"
                " VALUES (2, '127.0.0.1', ?, ?, ?, ?, 'C:\\Varov\\')",
                (self.USER, self.password, self.port, self.DATABASE))
            # This server speaks no TLS: allowed because it runs on this PC.
            db.execute("CREATE TABLE IF NOT EXISTS AppSettings(Name TEXT PRIMARY KEY, Value TEXT)")
            db.execute("INSERT OR REPLACE INTO AppSettings VALUES ('server.tlsVerify', 'off')")
        db.close()
        hm.chmod(0o600)  # it holds the password: made owner-only, as the program makes it

    def stored(self):
        """Book_IDs of the shared chkTBL in SNo order."""
        out = self.sql("SELECT Book_ID FROM chkTBL ORDER BY SNo", self.DATABASE, check=False)
        return [int(v) for v in out.split()] if out.strip() else []

    def wait_stored(self, expected, timeout=30.0):
        try:
            wait_for(f"{expected} in the shared chkTBL", lambda: self.stored() == expected, timeout)
        except Failure:
            raise Failure(f"the shared chkTBL holds {self.stored()}, expected {expected}")


class Picture:
    """An RGB screenshot read through ImageMagick's PPM output."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    @staticmethod
    def load(png):
        raw = subprocess.run(
            ["convert", str(png), "-depth", "8", "ppm:-"], capture_output=True, check=True
        ).stdout
        fields, pos = [], 0
        while len(fields) < 4:
            while raw[pos : pos + 1].isspace():
                pos += 1
            start = pos
            while not raw[pos : pos + 1].isspace():
                pos += 1
            fields.append(raw[start:pos])
        check(fields[0] == b"P6", "ImageMagick did not give a binary PPM")
        width, height = int(fields[1]), int(fields[2])
        return Picture(width, height, raw[pos + 1 :])

    def rgb(self, x, y):
        i = 3 * (y * self.width + x)
        return self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]


def is_ink(p):
    return max(p) < 100


def is_highlight(p):
    r, g, b = p
    return b > 150 and b - r > 80


def grid_rows(picture):
    """The rows the grid shows below its title row, top to bottom, from its pixels: for each a
    dict with the first and last pixel line, whether it is highlighted, whether the pointer mark
    is in the indicator column, and the left and right end of the text in the Book_ID column."""
    gx, gy, _, gh = GRID
    frame = 2
    columns_left = gx + frame + GRID_INDICATOR
    book_left = columns_left + GRID_COLUMNS[0]
    book_right = book_left + GRID_COLUMNS[1]
    lines = []
    rows_area = False  # below the title row: the base colour (white) or the highlight
    for y in range(gy + frame, gy + gh - frame):
        cells = [picture.rgb(x, y) for x in range(columns_left + 2, book_right - 2)]
        highlighted = sum(map(is_highlight, cells)) > len(cells) // 2
        rows_area = rows_area or highlighted or sum(p == (255, 255, 255) for p in cells) > len(cells) // 2
        if not rows_area:
            continue
        book = [picture.rgb(x, y) for x in range(book_left + 2, book_right - 3)]
        if highlighted:
            text = [i for i, p in enumerate(book) if min(p) > 220]
        else:
            text = [i for i, p in enumerate(book) if is_ink(p)]
        mark = any(is_ink(picture.rgb(x, y)) for x in range(gx + frame, columns_left - 1))
        lines.append((y, highlighted, bool(text) or highlighted, mark, text))
    bands, current = [], None
    for y, highlighted, content, mark, text in lines:
        if content and current and current["highlighted"] == highlighted:
            current["bottom"] = y
            current["mark"] |= mark
            if text:
                current["ink"] = (min(current["ink"][0], text[0]), max(current["ink"][1], text[-1]))
        elif content:
            current = {
                "top": y,
                "bottom": y,
                "highlighted": highlighted,
                "mark": mark,
                "ink": (text[0], text[-1]) if text else (10**6, -1),
            }
            bands.append(current)
        else:
            current = None
    return bands


def check_grid(desktop, window, book_ids, current, name, timeout=5.0):
    """The grid shows exactly the rows `book_ids` (the Book_IDs in sight, top to bottom) with
    the current-row mark on row `current` (an index into them), at the latest after `timeout`
    seconds: a repaint follows its cause by a moment."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return check_grid_now(desktop, window, book_ids, current, name)
        except Failure:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def check_grid_now(desktop, window, book_ids, current, name):
    rows = grid_rows(desktop.picture(window, name))
    shown = [(r["top"], r["highlighted"], r["mark"]) for r in rows]
    check(
        len(rows) == len(book_ids),
        f"{name}: the grid shows {len(rows)} rows, expected {len(book_ids)} ({shown})",
    )
    marked = [i for i, r in enumerate(rows) if r["highlighted"]]
    check(marked == [current], f"{name}: highlighted rows {marked}, expected [{current}]")
    check(rows[current]["mark"], f"{name}: no pointer mark on the current row")
    # Right-aligned numbers: they end at one edge, and more digits reach further left.
    rights = [r["ink"][1] for r in rows]
    check(max(rights) - min(rights) <= 3, f"{name}: the Book_ID texts are not aligned ({rights})")
    widths = [r["ink"][1] - r["ink"][0] for r in rows]
    for i, j in zip(range(len(rows)), range(1, len(rows))):
        a, b = len(str(book_ids[i])), len(str(book_ids[j]))
        if a != b:
            check(
                (widths[i] < widths[j]) == (a < b),
                f"{name}: the Book_ID texts do not match {book_ids} (ink widths {widths})",
            )


def expected_grid(desktop, window, book_ids, name):
    """After scans: the grid is full and shows the newest rows, the last one current."""
    in_sight = len(grid_rows(desktop.picture(window, name)))
    check(in_sight >= 10, f"{name}: only {in_sight} rows drawn")
    check_grid(desktop, window, book_ids[-in_sight:], in_sight - 1, name)


def summary(values):
    if len(values) <= 12:
        return str(values)
    return f"{len(values)} rows {values[:5]} ... {values[-5:]}"


# ---- the cases ----


def open_check_window(d):
    main = d.start_program()
    check(d.title(main) == MAIN_TITLE, f"main window caption {d.title(main)!r}")
    d.wait_focus(main)
    d.click(main, *RUN_BUTTON)
    window = d.wait_window(CHECK_TITLE)
    d.wait_focus(window)
    return main, window


def case_grid_rows(d):
    """Rows are drawn with the current-row mark: on opening a list that has rows, after each
    scan, after a click into the grid, after resizing the window."""
    d.make_library()
    d.fill_check_list([501, 1000, 7])
    main, window = open_check_window(d)
    check_grid(d, window, [501, 1000, 7], 0, "opened-on-a-list")

    d.type("12\n")
    d.wait_stored([501, 1000, 7, 12])
    check_grid(d, window, [501, 1000, 7, 12], 3, "after-a-scan")

    gx, gy, _, _ = GRID
    rows = grid_rows(d.picture(window, "before-click"))
    second = rows[1]
    d.click(window, gx + 40, (second["top"] + second["bottom"]) // 2)
    check_grid(d, window, [501, 1000, 7, 12], 1, "after-a-click")

    d.resize(window, 700, 700)
    check_grid(d, window, [501, 1000, 7, 12], 1, "after-resizing")

    # More rows than fit: the grid follows the newest row to the bottom.
    d.click(window, *SCAN_FIELD)
    d.type("".join(f"{n}\n" for n in range(20, 40)), delay_ms=2)
    expected = [501, 1000, 7, 12] + list(range(20, 40))
    d.wait_stored(expected)
    expected_grid(d, window, expected, "scrolled-to-the-newest")


def case_scan_codes(d):
    """The scan rule on real keys, and the "not registered" box keeping what is typed into it
    although its OK button has the focus."""
    d.make_library()
    main, window = open_check_window(d)
    check(d.title(window) == CHECK_TITLE, f"check window caption {d.title(window)!r}")
    for code in ("12", "1-23", "007"):
        d.type(code + "\n")
    d.wait_stored([12, 123, 7])

    d.type("9784003101018\n")  # keeps 003101018: not in the library
    box = d.wait_window(ALERT_TITLE, exclude=[main])
    d.wait_focus(box)
    d.screenshot(None, "alert")
    check(d.title(box) == ALERT_TITLE, f"alert caption {d.title(box)!r}")
    d.type("5\n")  # typed into the box: closes it and is the next scan
    d.wait_gone(box)
    d.wait_stored([12, 123, 7, 3101018, 5])

    d.type("2000\n")
    box = d.wait_window(ALERT_TITLE, exclude=[main])
    d.wait_focus(box)
    d.key("Return")  # Enter alone just closes the box
    d.wait_gone(box)
    d.wait_stored([12, 123, 7, 3101018, 5, 2000])

    d.type("3000\n")
    box = d.wait_window(ALERT_TITLE, exclude=[main])
    d.wait_focus(box)
    # The box's only button sits in its bottom right corner (tesseract cannot read its icon
    # and text reliably).
    shot = d.picture(box, "alert-ok")
    d.click(box, shot.width - 50, shot.height - 23)
    d.wait_gone(box)
    d.wait_focus(window)
    d.type("4\n")
    d.wait_stored([12, 123, 7, 3101018, 5, 2000, 3000, 4])
    check(d.windows(ALERT_TITLE) == [main], "a box is still open")


def case_burst(d):
    """A reader's burst at 1 ms per key: 500 known codes, then unknown ones among known ones
    typed on before the box is noticed; every code recorded once, in order."""
    d.make_library()
    main, window = open_check_window(d)
    codes = list(range(1, 501))
    d.type("".join(f"{n}\n" for n in codes), delay_ms=1)
    d.wait_stored(codes, timeout=120)

    mixed = [5000, 7, 8, 9000, 10, 11, 6000, 12]
    d.type("".join(f"{n}\n" for n in mixed), delay_ms=1)
    d.wait_stored(codes + mixed, timeout=60)
    wait_for("every box closed", lambda: d.windows(ALERT_TITLE) == [main], 10)
    expected_grid(d, window, codes + mixed, "after-the-bursts")


def case_csv_export(d):
    """「CSV出力」 through the real save dialog, in Japanese, gives the exact bytes."""
    d.make_library()
    main, window = open_check_window(d)
    d.type("12\n7\n")
    d.wait_stored([12, 7])
    d.click(window, *CSV_OUT_BUTTON)
    dialog = d.wait_save_dialog()
    shot = d.screenshot(dialog, "save-dialog")
    text = d.read_text(shot)
    for word in ("アドレス:", "ファイル名(N):"):
        check(word in text, f"the save dialog does not read {word!r}: {text!r}")
    english = d.read_text(shot, language="eng")
    for word in ("Look", "File", "Save", "Cancel"):
        check(word not in english, f"the save dialog still reads {word!r}: {english!r}")
    got = d.save_as(dialog, d.data / "out.CSV")
    expected = b'"SNo","Book_ID"\r\n1,12\r\n2,7\r\n'
    check(got == expected, f"CSV bytes {got!r}, expected {expected!r}")


def case_clear_all(d):
    """「全削除」 through the real question box: いいえ keeps the list, はい clears it."""
    d.make_library()
    main, window = open_check_window(d)
    d.type("1\n2\n3\n")
    d.wait_stored([1, 2, 3])

    for answer, expected in (("いいえ", [1, 2, 3]), ("はい", [])):
        d.press(CHECK_TITLE, "全削除")  # found by its name on the accessibility bus
        box = d.wait_window(QUESTION_TITLE)
        d.wait_focus(box)
        shot = d.screenshot(box, "question")
        text = d.read_text(shot)
        for word in ("はい(Y)", "いいえ(N)", "3件の点検データをすべて削除します"):
            check(word in text, f"the question box does not read {word!r}: {text!r}")
        english = d.read_text(shot, language="eng")
        for word in ("Yes", "No"):
            check(word not in english, f"the question box still reads {word!r}: {english!r}")
        button = d.find_word(shot, answer)
        check(button is not None, f"no button {answer} read in the question box")
        d.click(box, *button)
        d.wait_gone(box)
        d.wait_stored(expected)
    d.wait_focus(window)
    d.type("9\n")
    d.wait_stored([9])


FEEDBACK = (260, 190, 385, 85)  # x, y, width, height of the last scan's feedback area
PROGRESS = (300, 72, 345, 24)  # the progress line
RESULTS_BUTTON = (673 + 76, 416 + 18)  # 「点検結果」
FEEDBACK_TONES = {"known": (0xD6, 0xF5, 0xD6), "repeat": (0xFF, 0xD8, 0x80), "problem": (0xFF, 0xC4, 0xC4)}


def feedback_tone(picture):
    """The tone of the feedback area, read from a pixel of its background (top right, where no
    text reaches)."""
    x, y, w, _ = FEEDBACK
    colour = picture.rgb(x + w - 6, y + 6)
    return next((name for name, rgb in FEEDBACK_TONES.items() if colour == rgb), colour)


def check_feedback(d, window, tone, words, name):
    # The row is stored before the window shows the answer: give it a moment to paint.
    deadline = time.monotonic() + 5
    while True:
        shot = d.screenshot(window, name)
        got = feedback_tone(Picture.load(shot))
        if got == tone or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    check(got == tone, f"{name}: the feedback area is {got}, expected {tone}")
    text = d.read_area(shot, FEEDBACK)
    for word in words:
        check(word in text, f"{name}: the feedback area does not read {word!r}: {text!r}")


def case_feedback(d):
    """Every scan answers beside the scan field: a known book's title, a repeat with the
    sequence number of its first scan, an ISBN barcode in the box although its last nine digits
    are a known number; the progress line counts the held books confirmed."""
    d.make_library()
    main, window = open_check_window(d)
    d.type("12\n")
    d.wait_stored([12])
    check_feedback(d, window, "known", ["サンプル図書12"], "known")

    d.type("7\n12\n")
    d.wait_stored([12, 7, 12])
    check_feedback(d, window, "repeat", ["2回目", "連番1"], "repeat")

    # 978-4-00-000012-8: its last nine digits are book 128, which the library holds.
    d.type("9784000000128\n")
    box = d.wait_window(ALERT_TITLE, exclude=[main])
    d.wait_focus(box)
    text = d.read_text(d.screenshot(box, "isbn-box"))
    check("ISBN" in text, f"the box does not speak of an ISBN barcode: {text!r}")
    d.type("5\n")  # the box keeps what is typed into it, as the unknown-number box does
    d.wait_gone(box)
    d.wait_stored([12, 7, 12, 128, 5])
    d.wait_focus(window)
    text = d.read_area(d.screenshot(window, "progress"), PROGRESS)
    # Tesseract reads the thousands separator as a comma or a full stop.
    check(re.search(r"点検済み4/1[,.]000冊", text), f"the progress line does not read 4/1,000: {text!r}")


def case_results(d):
    """「点検結果」 opens the results over the list and the library; the missing list of a
    place goes out through the real save dialog as CSV in the family's conventions."""
    d.make_library(30, details=True)
    d.fill_check_list([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 9999, 3])
    main, window = open_check_window(d)
    d.click(window, *RESULTS_BUTTON)
    results = d.wait_window("点検結果", exclude=[main, window])
    d.wait_focus(results)
    d.click(results, *compute_button(d, results, "results-opened"))
    time.sleep(0.5)
    shot = d.screenshot(results, "results-computed")
    text = d.read_text(shot)
    # The tab bar may scroll beside the check window: its tabs are read from the bus.
    tabs = d.tabs("点検結果")
    for word in ("未確認 (15)", "登録外 (1)", "重複 (1)"):
        check(word in tabs, f"the results window has no tab {word!r}: {tabs}")
    button = d.find_word(shot, "CSV出力(このタブ)") or d.find_word(shot, "CSV出力（このタブ）")
    check(button is not None, f"no button CSV出力（このタブ） read: {text!r}")
    d.click(results, *button)
    got = d.save_as(d.wait_save_dialog(), d.data / "missing.CSV")
    lines = got.split(b"\r\n")
    check(got.endswith(b"\r\n") and b"\n" not in got.replace(b"\r\n", b""), f"not CR LF lines: {got!r}")
    header = lines[0].decode("cp932").split(",")
    check('"図書番号"' in header, f"no column 図書番号 in the header {header!r}")
    column = header.index('"図書番号"')
    got_ids = [int(l.decode("cp932").split(",")[column].strip('"')) for l in lines[1:] if l]
    # Books 16 to 30 are held, not lent and not scanned: all missing, in shelf order.
    with sqlite3.connect(d.data / "Varov" / "VelNdata.db3") as db:
        shelf = [r[0] for r in db.execute(
            "SELECT BOOK_ID FROM BOOK WHERE BOOK_ID > 15 ORDER BY seikyu, BOOK_ID")]
    check(got_ids == shelf, f"missing list {got_ids}, expected {shelf}")


WAITING = (260, 102, 385, 28)  # x, y, width, height of the line of scans waiting for the server


def case_shared_list(d):
    """Database kind 2: the check list on a MariaDB server. Another PC's scan appears in the
    grid; with the server stopped the scans wait on this PC, counted on screen, and closing the
    window asks first; when the server is back they arrive once and in order, and the grid
    stands on the newest row."""
    server = MariaDb(d)
    server.start()
    server.make_library(100)
    server.point_settings(d.data)
    main, window = open_check_window(d)
    check(d.title(window) == CHECK_TITLE, f"check window caption {d.title(window)!r}")
    d.type("12\n7\n")
    server.wait_stored([12, 7])
    check_feedback(d, window, "known", ["サンプル図書7"], "known-from-the-server")

    server.sql("INSERT INTO chkTBL(Book_ID) VALUES (99)", MariaDb.DATABASE)  # another PC
    check_grid(d, window, [12, 7, 99], 2, "another-pcs-scan")

    server.stop()
    d.type("5\n6\n")
    queue = d.data / "chkQueue.txt"
    wait_for("two scans in the queue file", lambda: [
        l.split()[3] for l in queue.read_text().splitlines() if l.startswith("S ")] == ["5", "6"], 10)
    # Tesseract loses the small digit of 「送信待ち 2 件」; the count is read in the question below.
    wait_for("the waiting scans on screen",
             lambda: "待ち" in d.read_area(d.screenshot(window, "waiting"), WAITING), 10, 0.5)
    check(d.windows(ALERT_TITLE) == [main], "a box opened for a server out of reach")

    d.key("alt+F4")  # closing with scans waiting asks; いいえ keeps the window
    box = d.wait_window(QUESTION_TITLE, exclude=[main, window])
    d.wait_focus(box)
    shot = d.screenshot(box, "close-question")
    text = d.read_text(shot)
    check("届いていない" in text and "2件あります" in text, f"the question does not count the waiting scans: {text!r}")
    button = d.find_word(shot, "いいえ")
    check(button is not None, "no button いいえ read in the question box")
    d.click(box, *button)
    d.wait_gone(box)
    check(window in d.visible_ids(), "the check window closed although いいえ was chosen")

    server.start()
    server.wait_stored([12, 7, 99, 5, 6])
    wait_for("the waiting line to clear",
             lambda: "送信待ち" not in d.read_area(d.screenshot(window, "sent"), WAITING), 15, 0.5)
    check_grid(d, window, [12, 7, 99, 5, 6], 4, "back-online")
    text = d.read_area(d.screenshot(window, "sent-feedback"), FEEDBACK)
    # The book was told from the library's copy while it waited; now it reads as sent.
    check("送信済" in text and "サンプル図書6" in text, f"the last scan still reads as waiting: {text!r}")
    check(not queue.exists() or queue.stat().st_size == 0, "the queue file still holds scans")
    check(server.password.encode() not in (d.artifacts / "bookcheck.log").read_bytes(),
          "the server password is in the program's output")

    # The newest row deleted with the navigator while the server hangs: the window stays
    # painted and says it is writing; once the server answers, the row is gone there and here.
    os.kill(server.process.pid, signal.SIGSTOP)
    try:
        d.click(window, *NAV_DELETE)
        answer_question(d, [main, window], ["削除しますか"], "delete-question", title=QUESTION_TITLE)
        wait_for("the line saying the list is being written", lambda: "書き換えて" in d.read_area(
            d.screenshot(window, "deleting"), WAITING), 8, 0.2)
    finally:
        os.kill(server.process.pid, signal.SIGCONT)
    server.wait_stored([12, 7, 99, 5])
    check_grid(d, window, [12, 7, 99, 5], 3, "deleted")

NAV_DELETE = (24 + 238, 16 + 25)  # the navigator's 「削除」
WAITING_TONE = (0xDC, 0xDC, 0xDC)  # a scan in the grid that waits for the server
SETUP_BUTTON = (56 + 72, 243 + 23)  # 「データの場所」 of the main window
SETUP_TITLE = "データの場所の設定"
LIBRARY_LINE = (8, 670, 637, 50)  # the check window's red line about the library


def red_pixels(picture, area):
    x0, y0, w, h = area
    return sum(1 for y in range(y0, min(y0 + h, picture.height)) for x in range(x0, x0 + w)
               if (lambda p: p[0] > 150 and p[1] < 90 and p[2] < 90)(picture.rgb(x, y)))


def case_setup_dialog(d):
    """A PC set up through 「データの場所」 instead of by editing HM.db3: first, without a
    library, the check window says in red that unknown numbers cannot be reported; then the
    dialog (reached by keys) takes the five server values, 「接続テスト」 reports success,
    「保存」 stores them, and the check window works on the server's list and library."""
    server = MariaDb(d)
    server.start()
    server.make_library(100)
    # A settings file as this program makes it: no head table. This server speaks no TLS,
    # which is allowed for a server on this PC when the setting says so.
    with sqlite3.connect(d.data / "HM.db3") as db:
        db.execute("CREATE TABLE AppSettings(Name TEXT PRIMARY KEY, Value TEXT)")
        db.execute("INSERT INTO AppSettings VALUES ('server.tlsVerify', 'off')")
    db.close()
    (d.data / "HM.db3").chmod(0o600)
    main, window = open_check_window(d)
    shot = d.screenshot(window, "no-library")
    text = d.read_area(shot, LIBRARY_LINE)
    check("知らせることができません" in text, f"the library line reads {text!r}")
    check(red_pixels(Picture.load(shot), LIBRARY_LINE) > 100, "the library line is not red")
    d.type("3\n")
    d.wait_stored([3])  # recorded all the same
    d.key("alt+F4")
    try:
        d.wait_gone(window, timeout=5)
    except Failure:
        # The window manager missed the key once on a loaded machine: pressed again, as one would.
        d.key("alt+F4")
        d.wait_gone(window)

    d.wait_focus(main)
    text = d.read_text(d.screenshot(main, "main-window"))
    check("データの場所" in text, f"the main window does not read データの場所: {text!r}")
    d.click(main, *SETUP_BUTTON)
    dialog = d.wait_window(SETUP_TITLE, exclude=[main])
    d.wait_focus(dialog)
    d.key("Down")  # from 「このPCのファイル」 to 「サーバー」
    for value in ("127.0.0.1", str(server.port), MariaDb.USER, server.password, MariaDb.DATABASE):
        d.key("Tab")
        d.type(value)
    shot = d.screenshot(dialog, "filled")
    text = d.read_text(shot)
    check(server.password not in text, "the password is shown in clear")
    d.key("Tab")  # 「接続テスト」
    d.key("space")
    def tested():
        shot = d.screenshot(dialog, "tested")
        text = d.read_text(shot)
        return "接続できました" in text and (shot, text)
    shot, text = wait_for("the connection test's answer", tested, 30, 0.5)
    # Tesseract reads 冊 as one of several characters; the number is what counts.
    check(re.search(r"データ100", text), f"the test does not count the library: {text!r}")
    button = d.find_word(shot, "保存")
    check(button is not None, "no button 保存 read in the dialog")
    d.click(dialog, *button)
    d.wait_gone(dialog)
    with sqlite3.connect(d.data / "HM.db3") as db:
        row = db.execute("SELECT PM2, HostName, portNo, UserName, DataBaseName FROM head "
                         "ORDER BY rowid LIMIT 1").fetchone()
        columns = len(db.execute("PRAGMA table_info(head)").fetchall())
    db.close()
    check(row == (2, "127.0.0.1", server.port, MariaDb.USER, MariaDb.DATABASE), f"head holds {row}")
    check(columns == 32, f"head has {columns} columns")

    d.wait_focus(main)
    d.click(main, *RUN_BUTTON)
    window = d.wait_window(CHECK_TITLE)
    d.wait_focus(window)
    d.type("7\n")
    server.wait_stored([7])
    check_feedback(d, window, "known", ["サンプル図書7"], "known-from-the-server")
    check(red_pixels(d.picture(window, "library-read"), LIBRARY_LINE) == 0,
          "the library line still shows")
    d.type("555\n")
    box = d.wait_window(ALERT_TITLE, exclude=[main])
    d.wait_focus(box)
    text = d.read_text(d.screenshot(box, "unknown-box"))
    check("登録されていません" in text, f"the unknown number's box reads {text!r}")
    d.key("Return")
    d.wait_gone(box)
    server.wait_stored([7, 555])


# What a reader's suffix arrives as: xdotool key names. A USB reader set to a line feed sends
# Ctrl+J; the Linefeed key is what xdotool types for "\n".
READER_SUFFIXES = {
    "Enter": ["Return"],
    "keypad Enter": ["KP_Enter"],
    "LF (Ctrl+J)": ["ctrl+j"],
    "LF (Linefeed key)": ["Linefeed"],
    "CR LF": ["Return", "ctrl+j"],
    "Tab": ["Tab"],
}


def type_codes(d, codes, suffix, delay_ms=1):
    """Types `codes` as a reader set to `suffix` does: one key at a time, `delay_ms` apart,
    after a pause longer than the reader gap, as a code starts."""
    time.sleep(d.READER_GAP_MS * 1.5 / 1000)
    keys = []
    for code in codes:
        keys += list(str(code)) + READER_SUFFIXES[suffix]
    d.run(["xdotool", "key", "--delay", str(delay_ms), *keys])


def case_reader_suffixes(d):
    """A burst at 1 ms per key with every suffix a reader may be set to, unknown codes among
    known ones: every code recorded once and in order (a CR LF is one end, never an empty
    scan), every box closed, and the keys still go to the scan field."""
    d.make_library()
    main, window = open_check_window(d)
    expected = []
    for i, suffix in enumerate(READER_SUFFIXES):
        codes = [10 * i + n for n in range(1, 6)]
        codes.insert(2, 5000 + i)  # not in the library: the box opens, the reader types on
        type_codes(d, codes, suffix)
        expected += codes
        try:
            d.wait_stored(expected, timeout=60)
        except Failure as e:
            raise Failure(f"suffix {suffix}: {e}")
        wait_for(f"every box closed after the {suffix} burst",
                 lambda: d.windows(ALERT_TITLE) == [main], 10)
        check(d.focused() == window, f"suffix {suffix}: the check window lost the focus")
    # The focus is still in the scan field: a scan typed now is recorded.
    d.type("99\n")
    d.wait_stored(expected + [99])
    d.screenshot(window, "after-every-suffix")


def start_input_method(d, cleanup):
    """Debian's input method framework (fcitx5) with its Japanese engine (mozc) on the test
    display, switched on for every window, and the program's environment pointed at it. Mozc's
    server refuses to run as root, so as root the framework runs as `nobody`. What stops it
    goes into `cleanup`, to be run in reverse order."""
    for tool in ("fcitx5", "dbus-daemon", "dbus-send", "setpriv"):
        check(shutil.which(tool), f"missing tool {tool}; run scripts/install-deps.sh")
    # A folder of its own: the framework's user cannot enter the case's folder.
    home = Path(tempfile.mkdtemp(prefix="bookcheck-e2e-im-"))
    cleanup.append(lambda: shutil.rmtree(home, ignore_errors=True))
    (home / ".config" / "fcitx5").mkdir(parents=True)
    (home / ".config" / "fcitx5" / "profile").write_text(
        "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=mozc\n\n"
        "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
        "[Groups/0/Items/1]\nName=mozc\nLayout=\n\n[GroupOrder]\n0=Default\n")
    # Switched on in every window from the start, as a Japanese desktop usually is.
    (home / ".config" / "fcitx5" / "config").write_text(
        "[Behavior]\nActiveByDefault=True\nShareInputState=All\n")
    bus = home / "bus"
    # A session bus of the framework's user that the program (root) may use too.
    (home / "bus.conf").write_text(
        '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
        ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
        f"<busconfig><type>session</type><listen>unix:path={bus}</listen>"
        "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy></busconfig>\n")
    user = []
    if os.geteuid() == 0:
        user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        for path in [home, *home.rglob("*")]:
            os.chown(path, 65534, 65534)
    os.chmod(home, 0o700)
    env = ["env", f"HOME={home}", f"XDG_CONFIG_HOME={home / '.config'}", f"XDG_RUNTIME_DIR={home}",
           f"DBUS_SESSION_BUS_ADDRESS=unix:path={bus}"]
    bus_daemon = d.start(user + env + ["dbus-daemon", "--nofork", f"--config-file={home / 'bus.conf'}"], "dbus")
    cleanup.append(lambda: Desktop.kill(bus_daemon))
    d.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
    wait_for("the session bus", bus.exists, 10)
    fcitx5 = d.start(user + env + ["fcitx5", "--disable=wayland,waylandim"], "fcitx5")

    def stop_fcitx5():
        # Mozc's client starts its server again when it goes away while fcitx5 shuts down;
        # whatever is left of the group once fcitx5 has ended goes too.
        Desktop.kill(fcitx5)
        try:
            os.killpg(fcitx5.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    cleanup.append(stop_fcitx5)
    owner = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.fcitx.Fcitx5"]
    wait_for("fcitx5 on the session bus", lambda: "true" in d.run(owner, check=False), 30, 0.2)
    d.env["QT_IM_MODULE"] = "fcitx"


def case_input_method(d):
    """A Japanese input method switched on: digits a reader types into the scan field are
    scans all the same, while another field of the program (the save dialog's file name)
    still gets them through the input method, as full-width digits."""
    d.make_library()
    cleanup = []
    try:
        start_input_method(d, cleanup)
        check_input_method(d)
    finally:
        for step in reversed(cleanup):
            step()


def check_input_method(d):
    main, window = open_check_window(d)
    codes = [12, 7, 5000, 345, 8]  # 5000 is unknown: its box takes the next code
    type_codes(d, codes, "Enter")
    d.wait_stored(codes)
    wait_for("the box closed", lambda: d.windows(ALERT_TITLE) == [main], 10)

    # The control: in the save dialog's file name the input method composes the digits, the
    # first Enter commits them, the second saves.
    d.click(window, *CSV_OUT_BUTTON)
    dialog = d.wait_save_dialog()
    d.key("ctrl+a")
    d.run(["xdotool", "key", "--delay", "20", "1", "2", "Return"])
    time.sleep(1)
    d.screenshot(None, "save-dialog-composed")
    check(dialog in d.visible_ids(),
          "the save dialog took the digits without the input method: it is not switched on")
    d.key("Return")
    d.wait_gone(dialog)
    saved = wait_for("the file saved under the composed name",
                     lambda: [p.name for p in d.data.iterdir() if p.name.startswith("１２")], 10)
    check(saved == ["１２.CSV"], f"saved as {saved}")

    # Still switched on: the scan field takes a burst directly again.
    d.click(window, *SCAN_FIELD)
    type_codes(d, [20, 21, 22], "CR LF")
    d.wait_stored(codes + [20, 21, 22])
    d.screenshot(window, "scanned-with-input-method-on")
class CatalogueServer:
    """The library's catalogue service on loopback, answering with the captured answers the
    lookup tests use (or, with `hang`, taking each request and never answering); it records
    every request, so a case sees what went out and when."""

    def __init__(self, fixtures, hang=False):
        import http.server
        import threading

        self.requests = []
        self.release = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                if hang:
                    server.release.wait(120)
                    return
                name = {"/api/opensearch": "opensearch-isbn.xml",
                        "/api/oaipmh": "oaipmh-record.xml"}.get(self.path.split("?")[0])
                body = b""
                if name:
                    body = (fixtures / "ndl" / name).read_bytes()
                    body = body.replace(b"{BASE}", server.base.encode()).replace(b"{HOST}", b"127.0.0.1")
                self.send_response(200 if name else 404)
                self.send_header("Content-Type", "application/xml")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    @classmethod
    def for_desktop(cls, d):
        """A server the program in `d` looks books up at (its catalogue and bookstore)."""
        server = cls(d.scripts.parent / "tests" / "fixtures")
        with sqlite3.connect(d.data / "HM.db3") as db:
            db.execute("CREATE TABLE IF NOT EXISTS AppSettings(Name TEXT PRIMARY KEY, Value TEXT)")
            for key in ("ndl.baseUrl", "rakuten.baseUrl"):
                db.execute("INSERT OR REPLACE INTO AppSettings VALUES(?, ?)", (key, server.base))
        return server


PROVISIONAL_BUTTON = (853 + 64, 416 + 18)  # 「仮登録リスト」 of the check window


def click_word(d, window, word, name):
    shot = d.screenshot(window, name)
    place = d.find_word(shot, word)
    check(place is not None, f"no {word!r} read in {shot.name}")
    d.click(window, *place)


def provisional_rows(d):
    """(ISBN, syomei2, SNo) of every book on the provisional list; [] before it exists."""
    path = d.data / "chkProvisional.db3"
    if not path.exists():
        return []
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
    try:
        return db.execute("SELECT ISBN, syomei2, SNo FROM ProvisionalBook").fetchall()
    except sqlite3.OperationalError:
        return []
    finally:
        db.close()


def case_provisional(d):
    """An ISBN the library does not know: nothing goes out until 「本の情報を調べる」 in its box;
    the lookup window shows the catalogue's book while scanning goes on, and the book is on the
    provisional list with its texts, whose 「CSV出力」 writes it for the cataloguing program."""
    d.make_library()
    server = CatalogueServer.for_desktop(d)
    try:
        main, window = open_check_window(d)
        d.type("9784000000000\n")  # keeps 000000000: not in the library
        box = d.wait_window(ALERT_TITLE, exclude=[main])
        d.wait_focus(box)
        check(server.requests == [], f"sent before the librarian asked: {server.requests}")
        click_word(d, box, "情報を調べる", "isbn-box")
        d.wait_gone(box)
        lookup = d.wait_window("本の情報 - 図書点検")
        d.wait_stored([0])

        d.type("5\n")  # the reader goes on while the lookup runs
        d.wait_stored([0, 5])
        d.screenshot(None, "scanning-on")
        wait_for("the lookup's two requests", lambda: len(server.requests) >= 2, 20)
        check(server.requests[0] == "/api/opensearch?isbn=9784000000000",
              f"what went out: {server.requests}")
        time.sleep(0.5)
        shot = d.screenshot(lookup, "found")
        text = d.read_text(shot)
        for word in ("本の話", "見つかりました", "入れました"):
            check(word in text, f"the lookup window does not read {word!r}: {text!r}")

        rows = wait_for("the book on the provisional list", lambda: provisional_rows(d), 10)
        check(len(rows) == 1 and rows[0][0] == "9784000000000" and rows[0][1].startswith("本の話")
              and rows[0][2] == 1, f"provisional list {rows}")
        d.screenshot(lookup, "added")

        d.click(window, *PROVISIONAL_BUTTON)
        listing = d.wait_window("仮登録リスト - 図書点検")
        d.wait_focus(listing)
        time.sleep(0.3)
        click_word(d, listing, "CSV出力", "list")
        dialog = d.wait_save_dialog()
        got = d.save_as(dialog, d.data / "kari.CSV").decode("cp932")
        lines = got.split("\r\n")
        check(lines[0].startswith('"syomei1","syomei2","syomei3","key1"') and lines[-1] == ""
              and len(lines) == 3, f"CSV {got!r}")
        check('"9784000000000"' in lines[1] and "本の話" in lines[1] and lines[1].endswith(",1"),
              f"CSV line {lines[1]!r}")
    finally:
        server.stop()
SHELF_TONE = (0xC8, 0xDC, 0xFF)  # the feedback area's colour for a book out of shelf order


def case_shelf_reading(d):
    """A shelf of 30 books scanned left to right with 3 out of place (one alone, two moved
    together): the feedback notes exactly those 3 as they are scanned, the results list exactly
    those 3 under 配架違い with the books they belong between, and the missing list puts
    volume 10 after volume 9."""
    d.make_library(40)
    marks = "アイウエオカキクケコ"
    shelf = {i: f"913-{marks[(i - 1) // 3]}-{(i - 1) % 3 + 1}" for i in range(1, 31)}
    for i in (19, 20, 21):
        shelf[i] = shelf[i].replace("キ", "き")  # hiragana stands with katakana
    # Not scanned, stored so that the text order would put volume 10 before volume 2.
    unscanned = {31: "913-ハ-10", 32: "913-ハ-9", 33: "913-ハ-2", 34: "913-ハ-1"}
    with sqlite3.connect(d.data / "Varov" / "VelNdata.db3") as db:
        db.executemany("UPDATE BOOK SET seikyu = ? WHERE BOOK_ID = ?",
                       [(c, b) for b, c in {**shelf, **unscanned}.items()])
        db.execute("UPDATE BOOK SET haikiF = 1 WHERE BOOK_ID > 34")
    walk = [b for b in range(1, 31) if b not in (5, 12, 13)]
    walk.insert(walk.index(20) + 1, 5)  # one book alone, far to the right of its place
    at = walk.index(26) + 1
    walk[at:at] = [12, 13]  # two books moved together
    out_of_place = {5: ("913-イ-1", "913-イ-3", 4, 6), 12: ("913-エ-2", "913-オ-2", 11, 14),
                    13: ("913-エ-2", "913-オ-2", 11, 14)}

    main, window = open_check_window(d)
    noted = []
    shown = None  # the feedback area's pixels after the scan before
    for n, book in enumerate(walk, 1):
        d.type(f"{book}\n")
        d.wait_stored(walk[:n])
        deadline = time.monotonic() + 5
        while True:  # the row is stored before the window shows the answer, which differs
            shot = d.screenshot(window, f"scan-{book}")
            picture = Picture.load(shot)
            colour = picture.rgb(FEEDBACK[0] + FEEDBACK[2] - 6, FEEDBACK[1] + 6)
            area = [picture.rgb(x, y) for y in range(FEEDBACK[1], FEEDBACK[1] + FEEDBACK[3])
                    for x in range(FEEDBACK[0], FEEDBACK[0] + FEEDBACK[2], 2)]
            if (colour in (SHELF_TONE, FEEDBACK_TONES["known"]) and area != shown) or \
                    time.monotonic() > deadline:
                break
            time.sleep(0.2)
        shown = area
        if colour == SHELF_TONE:
            noted.append(book)
            text = d.read_area(shot, FEEDBACK)
            after, before = out_of_place.get(book, ("?", "?"))[:2]
            check("配架違い" in text and "の間の本です" in text,
                  f"scan of {book}: the feedback does not read the note: {text!r}")
            # Tesseract reads a stroke beside the hyphens now and then ("イ-]1").
            check(after.replace("-", "") in re.sub(r"[-ー\]|]", "", text),
                  f"scan of {book}: the note does not name {after}: {text!r}")
        else:
            check(colour == FEEDBACK_TONES["known"], f"scan of {book}: feedback colour {colour}")
    check(noted == [5, 12, 13], f"the feedback noted {noted}, expected [5, 12, 13]")
    check(d.windows(ALERT_TITLE) == [main], "a box opened for a book out of place")

    d.click(window, *RESULTS_BUTTON)
    results = d.wait_window("点検結果", exclude=[main, window])
    d.wait_focus(results)
    d.click(results, *compute_button(d, results, "results-opened"))
    time.sleep(0.5)
    d.screenshot(results, "results-computed")
    d.open_tab("点検結果", "配架違い (3)")
    shot = d.screenshot(results, "results-misplaced")
    button = d.find_word(shot, "CSV出力(すべて)") or d.find_word(shot, "CSV出力（すべて）")
    check(button is not None, f"no button CSV出力（すべて） read: {d.read_text(shot)!r}")
    d.click(results, *button)
    got = d.save_as(d.wait_save_dialog(), d.data / "results.CSV").decode("cp932")
    rows = [line.split(",") for line in got.split("\r\n") if line]
    header = [h.strip('"') for h in rows[0]]
    field = lambda row, name: row[header.index(name)].strip('"')
    misplaced = {int(field(r, "図書番号")): (field(r, "正しい位置"), field(r, "ずれ"))
                 for r in rows[1:] if field(r, "区分") == "配架違い"}
    expected = {b: (f"{a} (No.{na}) と {c} (No.{nc}) の間", None)
                for b, (a, c, na, nc) in out_of_place.items()}
    check(set(misplaced) == set(expected), f"配架違い lists {sorted(misplaced)}, expected [5, 12, 13]")
    for book, (where, _) in expected.items():
        check(misplaced[book][0] == where, f"book {book} belongs {misplaced[book][0]!r}, expected {where!r}")
    missing = [int(field(r, "図書番号")) for r in rows[1:] if field(r, "区分") == "未確認"]
    check(missing == [34, 33, 32, 31], f"the missing list is {missing}, expected [34, 33, 32, 31]")


READ_FILE_BUTTON = (673 + 92, 462 + 18)  # 「ファイルから読み込み」


def new_window(d, known, timeout=20.0):
    """The first visible window that is not one of `known`, once it has the focus."""
    def found():
        d.program_alive()
        ids = [w for w in d.visible_ids() if w not in known and d.title(w)]
        return ids[0] if ids else None

    window = wait_for("a new window", found, timeout)
    d.wait_focus(window)
    return window


def find_in_area(d, png, area, word):
    """Like find_word, in the part `area` (x, y, width, height) of a screenshot only."""
    x, y, w, h = area
    crop = png.with_suffix(".find.png")
    d.run(["convert", str(png), "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(crop)])
    at = d.find_word(crop, word)
    return None if at is None else (at[0] + x, at[1] + y)


def compute_button(d, results, name):
    """Where 「集計」 of the results window is, once the window is drawn: it may be mapped, and
    have the focus, a while before (it reads the list and the library first)."""
    top_row = (0, 0, 1280, 40)  # the scope, 「集計」 and the history buttons; not the status line
    return wait_for("the button 集計 in the results window",
                    lambda: find_in_area(d, d.screenshot(results, name), top_row, "集計"), 30, 0.5)


def history_tab_numbers(d, results, tab, name):
    """The book numbers of a history tab, through its CSV export and the real save dialog."""
    d.open_tab("点検結果", next((t for t in d.tabs("点検結果") if t.startswith(tab)), tab))
    shot = d.screenshot(results, f"tab-{name}-shown")
    button = d.find_word(shot, "CSV出力(このタブ)") or d.find_word(shot, "CSV出力（このタブ）")
    check(button is not None, "no button CSV出力（このタブ） read")
    d.click(results, *button)
    got = d.save_as(d.wait_save_dialog(), d.data / f"{name}.CSV")
    lines = [l.decode("cp932") for l in got.split(b"\r\n") if l]
    check(lines[0].split(",")[0] == '"図書番号"', f"header {lines[0]!r}")
    return [int(l.split(",")[0]) for l in lines[1:]]


def case_history(d):
    """A handheld reader's file read through 「ファイルから読み込み」 and the real open dialog
    (what it holds asked first, unknown numbers summarised in one box), the stock-take closed in the results window, a
    second one scanned: the two history sections hold exactly the books expected. Books 1 to
    30 are all held, none on loan."""
    d.make_library(30, details=True)
    first = [1, 2, 3, 9001, 4, 8, 9, 10, 11, 12, 13, 14, 15, 9002, 16, 17, 18, 19, 20]
    lines = [str(n) for n in first]
    lines[4] = "00-4"  # hyphens and leading zeros, as typed
    lines[1] += ",2026/06/01 10:00:01"  # a time stamp column
    lines[13] += "\t10:05"
    lines.insert(6, "")  # a blank line
    (d.data / "reader.txt").write_bytes(("\r\n".join(lines) + "\r\n").encode())
    main, window = open_check_window(d)
    d.click(window, *READ_FILE_BUTTON)
    dialog = new_window(d, [main, window])
    time.sleep(0.5)  # the dialog fills its folder view after it is shown
    d.screenshot(dialog, "open-dialog")
    d.key("ctrl+a")
    d.type(str(d.data / "reader.txt") + "\n")
    d.wait_gone(dialog)
    # What the file holds is asked first; いいえ is the default, はい(Y) records it.
    answer_question(d, [main, window], ["19件のコードを記録します", "登録外2件"], "count-question")
    box = new_window(d, [main, window])
    check(d.title(box) == "警告", f"summary caption {d.title(box)!r}")
    shot = d.screenshot(box, "summary")
    text = d.read_text(shot)
    for word in ("登録外2件", "9001", "9002"):
        check(word in text, f"the summary does not read {word!r}: {text!r}")
    d.wait_stored(first)
    others = [w for w in d.visible_ids() if w not in (main, window, box) and d.title(w)]
    check(not others, f"more than one box: {[d.title(w) for w in others]}")
    d.key("Return")
    d.wait_gone(box)
    d.wait_focus(window)
    d.screenshot(window, "check-window-after-file")

    d.click(window, *RESULTS_BUTTON)
    results = d.wait_window("点検結果", exclude=[main, window])
    d.wait_focus(results)
    compute = compute_button(d, results, "results-opened")
    top_row = (0, 0, 1280, 40)  # the scope, 「集計」 and the history buttons; not the status line
    d.click(results, *compute)
    time.sleep(0.5)
    shot = d.screenshot(results, "first-computed")
    close = find_in_area(d, shot, top_row, "点検を締める")
    check(close is not None, f"no button 点検を締める read: {d.read_text(shot)!r}")
    d.click(results, *close)
    question = new_window(d, [main, window, results])
    text = d.read_text(d.screenshot(question, "close-question"))
    check("点検を締めますか" in text, f"the question reads {text!r}")
    d.key("Return")  # はい is the default button
    d.wait_gone(question)
    done = new_window(d, [main, window, results])
    d.screenshot(done, "closed")
    d.key("Return")
    d.wait_gone(done)
    with sqlite3.connect(d.data / "stockHistory.db3") as db:
        kept = db.execute("SELECT count(*) FROM stocktake").fetchone()[0]
        missing = [r[0] for r in db.execute(
            "SELECT book FROM stocktakeBook WHERE state = 0 ORDER BY book")]
    check(kept == 1, f"{kept} closed stock-takes kept")
    check(missing == [5, 6, 7] + list(range(21, 31)), f"kept as missing: {missing}")
    check(d.stored() == first, "closing changed the check list")

    # The next stock-take: the list cleared, then scanned by hand. The results window keeps the
    # front after its boxes; the check window comes back to it first, as with a click.
    d.run(["xdotool", "windowactivate", "--sync", str(window)])
    d.wait_focus(window)
    d.click(window, *CLEAR_BUTTON)
    box = d.wait_window(QUESTION_TITLE, exclude=[main, window, results])
    d.wait_focus(box)
    d.key("alt+y")  # はい: Enter would answer いいえ
    d.wait_gone(box)
    d.wait_stored([])
    d.click(window, *SCAN_FIELD)
    second = [5, 6, 1, 2, 3, 4] + list(range(8, 16))
    d.type("".join(f"{n}\n" for n in second))
    d.wait_stored(second)

    # The check window had the keyboard; the results window comes to the front to be clicked.
    d.run(["xdotool", "windowactivate", "--sync", str(results)])
    d.wait_focus(results)
    d.click(results, *compute)
    time.sleep(0.5)
    d.screenshot(results, "second-computed")
    tabs = d.tabs("点検結果")
    for word in ("2回連続未確認 (11)", "前回未確認→今回確認 (2)"):
        check(word in tabs, f"the results window has no tab {word!r}: {tabs}")
    twice = history_tab_numbers(d, results, "2回連続未確認", "missing-twice")
    check(sorted(twice) == [7] + list(range(21, 31)), f"2回連続未確認 holds {twice}")
    again = history_tab_numbers(d, results, "前回未確認→今回確認", "found-again")
    check(sorted(again) == [5, 6], f"前回未確認→今回確認 holds {again}")


def answer_question(d, exclude, words, name, key="alt+y", title="確認"):
    """The question box `title` that opens now: it reads `words`, and is answered with `key`
    (はい(Y); its text may also stand in the question itself)."""
    box = d.wait_window(title, exclude=exclude, timeout=60)
    d.wait_focus(box)
    shot = d.screenshot(box, name)
    text = d.read_text(shot)
    for word in words:
        check(word in text, f"{name}: the question does not read {word!r}: {text!r}")
    d.key(key)
    d.wait_gone(box)
    return text


def set_up_through_dialog(d, main, values, questions, name):
    """「データの場所」 reached from the main window, the five server values typed,
    「接続テスト」 pressed, each question of `questions` (words it must read) answered はい, and
    「保存」 once the test says the server can be used."""
    d.wait_focus(main)
    d.click(main, *SETUP_BUTTON)
    dialog = d.wait_window(SETUP_TITLE, exclude=[main])
    d.wait_focus(dialog)
    d.key("Down")  # from 「このPCのファイル」 to 「サーバー」
    for value in values:
        d.key("Tab")
        d.type(value)
    d.key("Tab")  # 「接続テスト」
    d.key("space")
    for i, words in enumerate(questions):
        answer_question(d, [main, dialog], words, f"{name}-question-{i + 1}")

    def tested():
        shot = d.screenshot(dialog, f"{name}-tested")
        text = d.read_text(shot)
        return re.search(r"接続でき.?ました", text) and (shot, text)

    shot, text = wait_for("the connection test's answer", tested, 60, 1.0)
    button = d.find_word(shot, "保存")
    check(button is not None, "no button 保存 read in the dialog")
    d.click(dialog, *button)
    d.wait_gone(dialog)
    return text


def case_two_pcs(d):
    """Two PCs and a MariaDB server as Debian installs it (table names case-sensitive), made
    ready by setup-server.sh (TLS with a certificate of its own): PC A is set up through
    「データの場所」, accepts the certificate by its fingerprint and sends its library to the
    server; PC B is set up the same way, with no library of its own. Both scan: titles show,
    an unknown number opens the box on both, each grid shows the other's scans, and A's
    results count the scans of both. With the server stopped, A's grid keeps the list and shows
    its new scans as waiting; once the server is back they arrive once, in order, on both."""
    server = MariaDb(d, lower_case_table_names=None)
    server.start()
    out = d.run(["bash", str(d.scripts / "setup-server.sh"), "--socket", str(server.dir / "sock"),
                 "--config-dir", str(d.tmp / "conf"), "--tls-dir", str(d.tmp / "tls"),
                 "--no-restart", "--database", "school", "--user", "librarian",
                 "--clients", "127.0.0.1", "--host", "127.0.0.1"])
    (d.artifacts / "setup-server.txt").write_text(out.replace(
        re.search(r"パスワード: *(\S+)", out).group(1), "********"))
    printed = dict(re.findall(r"^  (\S+?): *(\S+)$", out, re.M))
    values = [printed[k] for k in ("サーバー名", "ポートNo", "ユーザーID", "パスワード", "データベース名")]
    fingerprint = re.search(r"\(SHA-256\): (\S+)", out).group(1)
    check(server.sql("SELECT @@lower_case_table_names") == "0\n", "not Debian's table-name rule")
    # The server started again with the option file the script wrote, as its restart does.
    server.stop()
    server.options = [f"--ssl-cert={d.tmp / 'tls' / 'server-cert.pem'}",
                      f"--ssl-key={d.tmp / 'tls' / 'server-key.pem'}"]
    server.start()

    # PC A: a library of its own, and no settings file yet.
    d.make_library(30, details=True)
    main_a = d.start_program()
    text = set_up_through_dialog(
        d, main_a, values,
        [["SHA-256"], ["図書データ", "送りますか"]], "a")
    # Tesseract reads 冊 as one of several characters; the number is what counts.
    check(re.search(r"データ30", text), f"A's test does not count the library: {text!r}")
    with sqlite3.connect(d.data / "HM.db3") as db:
        pinned = db.execute("SELECT Value FROM AppSettings WHERE Name LIKE "
                            "'server.tlsFingerprint.%'").fetchone()
    db.close()
    check(pinned == (fingerprint,), f"A keeps the fingerprint {pinned}, printed {fingerprint}")

    # PC B: another desktop, with no library: it reads the one A sent.
    b = Desktop(d.program, d.scripts, d.artifacts.parent, d.artifacts.name + "-pc-b")
    try:
        b.start_display()
        main_b = b.start_program()
        set_up_through_dialog(b, main_b, values, [["SHA-256"]], "b")

        d.click(main_a, *RUN_BUTTON)
        window_a = d.wait_window(CHECK_TITLE)
        d.wait_focus(window_a)
        b.click(main_b, *RUN_BUTTON)
        window_b = b.wait_window(CHECK_TITLE)
        b.wait_focus(window_b)

        d.type("12\n")
        server_rows = lambda: [int(v) for v in server.sql(
            "SELECT Book_ID FROM chkTBL ORDER BY SNo", "school", check=False).split()]
        wait_for("A's scan on the server", lambda: server_rows() == [12], 20)
        check_feedback(d, window_a, "known", ["サンプル図書12"], "a-known")
        b.type("7\n")
        wait_for("B's scan on the server", lambda: server_rows() == [12, 7], 20)
        check_feedback(b, window_b, "known", ["サンプル図書7"], "b-known")

        for pc, main, number in ((d, main_a, 555), (b, main_b, 556)):
            pc.type(f"{number}\n")
            box = pc.wait_window(ALERT_TITLE, exclude=[main])
            pc.wait_focus(box)
            text = pc.read_text(pc.screenshot(box, "unknown-box"))
            check("登録されていません" in text, f"the unknown number's box reads {text!r}")
            pc.key("Return")
            pc.wait_gone(box)
        wait_for("both unknown numbers on the server",
                 lambda: server_rows() == [12, 7, 555, 556], 20)
        # B's scans reach A's grid, and A's B's.
        check_grid(d, window_a, [12, 7, 555, 556], 3, "a-both-pcs", timeout=10)
        check_grid(b, window_b, [12, 7, 555, 556], 3, "b-both-pcs", timeout=10)

        # A's results are those of the server's list: both PCs' scans count.
        d.click(window_a, *RESULTS_BUTTON)
        results = d.wait_window("点検結果", exclude=[main_a, window_a])
        d.wait_focus(results)
        d.click(results, *compute_button(d, results, "a-results-opened"))

        def counted():
            d.screenshot(results, "a-results")
            return "登録外 (2)" in d.tabs("点検結果")

        wait_for("the results of both PCs' scans", counted, 30, 1.0)
        d.key("alt+F4")
        d.wait_gone(results)
        d.wait_focus(window_a)

        # The server stopped: A's grid keeps the list and shows the scans waiting on A.
        server.stop()
        d.type("5\n6\n")
        queue = d.data / "chkQueue.txt"
        wait_for("two scans in A's queue file", lambda: [
            l.split()[3] for l in queue.read_text().splitlines() if l.startswith("S ")] == ["5", "6"], 10)
        # The waiting rows are grey, which the pixel reading of the rows does not take: the
        # rows' backgrounds are read beside the right-aligned Book_IDs instead (white, the
        # unknown numbers' pink, the waiting grey, the current row's highlight), and 送信待ち as
        # text.
        def offline_grid():
            shot = d.screenshot(window_a, "a-offline")
            picture = Picture.load(shot)
            rows = grid_rows(picture)
            pitch = rows[1]["top"] - rows[0]["top"]  # the first rows are white: read whole
            x = GRID[0] + 2 + GRID_INDICATOR + GRID_COLUMNS[0] + 6  # left of the numbers
            tones = []
            for i in range(6):
                p = picture.rgb(x, rows[0]["top"] + i * pitch + 4)
                tones.append("white" if p == (255, 255, 255) else "waiting" if p == WAITING_TONE
                             else "unknown" if p[0] > 240 and p[1] < 220 else
                             "current" if is_highlight(p) else str(p))
            return tones == ["white", "white", "unknown", "unknown", "waiting", "current"] and shot

        shot = wait_for("the list and A's two waiting scans in the grid", offline_grid, 15, 0.5)
        check("送信待ち" in d.read_area(shot, GRID), "the waiting rows are not marked in the grid")
        # Back: everything once, in order, and both grids on the newest row.
        server.start()
        wait_for("A's waiting scans on the server",
                 lambda: server_rows() == [12, 7, 555, 556, 5, 6], 60)
        check_grid(d, window_a, [12, 7, 555, 556, 5, 6], 5, "a-back", timeout=20)
        check_grid(b, window_b, [12, 7, 555, 556, 5, 6], 5, "b-back", timeout=20)
        check("送信待ち" not in d.read_area(d.screenshot(window_a, "a-sent"), GRID),
              "rows still marked as waiting")
        b.program_alive()
    finally:
        b.stop()


CASES = {
    "grid_rows": case_grid_rows,
    "scan_codes": case_scan_codes,
    "burst": case_burst,
    "csv_export": case_csv_export,
    "clear_all": case_clear_all,
    "feedback": case_feedback,
    "results": case_results,
    "shared_list": case_shared_list,
    "reader_suffixes": case_reader_suffixes,
    "input_method": case_input_method,
    "provisional": case_provisional,
    "shelf_reading": case_shelf_reading,
    "setup_dialog": case_setup_dialog,
    "history": case_history,
    "two_pcs": case_two_pcs,
}

# Cases of the modules beside this one (tests/e2e/*_cases.py), each with a CASES table of its
# own; they import their helpers from here, this very module also when it runs as the script.
sys.modules.setdefault("e2e_desktop", sys.modules[__name__])
for _module in sorted(Path(__file__).resolve().parent.glob("*_cases.py")):
    CASES.update(importlib.import_module(_module.stem).CASES)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, type=Path)
    parser.add_argument("--scripts", required=True, type=Path)
    parser.add_argument("--artifacts", required=True, type=Path)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()

    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print(f"FAIL: missing tools {missing}; run scripts/install-deps.sh", file=sys.stderr)
        return 1
    if not os.access(args.program, os.X_OK):
        print(f"FAIL: no program at {args.program}", file=sys.stderr)
        return 1

    d = Desktop(args.program.resolve(), args.scripts.resolve(), args.artifacts.resolve(), args.case)
    try:
        # A case may ask for a screen of its own size (its function's `screen`, "WxH").
        d.start_display(getattr(CASES[args.case], "screen", "1280x1024"))
        CASES[args.case](d)
        d.program_alive()
        print(f"PASS {args.case}")
        return 0
    except Exception as e:  # every failure: a last screenshot, then stop everything
        if "DISPLAY" in d.env:
            try:
                d.screenshot(None, "failure")
            except Exception:
                pass
        print(f"FAIL {args.case}: {e}", file=sys.stderr)
        if not isinstance(e, Failure):
            traceback.print_exc()
        log = d.artifacts / "bookcheck.log"
        if log.exists():
            tail = log.read_text(errors="replace").splitlines()[-30:]
            print("the program's last output:", *tail, sep="\n  ", file=sys.stderr)
        print(f"screenshots and logs: {d.artifacts}", file=sys.stderr)
        return 1
    finally:
        d.stop()


if __name__ == "__main__":
    sys.exit(main())
