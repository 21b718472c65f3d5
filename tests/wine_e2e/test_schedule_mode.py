"""clickreplay.exe in schedule mode under Wine: the lower row on screen, and
one firing by a clock corrected against the tests' own time server."""

import datetime
import os
import re
import sys
import time
import unittest

from winesession import MAIN_TITLE, OUTER_W, WineTestCase, wait_until

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from time_server import LoopbackTimeServer  # noqa: E402

# Client places (centres) of the lower row; 停   止 ends at 296 + 24.
ADVANCE_BOX = (220 + 17, 265 + 10)
ARM_BUTTON = (288 + 36, 264 + 12)
SCHEDULE_CLIENT_H = 320
RECORDER = (40, 40, 300, 200)
RECORDER_GEOMETRY = "{2}x{3}+{0}+{1}".format(*RECORDER)


class ScheduleModeTest(WineTestCase):
    def client_size(self):
        fields = self.s._query("client-of", MAIN_TITLE)[0]
        return int(fields[3]), int(fields[4])

    def test_schedule_shows_the_lower_row(self):
        program = self.s.start_program("--schedule")
        client_w, client_h = self.client_size()
        self.assertEqual(SCHEDULE_CLIENT_H, client_h)
        x, y, w, h = self.s.geometry(program.window)
        screen_w, screen_h = self.s.screen_size()
        self.assertEqual((OUTER_W, (screen_w - OUTER_W) // 2, (screen_h - h) // 2), (w, x, y))
        self.assertGreater(h, 287)
        texts = [text for _, _, text in program.texts()]
        for shown in ("开启定时", "停   止", "提前：", "100"):
            self.assertIn(shown, texts)
        self.s.screenshot("schedule-window.png", crop=self.s.geometry(program.window))

    def test_firing_by_a_server_two_seconds_ahead(self):
        server = LoopbackTimeServer(offset=2.0)
        server.start()
        self.addCleanup(server.stop)
        log = self.s.start_recorder("recorder", RECORDER_GEOMETRY)
        program = self.s.start_program("--time-server", server.address())
        label = wait_until(lambda: [t for _, _, t in program.texts() if t.startswith("时钟偏差")],
                           what="the clock offset label")[0]
        found = re.fullmatch(r"时钟偏差 \+(\d+\.\d{3}) 秒 ±(\d+\.\d{3})（127\.0\.0\.1）", label)
        self.assertTrue(found, label)
        # 2.000 s within the uncertainty the label gives (a loaded machine
        # delays one way more than the other); the last digit is rounded.
        offset, uncertainty = float(found[1]), float(found[2])
        self.assertLessEqual(abs(offset - 2.0), uncertainty + 0.0015, label)
        self.s.screenshot("time-server-window.png", crop=self.s.geometry(program.window))

        target = (RECORDER[0] + 100, RECORDER[1] + 80)
        program.type_list([f"[{target[0]},{target[1]},0,]"])
        # The picker holds the moment the window was made; a negative advance
        # puts the run about eight seconds from now by the server's clock.
        picker = [t for cls, _, t in program.texts() if cls == "SysDateTimePick32"]
        created = datetime.datetime.strptime(picker[0], "%Y-%m-%d %H:%M:%S").timestamp()
        moment = int(time.time()) + 8.0
        program.click(ADVANCE_BOX)
        self.s.key("ctrl+a", "BackSpace")
        self.s.xdotool("type", "--delay", 15, "--", str(-int((moment - created) * 1000)))
        program.click(ARM_BUTTON)
        down = wait_until(lambda: [f for f in log.lines() if f[0] == "down"], what="the scheduled click")[0]
        press_wall = int(down[5]) / 1e6
        with open(os.path.join(self.s.folder, "firing.txt"), "w") as f:
            f.write(f"moment {moment:.3f} press {press_wall:.6f} server-time-at-press {press_wall + 2.0:.6f}\n")
        self.assertEqual(target, (int(down[1]), int(down[2])))
        # Never early by the corrected clock (the offset the label shows,
        # rounded down by at most 1 ms), so not by the server's beyond the
        # measurement's uncertainty; and by it, not by the local clock.
        self.assertGreaterEqual(press_wall + offset + 0.001, moment)
        self.assertGreaterEqual(press_wall + 2.0 + uncertainty + 0.001, moment)
        self.assertLess(press_wall, moment)

    def test_a_server_a_day_ahead_is_not_applied(self):
        server = LoopbackTimeServer(offset=86400.0)
        server.start()
        self.addCleanup(server.stop)
        program = self.s.start_program("--time-server", server.address())
        label = wait_until(lambda: [t for _, _, t in program.texts() if t.startswith("时钟偏差")],
                           what="the clock offset label")[0]
        self.assertRegex(label, r"^时钟偏差 \+86400\.\d{3} 秒 超过1000秒，使用本机时钟（127\.0\.0\.1）$")


if __name__ == "__main__":
    unittest.main()
