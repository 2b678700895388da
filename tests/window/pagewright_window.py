"""What the window tests of pagewright share on Linux: the program started
and ended, its boxes answered, and the steps of choosing a file (the file
dialog, then the bank dialog). Importing it puts tests/common on the path,
where the tests find window_expectations: the captions, messages, simulated
target and firmware images that the Wine tests share."""

import contextlib
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common", "gui"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import atspi_driver as d  # noqa: E402
from atspi_driver import check  # noqa: E402
from window_expectations import BANK_DIALOG, MAIN, PROGRAM_NAME  # noqa: E402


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
    bank = d.wait_window(app, BANK_DIALOG)
    bank_list = d.wait_find(bank, d.ROLE_COMBO_BOX)
    check(d.name_of(bank_list) == shown, "the bank dialog shows %r" % d.name_of(bank_list))
    check(not d.is_enabled(bank_list), "the bank can be changed")
    d.press(d.find(bank, d.ROLE_PUSH_BUTTON, "OK"))
    d.wait_window_gone(app, BANK_DIALOG)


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
