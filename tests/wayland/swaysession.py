"""Headless Wayland compositors of the tests' own, run as an unprivileged
user (sway refuses root), with a runtime folder, a home and an artifacts
folder of their own: sway with two outputs side by side, and mutter. Every
process started here dies with the test run.

That user may be unable to enter the folders the tests and the build lie in
(a clone under a home folder or a `mktemp -d` folder, both 0700): what it runs
is copied into the session's own folder (runnable()), and what it writes goes
there too (user_file()), to be copied into the artifacts folder at the end."""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xtools import DEFAULT_DEADLINE, die_with_parent, wait_until  # noqa: E402

NOBODY = 65534
HERE = os.path.dirname(os.path.abspath(__file__))
# What a helper script of the harness imports, run as the user.
HARNESS_MODULES = (os.path.join(HERE, "swaysession.py"), os.path.join(os.path.dirname(HERE), "xtools.py"))
# The program's desktop entry, as its package installs it.
DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.dirname(HERE)), "platform", "linux", "package",
                             "org.clickreplay.ClickReplay.desktop")
# name, width, height, x, y
OUTPUTS = [("HEADLESS-1", 1280, 720, 0, 0), ("HEADLESS-2", 800, 600, 1280, 0)]

CONFIG = """
output HEADLESS-1 resolution 1280x720 position 0 0
output HEADLESS-2 resolution 800x600 position 1280 0
default_border none
default_floating_border none
focus_follows_mouse no
xwayland disable
for_window [app_id="org.clickreplay.ClickReplay"] floating enable
"""


def fail_if_ended(program, folder=None):
    """Raises where the program has already ended, as a wait for it to do
    something would only run out; else None, for `fail_if_ended(p) or ...`
    in a wait's condition."""
    if program.poll() is not None:
        where = f"; see {folder}" if folder else ""
        raise AssertionError(f"the program ended with {program.returncode}{where}")
    return None


def required_tool(name):
    path = shutil.which(name)
    if not path:
        raise AssertionError(f"{name} is missing: run scripts/install-deps.sh test")
    return path


class LaneTestCase(unittest.TestCase):
    """A test with a compositor of its own (session_class, started afresh for
    each test), its logs in an artifacts folder of the test's own, emptied
    first; a failed test leaves a screenshot there."""

    session_class = None

    def setUp(self):
        root = os.environ.get("WAYLAND_ARTIFACTS") or os.path.join(os.getcwd(), "wayland-artifacts")
        self.folder = os.path.join(root, self.id().split(".", 1)[1])
        os.makedirs(self.folder, exist_ok=True)
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        self.session = self.session_class(self.folder)
        self.addCleanup(self.session.stop)
        self.session.start()

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        return bool(result and any(getattr(test, "test_case", test) is self
                                   for test, _ in result.errors + result.failures))

    def tearDown(self):
        if self._failed():
            self.session.screenshot("failure")


