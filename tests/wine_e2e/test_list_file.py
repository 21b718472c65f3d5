"""clickreplay.exe with a list file: a file dropped on the program (its path
as the only argument) is shown and kept with Windows line ends, and a list a
Chinese Notepad saved (GBK) reads right."""

import os
import unittest

from winesession import LIST_BOX, MAIN_TITLE, WineTestCase, wait_until, windows_path


class ListFileTest(WineTestCase):
    def setUp(self):
        super().setUp()
        self.path = os.path.join(self.folder, "list.txt")

    def write(self, data):
        with open(self.path, "wb") as f:
            f.write(data)

    def read(self):
        with open(self.path, "rb") as f:
            return f.read()

    def end_with_escape(self, program):
        program.activate()
        self.s.key("Escape")
        self.assertEqual(program.proc.wait(timeout=30), 0)
        self.assertFalse(self.s.find_windows(f"^{MAIN_TITLE}$"))

    def test_dropped_file_is_shown_and_saved_with_crlf(self):
        # Written on Linux: LF line ends.
        self.write(b"[60,70,0,]\n[150,130,0,]")
        program = self.s.start_program(windows_path(self.path))
        self.assertEqual(program.list_text(), "[60,70,0,]\r\n[150,130,0,]")
        program.click(LIST_BOX)
        self.s.key("ctrl+End", "Return")
        self.s.xdotool("type", "--delay", 15, "[5,6,0,]")
        wait_until(lambda: program.list_text().endswith("[5,6,0,]"), what="the typed line")
        wait_until(lambda: self.read() == b"[60,70,0,]\r\n[150,130,0,]\r\n[5,6,0,]",
                   what="the list saved with CR LF")
        self.end_with_escape(program)
        self.assertEqual(self.read(), b"[60,70,0,]\r\n[150,130,0,]\r\n[5,6,0,]")
        self.assertEqual(["list.txt"], sorted(n for n in os.listdir(self.folder) if "list" in n))

    def test_gbk_file_from_a_chinese_notepad(self):
        saved = "坐标\r\n[60,70,0,]\r\n".encode("gbk")
        self.write(saved)
        program = self.s.start_program("--list", windows_path(self.path))
        self.assertEqual(program.list_text(), "坐标\r\n[60,70,0,]\r\n")
        # Shown, not changed: Notepad's bytes stay.
        self.end_with_escape(program)
        self.assertEqual(self.read(), saved)


if __name__ == "__main__":
    unittest.main()
