"""End-to-end cases of a wrong file, a full disk and a program closed in the middle of a lookup,
on the real display through the helpers of e2e_desktop.py.

  reader_file_check  a photo opened through 「ファイルから読み込み」 is refused with a message; a
                     reader's file shows what it holds and いいえ (the default: Enter) records
                     nothing, also when a reader's code ends in the question; はい records it.
  lookup_full_disk   the provisional list on a full disk: the lookup window says so in Japanese
                     instead of waiting for ever, and 「仮登録リストに入れる」 puts the book on the
                     list once there is room.
  lookup_close       the program closed while a lookup waits for a catalogue server that never
                     answers: the process ends at once and the bookstore is never asked.
  scan_full_disk     the check list on a disk that fills up while a reader types 20 codes at
                     50 ms each: the feedback says so in Japanese, no box takes the keys, no
                     code merges with another, and once there is room the kept codes go in by
                     themselves, in order.
"""

import os
import subprocess
import tempfile
import time
from pathlib import Path

import e2e_desktop as e2e

LOOKUP_TITLE = "本の情報 - 図書点検"


def point_settings(server, data):
    """The catalogue services' addresses in the settings, at `server`."""
    import sqlite3

    with sqlite3.connect(data / "HM.db3") as db:
        db.execute("CREATE TABLE IF NOT EXISTS AppSettings(Name TEXT PRIMARY KEY, Value TEXT)")
        for key in ("ndl.baseUrl", "rakuten.baseUrl"):
            db.execute("INSERT OR REPLACE INTO AppSettings VALUES(?, ?)", (key, server.base))


class SmallDisk:
    """A tmpfs of the case's own (the tests run as root), to be filled up."""

    def __init__(self, size="256k"):
        self.path = Path(tempfile.mkdtemp(prefix="bookcheck-e2e-disk-"))
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(self.path)],
                           capture_output=True)
        e2e.check(r.returncode == 0, f"a small disk cannot be mounted: {r.stderr.decode()}")

    def fill(self):
        with open(self.path / ".filler", "wb", buffering=0) as f:
            for size in (4096, 1):
                try:
                    while True:
                        f.write(b"\0" * size)
                except OSError:
                    pass

    def free(self):
        (self.path / ".filler").unlink(missing_ok=True)

    def remove(self):
        subprocess.run(["umount", "-l", str(self.path)], capture_output=True)
        os.rmdir(self.path)


