#!/usr/bin/python3
"""The real window as a screen reader meets it, through the AT-SPI bus.

Runs inside a virtual X server and a D-Bus session of its own. Starts the
program on a document whose journal and left backup make two message bars
show, opens the Problems, Devices and Routes docks from their menu entries
(through AT-SPI, as a screen reader's user would), then:

  names     walks the window's accessible tree and lists every object that is
            showing and either focusable, holding text, or a control or view,
            yet has no name;
  f6        presses F6 (and Shift+F6) with real keys and says which pane
            holds the focus after each;
  geometry  the window and the editor on the screen: the window inside it,
            the editor at least half the window's height and 60 columns wide.

Prints one line per finding and a summary line "RESULT key=value ..."; the
exit status is 1 when a check fails, 2 when the window never showed on the
bus, 3 when this session has no accessibility bus at all.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

SPEAKING_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_TEXT,
    pyatspi.ROLE_ENTRY, pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE,
    pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_TOOL_BAR,
    pyatspi.ROLE_STATUS_BAR, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU, pyatspi.ROLE_CHECK_MENU_ITEM,
}
VIEW_ROLES = {pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE}
PANES = ["Configuration", "Console", "Problems", "Devices", "Routes", "Messages"]


def log(*parts):
    print(*parts, flush=True)


def accessibility_bus():
    """The accessibility bus's address, as the session's launcher gives it, or
    why there is none."""
    from gi.repository import Gio, GLib  # noqa: E402
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                  GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()[0], ""
    except GLib.Error as error:
        return "", error.message


def root_window_bus():
    """The address that the launcher left on the X screen's root window.

    Qt reads it when the program starts and joins the bus at once; without
    it, Qt asks the session bus and, when that answer comes late, stays off
    the accessibility bus for good ("Not connected to D-Bus server")."""
    try:
        out = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], capture_output=True, text=True,
                             timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    return out.split("=", 1)[1].strip().strip('"') if "=" in out else ""


def find_frame(timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            try:
                for child in app:
                    if child is not None and child.name.endswith("| Korvane Configurator"):
                        return child
            except Exception:  # an application that went away meanwhile
                continue
        time.sleep(0.3)
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None:
            log("on the bus: %r with %s" % (app.name, [child.name for child in app if child is not None]))
    return None


def walk(node, visit, depth=0):
    if node is None or depth > 60:
        return
    if not visit(node):
        return
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        walk(child, visit, depth + 1)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return ""
    except Exception:
        return ""


def unnamed_objects(frame):
    found = []

    def visit(node):
        states = node.getState()
        showing = states.contains(pyatspi.STATE_SHOWING)
        if not showing and not states.contains(pyatspi.STATE_FOCUSABLE):
            return False  # hidden, and so is all below it
        role = node.getRole()
        if not node.name.strip() and showing and (
                states.contains(pyatspi.STATE_FOCUSABLE) or text_of(node).strip() or role in SPEAKING_ROLES):
            found.append("%s (%s) in %s" % (node.getRoleName(), text_of(node)[:30], path_of(node)))
        # Cells are named by their text; a table's rows can be thousands.
        # Menus are walked closed: their entries are checked by the window's
        # own tests.
        return role not in VIEW_ROLES and role not in (pyatspi.ROLE_MENU_BAR, pyatspi.ROLE_MENU)

    walk(frame, visit)
    return found


def path_of(node):
    names = []
    while node is not None and len(names) < 8:
        names.append(node.name or node.getRoleName())
        try:
            node = node.parent
        except Exception:
            break
        if node is not None and node.getRole() == pyatspi.ROLE_APPLICATION:
            break
    return " < ".join(names)


def find(frame, predicate):
    result = []

    def visit(node):
        if predicate(node):
            result.append(node)
        return node.getRole() not in VIEW_ROLES
    walk(frame, visit)
    return result


def menu_entry(frame, name):
    """An entry of the menu bar's menus, looked for without opening them."""
    entries = []

    def visit(node):
        if node.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM) and node.name == name:
            entries.append(node)
        return node.getRole() not in VIEW_ROLES
    walk(frame, visit)
    return entries[0] if entries else None


