"""A headless GNOME desktop as far as the tests need one: mutter with two
virtual monitors, the media server (pipewire, wireplumber) that screen casts
go through, and the real desktop portal with GNOME's backend, started by
D-Bus activation on the session's own bus. Every process is the
unprivileged user's and dies with the test run."""

import json
import os
import sys

from swaysession import HARNESS_MODULES, HERE, MutterSession, required_tool, wait_until

PYTHON = "/usr/bin/python3"  # the system's, which has the GObject bindings
ACTIVATED = ("WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR", "HOME",
             "GSETTINGS_BACKEND", "DBUS_SESSION_BUS_ADDRESS", "PATH", "LANG", "LC_ALL", "XDG_DATA_DIRS")


# GNOME's portal without the shell: keys are the shell's to bind (GNOME 48's
# portal would otherwise start a provider that waits for a shell to show its
# dialog, and the program with it); portals older than 1.17 read no such file.
NO_KEYS_CONFIG = """[preferred]
default=gnome;gtk;
org.freedesktop.impl.portal.GlobalShortcuts=none
"""


class GnomeSession(MutterSession):
    shell = False
    # Settings kept in each process alone: nothing here needs another's.
    settings_backend = "memory"

    def start(self):
        for tool in ("pipewire", "wireplumber", "dbus-update-activation-environment"):
            required_tool(tool)
        for service in ("xdg-desktop-portal", "xdg-desktop-portal-gnome"):
            if not os.path.exists(os.path.join("/usr/libexec", service)):
                raise AssertionError(f"{service} is missing: run scripts/install-deps.sh test")
        self.env.update(XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_TYPE="wayland", GSETTINGS_BACKEND=self.settings_backend,
                        PW_GRAB=self.runnable(os.environ.get("PW_GRAB") or "pw_grab"))
        self.install_program()
        if not self.shell:
            config = os.path.join(self.env["HOME"], ".config", "xdg-desktop-portal")
            os.makedirs(config)
            with open(os.path.join(config, "gnome-portals.conf"), "w") as f:
                f.write(NO_KEYS_CONFIG)
            if self.as_user:
                for folder in (os.path.dirname(config), config, os.path.join(config, "gnome-portals.conf")):
                    os.chown(folder, 65534, 65534)
        self._start_bus()
        pipewire = self.spawn("pipewire", ["pipewire"])
        wait_until(lambda: self._ended(pipewire, "pipewire") or
                   os.path.exists(os.path.join(self.runtime, "pipewire-0")), what="the media server's socket")
        self.spawn("wireplumber", ["wireplumber"])
        self._start_mutter()
        result = self.run(["dbus-update-activation-environment", *[
            f"{name}={self.env[name]}" for name in ACTIVATED if name in self.env]])
        if result.returncode != 0:
            raise AssertionError(f"the bus did not take the environment: {result.stderr}")
        self.approver = Approver(self)

    def _ended(self, proc, name):
        if proc.poll() is not None:
            raise AssertionError(f"{name} ended with {proc.returncode}; see {self.folder}/{name}.log")
        return False

    def monitors(self):
        """The monitors' places in the layout, from mutter: [(x, y, w, h)],
        in the order mutter lists them."""
        return self.approver.ask("monitors")

    def screenshot(self, name):
        """Each monitor's picture, as far as a screen cast can take it."""
        try:
            self.approver.ask("screenshot", self.user_file(name), timeout=20)
        except AssertionError as error:
            print(f"no screenshot: {error}", file=sys.stderr)


class Approver:
    """The harness's hands on the desktop: one long-lived process holding
    mutter's own remote-desktop session (which ends with the connection that
    made it), asked line by line; see gnome_hands.py."""

    def __init__(self, session):
        hands = session.runnable(os.path.join(HERE, "gnome_hands.py"), *HARNESS_MODULES)
        self.proc = session.spawn_piped("hands", [PYTHON, "-B", hands])
        self.folder = session.folder
        self.expect("ready")

    def expect(self, what, timeout=30):
        line = self._line(timeout)
        if line.get("answer") != what:
            raise AssertionError(f"the harness's hands said {line}; see {self.folder}/hands.log")
        return line

    def _line(self, timeout):
        import select
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        text = self.proc.stdout.readline() if ready else ""
        if not text:
            raise AssertionError(f"the harness's hands gave no answer; see {self.folder}/hands.log")
        return json.loads(text)

    def ask(self, command, *args, timeout=30):
        self.proc.stdin.write(json.dumps([command, *args]) + "\n")
        self.proc.stdin.flush()
        line = self._line(timeout)
        if "error" in line:
            raise AssertionError(f"{command}: {line['error']}")
        return line.get("value")


# Where GNOME's portal backend lists what it serves.
GNOME_PORTAL = "/usr/share/xdg-desktop-portal/portals/gnome.portal"


def gnome_binds_keys():
    """Whether GNOME's portal backend here serves GlobalShortcuts (from
    GNOME 48 on, with the shell as its provider)."""
    try:
        with open(GNOME_PORTAL) as f:
            return "org.freedesktop.impl.portal.GlobalShortcuts" in f.read()
    except FileNotFoundError:
        return False


# Whether the shell shows its overview ("True" or "False"), after leaving it
# when told "leave".
OVERVIEW = """
import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def call(method, *args):
    return bus.call_sync("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", method,
                         GLib.Variant("(ss" + "v" * len(args) + ")", ("org.gnome.Shell", "OverviewActive", *args)),
                         None, 0, 5000, None)
if sys.argv[1:] == ["leave"]:
    call("Set", GLib.Variant("b", False))
print(call("Get").unpack()[0])
"""


class GnomeShellSession(GnomeSession):
    """The same desktop with GNOME's shell in mutter's place: the shell
    provides what binds keys for the whole desktop. It also wants a system
    bus (one of the session's own stands in) and, without a seat manager's
    seats, takes the headless monitors as mutter does."""

    shell = True
    # The keys a user adds are written by one process (the dialog's) and
    # read by others (the portal's, the shell's): through the desktop's
    # settings service, into the session's own home.
    settings_backend = "dconf"

    def _start_mutter(self):
        required_tool("gnome-shell")
        system = self.spawn_piped("system-bus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"])
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = system.stdout.readline().strip()
        if not self.env["DBUS_SYSTEM_BUS_ADDRESS"]:
            raise AssertionError(f"the stand-in system bus did not start; see {self.folder}/system-bus.log")
        self.mutter = self.spawn("gnome-shell", [
            "gnome-shell", "--headless", "--wayland", "--no-x11", "--wayland-display=wayland-1",
            "--virtual-monitor", "1280x720", "--virtual-monitor", "800x600"])
        self.wait_socket(self.mutter)
        # The shell ends its start-up by showing its overview, where windows
        # are shown small; left before that, it would come back.
        wait_until(lambda: self._overview() == "True", what="the shell's overview", deadline=30)
        wait_until(lambda: self._overview("leave") == "False", what="the shell's overview left", deadline=30)

    def _overview(self, *told):
        self._ended(self.mutter, "gnome-shell")
        return self.run([PYTHON, "-c", OVERVIEW, *told]).stdout.strip()
