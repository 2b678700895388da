"""Drives a Qt program on an X server the way a person would, through the
accessibility tree (AT-SPI), for window tests run under run-on-xvfb.

Controls are found by role and accessible name inside the window meant (the
same caption can exist in two windows). Actions such as "Press" return before
the program has acted on them, so every check after one polls, bounded.
Synthesized input (xdotool) is used only where the tree has no way in: the
right click that opens a dialog's window menu, and the keys that choose from
it (Qt keeps popup menus out of the tree); a click into a field and text typed
key by key, where the field's handling of keys is what a test checks (setting
a text through the tree passes that by).

Run with /usr/bin/python3: another python3 earlier on PATH may lack pyatspi.
"""

import contextlib
import os
import shutil
import subprocess
import time

import pyatspi

DEFAULT_TIMEOUT = 10.0
POLL_INTERVAL = 0.05

ROLE_ALERT = pyatspi.ROLE_ALERT
ROLE_DIALOG = pyatspi.ROLE_DIALOG
ROLE_LABEL = pyatspi.ROLE_LABEL
ROLE_PROGRESS_BAR = pyatspi.ROLE_PROGRESS_BAR
ROLE_PUSH_BUTTON = pyatspi.ROLE_PUSH_BUTTON
ROLE_TEXT = pyatspi.ROLE_TEXT
ROLE_COMBO_BOX = pyatspi.ROLE_COMBO_BOX


class DriverError(AssertionError):
    """A control was not there, not usable, or did not change in time."""


def check(condition, message):
    """A test's own check: DriverError with MESSAGE unless CONDITION holds."""
    if not condition:
        raise DriverError(message)


