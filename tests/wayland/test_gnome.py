"""The program on a headless GNOME desktop: mutter with two monitors, the
media server and the real desktop portal, whose dialog the harness answers
the way a user would."""

import json
import os
import select
import unittest

from gnomesession import HERE, PYTHON, GnomeSession


class GnomeTestCase(unittest.TestCase):
    def setUp(self):
        root = os.environ.get("WAYLAND_ARTIFACTS") or os.path.join(os.getcwd(), "wayland-artifacts")
        self.folder = os.path.join(root, self.id().split(".", 1)[1])
        os.makedirs(self.folder, exist_ok=True)
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        self.gnome = GnomeSession(self.folder)
        self.addCleanup(self.gnome.stop)
        self.gnome.start()

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        return bool(result and any(getattr(test, "test_case", test) is self
                                   for test, _ in result.errors + result.failures))

    def tearDown(self):
        if self._failed():
            self.gnome.screenshot("failure")

    def read_line(self, proc, timeout=30):
        ready, _, _ = select.select([proc.stdout], [], [], timeout)
        line = proc.stdout.readline() if ready else ""
        if not line:
            raise AssertionError(f"no answer from {proc.args}; see {self.folder}")
        return line


class LaneTest(GnomeTestCase):
    def test_the_harness_answers_the_portal_dialog(self):
        """A client of the tests' own asks for the remote desktop the way the
        program does: approved, it gets both monitors at their places and
        keyboard and pointer; cancelled, it is told so."""
        monitors = self.gnome.monitors()
        self.assertEqual(2, len(monitors))
        for answer, expected in (("approve", 0), ("refuse", 1)):
            with self.subTest(answer):
                check = self.gnome.spawn_piped("check", [PYTHON, "-B", os.path.join(HERE, "portal_check.py")])
                self.gnome.approver.ask(answer, timeout=60)
                outcome = json.loads(self.read_line(check))
                self.assertEqual(expected, outcome["response"])
                if expected == 0:
                    self.assertEqual(3, outcome["devices"])  # keyboard and pointer
                    self.assertEqual(sorted(monitors), sorted(s[1:] for s in outcome["streams"]))
                check.stdin.close()
                check.wait(timeout=15)


if __name__ == "__main__":
    unittest.main()
