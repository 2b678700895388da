"""pagewright.exe under Wine as a person uses it: the program in Wine's
virtual desktop on an X server of the test's own, worked only through the
window system by pwdrive (the dialog by its caption, the controls by the
template's ids), against the Linux pagewright-sim on a loopback address.

  update    a 0x85 target in the field running firmware 1.7: the fixed
            address shows the given one; the device address typed key by key,
            a wrong one put right through the control's own message; Set (the
            trigger) and its box; Open and the identification; the About box
            through the window menu's command; Browse... with the path typed
            into the file dialog; the bank dialog (1053 shows "None"; OK);
            Download with the bar read part-way and at its end and
            "Firmware Update Complete!"; Close; Exit with status 0. Then the
            simulator's transcript holds exactly Open's identification and the
            download's requests, and its flash the image. Screenshots of the
            main window, the About box and the download part-way and at its
            end.
  two-part  a 0x84 target in its bootloader: the "B01" part, then Close, Reset
            Device and Exit refused and a "B01" file refused (screenshot between
            the parts), then the "B02" part; Close; Enter runs Exit. Then the flash
            holds both parts.
  failures  Open with nothing answering at the address: the window's two
            boxes, the connection stays closed; then a 0x85 target in its
            bootloader that loses its reply to the signature page's selection:
            Open, Browse..., Download, the bootloader commands' own box
            ("Timeout setting page", captioned "Error", owned by no window,
            shot), then the window's two; Download again, and the update is
            complete; Close; Exit.

Every box of the main dialog is checked to be owned by it.

usage: window_test.py update|two-part|failures WINE_RUN PWDRIVE PAGEWRIGHT SIM FWCRYPT SAMPLES
           DISPLAY SCREENSHOT_DIR ADDRESS
"""

import os
import socket
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "driver"))
import wine_desktop  # noqa: E402
from wine_desktop import check, windows_path  # noqa: E402
from window_expectations import (  # noqa: E402
    ABOUT, B01_DONE, BANK_DIALOG, BETWEEN_PARTS, ERROR_CAPTION, FIELD_DEVICE, LOAD_FAILED, MAIN,
    NO_BOOTLOADER, NO_DEVICE_INFO, NO_PAGE_SET, PROGRAM_NAME, SET_DONE, SIGNATURE_PAGE_NOT_ERASED,
    UPDATE_DONE, VERSION_TEXT, WRONG_BANK, field_update, simulated_target, two_part_update)

SCENARIO, WINE_RUN, PWDRIVE, PROGRAM, SIM, FWCRYPT, SAMPLES, DISPLAY, SHOTS, ADDRESS = \
    sys.argv[1:11]

# The template's ids: main dialog, bank dialog, About box; the accept command.
EXIT = 1
RESET_DEVICE, OPEN_CLOSE, FILE_PATH, BROWSE, DOWNLOAD = 1007, 1020, 1022, 1023, 1024
DOWNLOAD_BAR, SET, DEVICE_ADDRESS, FIXED_ADDRESS, BANK_TEXT = 1026, 1027, 1052, 1053, 1054
BANK_LIST, OK = 1053, 1
VERSION_TEXT_ID = 1045
ABOUT_COMMAND = 16
BUTTONS = {"Close": OPEN_CLOSE, "Reset Device": RESET_DEVICE, "Exit": EXIT}


def shot(name):
    return os.path.join(SHOTS, "pagewright-exe-" + name + ".png")


def answer(s, text, wait_ms=10000):
    """The next box is the program's, owned by the main dialog: it says TEXT;
    OK. (The driver writes a line break in a text as \\n.)"""
    said = text.replace("\n", "\\n")
    check(s.step("box", PROGRAM_NAME, wait_ms) == said, "the box does not say %r" % text)
    check(s.step("owner", PROGRAM_NAME) == MAIN, "the box's owner is not the main dialog")
    s.step("answer", PROGRAM_NAME, said, "OK")


def open_link(s):
    check(s.step("text", MAIN, OPEN_CLOSE) == "Open", "the connection's caption")
    s.step("wait-enabled", MAIN, OPEN_CLOSE, 1)
    check(s.step("enabled", MAIN, RESET_DEVICE) == "0", "Reset Device enabled before Open")
    s.step("click", MAIN, OPEN_CLOSE)
    s.step("wait-text", MAIN, OPEN_CLOSE, "Close")
    for control in (RESET_DEVICE, BROWSE, FILE_PATH):
        check(s.step("enabled", MAIN, control) == "1", "%d disabled while connected" % control)


