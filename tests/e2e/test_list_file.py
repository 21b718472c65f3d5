"""The list kept in a file (--list FILE): what the user built is in the file
after Esc and after a hard kill, a file that must not be written is refused
untouched, one FILE has one writer, and without the option no file appears."""

import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time

from test_program import (LIST_BOX, TITLE_REGEX, ProgramTestCase, list_lines,
                          program_exe)
from xsession import wait_until

# Where F1 is pressed, and the line typed after.
CAPTURES = [(950, 200), (1100, 420)]
TYPED = "[5,6,0,]"
EXPECTED = "[950,200,280,]\n[1100,420,280,]\n" + TYPED


def file_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8")
    except FileNotFoundError:
        return None


class ListFileTestCase(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.list_path = os.path.join(self.folder, "list.txt")

    def build_list(self):
        """Captures two points with F1, then types a line."""
        self.x.start_recorder("recorder", "340x560+900+120", focus=True)
        for point in CAPTURES:
            self.press_hotkey("F1", pointer=point)
        self.type_list(TYPED)

    def end_with_escape(self):
        self.x.focus(self.win)
        self.x.key("Escape")
        wait_until(lambda: self.proc.poll() is not None, what="the program to end")
        self.assertEqual(0, self.proc.returncode)

    def run_refused(self, *args):
        """Runs the program that must refuse to start: its exit code and output."""
        result = subprocess.run([program_exe(), *args], env=self.x.env, cwd=self.folder,
                                capture_output=True, text=True, timeout=30)
        return result.returncode, result.stdout + result.stderr


class ListFileSaveTest(ListFileTestCase):
    def test_list_is_in_the_file_after_escape(self):
        self.start_program("--list", self.list_path)
        self.build_list()
        self.end_with_escape()
        self.assertEqual(EXPECTED, file_text(self.list_path))
        # The lock's file goes with a clean end; no temporary file is left.
        self.assertEqual(["list.txt"], sorted(n for n in os.listdir(self.folder) if "list" in n))
        with open(os.path.join(self.folder, "clickreplay.out")) as out:
            self.assertIn(f"the list is kept in {self.list_path}", out.read())

    def test_list_survives_a_hard_kill(self):
        # The file alone, as Windows passes a dropped file.
        self.start_program(self.list_path)
        self.build_list()
        # The user stops 1.5 s before the kill: well past the save's delay.
        time.sleep(1.5)
        os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait(timeout=10)
        self.start_program("--list", self.list_path)
        self.assertEqual(list_lines(EXPECTED), list_lines(self.read_list()))

    def test_sigterm_saves_at_once(self):
        self.start_program("--list", self.list_path)
        self.build_list()
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)
        self.assertEqual(0, self.proc.returncode)
        self.assertEqual(EXPECTED, file_text(self.list_path))

    def test_a_file_written_elsewhere_is_shown(self):
        # CR LF and a byte-order mark, as Windows' Notepad writes UTF-8.
        with open(self.list_path, "wb") as f:
            f.write(b"\xef\xbb\xbf[1,2,0,]\r\n[3,4,0,]")
        self.start_program("--list", self.list_path)
        self.assertEqual(["[1,2,0,]", "[3,4,0,]"], list_lines(self.read_list()))
        # Shown, not changed: the file stays as it was written.
        self.end_with_escape()
        with open(self.list_path, "rb") as f:
            self.assertEqual(b"\xef\xbb\xbf[1,2,0,]\r\n[3,4,0,]", f.read())


