"""A firmware update in the real pagewright window on a real X server, driven
through the accessibility tree, against pagewright-sim on a loopback address:
a 0x85 target in the field runs firmware 1.7; the operator types its address
into "Device IP Address:" and presses Set, opens the link, chooses the 0x85
sample in the file dialog (the path typed into its "File name:" field),
confirms the bank, downloads and gets "Firmware Update Complete!". Screenshots
of the download bar part-way and at the end. Afterwards the target's flash,
written by the simulator when it is stopped, must hold the image on every page
the file flags, the bootloader pages and every other page as they were, the
signature page erased and the signature 0x3DC2, and the target must have got
Open's identification and the download's requests, in order, nothing else.

usage: run-on-xvfb /usr/bin/python3 download_test.py PAGEWRIGHT PAGEWRIGHT_SIM FWCRYPT SAMPLE \
           SCREENSHOT_DIR ADDRESS
"""

import os
import sys
import tempfile
import time

import pagewright_window as w
from pagewright_window import check, d
from window_expectations import PROGRAM_NAME, SET_DONE, UPDATE_DONE, field_update

PROGRAM, SIM, FWCRYPT, SAMPLE, SHOTS, ADDRESS = sys.argv[1:7]
SAMPLE = os.path.abspath(SAMPLE)

def bar_values(bar):
    value = bar.queryValue()
    return value.minimumValue, value.currentValue, value.maximumValue


def shoot_part_way(bar, ends, path):
    """A screenshot while the bar is a third of the way or more but short of
    its end: the value read before and after the shot both inside (the bar
    only grows), so the shot shows it part-way. Returns the values seen."""
    low, high = ends
    seen = []
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        before = d.wait_for("the download bar", lambda: bar_values(bar))
        seen.append(before[1])
        if before[0] == low and before[2] == high and \
                low + (high - low) / 3 <= before[1] < high:
            d.screenshot(path)
            after = bar_values(bar)[1]
            seen.append(after)
            if after < high:
                return seen
        elif before[1] >= high and before[2] == high:
            break
        time.sleep(0.02)
    raise d.DriverError("no shot of the bar part-way; values seen %r" % seen)


def run_update(pages):
    """The operator's update, from the start of the program to its end."""
    with w.running_program(PROGRAM, ADDRESS) as (process, app, win):
        # The running firmware into its bootloader, then the link.
        d.set_text(d.find(win, d.ROLE_TEXT, "Device IP Address:"), ADDRESS)
        d.press(d.find(win, d.ROLE_PUSH_BUTTON, "Set"))
        w.answer(app, SET_DONE)
        open_close = d.find(win, d.ROLE_PUSH_BUTTON, "Open")
        d.press(open_close)
        d.wait_for("the caption Close", lambda: d.name_of(open_close) == "Close")

        # Browse...: the file dialog, then the bank dialog shows the bank the
        # file name gives (none) and is confirmed.
        download = w.browse(app, win, SAMPLE, "None")

        # Download: the bar runs from 1 to the flagged pages + 2.
        bar = d.find(win, d.ROLE_PROGRESS_BAR, "Download progress")
        high = len(pages) + 2
        d.press(download)
        seen = shoot_part_way(bar, (0, high),
                              os.path.join(SHOTS, "pagewright-download-progress.png"))
        box = d.wait_alert(app, timeout=60)
        check(box.caption == PROGRAM_NAME, "box caption %r" % box.caption)
        check(box.texts() == [UPDATE_DONE], "box says %r" % box.texts())
        check(box.buttons() == ["OK"], "box buttons %r" % box.buttons())
        check(bar_values(bar)[1:] == (high, high), "bar at the end %r" % (bar_values(bar),))
        d.screenshot(os.path.join(SHOTS, "pagewright-download-complete.png"))
        box.press("OK")
        check(not d.is_enabled(download), "Download still enabled after the update")
        print("download bar values seen part-way: %s of %d" % (sorted(set(seen)), high))

        # Close, then Exit ends the program.
        d.press(open_close)
        d.wait_for("the caption Open", lambda: d.name_of(open_close) == "Open")
        w.exit_program(process, win)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="pw-download-") as work:
        with field_update(SIM, FWCRYPT, SAMPLE, ADDRESS, work) as pages:
            run_update(pages)
    print("download test passed")


if __name__ == "__main__":
    main()
