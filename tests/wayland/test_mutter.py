"""The program on GNOME's compositor (mutter, headless, without a shell):
the desktop offers no virtual pointer, so the input falls to the desktop
portal; where that cannot be had the program says what is missing."""

import os
import unittest

from swaysession import MutterSession

from swaysession import wait_until
from test_sway import TITLE, program_exe


class MutterTest(unittest.TestCase):
    def setUp(self):
        root = os.environ.get("WAYLAND_ARTIFACTS") or os.path.join(os.getcwd(), "wayland-artifacts")
        self.folder = os.path.join(root, self.id().split(".", 1)[1])
        os.makedirs(self.folder, exist_ok=True)
        # A log left by an earlier run would be read as this run's.
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        self.session = MutterSession(self.folder)
        self.addCleanup(self.session.stop)
        self.session.start()

    def test_without_a_virtual_pointer_the_portal_is_asked_for(self):
        # An XWayland that cannot be reached adds its reason to the desktop's.
        unreachable = dict(self.session.env, DISPLAY=":65000")
        for argv, env, expected in (([], None, ["RemoteDesktop portal"]),
                                    (["--input=wlroots"], None, ["no wlroots virtual pointer"]),
                                    ([], unreachable, ["RemoteDesktop portal", "Nor does XWayland help",
                                                       '":65000"'])):
            with self.subTest(argv=argv, display=(env or {}).get("DISPLAY")):
                result = self.session.run([program_exe(self.session), *argv], env=env, timeout=30)
                self.assertEqual(1, result.returncode)
                lines = result.stderr.splitlines()
                self.assertEqual(1, len(lines), result.stderr)
                for part in expected:
                    self.assertIn(part, lines[0])


    def test_with_xwayland_it_runs_there_and_says_so(self):
        # An X server of the test's own stands in for the desktop's XWayland.
        xvfb = self.session.spawn_piped("xvfb", ["Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                                 "-screen", "0", "1280x720x24"])
        display = ":" + xvfb.stdout.readline().strip()
        env = dict(self.session.env, DISPLAY=display)
        program = self.session.spawn("program", [program_exe(self.session)], env=env)
        log = os.path.join(self.folder, "program.log")

        def window():
            if program.poll() is not None:
                raise AssertionError(f"the program ended with {program.returncode}")
            found = self.session.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], env=env)
            return found.stdout.split()
        wait_until(window, what="the window on the X server")
        with open(log) as f:
            self.assertIn("runs on XWayland", f.readline())
        # Forced, the wlroots input is not replaced.
        result = self.session.run([program_exe(self.session), "--input=wlroots"], env=env, timeout=30)
        self.assertEqual(1, result.returncode)
        self.assertEqual(1, len(result.stderr.splitlines()), result.stderr)


if __name__ == "__main__":
    unittest.main()
