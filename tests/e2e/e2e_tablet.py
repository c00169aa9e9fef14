#!/usr/bin/env python3
"""End-to-end tests of tablets as scanners: the real program on a virtual X display starts its
tablet service from the check window, and Debian's headless Chromium, with a fake camera that
plays a video of barcode labels made here, pairs through the page at the address of the QR code
shown in the window (read off a screenshot with zbarimg) and scans.

The cases use the harness of e2e_desktop.py (display, program, data folder, MariaDB server);
the browser is driven through chromedriver's WebDriver protocol with the standard library.

usage: e2e_tablet.py --program BIN --scripts DIR --artifacts DIR CASE
"""

import base64
import http.client
import json
import os
import signal
import socket
import sqlite3
import ssl
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import barcode_video as bars  # noqa: E402
import e2e_desktop as e2e  # noqa: E402
from e2e_desktop import Failure, check, wait_for  # noqa: E402

PANEL_TITLE = "タブレットで読み取り - 図書点検"
TABLET_BUTTON = (673 + 92, 506 + 18)  # 「タブレットで読み取り」 of the check window
LABEL_FRAMES, GAP_FRAMES, FPS = 5, 1, 10
PLAIN_KANA = "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワ"
SHELF_CLASS = 130


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- the library and the labels ----

def call_number(book):
    """The call number make-sample-library.sh --details gives a book."""
    return f"{(book * 37 % 100) * 10:03d}-{chr(12450 + book % 80)}"


def shelf(books, klass=SHELF_CLASS):
    """Books of one class whose author mark is a plain kana, in the order they stand."""
    mine = [b for b in range(1, books + 1)
            if (b * 37 % 100) * 10 == klass and chr(12450 + b % 80) in PLAIN_KANA]
    return sorted(mine, key=lambda b: (PLAIN_KANA.index(chr(12450 + b % 80)), b))


def stored_number(code):
    """The scan rule: the digits, the last nine of them."""
    digits = "".join(c for c in code if c.isdigit())[-9:]
    return int(digits) if digits else None


def label_of(book, kind):
    """(text as decoded, bar runs) of a label for `book` of barcode kind `kind`."""
    if kind == "code39":
        text = f"{book:07d}"
        return text, bars.code39(text)
    if kind == "itf":
        text = f"{book:010d}"
        return text, bars.itf(text)
    if kind == "ean13":
        digits, runs = bars.ean13(f"{book // 10:012d}")
        return digits, runs
    if kind == "ean8":
        digits, runs = bars.ean8(f"{book // 10:07d}")
        return digits, runs
    text = f"A{book:08d}A"
    return text, bars.codabar(f"{book:08d}")


def ean_ok(book, kind):
    """An EAN label of `book` stores `book` only when its check digit is the book's last digit."""
    text, _ = label_of(book, kind)
    return stored_number(text) == book


def make_video(path, labels, lead_frames=20, tail_frames=200):
    """A video of `labels` [(text, runs)], each in view for LABEL_FRAMES frames, blank between."""
    v = bars.Video(path, fps=FPS)
    v.blank(lead_frames)
    for _, runs in labels:
        v.label(runs, LABEL_FRAMES)
        v.blank(GAP_FRAMES)
    v.blank(tail_frames)  # the test ends before the fake camera starts the video again
    v.close()


# ---- the browser ----

class Chromium:
    """Chromium sessions of one chromedriver, each with a camera playing its own video."""

    def __init__(self, d):
        self.d = d
        self.port = free_port()
        self.driver = d.start(["chromedriver", f"--port={self.port}"], "chromedriver")
        wait_for("chromedriver", lambda: self._ready(), timeout=20)
        self.sessions = []

    def _ready(self):
        try:
            return self.call("GET", "/status")["value"]["ready"]
        except OSError:
            return False

    def call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=timeout) as r:
            return json.loads(r.read())

    def open(self, name, video, spki):
        profile = self.d.tmp / f"chromium-{name}"
        profile.mkdir()
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={profile}", "--window-size=800,1000",
                "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                f"--use-file-for-fake-video-capture={video}",
                "--autoplay-policy=no-user-gesture-required",
                # The service's own certificate, trusted by its key as a tablet trusts it once.
                f"--ignore-certificate-errors-spki-list={spki}"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium does not start as root otherwise
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": self.chromium(), "args": args}}}}
        session = self.call("POST", "/session", caps)["value"]["sessionId"]
        page = Page(self, session, name)
        self.sessions.append(page)
        return page

    @staticmethod
    def chromium():
        for name in ("chromium", "chromium-browser"):
            for folder in os.environ.get("PATH", "").split(os.pathsep):
                path = Path(folder) / name
                if path.is_file() and os.access(path, os.X_OK):
                    return str(path)
        raise Failure("no chromium on PATH")

    def close(self):
        for page in self.sessions:
            try:
                self.call("DELETE", f"/session/{page.session}", timeout=20)
            except OSError:
                pass


