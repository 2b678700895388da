#!/usr/bin/python3
"""The real pagewright window on Xvfb, driven through the accessibility tree.

A simulated target runs its firmware on a loopback address; the window is
started with that address as its bootloader address. The test types the
address into "Device IP Address:", presses Set and confirms the success box,
opens and closes the link, opens the About box from the window menu (right
click), saves screenshots of the main window and the About box, and exits.

Run inside an X server with an accessibility bus (run_window_test.sh does
that). Arguments: PAGEWRIGHT PAGEWRIGHT_SIM ARTIFACT_DIR ADDRESS.
"""
import os
import subprocess
import sys
import time

import pyatspi

MAIN_CAPTION = "Velora Release Programmer [Ethernet] v1.03"
ABOUT_CAPTION = "About Kestrel Bootloader"


class Failure(Exception):
    pass


def wait_for(what, condition, timeout=10.0):
    """Polls CONDITION every 50 ms until it gives something true."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = condition()
        except Exception:  # a child vanished while we looked: look again
            value = None
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


def children(accessible):
    result = []
    try:
        for i in range(accessible.childCount):
            child = accessible.getChildAtIndex(i)
            if child is not None:
                result.append(child)
    except Exception:
        pass
    return result


def find(root, role, name):
    return pyatspi.findDescendant(root, lambda a: a.getRole() == role and a.name == name)


def application(name):
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app.name == name:
            return app
    return None


def window(app, caption):
    for top in children(app):
        if top.name == caption:
            return top
    return None


def alert(app):
    for top in children(app):
        if top.getRole() == pyatspi.ROLE_ALERT:
            return top
    return None


def labels(root):
    """The names and texts of the labels below ROOT."""
    texts = []
    for label in pyatspi.findAllDescendants(root, lambda a: a.getRole() == pyatspi.ROLE_LABEL):
        texts.append(label.name)
        try:
            text = label.queryText()
            texts.append(text.getText(0, text.characterCount))
        except NotImplementedError:
            pass
    return texts


def enabled(accessible):
    return accessible.getState().contains(pyatspi.STATE_ENABLED)


def press(button):
    if not enabled(button):
        raise Failure("button %r is disabled" % button.name)
    button.queryAction().doAction(0)


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def screenshot(accessible, path):
    """Saves the screen area of ACCESSIBLE (a window) as PATH."""
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    geometry = "%dx%d+%d+%d" % (extents.width, extents.height, extents.x, extents.y)
    subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", path], check=True)


def visible_windows():
    """The X windows of the program that are mapped (its popup menu is one)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "pagewright"],
                           capture_output=True, text=True)
    return found.stdout.split()


def confirm_box(app, text):
    """Waits for a message box saying TEXT and presses its OK."""
    box = wait_for("a box saying %r" % text, lambda: alert(app))
    shown = labels(box)
    if text not in shown:
        raise Failure("box says %r, expected %r" % (shown, text))
    press(find(box, pyatspi.ROLE_PUSH_BUTTON, "OK"))
    wait_for("the box to close", lambda: alert(app) is None)


def run(pagewright, sim, artifacts, address):
    if not address.startswith("127."):
        raise Failure("refusing a target address outside loopback: " + address)
    os.makedirs(artifacts, exist_ok=True)
    target = subprocess.Popen([sim, "--address", address, "--mode", "firmware"],
                              stdout=subprocess.PIPE, text=True)
    program = None
    try:
        if target.stdout.readline().strip() != "ready":
            raise Failure("pagewright-sim did not start on " + address)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        program = subprocess.Popen([pagewright, "--bootloader-address", address], env=env)

        app = wait_for("pagewright on the accessibility bus", lambda: application("pagewright"),
                       timeout=20)
        main = wait_for("the main window", lambda: window(app, MAIN_CAPTION))

        # Safety first: Open must go to the simulated target on loopback.
        fixed = find(main, pyatspi.ROLE_TEXT, "IP Address: (Fixed)")
        if text_of(fixed).replace("_", "").replace(" ", "") != address or enabled(fixed):
            raise Failure("fixed link address field shows %r" % text_of(fixed))

        open_close = find(main, pyatspi.ROLE_PUSH_BUTTON, "Open")
        set_button = find(main, pyatspi.ROLE_PUSH_BUTTON, "Set")
        wait_for("Open to be offered", lambda: enabled(open_close))

        # Set: the running firmware goes into its bootloader.
        device = find(main, pyatspi.ROLE_TEXT, "Device IP Address:")
        device.queryEditableText().setTextContents(address)
        press(set_button)
        confirm_box(app, "Device was sucessfully set to bootload mode")
        wait_for("Set to be disabled", lambda: not enabled(set_button))

        # Open, then Close.
        press(open_close)
        wait_for("the caption Close", lambda: open_close.name == "Close")
        reset = find(main, pyatspi.ROLE_PUSH_BUTTON, "Reset Device")
        if not enabled(reset):
            raise Failure("Reset Device not enabled while connected")
        screenshot(main, os.path.join(artifacts, "pagewright-main.png"))
        press(open_close)
        wait_for("the caption Open", lambda: open_close.name == "Open")

        # The About box from the window menu: a right click on the window.
        # The menu is not in the accessibility tree: it shows as one more window
        # of the program, holds the keyboard, and its entry is chosen by its
        # mnemonic ("&About Quillet...").
        extents = main.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        shown = len(visible_windows())
        subprocess.run(["xdotool", "mousemove", str(extents.x + 4),
                        str(extents.y + extents.height - 4), "click", "3"], check=True)
        wait_for("the window menu", lambda: len(visible_windows()) > shown)
        subprocess.run(["xdotool", "key", "a"], check=True)
        about = wait_for("the About box", lambda: window(app, ABOUT_CAPTION))
        wait_for("the version text", lambda: "pagewright Ver. 0.3.0.0" in labels(about))
        screenshot(about, os.path.join(artifacts, "pagewright-about.png"))
        press(find(about, pyatspi.ROLE_PUSH_BUTTON, "OK"))
        wait_for("the About box to close", lambda: window(app, ABOUT_CAPTION) is None)

        # Exit ends the program.
        press(find(main, pyatspi.ROLE_PUSH_BUTTON, "Exit"))
        code = program.wait(timeout=10)
        program = None
        if code != 0:
            raise Failure("pagewright ended with %d" % code)
    finally:
        if program is not None:
            program.kill()
            program.wait()
        target.terminate()
        target.wait(timeout=10)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    try:
        run(*sys.argv[1:])
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
