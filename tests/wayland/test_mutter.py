"""The program on GNOME's compositor (mutter, headless, without a shell):
the desktop offers no virtual pointer, so the input falls to the desktop
portal; where that cannot be had the program says what is missing."""

import os
import subprocess
import unittest

from swaysession import MutterSession

from test_sway import program_exe


class MutterTest(unittest.TestCase):
    def setUp(self):
        root = os.environ.get("WAYLAND_ARTIFACTS") or os.path.join(os.getcwd(), "wayland-artifacts")
        self.folder = os.path.join(root, self.id().split(".", 1)[1])
        os.makedirs(self.folder, exist_ok=True)
        self.session = MutterSession(self.folder)
        self.addCleanup(self.session.stop)
        self.session.start()

    def test_without_a_virtual_pointer_the_portal_is_asked_for(self):
        for argv in ([], ["--input=wlroots"]):
            with self.subTest(argv=argv):
                result = self.session.run([program_exe(), *argv], timeout=30)
                self.assertEqual(1, result.returncode)
                lines = result.stderr.splitlines()
                self.assertEqual(1, len(lines), result.stderr)
                expected = "RemoteDesktop portal" if not argv else "no wlroots virtual pointer"
                self.assertIn(expected, lines[0])


if __name__ == "__main__":
    unittest.main()