class Page:
    def __init__(self, browser, session, name):
        self.browser, self.session, self.name = browser, session, name

    def go(self, url):
        self.browser.call("POST", f"/session/{self.session}/url", {"url": url})

    def js(self, script):
        return self.browser.call("POST", f"/session/{self.session}/execute/sync",
                                 {"script": script, "args": []})["value"]

    def state(self):
        return self.js("return window.bookcheckTablet ? JSON.parse(JSON.stringify(window.bookcheckTablet)) : null;")

    def text(self, element):
        return self.js(f"return document.getElementById('{element}').textContent;")

    def answers(self):
        s = self.state()
        return s["answers"] if s else []

    def screenshot(self, d, label):
        png = base64.b64decode(self.browser.call("GET", f"/session/{self.session}/screenshot")["value"])
        path = d.artifacts / f"page-{self.name}-{label}.png"
        path.write_bytes(png)
        return path


# ---- the program's side ----

def tablet_settings(d, port, max_devices=None):
    """AppSettings of HM.db3 for the tablet service on loopback, before the program starts."""
    with sqlite3.connect(d.data / "HM.db3") as db:
        db.execute("CREATE TABLE IF NOT EXISTS AppSettings(Name TEXT PRIMARY KEY, Value TEXT)")
        rows = [("tablet.port", str(port)), ("tablet.listen", "127.0.0.1")]
        if max_devices:
            rows.append(("tablet.maxDevices", str(max_devices)))
        db.executemany("INSERT OR REPLACE INTO AppSettings VALUES (?, ?)", rows)
    db.close()
    (d.data / "HM.db3").chmod(0o600)


def start_tablets(d, window, port):
    """「タブレットで読み取り」: the panel, and the pairing address its QR code holds."""
    d.click(window, *TABLET_BUTTON)
    panel = d.wait_window(PANEL_TITLE)

    url = read_new_url(d, panel, None)
    check(url.startswith(f"https://127.0.0.1:{port}/#t="), f"the QR code holds {url!r}")
    cert = d.data / "tablet-cert.pem"
    check(cert.exists() and (cert.stat().st_mode & 0o777) == 0o600, "tablet-cert.pem owner-only")
    check(((d.data / "tablet-key.pem").stat().st_mode & 0o777) == 0o600, "tablet-key.pem owner-only")
    return panel, url


def spki_of(d):
    """The base64 SHA-256 of the service certificate's public key, as Chromium pins it."""
    cert = d.data / "tablet-cert.pem"
    pub = subprocess.run(["openssl", "x509", "-in", str(cert), "-pubkey", "-noout"],
                         capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pub,
                         capture_output=True, check=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der,
                            capture_output=True, check=True).stdout
    return base64.b64encode(digest).decode()


def paused(d, seconds):
    """The program stopped (SIGSTOP) for `seconds`: the tablets' network gets no answer."""
    os.kill(d.app.pid, signal.SIGSTOP)
    try:
        time.sleep(seconds)
    finally:
        os.kill(d.app.pid, signal.SIGCONT)


def wait_answers(page, count, timeout):
    def enough():
        a = page.answers()
        return len(a) >= count and a
    try:
        return wait_for(f"{count} answers on the page {page.name}", enough, timeout=timeout, interval=0.25)
    except Failure:
        raise Failure(f"the page {page.name} shows {len(page.answers())} answers of {count}: "
                      f"{page.text('status')!r} / {page.text('link')!r} / {page.text('waiting')!r}")


