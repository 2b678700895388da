"""What pagewright's window tests expect, whichever window system shows the
window (tests/window: the Qt window on Xvfb through the accessibility tree;
tests/windows: the Win32 window under Wine through pwdrive): captions and
messages, the simulated target as a child process, a firmware file's plain
image, a target in the field, its flash after an update, and the requests a
download sends. Nothing here needs a display."""

import contextlib
import os
import subprocess

MAIN = "Velora Release Programmer [Ethernet] v1.03"
ABOUT = "About Kestrel Bootloader"
BANK_DIALOG = "Select Flash Bank"
PROGRAM_NAME = "pagewright"  # the caption of the main dialog's message boxes
VERSION_TEXT = "pagewright Ver. 0.3.0.0"

SET_DONE = "Device was sucessfully set to bootload mode"
UPDATE_DONE = "Firmware Update Complete!"
B01_DONE = "Successfully downloaded B01 firmware.  Download B02 firmware now!"
WRONG_BANK = "Incorrect bank selected!"
# Open with no target answering.
NO_BOOTLOADER = "Error reading device bootloader version"
NO_DEVICE_INFO = "Failed to read device info!"
# A download whose first page selection gets no acknowledgement: the
# bootloader commands' own box (captioned "Error", owned by no window), then
# the main dialog's.
ERROR_CAPTION = "Error"
NO_PAGE_SET = "Timeout setting page"
SIGNATURE_PAGE_NOT_ERASED = "Error erasing Validation Signature page"
LOAD_FAILED = "Failed to Load Image Properly\nPlease Check Settings and Try Again"
# Between the parts of a two-part update: each button and what it answers.
BETWEEN_PARTS = (("Close", "Download B02 firmware before closing!"),
                 ("Reset Device", "Download B02 firmware before resetting!"),
                 ("Exit", "Download B02 firmware before exiting!"))

PAGE = 1024
FLASH = 128 * PAGE
BANKED = 0x8000  # file addresses from here on are placed by the bank
BANK_SIZE = 0x8000
SIGNATURE_VALUE = 0x3DC2

# A 0x85 target in the field (field_flash).
FIELD_DEVICE = "0x85"
FIELD_LAST_PAGE = 126  # the last application page, which holds the signature
BOOTLOADER_END = 9 * PAGE  # pages 0..8 belong to the bootloader
FIELD_SIGNATURE = FIELD_LAST_PAGE * PAGE + PAGE - 2  # lower address; the upper one follows
VERSION = 0x24AC  # major, then minor

# A 0x84 target for the two-part update.
TWO_PART_DEVICE = "0x84"
TWO_PART_LAST_PAGE = 124


class CheckFailed(AssertionError):
    """A window test's expectation did not hold."""


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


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


