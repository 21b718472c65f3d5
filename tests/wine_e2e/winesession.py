"""Driving clickreplay.exe under Wine from outside.

The Wine prefix, the private Xvfb and the persistent wine server come from
scripts/wine-env.sh, in a state folder of these tests' own (WINE_ENV_DIR), so
that nothing else running under the build tree's Wine setup shares their
screen, pointer or keyboard. The program is started with `wine` directly and
driven with xdotool; its clicks are caught by the recorder, a Windows program
of these tests (Wine delivers synthetic clicks only to Wine windows), which
also reads window texts for us.

Every pointer move here is checked to have landed before a test goes on.
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import xtools  # noqa: E402
from xtools import (die_with_parent as _die_with_parent, move_pointer_steadily, pointer_position,  # noqa: E402
                    spy_titles, xprop_text, xwininfo_geometry)

MAIN_TITLE = " Vantri  Olmsquay"
DONE_TITLE = "Torvan 专用  Vantri"
CAPTURE_TITLE = "  正在执行获取坐标位置..."
ARMED_TITLE = "  已经开始执行脚本..."
ERROR_TITLE = "错误"

OUTER_W, OUTER_H = 440, 287

# Places in the main window's client area (window layout of the program).
RUN_BUTTON = (328 + 44, 72 + 20)      # 执  行, 88 x 40 at (328, 72)
CLEAR_BUTTON = (328 + 44, 160 + 20)   # 清  空, 88 x 40 at (328, 160)
LIST_BOX = (15 + 148, 73 + 88)        # 296 x 176 at (15, 73)
DELAY_BOX = (372 + 24, 224 + 12)      # 延时, 48 x 24 at (372, 224)
EMPTY_SPOT = (380, 40)                # nothing there: a click only activates

# Deadline for a condition expected to come true soon; it only bounds how long
# a failing test hangs and is never a timing claim.
DEADLINE = float(os.environ.get("E2E_DEADLINE", "20"))

def wait_until(predicate, deadline=DEADLINE, what="condition", interval=0.02):
    """Polls until predicate returns a true value, which it returns."""
    return xtools.wait_until(predicate, deadline, what, interval)


def windows_path(path):
    """The path as a Wine program sees it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


_wine_env = None


