"""The lanes from a clone the lanes' user cannot enter: Debian makes home
folders 0700, and so does `mktemp -d`. What the user runs (the program, the
tests' tools, the harness's scripts) and what it writes (a recorder's log)
must still be reachable, with no compositor needed to show it."""

import os
import shutil
import tempfile
import unittest

from gnomesession import PYTHON
from swaysession import HARNESS_MODULES, NOBODY, HeadlessSession

# A script of the harness's, run as the user: it imports the harness's
# modules, as the harness's hands do, and writes where it is told.
HELPER = """import sys
from swaysession import NOBODY
from xtools import wait_until
with open(sys.argv[1], "w") as f:
    f.write("helper\\n")
"""


@unittest.skipUnless(os.geteuid() == 0, "only a run as root hands the lanes to another user")
class PrivateCloneTest(unittest.TestCase):
    def setUp(self):
        self.clone = tempfile.mkdtemp(prefix="clickreplay-clone-")
        self.addCleanup(shutil.rmtree, self.clone)
        self.assertEqual(0o700, os.stat(self.clone).st_mode & 0o777)
        build = os.path.join(self.clone, "build")
        os.mkdir(build)
        # The program itself where there is one (it needs nothing beside it),
        # a stand-in otherwise.
        self.program = os.path.join(build, "clickreplay")
        built = os.environ.get("CLICKREPLAY_EXE")
        if built:
            shutil.copy(built, self.program)
            self.answer = "--version"
        else:
            with open(self.program, "w") as f:
                f.write("#!/bin/sh\necho stand-in\n")
            os.chmod(self.program, 0o755)
            self.answer = "-"
        self.helper = os.path.join(self.clone, "helper.py")
        with open(self.helper, "w") as f:
            f.write(HELPER)
        self.artifacts = os.path.join(build, "artifacts")
        os.mkdir(self.artifacts)
        self.session = HeadlessSession(self.artifacts)
        self.addCleanup(self.session.stop)

    def test_the_user_runs_the_clones_files_and_its_logs_reach_the_artifacts(self):
        ran = self.session.run([self.session.runnable(self.program), self.answer])
        self.assertEqual(0, ran.returncode, ran.stderr)
        self.assertTrue(ran.stdout)
        self.assertEqual(NOBODY, os.stat(self.session.runtime).st_uid, "the session's folder is the user's")

        # A log, as the recorder writes one.
        log = self.session.user_file("recorder.log")
        ran = self.session.run(["sh", "-c", 'echo ready >"$0"', log])
        self.assertEqual(0, ran.returncode, ran.stderr)
        with open(log) as f:
            self.assertEqual("ready\n", f.read())  # read while the session lasts

        # The harness's hands, with the modules they import.
        script = self.session.runnable(self.helper, *HARNESS_MODULES)
        ran = self.session.run([PYTHON, "-B", script, self.session.user_file("helper.log")])
        self.assertEqual(0, ran.returncode, ran.stderr)

        self.session.stop()
        for name, text in (("recorder.log", "ready\n"), ("helper.log", "helper\n")):
            with open(os.path.join(self.artifacts, name)) as f:
                self.assertEqual(text, f.read())
        self.assertFalse(os.path.exists(self.session.runtime))


if __name__ == "__main__":
    unittest.main()
