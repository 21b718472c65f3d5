"""Another process works the running program through the action commands
(`clickreplay --run` and the like): scripts, and keys bound in the desktop's
settings where the program cannot hold them itself."""

import unittest

from test_program import (DONE_TITLE, F1_TITLE, F2_TITLE, TITLE, ProgramTestCase, RunTest, list_lines,
                          program_exe)
from xsession import wait_until


class ActionCommandTest(ProgramTestCase):
    def action(self, name):
        return self.x.run([program_exe(), name])

    def test_run_and_arm_reach_the_running_instance(self):
        self.start_program()
        recorder = self.start_recorder()
        self.type_list(RunTest.LIST)
        titles = self.x.spy_titles(self.win, "main")
        for name, count in (("--run", 1), ("--arm", 2)):
            with self.subTest(name):
                result = self.action(name)
                self.assertEqual(0, result.returncode, result.stderr)
                self.wait_presses(recorder, count * len(RunTest.STEPS))
                wait_until(lambda: titles()[-1] == DONE_TITLE and len(titles()) >= 2 * count,
                           what="the completion title")
        self.assertEqual([TITLE, DONE_TITLE, F2_TITLE, DONE_TITLE], titles())
        self.assertEqual([(x, y) for x, y, _ in RunTest.STEPS] * 2,
                         [p[1:3] for p in recorder.log.presses()])
        self.assertEqual(0, self.action("--disarm").returncode)

    def test_capture_takes_the_pointer_place(self):
        self.start_program()
        titles = self.x.spy_titles(self.win, "main")
        self.x.move_pointer(1200, 150)
        self.assertEqual(0, self.action("--capture").returncode)
        wait_until(lambda: titles()[-1] == F1_TITLE, what="the capture title")
        self.assertEqual(["[1200,150,280,]", ""], list_lines(self.read_list()))

    def test_without_an_instance_it_says_so(self):
        result = self.action("--run")
        self.assertEqual(1, result.returncode)
        self.assertEqual(["clickreplay is not running on this display, so --run has nothing to act on."],
                         result.stderr.splitlines())


if __name__ == "__main__":
    unittest.main()
