"""On a GNOME whose portal offers libei (RemoteDesktop version 2, GNOME 46
and later), the program's clicks go through it: they land exactly on both
monitors while not one press goes over the bus as a portal call; with
CLICKREPLAY_INPUT_PATH=dbus they go over the bus as before. Where the portal
is older (GNOME 43: the D-Bus calls are the only way), demanding libei is
refused with the reason."""

import unittest

from gnomesession import PYTHON
from swaysession import wait_until
from test_gnome import DONE_TITLE, GnomeProgramTestCase
from test_sway import program_exe

VERSION = """
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
reply = bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                      "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", ("org.freedesktop.portal.RemoteDesktop", "version")),
                      None, Gio.DBusCallFlags.NONE, 20000, None)
print(reply.unpack()[0])
"""


class LibeiTest(GnomeProgramTestCase):
    STEPS = [(200, 150), (1600, 400), (1280, 0), (1279, 719)]

    def setUp(self):
        super().setUp()
        version = self.gnome.run([PYTHON, "-c", VERSION])
        if version.returncode != 0:
            raise AssertionError(f"the portal's version could not be read: {version.stderr}")
        self.version = int(version.stdout)

    def needs_libei(self):
        if self.version < 2:
            self.skipTest(f"the portal's RemoteDesktop is version {self.version}: no libei")

    def clicks(self, path):
        """The steps run by the program on the given path ("" for its own
        choice): what landed, and how many presses went over the bus."""
        if path:
            self.gnome.env["CLICKREPLAY_INPUT_PATH"] = path
        self.start_program()
        self.type_list([f"[{x},{y},0,]" for x, y in self.STEPS])
        recorder = self.start_recorder()
        self.watch_the_bus()
        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: DONE_TITLE in self.titles().values(), what="the completion title")
        presses = wait_until(lambda: len(recorder.presses()) >= len(self.STEPS) and recorder.presses(),
                             what="every click")
        return [p[:2] for p in presses], len(self.pressed_on_the_bus())

    def test_clicks_go_through_libei_by_default(self):
        self.needs_libei()
        landed, on_the_bus = self.clicks("")
        self.assertEqual(self.STEPS, landed)
        self.assertEqual(0, on_the_bus)

    def test_the_dbus_path_can_still_be_chosen(self):
        self.needs_libei()
        landed, on_the_bus = self.clicks("dbus")
        self.assertEqual(self.STEPS, landed)
        self.assertEqual(len(self.STEPS), on_the_bus)

    def test_libei_demanded_where_there_is_none_says_why(self):
        if self.version >= 2:
            self.skipTest("this portal offers libei")
        for path, sentence in (("libei", "offers no libei connection (its RemoteDesktop is version 1)"),
                               ("uinput", 'CLICKREPLAY_INPUT_PATH must be dbus or libei, not "uinput".')):
            with self.subTest(path=path):
                result = self.gnome.run([program_exe(self.gnome)], env=dict(self.gnome.env, CLICKREPLAY_INPUT_PATH=path))
                self.assertGreater(result.returncode, 0)
                self.assertIn(sentence, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
