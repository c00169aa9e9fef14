#!/usr/bin/env python3
"""Prints, as JSON, what the accessibility bus (AT-SPI) says of one application's windows:
every object with its role, name, text (for text objects) and place on the screen. Run by the
end-to-end tests with an interpreter that has the GObject bindings of AT-SPI (Debian's
python3-gi and gir1.2-atspi-2.0, installed with python3-pyatspi).

usage: atspi_tree.py APPLICATION_NAME [--tables]

Without --tables the cells of tables are left out (a grid of a whole library is slow to list).
"""

import json
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)
MAX_CHILDREN = 2000  # a grid's rows are listed as cells; more than this is never read


def describe(obj, depth, out, tables):
    try:
        entry = {"role": obj.get_role_name(), "name": obj.get_name() or "", "depth": depth}
    except Exception:
        return
    try:
        if obj.get_text_iface() is not None:
            entry["text"] = Atspi.Text.get_text(obj, 0, Atspi.Text.get_character_count(obj))
    except Exception:
        pass
    try:
        if obj.get_component_iface() is not None:
            r = Atspi.Component.get_extents(obj, Atspi.CoordType.SCREEN)
            entry["box"] = [r.x, r.y, r.width, r.height]
    except Exception:
        pass
    try:
        states = obj.get_state_set()
        entry["showing"] = states.contains(Atspi.StateType.SHOWING)
    except Exception:
        pass
    out.append(entry)
    if not tables and entry["role"] in ("table", "tree table"):
        return
    try:
        count = min(obj.get_child_count(), MAX_CHILDREN)
    except Exception:
        return
    for i in range(count):
        child = obj.get_child_at_index(i)
        if child is not None:
            describe(child, depth + 1, out, tables)


def main():
    out = []
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == sys.argv[1]:
            describe(app, 0, out, "--tables" in sys.argv[2:])
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
