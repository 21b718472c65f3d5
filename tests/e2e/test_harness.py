"""Checks of the test tools themselves, without the program: when these fail,
the program's scenarios cannot be trusted either."""

import unittest

from xsession import SessionTestCase, wait_until


class HarnessTest(SessionTestCase):
    def test_clicks_reach_the_recorder_at_exact_points(self):
        for override in (True, False):
            with self.subTest(override_redirect=override):
                name = "plain" if override else "managed"
                rec = self.x.start_recorder(name, "300x200+700+150", title="记录 " + name,
                                            override_redirect=override)
                x, y, w, h = rec.geometry()
                points = [(x + 5, y + 7), (x + w - 3, y + h - 2), (x + 100, y + 50)]
                for px, py in points:
                    self.x.click_at(px, py)
                wait_until(lambda: len(rec.log.presses()) == len(points),
                           what="three presses in the log")
                self.assertEqual([(1, px, py) for px, py in points],
                                 [p[:3] for p in rec.log.presses()])
                times = [p[3] for p in rec.log.presses()]
                self.assertEqual(sorted(times), times)
                self.assertEqual("记录 " + name, self.x.title(rec.window))
                rec.proc.kill()

    def test_second_grab_of_a_key_fails_and_the_holder_gets_it(self):
        holder = self.x.start_recorder("holder", "100x100+50+50", grab_keys=["F1"])
        other = self.x.start_recorder("other", "100x100+200+50", focus=True, grab_keys=["F1"])
        self.assertIn(["grab", "F1", "ok"], holder.log.lines())
        self.assertIn(["grab", "F1", "failed"], other.log.lines())
        self.x.key("F1", "a")
        wait_until(lambda: ("a", 0) in other.log.key_presses(), what="'a' at the focused window")
        self.assertEqual([("F1", 0)], holder.log.key_presses())
        self.assertNotIn("F1", [k for k, _ in other.log.key_presses()])

    def test_numlock_shows_in_the_key_state(self):
        rec = self.x.start_recorder("rec", "100x100+50+50", focus=True)
        self.x.key("a", "Num_Lock", "a", "Num_Lock")
        wait_until(lambda: len(rec.log.key_presses()) == 4, what="four key presses")
        states = [state for key, state in rec.log.key_presses() if key == "a"]
        self.assertEqual([0, 0x10], states)


if __name__ == "__main__":
    unittest.main()
