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

from gnomesession import PYTHON
from kwinsession import KWinSession
from swaysession import HERE, required_tool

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
    # No session manager here: KDE_FULL_SESSION with KDE_SESSION_VERSION=6
    # makes KWin 6.3 crash; the media server alone is enough.
    helpers = ()
    desktop_env = {}

    def kwin_binary(self):
        return required_tool("kwin_wayland")

    def kwin_env(self, env):
        # KWin gives its privileged protocols (the screen-cast one KDE's
        # portal needs for any remote session) to the programs whose entry in
        # the desktop's application index names them; that index is built
        # from the menus a Plasma desktop installs, which this bare system
        # lacks. The check concerns which clients KWin trusts, not the
        # program, so the lane has KWin skip it.
        return dict(env, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")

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