def close_link(s):
    s.step("click", MAIN, OPEN_CLOSE)
    s.step("wait-text", MAIN, OPEN_CLOSE, "Open")
    check(s.step("enabled", MAIN, RESET_DEVICE) == "0", "Reset Device enabled after Close")


def choose_file(s, path):
    """Browse...: PATH typed into the open-file dialog's file name, Open."""
    s.step("click", MAIN, BROWSE)
    s.step("file-name", "Open", windows_path(path))


def browse(s, path, shown):
    """PATH chosen; the bank dialog shows SHOWN and cannot change it: OK."""
    choose_file(s, path)
    s.step("wait-window", BANK_DIALOG)
    check(s.step("text", BANK_DIALOG, BANK_LIST) == shown, "the bank dialog's list")
    check(s.step("enabled", BANK_DIALOG, BANK_LIST) == "0", "the bank can be changed")
    s.step("click", BANK_DIALOG, OK)
    s.step("wait-gone", BANK_DIALOG)
    s.step("wait-enabled", MAIN, DOWNLOAD, 1)
    check(s.step("text", MAIN, FILE_PATH) == windows_path(path), "the file path field")
    check(s.step("text", MAIN, BANK_TEXT) == shown, "the bank text")


def bar(s):
    return tuple(int(value) for value in s.step("progress", MAIN, DOWNLOAD_BAR).split())


def shoot_part_way(s, high, path):
    """A screenshot while the bar is a third of the way or more but short of
    its end, read before and after the shot (the bar only grows)."""
    seen = []

    def part_way():
        position, low, top = bar(s)
        seen.append(position)
        check(position < high, "no shot of the bar part-way; values seen %r" % seen)
        if (low, top) == (0, high) and high / 3 <= position:
            s.screenshot(path)
            after = bar(s)[0]
            seen.append(after)
            return after < high
        return False

    s.poll("the bar part-way", part_way, timeout=60)
    return seen


def exit_program(s):
    s.step("click", MAIN, EXIT)
    check(s.step("wait-exit") == "0", "the exit status")


def update(s, sample, pages):
    s.step("wait-window", MAIN, 30000)
    check(s.step("text", MAIN, FIXED_ADDRESS) == ADDRESS, "the fixed address")
    check(s.step("get-address", MAIN, FIXED_ADDRESS) == "4 " + ADDRESS, "the fixed fields")
    check(s.step("enabled", MAIN, FIXED_ADDRESS) == "0", "the fixed address can be changed")

    # The device address: keys into the blank control give a wrong address,
    # which the control's own message puts right; Set reads the control.
    check(s.step("get-address", MAIN, DEVICE_ADDRESS).startswith("0 "), "a blank address")
    wrong = ADDRESS.rsplit(".", 1)[0] + ".99"
    s.step("type", MAIN, DEVICE_ADDRESS, wrong)
    s.poll("the typed address", lambda: s.step("get-address", MAIN, DEVICE_ADDRESS) == "4 " + wrong)
    s.step("set-address", MAIN, DEVICE_ADDRESS, ADDRESS)
    check(s.step("text", MAIN, DEVICE_ADDRESS) == ADDRESS, "the address set")
    s.step("click", MAIN, SET)
    said = s.step("box", PROGRAM_NAME)
    answer(s, said)
    if said != SET_DONE:
        # The rest of the update still runs (and is checked) with the request
        # sent from here; the test fails at its end for Set.
        request_bootload_mode(ADDRESS)
        failed_set = "Set answered %r, not %r" % (said, SET_DONE)
    else:
        s.step("wait-enabled", MAIN, SET, 0)
        failed_set = None

    open_link(s)
    s.screenshot(shot("main"))

    s.step("syscommand", MAIN, ABOUT_COMMAND)
    s.step("wait-window", ABOUT)
    check(s.step("text", ABOUT, VERSION_TEXT_ID) == VERSION_TEXT, "the About box's version")
    s.screenshot(shot("about"))
    s.step("click", ABOUT, OK)
    s.step("wait-gone", ABOUT)

    browse(s, sample, "None")
    high = len(pages) + 2  # the bar runs from 1 to the flagged pages + 2
    s.step("click", MAIN, DOWNLOAD)
    seen = shoot_part_way(s, high, shot("download-progress"))
    check(s.step("box", PROGRAM_NAME, 60000) == UPDATE_DONE, "the download's box")
    check(bar(s) == (high, 0, high), "the bar at the end %r" % (bar(s),))
    s.screenshot(shot("download-complete"))
    answer(s, UPDATE_DONE)
    check(s.step("enabled", MAIN, DOWNLOAD) == "0", "Download enabled after the update")
    print("download bar values seen part-way: %s of %d" % (sorted(set(seen)), high))

    close_link(s)
    exit_program(s)
    return failed_set


