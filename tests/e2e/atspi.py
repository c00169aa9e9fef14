"""The accessibility bus of an end-to-end case: windows and controls found by their accessible
names and roles rather than by coordinates, buttons pressed, tables read.

A case's desktop gets its own session bus and, on it, the AT-SPI bus launcher (at-spi2-core);
the program runs with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, so Qt puts every widget on that bus
whatever the desktop's settings say. The test side speaks to it through pyatspi (the
distribution's python3-pyatspi), imported only once the bus is up, since libatspi reads the
bus address when it is first used.

    bus = Accessibility(desktop)           # Desktop does this in start_display()
    check_window = bus.window("Bookchk")
    bus.press(bus.find(check_window, "全削除", "push button"))
    rows = bus.cells(bus.find(results, "未確認", "table"))
"""

import os
import subprocess
import time
from pathlib import Path

BUS_CONFIG = (
    '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
    "<busconfig><type>session</type><listen>unix:path={path}</listen><auth>EXTERNAL</auth>"
    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n'
)
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class AccessibilityError(Exception):
    pass


def _wait(what, condition, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except AccessibilityError:
            raise
        except Exception as e:  # a window going away under a query: ask again
            value, last = None, e
        else:
            last = None
        if value:
            return value
        if time.monotonic() > deadline:
            detail = f" ({last})" if last else ""
            raise AccessibilityError(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(interval)


class Accessibility:
    """A session bus with the AT-SPI bus for `desktop` (an e2e_desktop.Desktop whose display is
    up). Sets the program's environment; the processes stop with the desktop's."""

    def __init__(self, desktop):
        for tool in ("dbus-daemon", LAUNCHER):
            if not (Path(tool).exists() or _which(tool)):
                raise AccessibilityError(f"missing {tool}; run scripts/install-deps.sh")
        self.desktop = desktop
        folder = desktop.tmp / "bus"
        folder.mkdir(exist_ok=True)
        path = folder / "session"
        (folder / "session.conf").write_text(BUS_CONFIG.format(path=path))
        # No service folder on this bus: nothing of the machine's is started behind the
        # case's back; the launcher is started here instead of by activation.
        desktop.start(["dbus-daemon", "--nofork", f"--config-file={folder / 'session.conf'}"], "session-bus")
        _wait("the session bus", path.exists, 10)
        desktop.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={path}"
        # Without a settings service GSettings would try to start dconf on the bus.
        desktop.env["GSETTINGS_BACKEND"] = "memory"
        desktop.start([LAUNCHER, "--launch-immediately", "--a11y=1"], "at-spi-bus")
        ask = ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
               "/org/a11y/bus", "org.a11y.Bus.GetAddress"]
        address = _wait("the accessibility bus",
                        lambda: desktop.run(ask, check=False).strip(), 10)
        desktop.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.address = address
        self._pyatspi = None

    @property
    def pyatspi(self):
        if self._pyatspi is None:
            # libatspi takes the bus from these once, when first used: a process speaks to one
            # desktop's bus, the first one that asks.
            if os.environ.get("AT_SPI_BUS_ADDRESS", self.address) != self.address:
                raise AccessibilityError("this process already speaks to another desktop's bus")
            os.environ["DISPLAY"] = self.desktop.env["DISPLAY"]
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
            os.environ["AT_SPI_BUS_ADDRESS"] = self.address
            try:
                import pyatspi
            except ImportError as e:
                raise AccessibilityError(
                    f"no pyatspi ({e}); install python3-pyatspi and run this with the system's python3")
            self._pyatspi = pyatspi
        return self._pyatspi

    # ---- finding ----

    def application(self, name="bookcheck", timeout=20.0):
        """The program's application object, once it is on the bus. Its cache is switched off:
        this process runs no main loop, so libatspi never hears of the changes that would
        refresh it, and every question goes to the program instead."""

        def found():
            desktop = self.pyatspi.Registry.getDesktop(0)
            desktop.clear_cache()
            for app in desktop:
                if app is not None and app.name == name:
                    app.set_cache_mask(self.pyatspi.Atspi.Cache.NONE)
                    return app
            return None

        return _wait(f"the application {name!r} on the accessibility bus", found, timeout)

    def windows(self, title=None):
        """The program's top-level windows (titled `title`, if given) that are showing."""
        app = self.application()
        found = []
        for w in app:
            if w is None or (title is not None and w.name != title):
                continue
            if w.getState().contains(self.pyatspi.STATE_SHOWING):
                found.append(w)
        return found

    def window(self, title, timeout=20.0):
        """The first showing top-level window titled `title`."""
        return _wait(f"a window titled {title!r} on the accessibility bus",
                     lambda: next(iter(self.windows(title)), None), timeout)

    # Children of these are rows and cells, hundreds of them in a results tab: looked into only
    # for a row or a cell.
    CONTAINERS_OF_CELLS = ("table", "tree table", "list", "tree")
    CELL_ROLES = ("table cell", "table row", "list item", "tree item", "table column header",
                  "table row header")

    def find_all(self, root, name=None, role=None, showing=True):
        """Descendants of `root` with the accessible `name` and `role` (a role name such as
        "push button", "table", "text"; None matches any), in tree order. Rows and cells of
        tables and lists are looked at only when `role` is one of theirs."""
        found = []
        showing_state = self.pyatspi.STATE_SHOWING
        into_cells = role in self.CELL_ROLES

        def visit(node):
            try:
                children = list(node)
            except Exception:  # gone while it was read (a row scrolled away, a box closed)
                return
            for child in children:
                if child is None:
                    continue
                try:
                    child_role = child.getRoleName()
                    if (name is None or child.name == name) and (role is None or child_role == role):
                        if not showing or child.getState().contains(showing_state):
                            found.append(child)
                except Exception:
                    continue
                if into_cells or child_role not in self.CONTAINERS_OF_CELLS:
                    visit(child)

        visit(root)
        return found

    def find(self, root, name=None, role=None, timeout=10.0):
        """The first showing descendant of `root` with `name` and `role`; waits for it."""
        what = f"{role or 'a control'} named {name!r}" if name is not None else f"a {role}"
        return _wait(f"{what} in {root.name!r}",
                     lambda: next(iter(self.find_all(root, name, role)), None), timeout)

    # ---- acting and reading ----

    def press(self, node):
        """Runs the control's first action (a button's press, a tab's switch). The program
        answers at once and clicks a moment later, so a question this opens is not waited for."""
        action = node.queryAction()
        if action.nActions < 1:
            raise AccessibilityError(f"{node.getRoleName()} {node.name!r} has no action")
        action.doAction(0)

    def focus(self, node):
        node.queryComponent().grabFocus()

    def text(self, node):
        """The text of a field or label (its accessible name when it has no text)."""
        try:
            t = node.queryText()
        except NotImplementedError:
            return node.name
        return t.getText(0, t.characterCount)

    def cells(self, table):
        """The cells of a table as rows of strings (the header row not included)."""
        t = table.queryTable()
        return [[self._cell(t, r, c) for c in range(t.nColumns)] for r in range(t.nRows)]

    def rows(self, table):
        """The names of a table's row children, for a table that shows whole rows rather than
        cells (the check window's grid: 「連番 1、Book_ID 12」)."""
        return [child.name for child in table if child is not None and child.getRoleName() == "table row"]

    def headers(self, table):
        t = table.queryTable()
        return [t.getColumnDescription(c) for c in range(t.nColumns)]

    @staticmethod
    def _cell(t, row, column):
        cell = t.getAccessibleAt(row, column)
        return "" if cell is None else cell.name

    def describe(self, root, depth=0, limit=8):
        """The tree under `root`, one control a line: for a failure's message and for finding
        the names to look for."""
        lines = [f"{'  ' * depth}{root.getRoleName()} {root.name!r}"]
        if depth < limit:
            for child in root:
                if child is not None:
                    lines += self.describe(child, depth + 1, limit).splitlines()
        return "\n".join(lines)


def _which(tool):
    from shutil import which

    return which(tool)
