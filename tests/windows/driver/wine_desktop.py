"""A Windows program under Wine as a person uses it: an X server of the
test's own (Xvfb), Wine's virtual desktop on it (so windows have frames and
captions) with the program in it, and pwdrive joined to that desktop, a
driver of our own that works the program's windows through the window system
only (its steps: pwdrive.exe --help). A test says each step and gets its
answer; a step that does not hold fails the test with what was seen.

    with wine_desktop.session(wine_run, pwdrive, [program, args...], display=":72") as s:
        s.step("wait-window", "Caption")
        text = s.step("text", "Caption", 1027)
        s.screenshot(path)
"""

import contextlib
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from window_expectations import CheckFailed, check  # noqa: E402

DESKTOP = "pw%d" % os.getpid()  # a desktop of its own: none left from a run before
SIZE = "1024x768"
START_TIMEOUT = 30.0
END_TIMEOUT = 20.0


class StepFailed(CheckFailed):
    """A driver step that did not hold."""


def windows_path(path):
    """A Linux path as Wine's drive Z: shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def _quoted(word):
    word = str(word)
    return '"' + word.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _poll(what, probe, timeout):
    deadline = time.monotonic() + timeout
    while not probe():
        check(time.monotonic() < deadline,
              "timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.05)


@contextlib.contextmanager
def x_server(display):
    """Xvfb on DISPLAY (":72") the size of the virtual desktop, until the end."""
    for tool, package in (("Xvfb", "xvfb"), ("import", "imagemagick")):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed (%s)" % (tool, package), file=sys.stderr)
            sys.exit(77)
    number = display.lstrip(":")
    check(not os.path.exists("/tmp/.X%s-lock" % number), "display %s is in use" % display)
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", SIZE + "x24", "-nolisten", "tcp",
                               "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        _poll("Xvfb on " + display,
              lambda: os.path.exists("/tmp/.X11-unix/X" + number) or server.poll() is not None,
              START_TIMEOUT)
        check(server.poll() is None, "Xvfb on %s ended at once" % display)
        yield
    finally:
        server.terminate()
        server.wait(10)


class Session:
    """The driver's session: one step a line out, one answer a line back."""

    def __init__(self, driver, display, log):
        self._driver = driver
        self._display = display
        self._log = log

    def step(self, *words):
        """Runs a step; its value ("" when none), or StepFailed."""
        line = " ".join(_quoted(word) for word in words)
        self._driver.stdin.write(line + "\n")
        self._driver.stdin.flush()
        answer = self._driver.stdout.readline().rstrip("\n")
        self._log.append("%s -> %s" % (line, answer))
        if answer == "ok" or answer.startswith("ok "):
            return answer[3:]
        raise StepFailed("%s: %s" % (line, answer or "the driver ended"))

    def screenshot(self, path):
        """The whole virtual desktop into PATH (PNG)."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-display", self._display, "-window", "root", path], check=True)

    def poll(self, what, probe, timeout=10.0):
        """PROBE (a function of no arguments) polled until it gives a true
        value, which is returned; a step that fails counts as false."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                result = probe()
            except StepFailed:
                result = None
            if result:
                return result
            check(time.monotonic() < deadline, "timed out after %.0f s waiting for %s"
                  % (timeout, what))
            time.sleep(0.02)


@contextlib.contextmanager
def session(wine_run, pwdrive, argv, display):
    """ARGV (a Windows program and its arguments) started in Wine's virtual
    desktop on an X server of its own at DISPLAY, and the driver's session.
    On leaving, the program is ended if it still runs, and the desktop closes."""
    env = dict(os.environ, PW_WINE_DISPLAY=display)
    log = []
    with x_server(display):
        # The driver first, without a display: it needs none (it works through
        # the window system's server), and Wine's own services that start with
        # the first program of the prefix then never hold the test's display,
        # which goes at the end while they may serve other tests.
        driver = subprocess.Popen([wine_run, pwdrive, "--desktop", DESKTOP, "-"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        program = subprocess.Popen(
            [wine_run, "explorer", "/desktop=%s,%s" % (DESKTOP, SIZE), windows_path(argv[0])]
            + list(argv[1:]), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            yield Session(driver, display, log)
        except BaseException:
            try:  # what the program shows now
                Session(driver, display, log).step("boxes")
            except (StepFailed, OSError):
                pass
            print("driver steps:\n  " + "\n  ".join(log), file=sys.stderr)
            raise
        finally:
            try:
                Session(driver, display, log).step("end-program")
            except (StepFailed, OSError):
                pass
            driver.stdin.close()
            for process in (driver, program):
                try:
                    process.wait(END_TIMEOUT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