def request_bootload_mode(address):
    """The bootload-mode request as a target in the field takes it: "#BLD" to
    TCP 5001, "OK" back."""
    with socket.create_connection((address, 5001), timeout=5) as link:
        link.sendall(b"#BLD")
        check(link.recv(50) == b"OK", "the target refused the bootload-mode request")


def run_update(work):
    sample = os.path.join(SAMPLES, "sample-85-v2.1.hex")
    with field_update(SIM, FWCRYPT, sample, ADDRESS, work) as pages, \
            wine_desktop.session(WINE_RUN, PWDRIVE,
                                 [PROGRAM, "--bootloader-address", ADDRESS], DISPLAY) as s:
        failed_set = update(s, sample, pages)
    check(failed_set is None, failed_set)


def download(s, message):
    s.step("click", MAIN, DOWNLOAD)
    answer(s, message, 60000)
    check(s.step("enabled", MAIN, DOWNLOAD) == "0", "Download enabled after a download")


def two_part(s, first, second):
    s.step("wait-window", MAIN, 30000)
    open_link(s)
    browse(s, first, "B01")
    download(s, B01_DONE)
    s.screenshot(shot("b01-done"))
    for button, message in BETWEEN_PARTS:
        s.step("click", MAIN, BUTTONS[button])
        answer(s, message)
    choose_file(s, first)
    answer(s, WRONG_BANK)
    check(s.step("text", MAIN, OPEN_CLOSE) == "Close", "the connection did not stay")
    browse(s, second, "B02")
    download(s, UPDATE_DONE)
    close_link(s)
    # Enter in the address field runs the accept command: Exit.
    s.step("key", MAIN, DEVICE_ADDRESS, "Return")
    check(s.step("wait-exit") == "0", "the exit status")


def run_two_part(work):
    first = os.path.join(SAMPLES, "sample-84-v3.0-B01.hex")
    second = os.path.join(SAMPLES, "sample-84-v3.0-B02.hex")
    with two_part_update(SIM, FWCRYPT, first, second, ADDRESS, work), \
            wine_desktop.session(WINE_RUN, PWDRIVE,
                                 [PROGRAM, "--bootloader-address", ADDRESS], DISPLAY) as s:
        two_part(s, first, second)


def failures(s, sim, sample):
    s.step("wait-window", MAIN, 30000)
    s.step("wait-enabled", MAIN, OPEN_CLOSE, 1)
    s.step("click", MAIN, OPEN_CLOSE)
    answer(s, NO_BOOTLOADER)
    answer(s, NO_DEVICE_INFO)
    check(s.step("text", MAIN, OPEN_CLOSE) == "Open", "the connection's caption")
    check(s.step("enabled", MAIN, BROWSE) == "0", "Browse... enabled without a connection")

    # The target comes; its reply to the signature page's selection (its
    # third request) is lost.
    with simulated_target(sim, ADDRESS, "--mode", "bootloader", "--device-code", FIELD_DEVICE,
                          "--drop-reply", "3"):
        open_link(s)
        browse(s, sample, "None")
        s.step("click", MAIN, DOWNLOAD)
        check(s.step("box", ERROR_CAPTION) == NO_PAGE_SET, "the bootloader commands' box")
        check(s.step("owner", ERROR_CAPTION) == "", "the bootloader commands' box has an owner")
        s.screenshot(shot("error-box"))
        s.step("answer", ERROR_CAPTION, NO_PAGE_SET, "OK")
        answer(s, SIGNATURE_PAGE_NOT_ERASED)
        answer(s, LOAD_FAILED)
        # The same image sent again: the reply is lost no more.
        s.step("wait-enabled", MAIN, DOWNLOAD, 1)
        download(s, UPDATE_DONE)
        close_link(s)
    exit_program(s)


def run_failures(work):
    sample = os.path.join(SAMPLES, "sample-85-v2.1.hex")
    with wine_desktop.session(WINE_RUN, PWDRIVE, [PROGRAM, "--bootloader-address", ADDRESS],
                              DISPLAY) as s:
        failures(s, SIM, sample)


def main():
    check(ADDRESS.startswith("127.74."), "refusing an address outside 127.74.0.0/16: " + ADDRESS)
    for tool in (SIM, FWCRYPT):
        check(os.path.exists(tool), "no %s (the default preset builds it)" % tool)
    os.makedirs(SHOTS, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="pw-wine-window-") as work:
        {"update": run_update, "two-part": run_two_part, "failures": run_failures}[SCENARIO](work)
    print("%s passed" % SCENARIO)


if __name__ == "__main__":
    main()