class ListFileSaveFailureTest(ListFileTestCase):
    def setUp(self):
        super().setUp()
        self.lists = os.path.join(self.folder, "lists")
        os.makedirs(self.lists)
        self.list_path = os.path.join(self.lists, "list.txt")

    def failures(self):
        """How many saves failed for want of the list's folder, by stderr,
        which gets every failure (a box's text is drawn, not readable)."""
        with open(os.path.join(self.folder, "clickreplay.out")) as f:
            return f.read().count(f"cannot save the list to {self.list_path}: No such file or directory")

    def save_first_then_lose_the_folder(self):
        """A first line saved, the folder removed, a second line typed."""
        self.start_program("--list", self.list_path)
        self.type_list("[1,2,0,]")
        wait_until(lambda: file_text(self.list_path) == "[1,2,0,]", what="the first save")
        shutil.rmtree(self.lists)
        self.type_list("\n[3,4,0,]")

    def test_failed_save_is_shown_once_and_tried_again(self):
        path = self.list_path
        self.save_first_then_lose_the_folder()
        box = self.x.wait_window("^错误$", what="the error box")
        self.x.focus(box)
        self.x.key("Return")
        wait_until(lambda: not self.x.find_windows("^错误$"), what="the error box to close")
        # The next change is tried again, and says nothing more in a box.
        self.type_list("\n[5,6,0,]")
        wait_until(lambda: self.failures() >= 2, what="the second attempt")
        # Once the folder is back, the next change saves the whole list.
        os.makedirs(self.lists)
        self.type_list("\n[7,8,0,]")
        wait_until(lambda: file_text(path) == "[1,2,0,]\n[3,4,0,]\n[5,6,0,]\n[7,8,0,]",
                   what="the list saved again")
        # A box for the second failure would have come before this save.
        self.assertEqual([], self.x.find_windows("^错误$"))
        self.end_with_escape()

    def test_a_lost_server_saves_the_list_before_the_end(self):
        # A logout can take the X server before any signal comes. The last
        # line waits unsaved (its folder gone) until the server goes, so only
        # a save at the end can bring it to the file.
        self.save_first_then_lose_the_folder()
        wait_until(lambda: self.failures() >= 1, what="the save that found no folder")
        os.makedirs(self.lists)
        self.x.kill_server()
        wait_until(lambda: self.proc.poll() is not None, what="the program to end")
        self.assertEqual(1, self.proc.returncode)
        self.assertEqual("[1,2,0,]\n[3,4,0,]", file_text(self.list_path))


class ListFileRefusalTest(ListFileTestCase):
    def test_read_only_file_is_refused_and_left_unchanged(self):
        with open(self.list_path, "w") as f:
            f.write("[1,2,0,]\n")
        os.chmod(self.list_path, 0o444)
        code, output = self.run_refused("--list", self.list_path)
        self.assertEqual(1, code)
        self.assertIn(f"cannot keep the list in {self.list_path}: it is read-only", output)
        self.assertEqual("[1,2,0,]\n", file_text(self.list_path))
        self.assertEqual(0o444, stat.S_IMODE(os.stat(self.list_path).st_mode))
        self.assertEqual([], self.x.find_windows(TITLE_REGEX))
        self.assertFalse(os.path.exists(self.list_path + ".lock"))

    def test_second_instance_on_one_file_exits(self):
        with open(self.list_path, "w") as f:
            f.write("[1,2,0,]")
        self.start_program("--list", self.list_path)
        code, output = self.run_refused("--list", self.list_path)
        self.assertEqual(1, code)
        self.assertIn(f"the list {self.list_path} is open in another clickreplay", output)
        self.assert_alive()
        # The first goes on keeping the file.
        self.type_list("\n[3,4,0,]")
        self.end_with_escape()
        self.assertEqual("[1,2,0,]\n[3,4,0,]", file_text(self.list_path))


class NoListFileTest(ListFileTestCase):
    def test_without_the_option_no_file_appears(self):
        with tempfile.TemporaryDirectory() as root:
            home, work = os.path.join(root, "home"), os.path.join(root, "work")
            state = os.path.join(home, ".local", "state")
            for folder in (home, work, state):
                os.makedirs(folder, exist_ok=True)
            env = dict(self.x.env, HOME=home, XDG_STATE_HOME=state,
                       XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                       XDG_CACHE_HOME=os.path.join(home, ".cache"))

            # Fontconfig keeps a cache of its own in the user's cache folder
            # where the system's is missing or stale (as in a fresh root):
            # the libraries' business, not a file of the program's.
            font_cache = os.path.join(home, ".cache", "fontconfig")

            def files():
                return sorted(os.path.join(d, n) for d, _, names in os.walk(root) for n in names
                              if not d.startswith(font_cache))
            before = files()
            self.proc = self.x.spawn("clickreplay", [program_exe()], cwd=work, env=env)
            self.win = self.x.wait_window(TITLE_REGEX, what="the program's window")
            self.build_list()
            self.click_control(LIST_BOX)
            self.x.key("ctrl+a")
            self.x.type_text("[7,8,0,]")
            self.end_with_escape()
            self.assertEqual(before, files())
