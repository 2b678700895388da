"""The demo program on a real X server, driven through the accessibility tree:
names and states of its controls, an address typed and checked, a refused
address, a handler that holds the thread while a click arrives, the window
menu with its About box, a screenshot, and Exit.

usage: run-on-xvfb /usr/bin/python3 demo_gui_test.py PROGRAM SCREENSHOT_DIR
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common", "gui"))
import atspi_driver as d  # noqa: E402
from atspi_driver import check  # noqa: E402

PROGRAM = sys.argv[1]
SHOTS = sys.argv[2]
NAME = os.path.basename(PROGRAM)


def main():
    with d.launch([PROGRAM]) as process:
        app = d.wait_app(NAME)
        win = d.wait_window(app, "Quillet Demo")

        # What a person sees, by role and name.
        exit_button = d.wait_find(win, d.ROLE_PUSH_BUTTON, "Exit")
        check_button = d.find(win, d.ROLE_PUSH_BUTTON, "Check")
        work_button = d.find(win, d.ROLE_PUSH_BUTTON, "Work")
        field = d.find(win, d.ROLE_TEXT, "Device IP Address:")
        bar = d.find(win, d.ROLE_PROGRESS_BAR, "Work progress")
        status = d.find(win, d.ROLE_LABEL, description="Status:")
        for control, what in ((check_button, "Check"), (work_button, "Work"),
                              (field, "address field"), (bar, "progress bar"),
                              (status, "status text")):
            check(control is not None, "no %s" % what)
            check(d.is_enabled(control), "%s disabled" % what)
        check(d.get_text(status) == "Idle", "status %r" % d.get_text(status))

        # An address typed through the tree, checked by the program.
        d.set_text(field, "127.0.0.1")
        d.wait_text(field, "127.0.0.1")
        d.press(check_button)
        box = d.wait_alert(app)
        check(box.caption == NAME, "box caption %r" % box.caption)
        check("Address 127.0.0.1 accepted." in box.texts(), "box texts %r" % box.texts())
        check(box.buttons() == ["OK"], "box buttons %r" % box.buttons())
        box.press("OK")

        # A field above 255 is refused; a blank field stays blank.
        d.set_text(field, "10.0.0.300")
        time.sleep(0.2)
        check(d.get_text(field) == "127.0.0.1", "refused address shows %r" % d.get_text(field))
        d.set_text(field, "10..0.1")
        d.wait_text(field, "10..0.1")
        d.press(check_button)
        box = d.wait_alert(app)
        check("Enter all four fields of the address." in box.texts(), "texts %r" % box.texts())
        box.press("OK")

        # A click while a handler holds the thread is dropped, and the window
        # keeps showing the handler's progress.
        d.press(work_button)
        d.wait_for("the work to start", lambda: d.get_text(status) == "Working")
        d.press(check_button)
        seen = set()
        d.wait_for("the work to end",
                   lambda: seen.add(d.value_of(bar)) or d.get_text(status) == "Work done")
        check(len(seen - {0.0}) >= 2, "progress seen during the work: %r" % sorted(seen))
        time.sleep(0.5)
        check(not d.open_alerts(app), "the click during the work was not dropped")

        # The window menu: a right click on the dialog's background, then the
        # About entry by its mnemonic.
        d.open_context_menu(win, 8, 8, process.pid)
        d.send_keys("a")
        about = d.wait_window(app, "About Quillet Demo")
        d.wait_find(about, d.ROLE_LABEL, "pagewright demo & view")
        d.screenshot(os.path.join(SHOTS, "demo-about.png"))
        d.press(d.find(about, d.ROLE_PUSH_BUTTON, "OK"))
        d.wait_window_gone(app, "About Quillet Demo")

        d.press(exit_button)
        code = d.wait_for("the program to end", lambda: process.poll() is not None)
        check(process.returncode == 0, "exit status %r" % process.returncode)
        del code
    print("demo window test passed")


if __name__ == "__main__":
    main()
