"""A private X session for the end-to-end tests.

Each test gets its own Xvfb (display number chosen by the server through
-displayfd), optionally openbox, and a folder of its own for logs; a
screenshot of the whole screen is kept there when the test fails. Everything
started here is killed again when the test ends.

The program under test keeps warping the pointer back to the position it last
read (every 10 ms), so a pointer move made from outside can be undone by a
warp that was already on its way. Every move here is therefore checked: the
pointer must stay on the target for several of the program's reading periods,
and the move is repeated if it was reverted.
"""

import contextlib
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xtools import (DEFAULT_DEADLINE, Timeout, die_with_parent as _die_with_parent,  # noqa: E402
                    move_pointer_steadily, pointer_position, spy_titles, wait_until, xprop_text,
                    xwininfo_geometry)

HERE = os.path.dirname(os.path.abspath(__file__))

SCREEN_W, SCREEN_H = 1280, 800


def required_tool(name):
    path = shutil.which(name)
    if not path:
        raise RuntimeError(f"'{name}' is not installed; the end-to-end tests need it")
    return path


class RecorderLog:
    """The event log of one recorder window, parsed on every read."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                return [line.split() for line in f.read().splitlines() if line]
        except FileNotFoundError:
            return []

    def events(self, kind):
        return [fields for fields in self.lines() if fields[0] == kind]

    def presses(self):
        """(button, x_root, y_root, server ms) of every ButtonPress."""
        return [(int(f[1]), int(f[2]), int(f[3]), int(f[4])) for f in self.events("ButtonPress")]

    def clear(self):
        """Forgets what was logged so far (the recorder appends)."""
        open(self.path, "w").close()

    def key_presses(self):
        """(keysym name, state) of every KeyPress."""
        return [(f[6], int(f[5], 16)) for f in self.events("KeyPress")]


class Recorder:
    def __init__(self, session, proc, log, window):
        self.session = session
        self.proc = proc
        self.log = log
        self.window = window

    def geometry(self):
        return self.session.client_geometry(self.window)


class XSession:
    """Xvfb (+ openbox) plus the helpers that drive it from outside."""

    def __init__(self, folder, wm="none", server_args=()):
        self.folder = folder
        self.wm = wm
        self.server_args = list(server_args)
        self.procs = []  # (name, Popen), killed in reverse order
        self.display = None
        self.env = None

    # ---- lifetime -------------------------------------------------------

    def start(self):
        for tool in ("Xvfb", "xdpyinfo", "xdotool", "xwininfo", "xprop", "import"):
            required_tool(tool)
        read_fd, write_fd = os.pipe()
        try:
            xvfb = self._spawn(
                "xvfb",
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                 f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp", "-noreset", *self.server_args],
                env=dict(os.environ), pass_fds=(write_fd,))
        finally:
            os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise RuntimeError(f"Xvfb did not report a display (exit {xvfb.poll()})")
        self.display = ":" + number

        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "XAUTHORITY", "DESKTOP_SESSION",
                            "XDG_SESSION_TYPE", "QT_QPA_PLATFORM")}
        env["DISPLAY"] = self.display
        env["LANG"] = env["LC_ALL"] = "C.UTF-8"
        self.env = env
        wait_until(lambda: self._quiet(["xdpyinfo"]), what="Xvfb to answer")

        if self.wm == "openbox":
            required_tool("openbox")
            self._spawn("openbox", ["openbox", "--sm-disable"])
            # openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it
            # has finished starting, and a window mapped in between may never
            # be shown at all. The client list comes later; ready means: a
            # window mapped now gets its frame.
            wait_until(lambda: "_NET_CLIENT_LIST(WINDOW)" in
                       self.run(["xprop", "-root", "_NET_CLIENT_LIST"]).stdout,
                       what="openbox to list its clients")
            wait_until(self._wm_frames_a_window, deadline=3 * DEFAULT_DEADLINE,
                       interval=0, what="openbox to frame a window")
        elif self.wm != "none":
            raise ValueError(f"unknown window manager {self.wm!r}")

    def _wm_frames_a_window(self):
        probe = self.start_recorder("wm-probe", "20x20+5+5", override_redirect=False,
                                    wait_ready=False)
        try:
            wait_until(lambda: self.frame_extents(probe.window) != (0, 0, 0, 0), deadline=2)
            return True
        except Timeout:
            return False
        finally:
            probe.proc.kill()
            probe.proc.wait()

    def kill_server(self):
        """Kills the X server at once, as a crash or a logout would."""
        for name, proc in self.procs:
            if name == "xvfb":
                proc.kill()
                proc.wait()
                return
        raise AssertionError("no X server to kill")

    def pause_wm(self, paused=True):
        """Stops (or lets go on) the window manager, as a machine under load
        might: requests to it wait meanwhile."""
        for name, proc in self.procs:
            if name == "openbox":
                os.kill(proc.pid, signal.SIGSTOP if paused else signal.SIGCONT)
                return
        raise AssertionError("no window manager to pause")

    def stop(self):
        for name, proc in reversed(self.procs):
            if proc.poll() is None:
                proc.kill()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        self.procs.clear()

    def _spawn(self, name, argv, env=None, **kwargs):
        out = open(os.path.join(self.folder, name + ".out"), "ab")
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=kwargs.pop("stderr", subprocess.STDOUT),
                                env=env if env is not None else self.env,
                                preexec_fn=_die_with_parent, **kwargs)
        out.close()
        self.procs.append((name, proc))
        return proc

    def spawn(self, name, argv, **kwargs):
        """Starts a process on this display; its output goes to NAME.out."""
        return self._spawn(name, argv, **kwargs)

    # ---- running tools --------------------------------------------------

    def run(self, argv, check=False, input=None, timeout=20):
        result = subprocess.run(argv, env=self.env, input=input, capture_output=True,
                                text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): {result.stderr}")
        return result

    def _quiet(self, argv):
        return self.run(argv).returncode == 0

    def xdotool(self, *args):
        return self.run(["xdotool", *map(str, args)], check=True).stdout

    def screenshot(self, name):
        path = os.path.join(self.folder, name)
        self.run(["import", "-window", "root", path])
        return path

    def pixels(self, x, y, w, h):
        """Raw RGB bytes of a rectangle of the screen."""
        result = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                                 "-depth", "8", "rgb:-"], env=self.env, capture_output=True,
                                timeout=20)
        if result.returncode != 0:
            raise AssertionError(f"import failed: {result.stderr!r}")
        return result.stdout

    # ---- windows --------------------------------------------------------

    def find_windows(self, name_regex):
        result = self.run(["xdotool", "search", "--onlyvisible", "--name", name_regex])
        return [int(w) for w in result.stdout.split()]

    def wait_window(self, name_regex, what=None):
        return wait_until(lambda: (self.find_windows(name_regex) or [None])[0],
                          what=what or f"a window named {name_regex!r}")

    def title(self, window):
        """The window's title as text (_NET_WM_NAME, else WM_NAME)."""
        for prop in ("_NET_WM_NAME", "WM_NAME"):
            text = xprop_text(self.run(["xprop", "-id", str(window), "-notype", prop]).stdout)
            if text is not None:
                return text
        return None

    def spy_titles(self, window, name):
        """Starts recording every change of the window's title; returns a
        function giving the titles seen so far, in order."""
        return spy_titles(os.path.join(self.folder, name + ".titles"), window, self.env, self.procs)

    def client_geometry(self, window):
        """(x, y, width, height) of the window's inside, in root coordinates."""
        return xwininfo_geometry(self.run(["xwininfo", "-id", str(window)], check=True).stdout)

    def frame_extents(self, window):
        """(left, right, top, bottom) drawn by the window manager, 0 without one."""
        out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)

    def outer_geometry(self, window):
        x, y, w, h = self.client_geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def focus(self, window, managed=True):
        """Gives the window the keyboard focus; through the window manager
        when there is one and the window is managed by it."""
        if self.wm == "none" or not managed:
            self.xdotool("windowfocus", "--sync", window)
        else:
            self.xdotool("windowactivate", "--sync", window)

    # ---- pointer and keyboard -------------------------------------------

    def pointer(self):
        return pointer_position(self.xdotool)

    def move_pointer(self, x, y, steady=0.06):
        """Moves the pointer to (x, y) and returns once it has stayed there
        for `steady` seconds."""
        move_pointer_steadily(self.xdotool, x, y, steady)

    def click_at(self, x, y, button=1):
        self.move_pointer(x, y)
        self.xdotool("click", button)

    @contextlib.contextmanager
    def xlib(self):
        """An Xlib connection of the test's own to this display, for requests
        no command-line tool makes: yields (libX11, Display*)."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise AssertionError(f"cannot open {self.display}")
        try:
            yield x11, display
        finally:
            x11.XCloseDisplay(display)

    def set_key_repeat(self, delay_ms, interval_ms):
        """Sets how soon and how often a held key repeats on this display."""
        with self.xlib() as (x11, display):
            x11.XkbSetAutoRepeatRate.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
            if not x11.XkbSetAutoRepeatRate(display, 0x100, delay_ms, interval_ms):  # XkbUseCoreKbd
                raise AssertionError("the server refused the repeat rate")

    def set_pointer_mapping(self, mapping):
        """Maps physical button n to logical button mapping[n - 1] for every
        client of the display, the buttons past the list to themselves (what
        `xmodmap -e 'pointer = 3 2 1'` does)."""
        with self.xlib() as (x11, display):
            x11.XSetPointerMapping.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ubyte), ctypes.c_int]
            x11.XGetPointerMapping.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ubyte), ctypes.c_int]
            # The server takes a map of all its buttons only.
            count = x11.XGetPointerMapping(display, None, 0)
            mapping = list(mapping) + list(range(len(mapping) + 1, count + 1))
            # MappingBusy (1) while a button is held: try again.
            buttons = (ctypes.c_ubyte * len(mapping))(*mapping)
            wait_until(lambda: x11.XSetPointerMapping(display, buttons, len(mapping)) == 0,
                       what="the pointer mapping to be set")

    def key(self, *keys):
        self.xdotool("key", *keys)

    def type_text(self, text):
        """Types text at the focus; each "\n" is a press of Return."""
        for n, line in enumerate(text.split("\n")):
            if n:
                self.xdotool("key", "Return")
            if line:
                self.xdotool("type", "--delay", 20, "--", line)

    # ---- clipboard ------------------------------------------------------

    def clipboard_set(self, text):
        """Offers text (str, sent as UTF-8, or bytes, sent as they are) on
        the clipboard, and returns once the clipboard gives it back."""
        required_tool("xclip")
        data = text if isinstance(text, bytes) else text.encode()
        # xclip stays behind serving the selection until another client owns
        # it; it ends with the X server at the latest. It may take the
        # selection only after its first process has ended, and a paste in
        # between would get what was there before.
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=data,
                       env=self.env, check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self._clipboard_bytes() == data, interval=0.05,
                   what="the clipboard to hold what was put there")

    def _clipboard_bytes(self):
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env,
                                capture_output=True, timeout=60)
        return result.stdout if result.returncode == 0 else None

    def clipboard_get(self):
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env,
                                capture_output=True, timeout=20)
        return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else None

    def copy_from(self, keys, what, deadline=None):
        """Puts a marker on the clipboard, presses the copying keys and waits
        until the clipboard holds something else, which it returns."""
        marker = f"<e2e marker {time.monotonic_ns()}>"
        self.clipboard_set(marker)
        self.key(*keys)
        return wait_until(lambda: (lambda t: t if t is not None and t != marker else None)(
            self.clipboard_get()), deadline=deadline or DEFAULT_DEADLINE, what=what)

    # ---- recorder -------------------------------------------------------

    def start_recorder(self, name, geometry, title=None, override_redirect=True,
                       focus=False, grab_keys=(), wait_ready=True):
        """Starts the recording client and waits until its window is up
        (mapped, and focused if asked), or only created with wait_ready
        False."""
        exe = os.environ.get("E2E_RECORDER") or os.path.join(HERE, "recorder")
        log = os.path.join(self.folder, name + ".log")
        argv = [exe, "--log", log, "--geometry", geometry, "--title", title or name]
        if override_redirect:
            argv.append("--override-redirect")
        if focus:
            argv.append("--focus")
        for key in grab_keys:
            argv += ["--grab-key", key]
        recorder_log = RecorderLog(log)
        recorder_log.clear()
        proc = self.spawn(name, argv)
        # The window id comes first; "ready" once the window is mapped.
        created = wait_until(lambda: [f for f in recorder_log.lines() if f[0] == "window"] or
                             (proc.poll() is not None and ["exited"]),
                             what=f"recorder {name} to create its window")
        if created == ["exited"]:
            raise AssertionError(f"recorder {name} exited with {proc.returncode}")
        if wait_ready:
            wait_until(lambda: ["ready"] in recorder_log.lines(),
                       what=f"recorder {name} to map its window")
        return Recorder(self, proc, recorder_log, int(created[0][1], 16))


class SessionTestCase(unittest.TestCase):
    """Gives each test an X session of its own and a folder under
    E2E_ARTIFACTS; a screenshot is taken there when the test fails. The
    window manager comes from E2E_WM ("none" or "openbox")."""

    WM = os.environ.get("E2E_WM", "none")
    SERVER_ARGS = ()

    def setUp(self):
        root = os.environ.get("E2E_ARTIFACTS") or os.path.join(os.getcwd(), "e2e-artifacts")
        self.folder = os.path.join(root, self.WM, self.id().split(".", 1)[-1])
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.x = XSession(self.folder, self.WM, self.SERVER_ARGS)
        self.addCleanup(self.x.stop)
        self.x.start()

    def _failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        recorded = list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
        return any(test is self or getattr(test, "test_case", None) is self
                   for test, _ in recorded)

    def tearDown(self):
        if self._failed():
            try:
                self.x.screenshot("failure.png")
                with open(os.path.join(self.folder, "failure-windows.txt"), "w") as f:
                    f.write(self.x.run(["xwininfo", "-root", "-tree"]).stdout)
            except Exception as error:  # the evidence must not hide the failure
                print(f"screenshot failed: {error}")
            print(f"\nlogs and screenshot kept in {self.folder}")
