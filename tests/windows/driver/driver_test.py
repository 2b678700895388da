"""pwdrive's own test: each of its steps against drive_target, a dialog of our
own with the kinds of control the programmer's window holds, in Wine's
virtual desktop: the window by its caption, texts (a drop-down list's is its
selection), enabled states, the address control typed into key by key, a key
taken back, and through its own messages; a press and its message box read
and answered; a disabled button that cannot be pressed; the About box through
the window menu's command; a path typed into the open-file dialog; the bar
read part-way and at its end; a Yes/No box; Exit and the exit status.

usage: driver_test.py WINE_RUN PWDRIVE DRIVE_TARGET DISPLAY SCREENSHOT_DIR
"""

import os
import sys
import tempfile

import wine_desktop
from wine_desktop import StepFailed, check

WINE_RUN, PWDRIVE, TARGET, DISPLAY, SHOTS = sys.argv[1:6]
CAPTION = "pwdrive target"
ABOUT = "About pwdrive target"
ADDRESS, BANK, PATH, BROWSE, RUN, BAR, SET, EXIT = 1052, 1053, 1022, 1023, 1024, 1026, 1027, 1
BAR_END = 40
EXIT_STATUS = "3"


def refused(s, *step):
    try:
        s.step(*step)
    except StepFailed as failure:
        return str(failure)
    return ""


def main():
    with tempfile.TemporaryDirectory(prefix="pwdrive-") as work, \
            wine_desktop.session(WINE_RUN, PWDRIVE, [TARGET], DISPLAY) as s:
        chosen = os.path.join(work, "firmware.hex")
        open(chosen, "w").close()
        s.step("wait-window", CAPTION, 30000)
        check(s.step("text", CAPTION, BANK) == "B01", "the list's selection")
        check(s.step("enabled", CAPTION, PATH) == "0", "the path field is enabled")
        check("no control 999" in refused(s, "text", CAPTION, 999), "a control that is not there")

        # The address control: keys (a dot after a full field is ignored), a
        # key taken back, then its own messages.
        s.step("type", CAPTION, ADDRESS, "127.74.200.1")
        s.step("wait-text", CAPTION, ADDRESS, "127.74.200.1", 5000)
        check(s.step("get-address", CAPTION, ADDRESS) == "4 127.74.200.1", "four fields")
        s.step("key", CAPTION, ADDRESS, "BackSpace")
        # Wine's text of a blank field is 0: the count of fields tells them apart.
        s.poll("three fields", lambda: s.step("get-address", CAPTION, ADDRESS) == "3 127.74.200.0")
        s.step("set-address", CAPTION, ADDRESS, "10.1.2.3")
        check(s.step("text", CAPTION, ADDRESS) == "10.1.2.3", "the address set")

        # A press, its box read and answered; the button is then disabled and
        # cannot be pressed.
        s.step("click", CAPTION, SET)
        check(s.step("box", CAPTION) == "Set to 10.1.2.3", "the box's text")
        s.step("answer", CAPTION, "Set to 10.1.2.3", "OK")
        s.step("wait-enabled", CAPTION, SET, 0)
        check("disabled" in refused(s, "click", CAPTION, SET), "a disabled button was pressed")

        # The About box through the window menu's command 16.
        s.step("syscommand", CAPTION, 16)
        s.step("wait-window", ABOUT)
        check(s.step("text", ABOUT, 1045) == "pwdrive target 1.0", "the About text")
        s.screenshot(os.path.join(SHOTS, "pwdrive-target-about.png"))
        s.step("click", ABOUT, 1)
        s.step("wait-gone", ABOUT)

        # The open-file dialog: the path typed into its file name field.
        s.step("click", CAPTION, BROWSE)
        s.step("file-name", "Open", wine_desktop.windows_path(chosen))
        s.step("wait-text", CAPTION, PATH, wine_desktop.windows_path(chosen))
        s.step("wait-enabled", CAPTION, RUN, 1)

        # The bar part-way, then at its end with the question; No.
        s.step("click", CAPTION, RUN)
        seen = s.step("wait-progress", CAPTION, BAR, 5)
        position, low, high = map(int, seen.split())
        check(low == 0 and high == BAR_END and 5 <= position, "the bar part-way: %s" % seen)
        s.screenshot(os.path.join(SHOTS, "pwdrive-target-running.png"))
        check(s.step("box", CAPTION) == "Run again?", "the question")
        check(s.step("progress", CAPTION, BAR) == "%d 0 %d" % (BAR_END, BAR_END), "the bar's end")
        s.step("answer", CAPTION, "Run again?", "No")
        check(s.step("enabled", CAPTION, RUN) == "0", "Run offered after No")

        # Exit (the accept command) ends the program with its status.
        s.step("click", CAPTION, EXIT)
        check(s.step("wait-exit") == EXIT_STATUS, "the exit status")
    print("driver test passed")


if __name__ == "__main__":
    main()
