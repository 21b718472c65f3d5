"""A headless KDE Plasma 6 desktop as far as the tests need one: KWin with
two virtual outputs side by side and its EIS plugin, the real desktop portal
with KDE's backend alone, on a session bus of its own, as the unprivileged
user. Without a GPU KWin cannot screen-cast, so nothing here asks for
screens; remote sessions click through libei. KDE's approval of remote
control for programs that are not sandboxed is answered in the permission
store beforehand, as a user's earlier answer would be. KWin's edge barrier
between outputs stays at its default."""

import os
import shutil
import subprocess

from gnomesession import ACTIVATED, PYTHON
from kwinsession import PORTAL_CONFIG, KWinSession
from swaysession import HERE, required_tool, wait_until

# name, width, height, x, y: KWin's virtual outputs are all of one size.
OUTPUTS = [("Virtual-0", 1280, 720, 0, 0), ("Virtual-1", 1280, 720, 1280, 0)]


def kwin_major():
    """KWin's major version, from its --version; 0 where it cannot say."""
    kwin = shutil.which("kwin_wayland")
    if not kwin:
        return 0
    try:
        words = subprocess.run([kwin, "--version"], capture_output=True, text=True, timeout=20).stdout.split()
    except (OSError, subprocess.SubprocessError):
        return 0
    version = words[-1] if words else ""
    return int(version.split(".")[0]) if version.split(".")[0].isdigit() else 0


class KWin6Session(KWinSession):
    def start(self):
        for tool in ("kwin_wayland", "pipewire", "dbus-daemon", "dbus-update-activation-environment"):
            required_tool(tool)
        for path in ("/usr/libexec/xdg-desktop-portal", PORTAL_CONFIG):
            if not os.path.exists(path):
                raise AssertionError(f"{path} is missing: run scripts/install-deps.sh test")
        kwin = required_tool("kwin_wayland")
        portals = os.path.join(self.runtime, "portals")
        os.mkdir(portals)
        shutil.copy(PORTAL_CONFIG, portals)
        self.env.update(XDG_CURRENT_DESKTOP="KDE", XDG_SESSION_TYPE="wayland", XDG_DESKTOP_PORTAL_DIR=portals,
                        QT_QPA_PLATFORM="wayland")

        bus = self.spawn_piped("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        if not self.env["DBUS_SESSION_BUS_ADDRESS"]:
            raise AssertionError(f"the session bus did not start; see {self.folder}/dbus.log")
        # KWin offers its screen-cast protocol only with the media server
        # there, and KDE's portal makes no remote session without that
        # protocol, even one that asks for no screens.
        pipewire = self.spawn("pipewire", ["pipewire"])
        wait_until(lambda: self._ended(pipewire, "pipewire") or
                   os.path.exists(os.path.join(self.runtime, "pipewire-0")), what="the media server's socket")
        env = {k: v for k, v in self.env.items() if k != "QT_QPA_PLATFORM"}
        # KWin gives its privileged protocols (the screen-cast one KDE's
        # portal needs for any remote session) to the programs whose entry in
        # the desktop's application index names them; that index is built
        # from the menus a Plasma desktop installs, which this bare system
        # lacks. The check concerns which clients KWin trusts, not the
        # program, so the lane has KWin skip it.
        env["KWIN_WAYLAND_NO_PERMISSION_CHECKS"] = "1"
        self.kwin = self.spawn("kwin", [kwin, "--virtual", "--width", "1280", "--height", "720", "--output-count",
                                        str(len(OUTPUTS)), "--socket", "wayland-1", "--no-lockscreen"], env=env)
        self.wait_socket(self.kwin)
        wait_until(lambda: self._ended(self.kwin, "kwin") or self._on_bus("org.kde.KWin"), what="KWin on the bus")
        result = self.run(["dbus-update-activation-environment", *[
            f"{name}={self.env[name]}" for name in ACTIVATED + ("XDG_DESKTOP_PORTAL_DIR", "QT_QPA_PLATFORM")
            if name in self.env]])
        if result.returncode != 0:
            raise AssertionError(f"the bus did not take the environment: {result.stderr}")

    def _hands_script(self):
        return self.runnable(os.path.join(HERE, "ei_hands.py"), os.path.join(HERE, "portal_check.py"))

    def grant(self, answer):
        """What the user answered KDE's approval of remote control: "yes" or
        "no"."""
        result = self.run([PYTHON, "-B", self._hands_script(), "--grant", answer])
        if result.stdout.strip() != "granted":
            raise AssertionError(f"the permission store did not take {answer}: {result.stderr}")

    def hands(self):
        """The harness's own remote-desktop session, keyboard and pointer
        through libei, worked line by line; see ei_hands.py. Its Start's
        outcome is its first line."""
        return self.spawn_piped("hands", [PYTHON, "-B", self._hands_script()])
