"""A two-part firmware update in the real pagewright window on a real X
server, driven through the accessibility tree, against pagewright-sim as a
0x84 target in its bootloader on a loopback address: the "B01" part
downloaded; between the parts Close, Reset Device and Exit refuse and a "B01"
file is refused; then the "B02" part, and the connection closes. Screenshot
between the parts. Afterwards the target's flash holds the common pages and
each part's bank where the bank puts it, the signature 0x3DC2 and nothing
else.

usage: run-on-xvfb /usr/bin/python3 two_part_test.py PAGEWRIGHT PAGEWRIGHT_SIM FWCRYPT \
           SAMPLE_B01 SAMPLE_B02 SCREENSHOT_DIR ADDRESS
"""

import os
import sys
import tempfile

import pagewright_window as w
from pagewright_window import check, d
from window_expectations import (B01_DONE, BETWEEN_PARTS, UPDATE_DONE, WRONG_BANK,
                                 two_part_update)

PROGRAM, SIM, FWCRYPT, B01, B02, SHOTS, ADDRESS = sys.argv[1:8]
B01, B02 = os.path.abspath(B01), os.path.abspath(B02)


def download(app, win, message):
    button = d.find(win, d.ROLE_PUSH_BUTTON, "Download")
    d.press(button)
    w.answer(app, message)
    check(not d.is_enabled(button), "Download still enabled after a download")


def run_update():
    with w.running_program(PROGRAM, ADDRESS) as (process, app, win):
        open_close = d.find(win, d.ROLE_PUSH_BUTTON, "Open")
        d.press(open_close)
        d.wait_for("the caption Close", lambda: d.name_of(open_close) == "Close")

        w.browse(app, win, B01, "B01")
        download(app, win, B01_DONE)
        d.screenshot(os.path.join(SHOTS, "pagewright-b01-done.png"))

        # Between the parts: no Close, no Reset Device, no Exit, no B01 file.
        for button, message in BETWEEN_PARTS:
            d.press(d.find(win, d.ROLE_PUSH_BUTTON, button))
            w.answer(app, message)
        d.press(d.find(win, d.ROLE_PUSH_BUTTON, "Browse..."))
        w.choose_file(app, B01)
        w.answer(app, WRONG_BANK)
        check(process.poll() is None, "the program ended between the parts")
        check(d.name_of(open_close) == "Close", "the connection did not stay")

        w.browse(app, win, B02, "B02")
        download(app, win, UPDATE_DONE)
        d.press(open_close)
        d.wait_for("the caption Open", lambda: d.name_of(open_close) == "Open")
        w.exit_program(process, win)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="pw-two-part-") as work:
        with two_part_update(SIM, FWCRYPT, B01, B02, ADDRESS, work) as (first_pages, second_pages):
            run_update()
    print("two-part test passed: B01 pages %s, B02 pages %s" % (first_pages, second_pages))


if __name__ == "__main__":
    main()