def check_answers(page, labels, titles):
    """Every label answered once, in the order read, each with its book's title (or unknown);
    an answer to a scan sent again counts for the scan, as the page shows it once."""
    answers = page.answers()
    got = [stored_number(a["code"]) for a in answers]
    expected = [stored_number(text) for text, _ in labels]
    check(got == expected, f"page {page.name} answered {e2e.summary(got)}, read {e2e.summary(expected)}")
    check([a["seq"] for a in answers] == list(range(1, len(answers) + 1)),
          f"page {page.name}: sequence numbers {[a['seq'] for a in answers][:10]}...")
    for a in answers:
        book = stored_number(a["code"])
        want = titles.get(book)
        if want is None:
            check(a["kind"] == "unknown", f"unknown {book} answered as {a['kind']}")
        else:
            check(a["kind"] == "known" and a["title"] == want,
                  f"{book} answered {a['kind']} {a['title']!r}, not {want!r}")
    return answers


def subsequence(part, whole):
    it = iter(whole)
    return all(any(x == y for y in it) for x in part)


def no_alert_box(d, main):
    boxes = [w for w in d.windows(e2e.ALERT_TITLE) if w != main]
    check(not boxes, "a box came up on the PC for a tablet's scan")


def latency_report(d, page, name):
    timings = page.state()["timings"]
    ms = sorted(t["okAt"] - t["seenAt"] for t in timings)
    if not ms:
        return
    report = {"scans": len(ms), "median_ms": round(ms[len(ms) // 2], 1),
              "p90_ms": round(ms[int(len(ms) * 0.9)], 1), "max_ms": round(ms[-1], 1),
              "min_ms": round(ms[0], 1)}
    (d.artifacts / f"latency-{name}.json").write_text(json.dumps(report, indent=1))
    print(f"label in view to OK ({name}): {report}")


# ---- requests the service refuses, against the running program ----

def tls_call(d, port, method, path, body=None, session=None, content_type="application/json"):
    context = ssl.create_default_context(cafile=str(d.data / "tablet-cert.pem"))
    c = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=15)
    headers = {"Content-Type": content_type}
    if session:
        headers["Authorization"] = "Bearer " + session
    c.request(method, path, body=body, headers=headers)
    r = c.getresponse()
    data = r.read()
    c.close()
    try:
        return r.status, json.loads(data) if data and r.getheader("Content-Type", "").startswith("application/json") else {}
    except ValueError:
        return r.status, {}


def check_refusals(d, port, used_token, stored):
    """No session, a used token, oversized and malformed requests: refused, nothing stored."""
    before = stored()
    device = "00000000000000ee"
    scan = json.dumps({"device": device, "seq": 1, "code": "A00000001A"})
    cases = [
        ("a scan without a session", "POST", "/api/scan", scan, None, "application/json", 401),
        ("a scan with a made-up session", "POST", "/api/scan", scan, "x" * 43, "application/json", 401),
        ("the used pairing token", "POST", "/api/pair", json.dumps({"token": used_token, "device": device}),
         None, "application/json", 403),
        ("a body of 100 kB", "POST", "/api/pair", "{" + " " * 100000 + "}", None, "application/json", 413),
        ("not JSON", "POST", "/api/pair", "token=1", None, "application/x-www-form-urlencoded", 400),
        ("broken JSON", "POST", "/api/pair", '{"token": ', None, "application/json", 400),
        ("an unknown path", "GET", "/etc/passwd", None, None, "application/json", 404),
    ]
    for what, method, path, body, session, ctype, status in cases:
        got, _ = tls_call(d, port, method, path, body, session, ctype)
        check(got == status, f"{what}: answered {got}, expected {status}")
    # Plain HTTP on the port gets no page.
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        c.request("GET", "/")
        status = c.getresponse().status
    except (OSError, http.client.HTTPException):
        status = None
    check(status in (None, 400), f"plain HTTP answered {status}")
    d.program_alive()
    check(stored() == before, "a refused request stored something")


# ---- the cases ----

def case_tablet_scan(d):
    """One tablet scans 50 labels of a shelf, of every kind the page reads, one unknown and one
    out of place among them; the program is paused for 8 s half-way; the desk's reader scans
    meanwhile. Every label is stored once, in order; the page shows each book and the alert."""
    d.make_library(20000, details=True)
    port = free_port()
    tablet_settings(d, port)
    books = shelf(20000)  # 130-カ..., then 130-タ...
    misplaced = books[-1]  # a タ scanned among the カ: out of place
    row = books[:48]
    special = {}
    for kind in ("ean13", "ean8"):
        special[kind] = next(b for b in row[10:] if ean_ok(b, kind) and b not in special.values())
    labels = []
    for i, book in enumerate(row):
        kind = next((k for k, b in special.items() if b == book), None)
        kind = kind or ("code39" if i % 5 == 1 else "itf" if i == 7 else "codabar")
        labels.append(label_of(book, kind))
        if i == 30:
            labels.append(label_of(misplaced, "codabar"))
        if i == 12:
            labels.append(label_of(9999999, "codabar"))  # not in the library
    titles = {b: f"サンプル図書 {b}" for b in range(1, 20001)}
    video = d.tmp / "labels.y4m"
    make_video(video, labels)

    main, window = e2e.open_check_window(d)
    panel, url = start_tablets(d, window, port)
    used_token = url.split("#t=")[1]
    browser = Chromium(d)
    try:
        page = browser.open("one", video, spki_of(d))
        page.go(url)
        # The unknown label's alert, as the page shows it.
        wait_for("the unknown label's alert", lambda: "登録されていません" in page.text("status"),
                 timeout=40, interval=0.05)
        page.screenshot(d, "unknown")
        wait_answers(page, 18, timeout=40)
        latency_report(d, page, "one tablet, before the pause")
        paused(d, 8)  # longer than the page waits for an answer: it sends the scan again
        # The desk's reader goes on beside the tablet: half a code typed while the tablet's
        # scans come in stays in the scan field, and its Enter makes it one scan.
        d.wait_focus(window)
        d.type("12")
        wait_answers(page, 25, timeout=30)
        d.type("3\n")
        answers = wait_answers(page, 50, timeout=60)
        page.screenshot(d, "end")
        check_answers(page, labels, titles)
        expected = [stored_number(t) for t, _ in labels]
        got = d.stored()
        check(len(got) == 51 and got.count(123) == 1, f"chkTBL holds {e2e.summary(got)}")
        # The desk's feedback is the desk's scan's, not the tablet's.
        e2e.check_feedback(d, window, "known", ["123"], "desk-feedback")
        check([b for b in got if b != 123] == expected,
              f"the tablet's scans stored as {e2e.summary(got)}, read as {e2e.summary(expected)}")
        state = page.state()
        resent = [a["seq"] for a in state["answers"] if a["duplicate"]]
        print(f"scans sent again after the pause and recognised: {resent}")
        check(resent, "no scan was sent again after the pause")
        check(state["alerts"] == 1, f"{state['alerts']} alerts on the page")
        unknown = next(a for a in answers if stored_number(a["code"]) == 9999999)
        check(unknown["kind"] == "unknown" and "この図書【09999999】は図書館ソフトに登録されていません" in unknown["shown"],
              f"the unknown label was shown as {unknown['shown']!r}")
        notes = [n for a in answers for n in a["shelf"]]
        check(any(call_number(misplaced) in n or str(misplaced) in n for n in notes),
              f"no note names the book out of place ({call_number(misplaced)}): {notes}")
        check(page.text("title") == titles[expected[-1]], f"the page shows {page.text('title')!r}")
        check(not page.js("return document.getElementById('ok').hidden;"), "「OK」 shown for the last")
        no_alert_box(d, main)
        check_refusals(d, port, used_token, d.stored)
        latency_report(d, page, "one tablet, with the pause")
        d.screenshot(panel, "panel-end")
        d.screenshot(None, "screen")
    finally:
        browser.close()


def case_tablet_two(d):
    """Two tablets at once on one shelf, each scanning its half in order: each one's order is
    kept, nothing is stored twice, and neither is told of books out of place, as each walks
    its own run. A third tablet is refused (two at most)."""
    d.make_library(20000, details=True)
    port = free_port()
    tablet_settings(d, port, max_devices=2)
    books = shelf(20000)
    halves = {"left": books[:25], "right": books[-25:]}
    titles = {b: f"サンプル図書 {b}" for b in books}
    labels = tablets_on_videos(d, halves, lambda i: "codabar" if i % 3 else "code39")

    main, window = e2e.open_check_window(d)
    panel, url = start_tablets(d, window, port)
    browser = Chromium(d)
    try:
        pages, url = pair_pages(d, browser, panel, url, halves)
        third, _ = tls_call(d, port, "POST", "/api/pair",
                            json.dumps({"token": url.split("#t=")[1], "device": "00000000000000ff"}))
        check(third == 403, f"a third tablet was answered {third}")
        for name, page in pages.items():
            wait_answers(page, 25, timeout=60)
        for name, page in pages.items():
            answers = check_answers(page, labels[name], titles)
            page.screenshot(d, "end")
            notes = [n for a in answers for n in a["shelf"]]
            check(not notes, f"tablet {name} was told of books out of place: {notes[:3]}")
        got = d.stored()
        check(len(got) == 50 and len(set(got)) == 50, f"chkTBL holds {e2e.summary(got)}")
        for name, part in halves.items():
            check(subsequence(part, got), f"the {name} tablet's order is not kept in {e2e.summary(got)}")
        no_alert_box(d, main)
        d.screenshot(panel, "panel-end")
    finally:
        browser.close()


def tablets_on_videos(d, halves, kind_of):
    """Labels and a video per tablet: {name: [(text, runs)]}."""
    labels = {}
    for name, part in halves.items():
        labels[name] = [label_of(b, kind_of(i)) for i, b in enumerate(part)]
        make_video(d.tmp / f"{name}.y4m", labels[name])
    return labels


def pair_pages(d, browser, panel, url, names):
    """A browser per name, each paired with the QR code shown when its turn came (a token is
    good for one tablet); the pages, and the address of the QR code shown last."""
    spki = spki_of(d)
    pages = {}
    for name in names:
        pages[name] = page = browser.open(name, d.tmp / f"{name}.y4m", spki)
        page.go(url)
        wait_for(f"{name} paired", lambda: "つながっています" in page.text("link"), timeout=20)
        url = read_new_url(d, panel, url)
    return pages, url


def read_new_url(d, panel, old):
    def new():
        found = d.run(["zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable",
                       str(d.screenshot(panel, "panel"))], check=False).strip()
        return found if found and found != old else None
    return wait_for("a new QR code", new, timeout=10, interval=0.3)


def case_tablet_shared(d):
    """The same against the shared list on a real mariadbd: two tablets at once, the program
    paused for 8 s while they scan; each one's order kept, nothing lost, nothing twice."""
    server = e2e.MariaDb(d)
    server.start()
    server.make_library(100)
    server.point_settings(d.data)
    port = free_port()
    tablet_settings(d, port)
    halves = {"first": list(range(1, 21)), "second": list(range(51, 71))}
    titles = {b: f"サンプル図書 {b}" for b in range(1, 101)}
    labels = tablets_on_videos(d, halves, lambda i: "codabar")

    main, window = e2e.open_check_window(d)
    panel, url = start_tablets(d, window, port)
    browser = Chromium(d)
    try:
        pages, _ = pair_pages(d, browser, panel, url, halves)
        wait_answers(pages["first"], 6, timeout=40)
        paused(d, 8)
        for name, page in pages.items():
            wait_answers(page, 20, timeout=60)
            check_answers(page, labels[name], titles)
        everything = halves["first"] + halves["second"]
        wait_for("40 rows in the shared chkTBL", lambda: len(server.stored()) >= 40, timeout=30)
        got = server.stored()
        check(sorted(got) == sorted(everything), f"the shared chkTBL holds {e2e.summary(got)}")
        for name, part in halves.items():
            check(subsequence(part, got), f"the {name} tablet's order is not kept in {e2e.summary(got)}")
        no_alert_box(d, main)
    finally:
        browser.close()
        server.stop()


CASES = {
    "tablet_scan": case_tablet_scan,
    "tablet_two": case_tablet_two,
    "tablet_shared": case_tablet_shared,
}

if __name__ == "__main__":
    e2e.TOOLS += ["chromium", "chromedriver", "zbarimg", "openssl"]
    e2e.CASES = CASES
    sys.exit(e2e.main())