def press(entry):
    action = entry.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "activate", "toggle"):
            action.doAction(i)
            return True
    if action.nActions:
        action.doAction(0)
        return True
    return False


def focused_pane(frame):
    focused = []

    def visit(node):
        states = node.getState()
        if not states.contains(pyatspi.STATE_SHOWING):
            return False
        if states.contains(pyatspi.STATE_FOCUSED):
            focused.append(node)
        if node.getRole() in VIEW_ROLES:
            # The view, or one of its first cells, holds the focus.
            for i in range(min(node.childCount, 200)):
                cell = node.getChildAtIndex(i)
                if cell is not None and cell.getState().contains(pyatspi.STATE_FOCUSED):
                    focused.append(cell)
            return False
        return node.getRole() != pyatspi.ROLE_MENU_BAR
    walk(frame, visit)
    if not focused:
        return None, None
    node = focused[-1]
    leaf = "%s %r" % (node.getRoleName(), node.name)
    while node is not None and node.getRole() != pyatspi.ROLE_APPLICATION:
        if node.name in PANES:
            return node.name, leaf
        node = node.parent
    return "outside the panes", leaf


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=False)
    time.sleep(0.4)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--document", required=True)
    parser.add_argument("--screen", required=True, help="WxH of the X screen")
    parser.add_argument("--checks", default="names,f6,geometry")
    parser.add_argument("--keys", action="store_true", help="open the docks with Alt+3, Alt+4, Alt+5")
    parser.add_argument("--plain", action="store_true", help="open no dock: the window as it starts")
    parser.add_argument("--screenshot", default="")
    parser.add_argument("--least-share", type=float, default=0.5,
                        help="the editor's least share of the window's height")
    args = parser.parse_args()
    # The bus speaks in the program's own pixels: the screen's divided by the
    # scale factor.
    scale = float(os.environ.get("QT_SCALE_FACTOR", "1") or 1)
    screen_w, screen_h = (int(int(v) / scale) for v in args.screen.split("x"))
    checks = set(args.checks.split(","))
    Atspi.set_timeout(3000, 10000)

    # The bus and its registry up before the program looks for them.
    address, why = accessibility_bus()
    if not address:
        log("no accessibility bus in this session: %s" % why)
        return 3
    log("accessibility bus at %s" % address)
    pyatspi.Registry.getDesktop(0)
    on_root = root_window_bus()
    if on_root is not None and on_root.split(",")[0] != address.split(",")[0]:
        log("the X screen names %s as the accessibility bus: the program may miss it" % (on_root or "no bus"))
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    program = subprocess.Popen([args.program, args.document], env=env)
    failures = 0
    result = {}
    try:
        frame = find_frame(30)
        if frame is None:
            # The program's bridge now and then misses a bus that came up
            # at the same moment; started again, it finds it up.
            log("the window is not on the accessibility bus: starting again")
            program.kill()
            program.wait()
            program = subprocess.Popen([args.program, args.document], env=env)
            frame = find_frame()
        if frame is None:
            log("the window never showed on the accessibility bus")
            return 2
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Korvane Configurator"],
                                capture_output=True, text=True, timeout=30).stdout.split()
        if window:
            subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=False)
        time.sleep(1.0)

        # Every dock open, as its menu entry opens it.
        if args.plain:
            pass
        elif args.keys:
            for combination in ("alt+3", "alt+4", "alt+5", "alt+1"):
                key(combination)
        else:
            for name in ("Problems List", "Devices", "Routes"):
                entry = menu_entry(frame, name)
                if entry is None or not press(entry):
                    log("FAIL: no menu entry %r to press" % name)
                    failures += 1
                time.sleep(0.6)
        time.sleep(1.0)
        bars = find(frame, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name in ("Restore", "Open Backup", "&Restore")
                    and n.getState().contains(pyatspi.STATE_SHOWING))
        log("message bar buttons showing: %d" % len(bars))
        result["bars"] = len(find(frame, lambda n: n.getState().contains(pyatspi.STATE_SHOWING)
                                   and n.getRole() in (pyatspi.ROLE_PUSH_BUTTON,)
                                   and n.name in ("Restore", "Open Backup", "Show Text", "Discard")))

        if "names" in checks:
            unnamed = unnamed_objects(frame)
            for line in unnamed:
                log("unnamed: " + line)
            result["unnamed"] = len(unnamed)

        if "geometry" in checks:
            editor = find(frame, lambda n: n.name == "Configuration" and n.getRole() == pyatspi.ROLE_TEXT)
            if not editor:  # a window whose editor has no name: the first editable text
                editor = find(frame, lambda n: n.getRole() == pyatspi.ROLE_TEXT
                              and n.getState().contains(pyatspi.STATE_EDITABLE))
            gutter = find(frame, lambda n: n.name == "Line numbers")
            # The window arranges itself in steps after the docks open; on a
            # busy machine the last may come later than the pause above.
            settle = time.monotonic() + 6
            while True:
                wx, wy, ww, wh = extents(frame)
                ex, ey, ew, eh = extents(editor[0])
                gutter_w = extents(gutter[0])[2] if gutter else 0
                char = editor[0].queryText().getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
                columns = (ew - gutter_w) / max(1, char[2])
                share = eh / wh
                if (share >= args.least_share and columns >= 60) or time.monotonic() > settle:
                    break
                time.sleep(0.3)
            log("window %dx%d+%d+%d, editor %dx%d, %.1f columns, %.0f %% of the height"
                % (ww, wh, wx, wy, ew, eh, columns, 100 * share))
            if os.environ.get("ACCESS_LAYOUT"):
                for child in frame:
                    log("  %s %r %s" % (child.getRoleName(), child.name, extents(child)))
                    for inner in child:
                        if inner.getState().contains(pyatspi.STATE_SHOWING):
                            log("    %s %r %s" % (inner.getRoleName(), inner.name, extents(inner)))
            result["window"] = "%dx%d" % (ww, wh)
            result["editor"] = "%dx%d" % (ew, eh)
            result["share"] = "%.2f" % share
            result["columns"] = "%.0f" % columns
            if wx < 0 or wy < 0 or wx + ww > screen_w or wy + wh > screen_h:
                log("FAIL: the window reaches past the %dx%d screen" % (screen_w, screen_h))
                failures += 1
            if share < args.least_share:
                log("FAIL: the editor has %.0f %% of the window's height" % (100 * share))
                failures += 1
            if columns < 60:
                log("FAIL: the editor shows %.1f columns" % columns)
                failures += 1
            # The toolbar's buttons join the menu row only while docks or
            # bars crowd a short window; the window as it starts keeps its
            # toolbar in a row of its own.
            menus = find(frame, lambda n: n.getRole() == pyatspi.ROLE_MENU_BAR)
            tools = find(frame, lambda n: n.getRole() == pyatspi.ROLE_TOOL_BAR
                         and n.getState().contains(pyatspi.STATE_SHOWING))
            if menus and tools:
                my, mh = extents(menus[0])[1], extents(menus[0])[3]
                row = "menu" if extents(tools[0])[1] < my + mh else "own"
                result["toolbar"] = row
                if args.plain and row != "own":
                    log("FAIL: the uncrowded window has its toolbar on the menu row")
                    failures += 1

        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot], check=False)

        if "f6" in checks:
            for direction, combination in (("forward", "F6"), ("backward", "shift+F6")):
                key("alt+1")
                reached = []
                for _ in range(len(PANES)):
                    key(combination)
                    pane, leaf = focused_pane(frame)
                    log("%s %s: %s (%s)" % (direction, combination, pane, leaf))
                    reached.append(pane)
                result[direction] = "/".join(str(p) for p in reached)
                if sorted(set(str(p) for p in reached)) != sorted(PANES):
                    log("FAIL: %s, F6 reached %s" % (direction, reached))
                    failures += 1
            result["panes"] = len(set(result["forward"].split("/")) & set(PANES))
    finally:
        program.send_signal(signal.SIGKILL)
        program.wait()
    log("RESULT " + " ".join("%s=%s" % item for item in result.items()))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