def field_flash():
    """A target in the field: its bootloader in pages 0..8, firmware 1.7 in
    the rest (a pattern of its own), a valid signature."""
    flash = bytearray((b"resident bootloader " * (BOOTLOADER_END // 20 + 1))[:BOOTLOADER_END])
    flash += bytes((address * 7 + 3) & 0xFF for address in range(BOOTLOADER_END, FLASH))
    flash[VERSION:VERSION + 2] = bytes([1, 7])
    flash[FIELD_SIGNATURE:FIELD_SIGNATURE + 2] = bytes([0xC2, 0x3D])
    return flash


def check_field_update(before, after, image, pages):
    """The field target's flash AFTER an update with IMAGE (flagged PAGES):
    the image on every flagged page, the signature page erased with the
    signature at its end, every other page as it was BEFORE."""
    check(len(after) == FLASH, "flash-out holds %d bytes" % len(after))
    for number in range(128):
        if number in pages:
            check(page_of(after, number) == page_of(image, number),
                  "page %d differs from the image" % number)
        elif number == FIELD_LAST_PAGE:
            check(page_of(after, number) == b"\xff" * (PAGE - 2) + bytes([0xC2, 0x3D]),
                  "the signature page is not erased with the signature at its end")
        else:
            check(page_of(after, number) == page_of(before, number),
                  "page %d, which the file does not flag, changed" % number)
    check(after[FIELD_SIGNATURE + 1] << 8 | after[FIELD_SIGNATURE] == SIGNATURE_VALUE,
          "signature")
    check(after[VERSION:VERSION + 2] == image[VERSION:VERSION + 2], "firmware version")


def check_two_part_update(after, first, first_pages, second, second_pages):
    """An erased 0x84 target's flash AFTER the B01 part (image FIRST) and the
    B02 part (SECOND): each part's pages where its bank puts them, the common
    pages as the B02 part wrote them last, the signature, nothing else."""
    check(len(after) == FLASH, "flash-out holds %d bytes" % len(after))
    check(set(first_pages) - set(second_pages) and set(second_pages) - set(first_pages),
          "the parts share all their pages")
    erased = b"\xff" * PAGE
    for number in range(128):
        if number in second_pages:
            expected = page_of(second, number)
        elif number in first_pages:
            expected = page_of(first, number)
        elif number == TWO_PART_LAST_PAGE:
            expected = erased[:-2] + bytes([0xC2, 0x3D])
        else:
            expected = erased
        check(page_of(after, number) == expected, "page %d is not as expected" % number)


@contextlib.contextmanager
def field_update(sim, fwcrypt, sample, address, work):
    """A 0x85 target in the field (field_flash) on ADDRESS, running its
    firmware, for an update with SAMPLE (files in WORK); every reply unit 5 ms
    late, so that even on a fast machine the download lasts long enough for
    its bar to be seen between its ends. Gives the pages the file flags. After
    the block the target must have got Open's identification and the
    download's requests, nothing else, and its flash must hold the update
    (check_field_update)."""
    image, pages = plain_image(fwcrypt, sample, work)
    check(pages and pages[0] >= 9 and pages[-1] < FIELD_LAST_PAGE, "sample pages %r" % pages)
    before = field_flash()
    flash_in, flash_out = os.path.join(work, "before.bin"), os.path.join(work, "after.bin")
    requests = os.path.join(work, "transcript.txt")
    with open(flash_in, "wb") as out:
        out.write(before)
    with simulated_target(sim, address, "--mode", "firmware", "--device-code", FIELD_DEVICE,
                          "--delay", "5", "--flash-in", flash_in, "--flash-out", flash_out,
                          "--transcript", requests):
        yield pages
    sent = transcript(requests)
    check(sent == ["00"] + download_requests(pages, FIELD_LAST_PAGE), "the target got %r" % sent)
    with open(flash_out, "rb") as written:
        check_field_update(before, written.read(), image, pages)


@contextlib.contextmanager
def two_part_update(sim, fwcrypt, first, second, address, work):
    """An erased 0x84 target in its bootloader on ADDRESS for the B01 part
    FIRST and the B02 part SECOND (files in WORK). Gives the pages each part
    flags; after the block its flash must hold both parts
    (check_two_part_update)."""
    # Bank arguments as the bank dialog confirms them: B01 -> 1, B02 -> 2.
    first_image, first_pages = plain_image(fwcrypt, first, work, bank=1)
    second_image, second_pages = plain_image(fwcrypt, second, work, bank=2)
    flash_out = os.path.join(work, "after.bin")
    with simulated_target(sim, address, "--mode", "bootloader", "--device-code",
                          TWO_PART_DEVICE, "--flash-out", flash_out):
        yield first_pages, second_pages
    with open(flash_out, "rb") as written:
        check_two_part_update(written.read(), first_image, first_pages, second_image,
                              second_pages)


def download_requests(pages, last_page):
    """The requests of a clean download of PAGES onto a target whose last
    page is LAST_PAGE, as the simulator's transcript writes them: the keys
    set, the signature page and bytes erased, each page selected, erased and
    written in halves, the signature, the identification that reads it back,
    the keys cleared."""
    requests = ["06 A5 F1", "01 %02X" % last_page, "02", "08"]
    for page in pages:
        requests += ["01 %02X" % page, "02", "03 00 +512", "03 01 +512"]
    signature = "07 %02X %02X" % (SIGNATURE_VALUE & 0xFF, SIGNATURE_VALUE >> 8)
    return requests + [signature, "00", "06 00 00"]


def transcript(path):
    """The simulator's transcript: one request a line."""
    with open(path) as lines:
        return [line.strip() for line in lines if line.strip()]
