"""The real pagewright window on a real X server, driven through the
accessibility tree, against pagewright-sim running its firmware on a loopback
address: the address typed into "Device IP Address:" key by key after a click
into it, a value above 255 refused as it is typed, Set and its success
box, Open and Close of the link to the same address (given to the program with
--bootloader-address), the About box from the window menu, and Exit.
Screenshots of the main window (connected) and of the About box.

usage: run-on-xvfb /usr/bin/python3 window_test.py PAGEWRIGHT PAGEWRIGHT_SIM SCREENSHOT_DIR ADDRESS
"""

import os
import sys

import pagewright_window as w
from pagewright_window import MAIN, check, d
from window_expectations import ABOUT, SET_DONE, VERSION_TEXT, simulated_target

PROGRAM, SIM, SHOTS, ADDRESS = sys.argv[1:5]


def main():
    os.makedirs(SHOTS, exist_ok=True)
    # The running firmware's trigger on TCP 5001, then its bootloader on UDP 1024.
    with simulated_target(SIM, ADDRESS, "--mode", "firmware"), \
            d.launch([PROGRAM, "--bootloader-address", ADDRESS]) as process:
        app = d.wait_app("pagewright", timeout=20)
        win = d.wait_window(app, MAIN)

        # The fixed link address shows the given address and cannot be edited.
        fixed = d.wait_find(win, d.ROLE_TEXT, "IP Address: (Fixed)")
        check(d.get_text(fixed) == ADDRESS, "fixed address %r" % d.get_text(fixed))
        check(not d.is_enabled(fixed), "the fixed address field is enabled")
        open_close = d.find(win, d.ROLE_PUSH_BUTTON, "Open")
        set_button = d.find(win, d.ROLE_PUSH_BUTTON, "Set")
        reset = d.find(win, d.ROLE_PUSH_BUTTON, "Reset Device")
        d.wait_for("Open to be offered", lambda: d.is_enabled(open_close))
        check(not d.is_enabled(reset), "Reset Device enabled before Open")

        # Set: the running firmware goes into its bootloader. The address is
        # typed as a person types it: a click into the empty field (at its
        # right end, still the first field), then key by key.
        device = d.find(win, d.ROLE_TEXT, "Device IP Address:")
        check(d.get_text(device) == "", "empty address field reads %r" % d.get_text(device))
        _, _, width, _ = d.extents(device)
        d.click(device, dx=width - 4)
        d.type_text("300")  # 300 is refused at its last digit
        d.wait_text(device, "30...")
        d.send_keys("BackSpace", "BackSpace")
        d.wait_text(device, "")
        d.type_text(ADDRESS)
        d.wait_text(device, ADDRESS)
        d.press(set_button)
        w.answer(app, SET_DONE)
        d.wait_for("Set to be disabled", lambda: not d.is_enabled(set_button))

        # Open identifies the bootloader; Close ends the link.
        d.press(open_close)
        d.wait_for("the caption Close", lambda: d.name_of(open_close) == "Close")
        check(d.is_enabled(reset), "Reset Device not enabled while connected")
        check(d.is_enabled(d.find(win, d.ROLE_PUSH_BUTTON, "Browse...")), "Browse... disabled")
        d.screenshot(os.path.join(SHOTS, "pagewright-main.png"))
        d.press(open_close)
        d.wait_for("the caption Open", lambda: d.name_of(open_close) == "Open")
        check(not d.is_enabled(reset), "Reset Device enabled after Close")

        # The window menu: a right click on the window, the About entry by its mnemonic.
        _, _, _, height = d.extents(win)
        d.open_context_menu(win, 4, height - 4, process.pid)
        d.send_keys("a")
        about = d.wait_window(app, ABOUT)
        d.wait_find(about, d.ROLE_LABEL, VERSION_TEXT)
        d.screenshot(os.path.join(SHOTS, "pagewright-about.png"))
        d.press(d.find(about, d.ROLE_PUSH_BUTTON, "OK"))
        d.wait_window_gone(app, ABOUT)

        # Exit ends the program.
        d.press(d.find(win, d.ROLE_PUSH_BUTTON, "Exit"))
        d.wait_for("the program to end", lambda: process.poll() is not None)
        check(process.returncode == 0, "exit status %r" % process.returncode)
    print("window test passed")


if __name__ == "__main__":
    main()