def wait_for(what, probe, timeout=DEFAULT_TIMEOUT):
    """Polls PROBE until it gives a true value and returns it; DriverError
    naming WHAT after TIMEOUT seconds. A probe that raises counts as false
    (the tree changes under our feet while a window opens or closes)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = probe()
        except Exception:  # a vanished object, a bus hiccup: try again
            result = None
        if result:
            return result
        if time.monotonic() >= deadline:
            raise DriverError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(POLL_INTERVAL)


def _safe(getter, default=None):
    try:
        return getter()
    except Exception:
        return default


def children(acc):
    """The children of ACC that still exist."""
    count = _safe(lambda: acc.childCount, 0) or 0
    found = []
    for i in range(count):
        child = _safe(lambda: acc.getChildAtIndex(i))
        if child is not None:
            found.append(child)
    return found


def name_of(acc):
    return _safe(lambda: acc.name, "") or ""


def description_of(acc):
    return _safe(lambda: acc.description, "") or ""


def role_of(acc):
    return _safe(lambda: acc.getRole())


def _matches(acc, role, name, description):
    return ((role is None or role_of(acc) == role)
            and (name is None or name_of(acc) == name)
            and (description is None or description_of(acc) == description))


def find_all(root, role=None, name=None, description=None):
    """Every descendant of ROOT with ROLE, NAME and DESCRIPTION (None: any)."""
    found = []
    stack = list(reversed(children(root)))
    while stack:
        acc = stack.pop()
        if _matches(acc, role, name, description):
            found.append(acc)
        stack.extend(reversed(children(acc)))
    return found


def find(root, role=None, name=None, description=None):
    """The first such descendant in tree order, or None."""
    matches = find_all(root, role, name, description)
    return matches[0] if matches else None


def wait_find(root, role=None, name=None, description=None, timeout=DEFAULT_TIMEOUT):
    return wait_for("%s %r inside %r" % (_role_text(role), name, name_of(root)),
                    lambda: find(root, role, name, description), timeout)


def _role_text(role):
    return "anything" if role is None else _safe(lambda: pyatspi.Accessible.getRoleName(role),
                                                 str(role)) or str(role)


# --- the program and its windows

@contextlib.contextmanager
def launch(argv, env=None):
    """Starts the program; on leaving, ends it if it still runs (terminate,
    then kill) so no test leaves a window behind."""
    process = subprocess.Popen(argv, env=env)
    try:
        yield process
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def wait_app(name, timeout=DEFAULT_TIMEOUT):
    """The application registered under NAME (Qt: the executable's name)."""
    def probe():
        desktop = pyatspi.Registry.getDesktop(0)
        return next((a for a in children(desktop) if name_of(a) == name), None)
    return wait_for("application %r" % name, probe, timeout)


def top_levels(app):
    return children(app)


def wait_window(app, caption, timeout=DEFAULT_TIMEOUT):
    """The top-level window of APP whose caption is CAPTION."""
    return wait_for("window %r" % caption,
                    lambda: next((w for w in top_levels(app) if name_of(w) == caption
                                  and is_showing(w)), None), timeout)


def wait_window_gone(app, caption, timeout=DEFAULT_TIMEOUT):
    wait_for("window %r to close" % caption,
             lambda: not any(name_of(w) == caption and is_showing(w) for w in top_levels(app)),
             timeout)


def has_state(acc, state):
    return bool(_safe(lambda: acc.getState().contains(state), False))


def is_enabled(acc):
    return has_state(acc, pyatspi.STATE_ENABLED)


def is_showing(acc):
    return has_state(acc, pyatspi.STATE_SHOWING)


def press(acc):
    """Presses a button or menu item. Disabled controls offer no action: this
    refuses them rather than doing nothing."""
    if not is_enabled(acc):
        raise DriverError("%r is disabled" % name_of(acc))
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if not names:
        raise DriverError("%r offers no action" % name_of(acc))
    index = names.index("Press") if "Press" in names else 0
    action.doAction(index)


def set_text(field, text):
    """Replaces a text field's contents (bypassing keystroke filters: send
    real keys where the filtering is what you test)."""
    field.queryEditableText().setTextContents(text)


def get_text(acc):
    """A text field's contents; for a label, what it shows (its name)."""
    try:
        text = acc.queryText()
        return text.getText(0, -1)
    except NotImplementedError:
        return name_of(acc)


def wait_text(acc, expected, timeout=DEFAULT_TIMEOUT):
    wait_for("text %r in %r" % (expected, name_of(acc)), lambda: get_text(acc) == expected,
             timeout)


def value_of(acc):
    """The current value of a progress bar (or any control with a value)."""
    return acc.queryValue().currentValue


# --- message boxes

class MessageBox:
    """A message box: a top-level child of the application with role alert."""

    def __init__(self, app, acc):
        self.app = app
        self.acc = acc

    @property
    def caption(self):
        return name_of(self.acc)

    def texts(self):
        """The box's label texts (its message first)."""
        return [name_of(label) for label in find_all(self.acc, ROLE_LABEL) if name_of(label)]

    def buttons(self):
        return [name_of(b) for b in find_all(self.acc, ROLE_PUSH_BUTTON)]

    def press(self, button="OK", timeout=DEFAULT_TIMEOUT):
        press(wait_find(self.acc, ROLE_PUSH_BUTTON, button, timeout=timeout))
        wait_for("message box %r to close" % self.caption, lambda: not self.is_open(), timeout)

    def is_open(self):
        return any(w == self.acc and is_showing(w) for w in top_levels(self.app))


def open_alerts(app):
    return [w for w in top_levels(app) if role_of(w) == ROLE_ALERT and is_showing(w)]


def wait_alert(app, timeout=DEFAULT_TIMEOUT):
    """The message box that opens next (or is open)."""
    acc = wait_for("a message box", lambda: next(iter(open_alerts(app)), None), timeout)
    return MessageBox(app, acc)


def answer_box(app, caption, text, answer="OK", buttons=("OK",), timeout=DEFAULT_TIMEOUT):
    """Waits for the next message box, checks that it is captioned CAPTION,
    says exactly TEXT and offers BUTTONS, and presses ANSWER."""
    box = wait_alert(app, timeout)
    check(box.caption == caption, "box caption %r, expected %r" % (box.caption, caption))
    check(box.texts() == [text], "box says %r, expected %r" % (box.texts(), text))
    check(box.buttons() == list(buttons), "box buttons %r" % box.buttons())
    box.press(answer)


# --- things the tree cannot do

def extents(acc):
    """(x, y, width, height) of ACC on the screen."""
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def _xdotool(*args):
    if shutil.which("xdotool") is None:
        raise DriverError("xdotool is not installed")
    return subprocess.run(["xdotool"] + [str(a) for a in args], check=False,
                          capture_output=True, text=True).stdout.split()


def visible_windows(pid):
    """The X windows of process PID that are mapped."""
    return _xdotool("search", "--onlyvisible", "--pid", pid)


def click(acc, dx=None, dy=None):
    """A real left click at (DX, DY) inside ACC, its middle by default."""
    x, y, width, height = extents(acc)
    _xdotool("mousemove", "--sync", x + (width // 2 if dx is None else dx),
             y + (height // 2 if dy is None else dy), "click", "1")


def right_click(acc, dx, dy):
    """A real right click at (DX, DY) inside ACC (xdotool)."""
    x, y, _, _ = extents(acc)
    _xdotool("mousemove", "--sync", x + dx, y + dy, "click", "3")


def open_context_menu(acc, dx, dy, pid, timeout=DEFAULT_TIMEOUT):
    """Right-clicks (DX, DY) inside ACC and waits for program PID's popup
    window. Qt keeps popup menus out of the accessibility tree, so choose the
    entry with keys next (send_keys with its mnemonic, or Down and Return)."""
    before = len(visible_windows(pid))
    right_click(acc, dx, dy)
    wait_for("a popup menu", lambda: len(visible_windows(pid)) > before, timeout)


def send_keys(*keys):
    """Real key strokes to whatever has the keyboard ("a", "Return", "shift+F10")."""
    _xdotool("key", "--delay", "50", *keys)


def type_text(text):
    """TEXT typed key by key to whatever has the keyboard (xdotool)."""
    _xdotool("type", "--delay", "50", text)


def screenshot(path):
    """The whole screen into PATH (ImageMagick's import)."""
    subprocess.run(["import", "-window", "root", path], check=True)
    if not os.path.getsize(path):
        raise DriverError("empty screenshot %s" % path)
    return path
