"""A headless KDE Plasma 5.27 desktop as far as the tests need one: KWin with
two virtual outputs side by side, the media server its screen casts go
through, and the real desktop portal with KDE's backend alone, on a session
bus of its own, as the unprivileged user. KDE's portal asks nothing of a
program that is not sandboxed. Stopping kills every process that has the
session's runtime folder, wherever it came from (KDE's helpers start one
another), and unmounts the document portal's folder."""

import json
import os
import shutil
import subprocess
import sys

from gnomesession import ACTIVATED, PYTHON
from swaysession import HERE, HeadlessSession, required_tool, wait_until

# name, width, height, x, y: KWin's virtual outputs are all of one size.
OUTPUTS = [("Virtual-0", 1280, 720, 0, 0), ("Virtual-1", 1280, 720, 1280, 0)]
PORTAL_CONFIG = "/usr/share/xdg-desktop-portal/portals/kde.portal"


class KWinSession(HeadlessSession):
    scripts = 0

    # What a KWin release's lane needs beside KWin (KWin6Session differs).
    helpers = ("wireplumber",)
    desktop_env = {"KDE_FULL_SESSION": "true"}

    def kwin_binary(self):
        """The system's kwin_wayland carries a file capability that a machine
        without it in its bounding set refuses to run; a copy carries none."""
        kwin = os.path.join(self.runtime, "kwin_wayland")
        shutil.copy(required_tool("kwin_wayland"), kwin)
        os.chmod(kwin, 0o755)
        return kwin

    def kwin_env(self, env):
        return env

    def start(self):
        for tool in ("kwin_wayland", "pipewire", *self.helpers, "dbus-update-activation-environment"):
            required_tool(tool)
        for path in ("/usr/libexec/xdg-desktop-portal", PORTAL_CONFIG):
            if not os.path.exists(path):
                raise AssertionError(f"{path} is missing: run scripts/install-deps.sh test")
        kwin = self.kwin_binary()
        # Only KDE's backend, whatever else the machine has.
        portals = os.path.join(self.runtime, "portals")
        os.mkdir(portals)
        shutil.copy(PORTAL_CONFIG, portals)
        for path in (portals, os.path.join(portals, "kde.portal")):
            os.chmod(path, 0o755 if os.path.isdir(path) else 0o644)
        self.env.update(XDG_CURRENT_DESKTOP="KDE", XDG_SESSION_TYPE="wayland", XDG_DESKTOP_PORTAL_DIR=portals,
                        QT_QPA_PLATFORM="wayland", **self.desktop_env)

        self.start_session_bus()
        # KWin offers its screen-cast protocol only with the media server
        # there, and KDE's portal makes no remote session without that
        # protocol, even one that asks for no screens.
        pipewire = self.spawn("pipewire", ["pipewire"])
        wait_until(lambda: self._ended(pipewire, "pipewire") or
                   os.path.exists(os.path.join(self.runtime, "pipewire-0")), what="the media server's socket")
        for helper in self.helpers:
            self.spawn(helper, [helper])
        env = self.kwin_env({k: v for k, v in self.env.items() if k != "QT_QPA_PLATFORM"})
        self.kwin = self.spawn("kwin", [kwin, "--virtual", "--width", "1280", "--height", "720", "--output-count",
                                        str(len(OUTPUTS)), "--socket", "wayland-1", "--no-lockscreen"], env=env)
        self.wait_socket(self.kwin)
        wait_until(lambda: self._ended(self.kwin, "kwin") or self._on_bus("org.kde.KWin"), what="KWin on the bus")
        result = self.run(["dbus-update-activation-environment", *[
            f"{name}={self.env[name]}" for name in ACTIVATED + ("XDG_DESKTOP_PORTAL_DIR", "QT_QPA_PLATFORM")
            if name in self.env]])
        if result.returncode != 0:
            raise AssertionError(f"the bus did not take the environment: {result.stderr}")

    def _ended(self, proc, name):
        if proc.poll() is not None:
            raise AssertionError(f"{name} ended with {proc.returncode}; see {self.folder}/{name}.log")
        return False

    def _on_bus(self, name):
        result = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                           "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"])
        return result.returncode == 0 and "boolean true" in result.stdout

    def hands(self):
        """The harness's own remote-desktop session through the portal (one
        stream over the whole desktop), worked line by line; see
        portal_check.py."""
        script = self.runnable(os.path.join(HERE, "portal_check.py"))
        return self.spawn_piped("hands", [PYTHON, "-B", script, "--whole-desktop"])

    def kwin_script(self, body):
        """Runs a KWin script of the harness's once and returns what it said:
        body calls say(text); KWin writes that to its log, where it is read
        back. The script is unloaded afterwards."""
        KWinSession.scripts += 1
        name = f"harness-{KWinSession.scripts}"
        path = os.path.join(self.runtime, name + ".js")
        with open(path, "w") as f:
            f.write(f'function say(text) {{ print("{name} " + text); }}\n{body}\nprint("{name}-done");\n')
        os.chmod(path, 0o644)
        self.kwin_call("/Scripting", "org.kde.kwin.Scripting.loadScript", path, name)
        # Not the script's own run(): KWin 5.27 can give a new script the
        # number, and so the object, of one still loaded.
        self.kwin_call("/Scripting", "org.kde.kwin.Scripting.start")
        log = os.path.join(self.folder, "kwin.log")

        def said():
            with open(log, errors="replace") as f:
                lines = f.read().splitlines()
            if f"js: {name}-done" not in lines:
                return None
            return [[l[len(f"js: {name} "):] for l in lines if l.startswith(f"js: {name} ")]]
        try:
            return wait_until(said, what=f"KWin running {path}")[0]
        finally:
            self.kwin_call("/Scripting", "org.kde.kwin.Scripting.unloadScript", name)

    def kwin_call(self, path, method, *arguments, check=True):
        """A method of KWin's on the session bus; its answer, a number or a
        truth, or None where it failed (an error where check)."""
        result = self.run(["gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", path,
                           "--method", method, *map(str, arguments)])
        if result.returncode != 0:
            if check:
                raise AssertionError(f"{method} failed: {result.stderr.strip()}")
            return None
        answer = result.stdout.strip().strip("(),")
        return {"true": True, "false": False}.get(answer, answer)

    def program_window(self):
        """The program's window as KWin has it (x, y, width, height of its
        inside), or None while there is none. KWin 6 lists its windows with
        windowList(), 5.27 with clientList()."""
        said = self.kwin_script("""
            var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
            for (var i = 0; i < windows.length; i++) {
                if (windows[i].resourceClass == "org.clickreplay.ClickReplay") {
                    var g = windows[i].bufferGeometry;
                    say(g.x + " " + g.y + " " + g.width + " " + g.height);
                }
            }""")
        return tuple(map(int, said[0].split())) if said else None

    def close_program_window(self):
        """Closes the program's window as its close button would."""
        self.kwin_script("""
            var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
            for (var i = 0; i < windows.length; i++) {
                if (windows[i].resourceClass == "org.clickreplay.ClickReplay") windows[i].closeWindow();
            }""")

    def media_nodes(self, name):
        """The media server's nodes whose properties name name."""
        result = self.run(["pw-dump"])
        if result.returncode != 0:
            raise AssertionError(f"pw-dump failed: {result.stderr}")
        return [o for o in json.loads(result.stdout) if o.get("type") == "PipeWire:Interface:Node" and
                name in json.dumps(o.get("info", {}).get("props", {}))]

    def stop_media_server(self):
        """Ends the media server, through which KWin's screen casts go."""
        for name, proc in self.procs:
            if name in ("pipewire", "wireplumber"):
                proc.kill()
                proc.wait()

    def screenshot(self, name):
        pass  # KWin shows its outputs only to its own screen casts.

    def stop(self):
        super_stop = super().stop
        # KDE's helpers start one another and some outlive their parent:
        # every process with this runtime folder goes, twice over for those
        # started meanwhile.
        for _ in range(2):
            for pid in self._lane_pids():
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
        # The document portal's FUSE folder outlives its process; once that
        # is gone the folder cannot even be looked at, so the mount table
        # tells where it is.
        for mount in self._lane_mounts():
            result = subprocess.run(["umount", "-l", mount], capture_output=True, text=True)
            if result.returncode != 0:
                print(f"{mount} stays mounted: {result.stderr.strip()}", file=sys.stderr)
        super_stop()

    def _lane_mounts(self):
        with open("/proc/self/mounts") as f:
            points = [line.split()[1] for line in f]
        return [p for p in points if p.startswith(self.runtime + "/")]

    def _lane_pids(self):
        marker = f"XDG_RUNTIME_DIR={self.runtime}".encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                continue
        return found