class HeadlessSession:
    """The user, folders and environment that a compositor and its clients
    share; start() is the compositor's."""

    def __init__(self, folder):
        self.folder = folder
        self.procs = []
        self.as_user = []
        if os.geteuid() == 0:
            self.as_user = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                            "--pdeathsig", "KILL", "--"]
        # Another user's folder lies where that user can enter (TMPDIR may
        # name a folder private to this one).
        self.runtime = tempfile.mkdtemp(prefix="clickreplay-sway-", dir="/tmp" if self.as_user else None)
        home = os.path.join(self.runtime, "home")
        self.written = os.path.join(self.runtime, "written")
        for path in (home, self.written):
            os.mkdir(path)
        if self.as_user:
            for path in (self.runtime, home, self.written):
                os.chown(path, NOBODY, NOBODY)
        os.chmod(self.runtime, 0o700)
        self.staged = {}  # a file of the tests' -> its copy the user can run
        keep = ("PATH", "LANG", "TZ")
        self.env = {k: v for k, v in os.environ.items() if k in keep}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.display = None

    def spawn(self, name, argv, env=None):
        log = open(os.path.join(self.folder, name + ".log"), "ab")
        proc = subprocess.Popen(self.as_user + argv, env=env or self.env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, cwd=self.runtime, preexec_fn=die_with_parent)
        log.close()
        self.procs.append((name, proc))
        return proc

    def spawn_piped(self, name, argv):
        """A child whose input and output the test reads and writes (text,
        line by line); its errors go to the log."""
        log = open(os.path.join(self.folder, name + ".log"), "ab")
        proc = subprocess.Popen(self.as_user + argv, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=log, cwd=self.runtime, text=True, preexec_fn=die_with_parent)
        log.close()
        self.procs.append((name, proc))
        return proc

    def run(self, argv, timeout=DEFAULT_DEADLINE, env=None):
        return subprocess.run(self.as_user + argv, env=env or self.env, capture_output=True, text=True,
                              timeout=timeout, cwd=self.runtime, preexec_fn=die_with_parent)

    def runnable(self, path, *beside):
        """path as the user can run or read it: a copy in the session's
        folder when the user is another one, with the files beside (a
        script's modules) copied next to it; path itself otherwise, or when
        it is a bare name (found on PATH)."""
        if not self.as_user or os.sep not in path:
            return path
        folder = os.path.join(self.runtime, "bin")
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
        for source in (path, *beside):
            if source in self.staged:
                continue
            copy = os.path.join(folder, os.path.basename(source))
            if os.path.exists(copy):
                raise AssertionError(f"{source} and another file of the same name are both to be run")
            shutil.copyfile(source, copy)
            os.chmod(copy, 0o755 if os.access(source, os.X_OK) else 0o644)
            self.staged[source] = copy
        return self.staged[path]

    def install_program(self):
        """The program's desktop entry in the session's own data folder and
        the program on its PATH under its own name, as the package puts
        them: the desktop portal takes the program's application id only for
        an application installed so (Exec found on PATH)."""
        exe = os.environ.get("CLICKREPLAY_EXE")
        if not exe:
            return
        share = os.path.join(self.runtime, "share")
        applications = os.path.join(share, "applications")
        path = os.path.join(self.runtime, "path")
        for folder in (share, applications, path):
            os.makedirs(folder, exist_ok=True)
            os.chmod(folder, 0o755)
        shutil.copyfile(DESKTOP_ENTRY, os.path.join(applications, os.path.basename(DESKTOP_ENTRY)))
        os.chmod(os.path.join(applications, os.path.basename(DESKTOP_ENTRY)), 0o644)
        os.symlink(self.runnable(exe), os.path.join(path, "clickreplay"))
        data = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
        self.env.update(XDG_DATA_DIRS=f"{share}:{data}", PATH=f"{path}:{self.env.get('PATH', os.defpath)}")

    def user_file(self, name):
        """Where a process of the user's writes a file the harness reads (a
        recorder's log, a screenshot); it goes to the artifacts folder when
        the session stops."""
        return os.path.join(self.written, name)

    def stop(self):
        for _, proc in reversed(self.procs):
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            for pipe in (proc.stdin, proc.stdout):
                if pipe:
                    pipe.close()
        self.procs.clear()
        if not os.path.isdir(self.runtime):
            return  # stopped before
        try:
            for name in os.listdir(self.written):
                shutil.copyfile(os.path.join(self.written, name), os.path.join(self.folder, name))
        finally:
            # The services the session's bus started go a moment after it,
            # the document portal's mount in the folder with them.
            wait_until(self._removed, what=f"{self.runtime} to go (a mount left in it?)")

    def _removed(self):
        shutil.rmtree(self.runtime, ignore_errors=True)
        return not os.path.exists(self.runtime)

    def wait_socket(self, compositor):
        """The compositor's Wayland socket, once it is there."""
        def socket():
            if compositor.poll() is not None:
                raise AssertionError(f"the compositor ended with {compositor.returncode}; see {self.folder}")
            return [p for p in glob.glob(os.path.join(self.runtime, "wayland-*")) if not p.endswith(".lock")]
        self.display = os.path.basename(wait_until(socket, what="the compositor's socket")[0])
        self.env["WAYLAND_DISPLAY"] = self.display
        return self.display

    def start_session_bus(self):
        """A bus of the session's own, as a child of the test run (a
        dbus-run-session killed with the run would leave its bus behind)."""
        required_tool("dbus-daemon")
        bus = self.spawn_piped("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        if not self.env["DBUS_SESSION_BUS_ADDRESS"]:
            raise AssertionError(f"the session bus did not start; see {self.folder}/dbus.log")


class MutterSession(HeadlessSession):
    """mutter without a shell, two virtual monitors, on a session bus of its
    own."""

    def start(self):
        self.install_program()
        self._start_bus()
        self._start_mutter()

    def _start_bus(self):
        required_tool("mutter")
        self.start_session_bus()

    def _start_mutter(self):
        self.mutter = self.spawn("mutter", [
            "mutter", "--headless", "--wayland", "--no-x11", "--wayland-display=wayland-1",
            "--virtual-monitor", "1280x720", "--virtual-monitor", "800x600"],
            env=dict(self.env, GSETTINGS_BACKEND="memory"))
        self.wait_socket(self.mutter)


class SwaySession(HeadlessSession):
    def start(self):
        for tool in ("sway", "swaymsg", "wl-copy", "grim"):
            required_tool(tool)
        config = os.path.join(self.runtime, "sway.config")
        with open(config, "w") as f:
            f.write(CONFIG)
        os.chmod(config, 0o644)
        env = dict(self.env, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_HEADLESS_OUTPUTS=str(len(OUTPUTS)))
        self.sway = self.spawn("sway", ["sway", "-c", config], env=env)
        self.wait_socket(self.sway)
        ipc = wait_until(lambda: glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")) or self._ended("sway"),
                         what="the compositor's command socket")
        self.env.update(SWAYSOCK=ipc[0])
        wait_until(self._outputs_in_place, what="both outputs in place")

    def _ended(self, name):
        for n, proc in self.procs:
            if n == name and proc.poll() is not None:
                raise AssertionError(f"{name} ended with {proc.returncode}; see {self.folder}/{name}.log")
        return None

    def _outputs_in_place(self):
        result = self.run(["swaymsg", "-r", "-t", "get_outputs"])
        if result.returncode != 0:
            return False
        seen = {(o["name"], o["rect"]["width"], o["rect"]["height"], o["rect"]["x"], o["rect"]["y"])
                for o in json.loads(result.stdout)}
        return seen == set(OUTPUTS)

    def windows(self):
        """Every window in the compositor's tree: (app_id, title, x, y, w, h)."""
        result = self.run(["swaymsg", "-r", "-t", "get_tree"])
        if result.returncode != 0:
            return []
        found = []

        def walk(node):
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                rect, inner = node["rect"], node.get("window_rect", {"x": 0, "y": 0})
                found.append((node.get("app_id"), node.get("name"), rect["x"] + inner["x"],
                              rect["y"] + inner["y"], inner.get("width"), inner.get("height")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(result.stdout))
        return found

    def window(self, app_id):
        return next((w for w in self.windows() if w[0] == app_id), None)

    def screenshot(self, name):
        for output in OUTPUTS:
            self.run(["grim", "-o", output[0], self.user_file(f"{name}-{output[0]}.png")])