def wine_environment():
    """The environment of the tests' Wine setup, started if need be."""
    global _wine_env
    if _wine_env is None:
        for tool in ("wine", "Xvfb", "xdotool", "xprop", "xwininfo", "import"):
            if not shutil.which(tool):
                raise RuntimeError(f"'{tool}' is not installed; the Wine end-to-end tests need it")
        script = os.environ["WINE_ENV_SCRIPT"]
        state = os.environ["WINE_ENV_DIR"]
        result = subprocess.run(
            ["bash", "-c", 'source "$1" "$2" >&2 && wine_env_start >&2 && env -0', "wine-env",
             script, state],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=300, check=True)
        env = dict(item.split("=", 1) for item in result.stdout.decode().split("\0") if "=" in item)
        for name in ("WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(name, None)
        _wine_env = env
    return dict(_wine_env)


class RecorderLog:
    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                return [line.split(" ") for line in f.read().splitlines() if line]
        except FileNotFoundError:
            return []

    def clicks(self, kind="down"):
        """(x, y, tick ms) of every button-down (or "up")."""
        return [(int(f[1]), int(f[2]), int(f[3])) for f in self.lines() if f[0] == kind]

    def clear(self):
        open(self.path, "w").close()


class Program:
    """clickreplay.exe, running."""

    def __init__(self, session, proc, window, client):
        self.session = session
        self.proc = proc
        self.window = window
        self.client = client  # (x, y) of the client area on the screen

    def at(self, point):
        """Screen point of a client point."""
        return self.client[0] + point[0], self.client[1] + point[1]

    def title(self):
        return self.session.title(self.window)

    def texts(self):
        return self.session.control_texts(self.title())

    def list_text(self):
        """The coordinate list, exactly (CR LF kept): the text of the one
        multi-line edit box."""
        multi = [text for cls, style, text in self.texts() if cls == "Edit" and style & 0x4]
        if len(multi) != 1:
            raise AssertionError(f"expected one multi-line edit box, found {len(multi)}")
        return multi[0]

    def click(self, point):
        self.session.click_at(*self.at(point))

    def activate(self):
        """Gives the window the keyboard focus by clicking where nothing is.
        A click on a window Wine already takes for the active one does not
        move the X focus (after an error box of the program it stays with the
        box's vanished window), so then the X focus is set directly; Wine
        activates the window on it."""
        self.click(EMPTY_SPOT)
        self.session.focus(self.window)

    def type_list(self, lines):
        """Types the lines into the (empty) list box, each ended by Return,
        and waits until the list holds them."""
        self.click(LIST_BOX)
        for line in lines:
            if line:
                self.session.xdotool("type", "--delay", 15, line)
            self.session.key("Return")
        expected = "".join(line + "\r\n" for line in lines)
        wait_until(lambda: self.list_text() == expected, what=f"the list to read {expected!r}")


class WineSession:
    """One test's view of the shared Wine X server: what it starts is ended
    again; logs and screenshots go to its folder."""

    def __init__(self, folder):
        self.folder = folder
        self.procs = []
        self.env = wine_environment()
        self.tool_env = dict(self.env, LC_ALL="C.UTF-8")
        self.exe = os.environ["CLICKREPLAY_EXE"]
        self.recorder_exe = os.environ["E2E_RECORDER"]

    def stop(self):
        for name, proc in reversed(self.procs):
            if proc.poll() is None:
                proc.kill()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        self.procs.clear()
        # The next test starts from a screen without our windows.
        wait_until(lambda: not self.find_windows(f"^({re.escape(MAIN_TITLE)}|{ERROR_TITLE}|e2e recorder)$"),
                   what="the windows of the test to go")

    def spawn(self, name, argv, env=None):
        out = open(os.path.join(self.folder, name + ".out"), "ab")
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                env=env or self.env, preexec_fn=_die_with_parent)
        out.close()
        self.procs.append((name, proc))
        return proc

    def run(self, argv, check=True):
        result = subprocess.run(argv, env=self.tool_env, capture_output=True, timeout=30)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): {result.stderr!r}")
        return result.stdout.decode("utf-8", errors="replace")

    def xdotool(self, *args):
        return self.run(["xdotool", *map(str, args)])

    def key(self, *keys):
        self.xdotool("key", *keys)

    # ---- windows --------------------------------------------------------

    def find_windows(self, name_regex):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_regex],
                             env=self.tool_env, capture_output=True, timeout=30).stdout
        return [int(w) for w in out.split()]

    def wait_window(self, name_regex, what=None):
        return wait_until(lambda: (self.find_windows(name_regex) or [None])[0],
                          what=what or f"a window named {name_regex!r}")

    def title(self, window):
        return xprop_text(self.run(["xprop", "-id", str(window), "-notype", "_NET_WM_NAME"], check=False))

    def spy_titles(self, window, name="titles"):
        """Records every title the window takes from now on; returns a
        function giving them in order (the current one first)."""
        return spy_titles(os.path.join(self.folder, name + ".txt"), window, self.tool_env, self.procs)

    def geometry(self, window):
        """(x, y, width, height) of the X window, root coordinates."""
        return xwininfo_geometry(self.run(["xwininfo", "-id", str(window)]))

    def screen_size(self):
        return self.geometry(int(re.search(r"Window id: (0x[0-9a-f]+)",
                                           self.run(["xwininfo", "-root"])).group(1), 16))[2:]

    def focus(self, window):
        """Makes sure the X focus is on the window."""
        if self.focused() != window:
            self.xdotool("windowfocus", "--sync", window)
        wait_until(lambda: self.focused() == window, what=f"window {window} to take the focus")

    def focused(self):
        return int(self.xdotool("getwindowfocus").strip())

    def screenshot(self, name, crop=None):
        path = os.path.join(self.folder, name)
        argv = ["import", "-window", "root"]
        if crop:
            argv += ["-crop", "{2}x{3}+{0}+{1}".format(*crop)]
        self.run(argv + [path])
        return path

    # ---- pointer --------------------------------------------------------

    def pointer(self):
        return pointer_position(self.xdotool)

    def move_pointer(self, x, y, steady=0.06):
        """Moves the pointer and returns once it stayed there `steady`
        seconds, moving it again if it did not get there."""
        move_pointer_steadily(self.xdotool, x, y, steady, deadline=DEADLINE, interval=0)

    def click_at(self, x, y):
        self.move_pointer(x, y)
        self.xdotool("click", 1)

    # ---- the program and the recorder ----------------------------------

    def start_program(self, *args):
        if self.find_windows(f"^{re.escape(MAIN_TITLE)}$"):
            raise AssertionError("a clickreplay window is up already")
        proc = self.spawn("clickreplay", ["wine", self.exe, *args])
        window = self.wait_window(f"^{re.escape(MAIN_TITLE)}$", what="the program's window")
        client = self._query("client-of", MAIN_TITLE)
        if client[0][0] != "client":
            raise AssertionError(f"no client area for the program's window: {client}")
        return Program(self, proc, window, (int(client[0][1]), int(client[0][2])))

    def start_recorder(self, name, geometry):
        """A recording window; geometry "WxH+X+Y" in screen pixels."""
        log = RecorderLog(os.path.join(self.folder, name + ".log"))
        log.clear()
        self.spawn(name, ["wine", self.recorder_exe, "--log", windows_path(log.path),
                          "--geometry", geometry])
        wait_until(lambda: any(f[0] == "ready" for f in log.lines()), what=f"recorder {name}")
        return log

    def _query(self, mode, title):
        path = os.path.join(self.folder, f"query-{mode}.log")
        log = RecorderLog(path)
        log.clear()
        subprocess.run(["wine", self.recorder_exe, "--log", windows_path(path), f"--{mode}", title],
                       env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)
        return log.lines()

    def control_texts(self, title):
        """(class, style, text) of every control of the top-level window
        titled `title`, read with WM_GETTEXT."""
        found = []
        for fields in self._query("texts-of", title):
            if fields[0] == "missing":
                raise AssertionError(f"no window titled {title!r}")
            if fields[0] == "child":
                text = re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n"}.get(m.group(1), m.group(1)),
                              " ".join(fields[3:]))
                found.append((fields[1], int(fields[2], 16), text))
        return found


class WineTestCase(unittest.TestCase):
    """A WineSession per test, with a folder of its own under E2E_ARTIFACTS;
    a screenshot is kept there when the test fails."""

    def setUp(self):
        root = os.environ.get("E2E_ARTIFACTS") or os.path.join(os.getcwd(), "wine-e2e-artifacts")
        self.folder = os.path.join(root, self.id().split(".", 1)[-1])
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.s = WineSession(self.folder)
        self.addCleanup(self.s.stop)

    def _failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        recorded = list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
        return any(test is self or getattr(test, "test_case", None) is self for test, _ in recorded)

    def tearDown(self):
        if self._failed():
            try:
                self.s.screenshot("failure.png")
            except Exception as error:  # the evidence must not hide the failure
                print(f"screenshot failed: {error}")
            print(f"\nlogs and screenshot kept in {self.folder}")
