"""What the window tests of pagewright share: its captions, the simulated
target as a child process, a firmware file's plain image, and the steps of
choosing a file (the file dialog, then the bank dialog)."""

import contextlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common", "gui"))
import atspi_driver as d  # noqa: E402
from atspi_driver import check  # noqa: E402

MAIN = "Velora Release Programmer [Ethernet] v1.03"
PROGRAM_NAME = "pagewright"

PAGE = 1024
FLASH = 128 * PAGE
BANKED = 0x8000  # file addresses from here on are placed by the bank
BANK_SIZE = 0x8000


@contextlib.contextmanager
def simulated_target(sim, address, *options):
    """pagewright-sim on ADDRESS (a loopback address) with OPTIONS; stopped
    with SIGTERM on leaving (it writes --flash-out then), which it must take
    as the normal end."""
    check(address.startswith("127."), "refusing a target outside loopback: " + address)
    target = subprocess.Popen([sim, "--address", address] + list(options),
                              stdout=subprocess.PIPE, text=True)
    try:
        check(target.stdout.readline().strip() == "ready", "pagewright-sim did not start")
        yield target
    finally:
        target.terminate()
        status = target.wait(10)
    check(status == 0, "pagewright-sim ended with %r" % status)


def plain_image(fwcrypt, sample, work, bank=-1):
    """The firmware file SAMPLE as the programmer decodes it for BANK (-1:
    none; 1 or more: records at 0x8000 and above moved up by (BANK - 1) *
    0x8000): (image, flagged pages). The plain form comes from fwcrypt; its
    records are data (00) and end of file (01) with 16-bit addresses."""
    plain = os.path.join(work, os.path.basename(sample) + ".plain")
    subprocess.run([fwcrypt, "decrypt", sample, plain], check=True)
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
            check(address < BANKED or bank != 0, "a banked record for bank 0")
            if address >= BANKED and bank > 0:
                address += (bank - 1) * BANK_SIZE
            image[address:address + count] = data
            pages.update(range(address // PAGE, (address + count - 1) // PAGE + 1))
    return image, sorted(pages)


def page_of(flash, number):
    return bytes(flash[number * PAGE:(number + 1) * PAGE])


@contextlib.contextmanager
def running_program(program, address):
    """The program with its link at ADDRESS (loopback): (process, its
    accessible application, its main window), once "Open" is offered. It is
    ended on leaving if it still runs."""
    check(address.startswith("127."), "refusing a link outside loopback: " + address)
    with d.launch([program, "--bootloader-address", address]) as process:
        app = d.wait_app(PROGRAM_NAME, timeout=20)
        win = d.wait_window(app, MAIN)
        open_close = d.wait_find(win, d.ROLE_PUSH_BUTTON, "Open")
        d.wait_for("Open to be offered", lambda: d.is_enabled(open_close))
        yield process, app, win


def exit_program(process, win):
    """Exit ends the program, with status 0."""
    d.press(d.find(win, d.ROLE_PUSH_BUTTON, "Exit"))
    d.wait_for("the program to end", lambda: process.poll() is not None)
    check(process.returncode == 0, "exit status %r" % process.returncode)


def answer(app, text):
    """The next box is the program's OK box saying TEXT: OK."""
    d.answer_box(app, PROGRAM_NAME, text)


def choose_file(app, path):
    """The open-file dialog: the path typed into "File name:", then Open."""
    dialog = d.wait_window(app, "Open")
    d.set_text(d.wait_find(dialog, d.ROLE_TEXT, "File name:"), path)
    accept = d.find(dialog, d.ROLE_PUSH_BUTTON, "Open")
    d.wait_for("the file dialog's Open", lambda: d.is_enabled(accept))
    d.press(accept)
    d.wait_window_gone(app, "Open")


def confirm_bank(app, shown):
    """The bank dialog shows SHOWN (the bank the file name gives): OK."""
    bank = d.wait_window(app, "Select Flash Bank")
    bank_list = d.wait_find(bank, d.ROLE_COMBO_BOX)
    check(d.name_of(bank_list) == shown, "the bank dialog shows %r" % d.name_of(bank_list))
    check(not d.is_enabled(bank_list), "the bank can be changed")
    d.press(d.find(bank, d.ROLE_PUSH_BUTTON, "OK"))
    d.wait_window_gone(app, "Select Flash Bank")


def browse(app, win, path, shown):
    """Browse...: PATH chosen, its bank SHOWN confirmed, the file accepted."""
    d.press(d.find(win, d.ROLE_PUSH_BUTTON, "Browse..."))
    choose_file(app, path)
    confirm_bank(app, shown)
    download = d.find(win, d.ROLE_PUSH_BUTTON, "Download")
    d.wait_for("Download to be enabled", lambda: d.is_enabled(download))
    path_field = d.find(win, d.ROLE_TEXT, "Hex file")
    check(d.get_text(path_field) == path, "file path shows %r" % d.get_text(path_field))
    # The bank text shows what it was given; its label "Bank:" describes it.
    bank_text = d.find(win, d.ROLE_LABEL, description="Bank:")
    check(bank_text is not None, "a text described by its label 'Bank:'")
    check(d.name_of(bank_text) == shown, "bank text %r" % d.name_of(bank_text))
    return download
