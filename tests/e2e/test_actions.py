"""Another process works the running program through the action commands
(`clickreplay --run` and the like): scripts, and keys bound in the desktop's
settings where the program cannot hold them itself."""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from test_program import (DONE_TITLE, F1_TITLE, F2_TITLE, TITLE, TITLE_REGEX, ProgramTestCase, RunTest,
                          list_lines, program_exe)
from xsession import wait_until

COMMANDS_OFF = "clickreplay: the action commands will not reach this window: "
NOBODY = 65534


class ActionCommandTest(ProgramTestCase):
    def action(self, name, env=None):
        return subprocess.run([program_exe(), name], env=env or self.x.env, capture_output=True, text=True,
                              timeout=30)

    def said(self, name="clickreplay"):
        """What the process started as NAME said about the action commands."""
        with open(os.path.join(self.folder, name + ".out"), errors="replace") as f:
            return [line for line in f.read().splitlines() if line.startswith(COMMANDS_OFF)]

    def private_runtime(self):
        """An environment with a runtime folder of the test's own, and the
        path of the socket the program makes there."""
        folder = tempfile.mkdtemp(prefix="clickreplay-run-")
        self.addCleanup(shutil.rmtree, folder, True)
        return (dict(self.x.env, XDG_RUNTIME_DIR=folder),
                os.path.join(folder, f"clickreplay-x11-{self.x.display}.socket"))

    def test_run_and_arm_reach_the_running_instance(self):
        self.start_program()
        recorder = self.start_recorder()
        self.type_list(RunTest.LIST)
        titles = self.x.spy_titles(self.win, "main")
        # The display named with its screen is the same display.
        with_screen = dict(self.x.env, DISPLAY=self.x.display + ".0")
        for name, count, env in (("--run", 1, None), ("--arm", 2, with_screen)):
            with self.subTest(name):
                result = self.action(name, env)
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

    def test_commands_stand_in_for_keys_another_program_holds(self):
        holder = self.x.start_recorder("holder", "60x60+1200+20", grab_keys=["F1", "F2"])
        for key in ("F1", "F2"):
            self.assertIn(["grab", key, "ok"], holder.log.lines())
        self.start_program()
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]\n")
        titles = self.x.spy_titles(self.win, "main")
        self.x.move_pointer(1100, 500)
        # Answered once the line is in the list and the schedule armed.
        result = self.action("--capture")
        self.assertEqual((0, ""), (result.returncode, result.stderr))
        self.assertEqual(["[950,200,0,]", "[1100,500,280,]", ""], list_lines(self.read_list()))
        result = self.action("--arm")
        self.assertEqual((0, ""), (result.returncode, result.stderr))
        self.wait_presses(recorder, 2)
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        self.assertEqual([TITLE, F1_TITLE, F2_TITLE, DONE_TITLE], titles())
        self.assertEqual([(1, 950, 200), (1, 1100, 500)], [p[:3] for p in recorder.log.presses()])

    def test_a_second_instance_leaves_the_commands_to_the_first(self):
        env, socket_path = self.private_runtime()
        self.start_program(env=env)
        first = self.proc
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]")
        second = self.x.spawn("clickreplay-2", [program_exe()], cwd=self.folder, env=env)
        windows = wait_until(lambda: (lambda found: found if len(found) == 2 else None)(
            self.x.find_windows(TITLE_REGEX)), what="the second window")
        self.assertEqual([COMMANDS_OFF + "another clickreplay on this display answers them."],
                         self.said("clickreplay-2"))
        # Its list is empty: a run of it would click nothing.
        for count in (1, 2):
            result = self.action("--run", env)
            self.assertEqual(0, result.returncode, result.stderr)
            self.wait_presses(recorder, count)
            if count == 1:  # the second one ends as a user ends it
                self.x.focus(next(w for w in windows if w != self.win))
                self.x.key("Escape")
                self.assertEqual(0, second.wait(timeout=20))
        self.assertEqual([(1, 950, 200)] * 2, [p[:3] for p in recorder.log.presses()])

        # One that ended without removing its socket leaves it to the next.
        first.kill()
        first.wait(timeout=20)
        wait_until(lambda: not self.x.find_windows(TITLE_REGEX), what="the window to go")
        self.assertTrue(os.path.exists(socket_path))
        self.start_program(env=env)
        self.type_list("[960,210,0,]")
        result = self.action("--run", env)
        self.assertEqual(0, result.returncode, result.stderr)
        self.wait_presses(recorder, 3)
        self.assertEqual((1, 960, 210), recorder.log.presses()[-1][:3])
        self.assertEqual([], self.said())

    def test_a_runtime_folder_others_may_use_turns_the_commands_off(self):
        cases = {"is open to other users": (0o1777, None), "belongs to another user": (0o700, NOBODY)}
        for reason, (mode, owner) in cases.items():
            with self.subTest(reason):
                if owner is not None and os.geteuid() != 0:
                    self.skipTest("only root can give a folder to another user")
                folder = tempfile.mkdtemp(prefix="clickreplay-shared-")
                self.addCleanup(shutil.rmtree, folder, True)
                os.chmod(folder, mode)
                if owner is not None:
                    os.chown(folder, owner, owner)
                env = dict(self.x.env, XDG_RUNTIME_DIR=folder)
                before = len(self.said()) if os.path.exists(os.path.join(self.folder, "clickreplay.out")) else 0
                self.start_program(env=env)
                why = f"the runtime folder {folder} {reason}"
                self.assertEqual([f"{COMMANDS_OFF}{why}."], self.said()[before:])
                result = self.action("--run", env)
                self.assertEqual(1, result.returncode)
                self.assertEqual([f"The action commands are off, so --run was not sent: {why}."],
                                 result.stderr.splitlines())
                self.assertEqual([], os.listdir(folder))
                self.proc.kill()
                self.proc.wait(timeout=20)
                wait_until(lambda: not self.x.find_windows(TITLE_REGEX), what="the window to go")

    def test_clients_that_hang_or_flood_leave_it_answering(self):
        env, socket_path = self.private_runtime()
        # Fewer file handles than the connections made below.
        self.start_program(env=env, wrapper=["prlimit", "--nofile=256", "--"])
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]")

        def connection():
            client = socket.socket(socket.AF_UNIX)
            self.addCleanup(client.close)
            client.settimeout(10)
            client.connect(socket_path)
            return client

        def reply(client):
            try:
                return client.recv(256)
            except socket.timeout:
                return None

        with self.subTest("a line without its end"):
            client = connection()
            client.sendall(b"r" * 64)
            answer = reply(client)
            self.assertTrue(answer and answer.startswith(b"no ") and answer.endswith(b"\n"), answer)
        with self.subTest("nothing sent"):
            self.assertEqual(b"", reply(connection()))
        with self.subTest("many connections"):
            held = []
            end = time.monotonic() + 10
            while len(held) < 300 and time.monotonic() < end:
                client = socket.socket(socket.AF_UNIX)
                client.setblocking(False)
                try:
                    client.connect(socket_path)
                    held.append(client)
                except OSError:  # a full queue, or no socket any more
                    client.close()
            result = self.action("--run", env)
            for client in held:
                client.close()
            self.assertEqual(0, result.returncode, result.stderr)
            self.wait_presses(recorder, 1)
            self.assertTrue(os.path.exists(socket_path))

    def test_without_an_instance_it_says_so(self):
        result = self.action("--run")
        self.assertEqual(1, result.returncode)
        self.assertEqual(["clickreplay is not running on this display, so --run has nothing to act on."],
                         result.stderr.splitlines())


if __name__ == "__main__":
    unittest.main()
