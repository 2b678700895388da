"""A firmware update in the real pagewright window on a real X server, driven
through the accessibility tree, against pagewright-sim on a loopback address:
a 0x85 target in the field runs firmware 1.7; the operator types its address
into "Device IP Address:" and presses Set, opens the link, chooses the 0x85
sample in the file dialog (the path typed into its "File name:" field),
confirms the bank, downloads and gets "Firmware Update Complete!". Screenshots
of the download bar part-way and at the end. Afterwards the target's flash,
written by the simulator when it is stopped, must hold the image on every page
the file flags, the bootloader pages and every other page as they were, the
signature page erased and the signature 0x3DC2.

usage: run-on-xvfb /usr/bin/python3 download_test.py PAGEWRIGHT PAGEWRIGHT_SIM FWCRYPT SAMPLE \
           SCREENSHOT_DIR ADDRESS
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common", "gui"))
import atspi_driver as d  # noqa: E402
from atspi_driver import check  # noqa: E402

PROGRAM, SIM, FWCRYPT, SAMPLE, SHOTS, ADDRESS = sys.argv[1:7]
SAMPLE = os.path.abspath(SAMPLE)
MAIN = "Velora Release Programmer [Ethernet] v1.03"

PAGE = 1024
FLASH = 128 * PAGE
BOOTLOADER_END = 9 * PAGE  # pages 0..8 belong to the bootloader
LAST_PAGE = 126  # device 0x85: the last application page, which holds the signature
SIGNATURE = LAST_PAGE * PAGE + PAGE - 2  # lower address; the upper one follows
VERSION = 0x24AC  # major, then minor


def plain_image(sample, work):
    """The sample as the programmer decodes it: (image, flagged pages). The
    file's plain form comes from fwcrypt; its records are data (00) and end
    of file (01) with 16-bit addresses."""
    plain = os.path.join(work, "plain.hex")
    subprocess.run([FWCRYPT, "decrypt", sample, plain], check=True)
    image = bytearray(b"\xff" * FLASH)
    pages = set()
    with open(plain) as records:
        for line in records:
            raw = bytes.fromhex(line.strip()[1:])
            check(sum(raw) & 0xFF == 0, "record checksum: %s" % line)
            count, address, kind, data = raw[0], raw[1] << 8 | raw[2], raw[3], raw[4:-1]
            if kind == 0x01:
                break
            check(kind == 0x00 and len(data) == count, "unexpected record %s" % line)
            image[address:address + count] = data
            pages.update(range(address // PAGE, (address + count - 1) // PAGE + 1))
    return image, sorted(pages)


def field_flash():
    """A target in the field: its bootloader in pages 0..8, firmware 1.7 in
    the rest (a pattern of its own), a valid signature."""
    flash = bytearray((b"resident bootloader " * (BOOTLOADER_END // 20 + 1))[:BOOTLOADER_END])
    flash += bytes((address * 7 + 3) & 0xFF for address in range(BOOTLOADER_END, FLASH))
    flash[VERSION:VERSION + 2] = bytes([1, 7])
    flash[SIGNATURE:SIGNATURE + 2] = bytes([0xC2, 0x3D])
    return flash


def choose_file(app, path):
    """The open-file dialog: the path typed into "File name:", then Open."""
    dialog = d.wait_window(app, "Open")
    d.set_text(d.wait_find(dialog, d.ROLE_TEXT, "File name:"), path)
    accept = d.find(dialog, d.ROLE_PUSH_BUTTON, "Open")
    d.wait_for("the file dialog's Open", lambda: d.is_enabled(accept))
    d.press(accept)
    d.wait_window_gone(app, "Open")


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
    with d.launch([PROGRAM, "--bootloader-address", ADDRESS]) as process:
        app = d.wait_app("pagewright", timeout=20)
        win = d.wait_window(app, MAIN)
        open_close = d.wait_find(win, d.ROLE_PUSH_BUTTON, "Open")
        d.wait_for("Open to be offered", lambda: d.is_enabled(open_close))

        # The running firmware into its bootloader, then the link.
        d.set_text(d.find(win, d.ROLE_TEXT, "Device IP Address:"), ADDRESS)
        d.press(d.find(win, d.ROLE_PUSH_BUTTON, "Set"))
        d.answer_box(app, "pagewright", "Device was sucessfully set to bootload mode")
        d.press(open_close)
        d.wait_for("the caption Close", lambda: d.name_of(open_close) == "Close")

        # Browse...: the file dialog, then the bank dialog shows the bank the
        # file name gives (none) and is confirmed.
        d.press(d.find(win, d.ROLE_PUSH_BUTTON, "Browse..."))
        choose_file(app, SAMPLE)
        bank = d.wait_window(app, "Select Flash Bank")
        bank_list = d.wait_find(bank, d.ROLE_COMBO_BOX)
        check(d.name_of(bank_list) == "None", "the bank dialog shows %r" % d.name_of(bank_list))
        d.press(d.find(bank, d.ROLE_PUSH_BUTTON, "OK"))
        d.wait_window_gone(app, "Select Flash Bank")
        download = d.find(win, d.ROLE_PUSH_BUTTON, "Download")
        d.wait_for("Download to be enabled", lambda: d.is_enabled(download))
        path_field = d.find(win, d.ROLE_TEXT, "Hex file")
        check(d.get_text(path_field) == SAMPLE, "file path shows %r" % d.get_text(path_field))
        labels = d.find_all(win, d.ROLE_LABEL)
        bank_text = labels[[d.name_of(label) for label in labels].index("Bank:") + 1]
        check(d.name_of(bank_text) == "None", "bank text %r" % d.name_of(bank_text))

        # Download: the bar runs from 1 to the flagged pages + 2.
        bar = d.find(win, d.ROLE_PROGRESS_BAR, "Download progress")
        high = len(pages) + 2
        d.press(download)
        seen = shoot_part_way(bar, (0, high),
                              os.path.join(SHOTS, "pagewright-download-progress.png"))
        box = d.wait_alert(app, timeout=60)
        check(box.caption == "pagewright", "box caption %r" % box.caption)
        check(box.texts() == ["Firmware Update Complete!"], "box says %r" % box.texts())
        check(box.buttons() == ["OK"], "box buttons %r" % box.buttons())
        check(bar_values(bar)[1:] == (high, high), "bar at the end %r" % (bar_values(bar),))
        d.screenshot(os.path.join(SHOTS, "pagewright-download-complete.png"))
        box.press("OK")
        check(not d.is_enabled(download), "Download still enabled after the update")
        print("download bar values seen part-way: %s of %d" % (sorted(set(seen)), high))

        # Close, then Exit ends the program.
        d.press(open_close)
        d.wait_for("the caption Open", lambda: d.name_of(open_close) == "Open")
        d.press(d.find(win, d.ROLE_PUSH_BUTTON, "Exit"))
        d.wait_for("the program to end", lambda: process.poll() is not None)
        check(process.returncode == 0, "exit status %r" % process.returncode)


def check_flash(before, after, image, pages):
    check(len(after) == FLASH, "flash-out holds %d bytes" % len(after))

    def page(flash, number):
        return flash[number * PAGE:(number + 1) * PAGE]

    for number in range(128):
        if number in pages:
            check(page(after, number) == page(image, number),
                  "page %d differs from the image" % number)
        elif number == LAST_PAGE:
            check(page(after, number) == b"\xff" * (PAGE - 2) + bytes([0xC2, 0x3D]),
                  "the signature page is not erased with the signature at its end")
        else:
            check(page(after, number) == page(before, number),
                  "page %d, which the file does not flag, changed" % number)
    check(after[SIGNATURE + 1] << 8 | after[SIGNATURE] == 0x3DC2, "signature")
    check(after[VERSION:VERSION + 2] == image[VERSION:VERSION + 2], "firmware version")


def main():
    # Nothing but loopback: Set, Open and Download send to this address.
    check(ADDRESS.startswith("127."), "refusing a target outside loopback: " + ADDRESS)
    os.makedirs(SHOTS, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="pw-download-") as work:
        image, pages = plain_image(SAMPLE, work)
        check(pages and pages[0] >= 9 and pages[-1] < LAST_PAGE, "sample pages %r" % pages)
        before = field_flash()
        flash_in, flash_out = os.path.join(work, "before.bin"), os.path.join(work, "after.bin")
        with open(flash_in, "wb") as out:
            out.write(before)

        # Every reply unit 5 ms late: the download lasts long enough, even on
        # a fast machine, for the bar to be seen between its ends.
        target = subprocess.Popen([SIM, "--address", ADDRESS, "--mode", "firmware",
                                   "--device-code", "0x85", "--delay", "5",
                                   "--flash-in", flash_in, "--flash-out", flash_out],
                                  stdout=subprocess.PIPE, text=True)
        try:
            check(target.stdout.readline().strip() == "ready", "pagewright-sim did not start")
            run_update(pages)
        finally:
            target.terminate()
            status = target.wait(10)
        check(status == 0, "pagewright-sim ended with %r" % status)
        with open(flash_out, "rb") as written:
            after = written.read()
        check_flash(before, after, image, pages)
    print("download test passed")


if __name__ == "__main__":
    main()