def photo_bytes(size):
    """A JPEG header and bytes of every value, as a photo has them."""
    body = bytearray(b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01")
    x = 7
    while len(body) < size:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        body.append(x >> 16 & 0xFF)
    return bytes(body)


def open_file(d, main, window, path, name):
    """「ファイルから読み込み」, then `path` typed into the real open dialog."""
    # Away first: a --sync move to where the pointer already is waits for a motion that never
    # comes.
    d.run(["xdotool", "mousemove", "0", "0"])
    d.click(window, *e2e.READ_FILE_BUTTON)
    dialog = e2e.new_window(d, [main, window])
    time.sleep(0.5)  # the dialog fills its folder view after it is shown
    d.screenshot(dialog, name)
    d.key("ctrl+a")
    d.type(str(path) + "\n")
    d.wait_gone(dialog)


def box_text(d, box, name, words):
    text = d.read_text(d.screenshot(box, name))
    for word in words:
        e2e.check(word in text, f"{name}: the box does not read {word!r}: {text!r}")
    return text


def case_reader_file_check(d):
    d.make_library(30)
    (d.data / "photo.jpg").write_bytes(photo_bytes(200 * 1024))
    (d.data / "reader.txt").write_bytes(b"1\r\n2\r\n9001\r\nend\r\n")
    main, window = e2e.open_check_window(d)

    # A photo: refused, nothing recorded, no question.
    open_file(d, main, window, d.data / "photo.jpg", "open-photo")
    box = e2e.new_window(d, [main, window])
    box_text(d, box, "photo-refused", ["読み取り機のファイルではない", "何も記録していません",
                                       "文字でないデータ"])
    d.key("Return")
    d.wait_gone(box)
    e2e.check(d.stored() == [], f"the photo recorded {d.stored()}")

    # A reader's file: what it holds is asked; Enter alone is いいえ.
    open_file(d, main, window, d.data / "reader.txt", "open-reader")
    box = d.wait_window("確認", exclude=[main, window])
    d.wait_focus(box)
    box_text(d, box, "count-question", ["3件のコードを", "登録外1件", "コードでない行1行"])
    d.key("Return")
    d.wait_gone(box)
    time.sleep(0.5)
    e2e.check(d.stored() == [], f"いいえ recorded {d.stored()}")

    # A reader's code typed while the question is up is a scan; the question stays, and
    # Enter is still いいえ.
    open_file(d, main, window, d.data / "reader.txt", "open-reader-again")
    box = d.wait_window("確認", exclude=[main, window])
    d.wait_focus(box)
    time.sleep(0.15)  # a reader's code starts after a pause: the file's name was typed just now
    d.type("7\n")
    d.wait_stored([7])
    e2e.check(box in d.visible_ids(), "the question went with the reader's code")
    d.key("Return")
    d.wait_gone(box)
    time.sleep(0.5)
    e2e.check(d.stored() == [7], f"the file went in beside the code: {d.stored()}")
    d.wait_focus(window)
    d.screenshot(window, "after-the-code")

    # はい(Y) records the file, then the summary.
    open_file(d, main, window, d.data / "reader.txt", "open-reader-yes")
    e2e.answer_question(d, [main, window], ["3件のコードを"], "yes-question")
    d.wait_stored([7, 1, 2, 9001])
    box = e2e.new_window(d, [main, window])
    box_text(d, box, "summary", ["3件を記録しました", "9001"])
    d.key("Return")
    d.wait_gone(box)


def start_lookup(d, main):
    """An unknown ISBN scanned and 「本の情報を調べる」 pressed in its box; the lookup window."""
    d.type("9784000000000\n")  # keeps 000000000: not in the library
    box = d.wait_window(e2e.ALERT_TITLE, exclude=[main])
    d.wait_focus(box)
    e2e.click_word(d, box, "情報を調べる", "isbn-box")
    d.wait_gone(box)
    return d.wait_window(LOOKUP_TITLE)


def case_lookup_full_disk(d):
    d.make_library()
    server = e2e.CatalogueServer(d.scripts.parent / "tests" / "fixtures")
    disk = SmallDisk()
    try:
        point_settings(server, d.data)
        # The provisional list alone on the small disk; the check list keeps its room.
        (d.data / "chkProvisional.db3").symlink_to(disk.path / "chkProvisional.db3")
        disk.fill()
        main, window = e2e.open_check_window(d)
        lookup = start_lookup(d, main)
        d.wait_stored([0])
        e2e.wait_for("the book found", lambda: len(server.requests) >= 2, 20)
        time.sleep(0.5)
        text = box_text(d, lookup, "full-disk", ["見つかりました", "仮登録リ", "込めません",
                                                   "ディスクがいっぱい"])
        e2e.check("調べています" not in text, f"the window still waits: {text!r}")
        e2e.check(e2e.provisional_rows(d) == [], "a book on a full disk")
        # Scanning goes on meanwhile.
        d.type("5\n")
        d.wait_stored([0, 5])

        disk.free()
        # The button in the window's bottom row (its text also stands in the red line).
        shot = d.screenshot(lookup, "before-retry")
        height = e2e.Picture.load(shot).height
        button = e2e.find_in_area(d, shot, (0, height - 50, 1280, 50), "リストに入れる")
        e2e.check(button is not None, "no button 仮登録リストに入れる read")
        d.click(lookup, *button)
        rows = e2e.wait_for("the book on the provisional list", lambda: e2e.provisional_rows(d), 10)
        e2e.check(len(rows) == 1 and rows[0][0] == "9784000000000" and rows[0][1].startswith("本の話")
                  and rows[0][2] == 1, f"provisional list {rows}")
        time.sleep(0.3)
        box_text(d, lookup, "kept", ["仮登録リストに入れました"])
    finally:
        server.stop()
        disk.remove()


def case_lookup_close(d):
    d.make_library()
    server = e2e.CatalogueServer(d.scripts.parent / "tests" / "fixtures", hang=True)
    try:
        point_settings(server, d.data)
        main, window = e2e.open_check_window(d)
        lookup = start_lookup(d, main)
        e2e.wait_for("the library service asked", lambda: len(server.requests) >= 1, 20)
        box_text(d, lookup, "waiting", ["調べています"])
        rows = e2e.provisional_rows(d)
        e2e.check([r[0] for r in rows] == ["9784000000000"], f"not on the list before the answer: {rows}")

        # The check window and the main window closed as the librarian does.
        for w in (window, main):
            d.run(["xdotool", "windowactivate", "--sync", str(w)])
            d.key("alt+F4")
            d.wait_gone(w)
        start = time.monotonic()
        try:
            d.app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise e2e.Failure("the program was still running 10 s after its windows closed")
        took = time.monotonic() - start
        (d.artifacts / "exit-seconds.txt").write_text(f"{took:.3f}\n")
        e2e.check(took < 2.0, f"the program took {took:.1f} s to end after its windows closed")
        e2e.check(d.app.returncode == 0, f"exit code {d.app.returncode}")
        time.sleep(0.5)
        e2e.check(all(r.startswith("/api/opensearch") for r in server.requests),
                  f"sent after the windows closed: {server.requests}")
        # Started again, the program finds the ISBN on its list.
        d.start_program()
        e2e.check([r[0] for r in e2e.provisional_rows(d)] == ["9784000000000"], "the ISBN went")
    finally:
        server.stop()


def case_scan_full_disk(d):
    d.make_library(100)
    disk = SmallDisk()
    try:
        # The check list alone on the small disk.
        (d.data / "chkData.db3").symlink_to(disk.path / "chkData.db3")
        main, window = e2e.open_check_window(d)
        d.type("11\n")
        d.wait_stored([11])
        disk.fill()
        # The list's file has room left in its last page: scans go in until one needs a new
        # page. Its pages are 4 KiB, a row some ten bytes.
        typed = [11]
        for _ in range(20):
            batch = [n % 100 + 1 for n in range(len(typed), len(typed) + 100)]
            d.type("".join(f"{n}\n" for n in batch), delay_ms=2)
            typed += batch
            time.sleep(0.5)
            if len(d.stored()) < len(typed):
                break
        before = d.stored()
        e2e.check(len(before) < len(typed), "the full disk never refused a scan")
        e2e.check(before == typed[:len(before)], f"recorded out of order: {before}")

        # A reader's pace: 20 codes at 50 ms each (four digits and Enter, 10 ms a key).
        codes = [41 + i for i in range(20)]
        d.type("".join(f"{n:04d}\n" for n in codes), delay_ms=10)
        typed += codes
        time.sleep(1.0)
        e2e.check(d.stored() == before, "scans went in on a full disk")
        boxes = [w for w in d.visible_ids() if w not in (main, window) and d.title(w)]
        e2e.check(boxes == [], f"a box came up on the full disk: {[d.title(w) for w in boxes]}")
        e2e.check(d.focused() == window, "the check window lost the keyboard")
        e2e.check_feedback(d, window, "problem", ["ディスクがいっぱい", "chkData"], "full-disk")
        e2e.check(d.read_text(d.screenshot(window, "kept")).count("保留") >= 1, "no word of the kept scans")

        disk.free()
        # Nothing more typed: the kept codes go in by themselves, each as it was scanned.
        d.wait_stored(typed, timeout=15)
        time.sleep(0.5)
        e2e.check(d.stored() == typed, f"after the room came back: {d.stored()[len(before):]}")
        d.screenshot(window, "recorded")
    finally:
        disk.remove()


CASES = {
    "reader_file_check": case_reader_file_check,
    "lookup_full_disk": case_lookup_full_disk,
    "lookup_close": case_lookup_close,
    "scan_full_disk": case_scan_full_disk,
}
