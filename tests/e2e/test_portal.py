"""The program clicking through the desktop portal's remote control, as on
GNOME: a stand-in portal (remote_desktop_portal.py) on a session bus of the
test's own records every call, while the window lives in the test's X server."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from test_program import (CLEAR_BUTTON, DONE_TITLE, F2_TITLE, RUN_BUTTON, TITLE_REGEX, ProgramTestCase,
                          list_lines, program_exe)
from xsession import wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
# Two monitors side by side, the second lower and smaller than the first.
STREAMS = ["41:0,0,1280,720", "57:1280,100,800,600"]
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={sockets}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
ENDED_TITLE = "The desktop ended clickreplay's remote session: clicks are refused"
KEYS_REFUSED = ("clickreplay cannot hold its keys on this desktop: the desktop refused to bind them; bind them to "
                "the action commands in the desktop's settings.")
NO_POINTER = "clickreplay added no point: this desktop does not let it read the pointer."
CAPTURE_UNBOUND = ("clickreplay cannot hold its capture key on this desktop: the desktop did not bind it; bind it "
                   "to its action command in the desktop's settings.")
KEYS_ENDED = ("clickreplay cannot hold its keys on this desktop any longer: the desktop ended its shortcuts "
              "session; bind them to the action commands in the desktop's settings.")


class PortalTestCase(ProgramTestCase):
    def start_portal(self, *args, with_portal=True):
        """A private session bus with the stand-in portal on it (started
        with args); returns the program's environment."""
        if not shutil.which("dbus-daemon"):
            raise RuntimeError("'dbus-daemon' is not installed; this test needs it")
        # Socket paths must be short: a folder in /tmp, not the artifacts.
        sockets = tempfile.mkdtemp(prefix="clickreplay-bus-")
        self.addCleanup(shutil.rmtree, sockets, True)
        # A bus that starts no services of its own: the machine's real portal
        # must not answer in the stand-in's place.
        config = os.path.join(sockets, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(sockets=sockets))
        read_fd, write_fd = os.pipe()
        try:
            self.x.spawn("session-bus", ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                                         f"--print-address={write_fd}"], pass_fds=(write_fd,))
        finally:
            os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            address = pipe.readline().strip()
        if not address:
            raise AssertionError("the session bus did not start")
        self.portal_log = os.path.join(self.folder, "portal.log")
        open(self.portal_log, "w").close()
        env = {k: v for k, v in self.x.env.items() if k != "WAYLAND_DISPLAY"}
        runtime = os.path.join(sockets, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(env, DBUS_SESSION_BUS_ADDRESS=address, XDG_RUNTIME_DIR=runtime,
                   XDG_STATE_HOME=os.path.join(self.folder, "state"))
        if with_portal:
            self.start_portal_on(env, *args)
        return env

    def start_portal_on(self, env, *args):
        """The stand-in portal (started with args) on the bus of env."""
        self.portal = self.x.spawn("portal", [sys.executable, os.path.join(HERE, "remote_desktop_portal.py"),
                                              self.portal_log, env["DBUS_SESSION_BUS_ADDRESS"], *args])
        wait_until(lambda: "ready" in self.portal_events(), what="the stand-in portal")

    def portal_events(self):
        with open(self.portal_log) as f:
            return f.read().split("\n")[:-1]

    def clicks(self):
        """The motions and buttons the portal received, in order."""
        return [e for e in self.portal_events() if e.split()[0] in ("motion", "button")]

    def run_list(self, text):
        self.type_list(text)
        self.click_control(RUN_BUTTON)

    # The pointer as the screen casts report it: PipeWire sources of the
    # test's own, one per monitor, behind the stand-in portal.
    def start_pipewire(self, env):
        for tool in ("pipewire", "wireplumber"):
            if not shutil.which(tool):
                raise RuntimeError(f"'{tool}' is not installed; this test needs it")
        socket_path = os.path.join(env["XDG_RUNTIME_DIR"], "pipewire-0")
        self.x.spawn("pipewire", ["pipewire"], env=env)
        wait_until(lambda: os.path.exists(socket_path), what="PipeWire's socket")
        self.x.spawn("wireplumber", ["wireplumber"], env=env)
        return socket_path

    def start_monitor(self, name, width, height, env):
        with open(os.path.join(self.folder, name + ".out"), "ab") as out:
            source = subprocess.Popen([os.environ["E2E_CURSOR_SOURCE"], name, str(width), str(height)], env=env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=out)
        self.addCleanup(source.stdout.close)
        self.addCleanup(source.stdin.close)
        self.addCleanup(source.wait, 10)
        self.addCleanup(source.kill)
        node = source.stdout.readline().strip()
        if not node:
            raise AssertionError(f"{name} did not start")
        return source, int(node)

    def capture(self, env):
        """The line one `--capture` adds, or None when it adds none (the
        pointer is not readable yet). A capture waits for the streams'
        readings to settle, at most 0.4 s, before it takes the place; the
        command is answered once it has."""
        before = len(list_lines(self.read_list()))
        result = subprocess.run([program_exe(), "--capture"], env=env, capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            self.assertEqual([NO_POINTER], result.stderr.splitlines())
            return None
        lines = list_lines(self.read_list())
        self.assertEqual(before + 1, len(lines))
        return lines[-2]

    @staticmethod
    def put(source, x, y):
        """The monitor's source reports the pointer at (x, y) on it."""
        source.stdin.write(f"{x} {y}\n".encode())
        source.stdin.flush()


class PortalClickTest(PortalTestCase):
    def test_session_is_asked_for_and_each_point_clicks_in_its_stream(self):
        env = self.start_portal(*[a for s in STREAMS for a in ("--stream", s)])
        self.start_program("--input=portal", env=env)
        self.assertEqual(["ready", "create_session", "select_devices types=3 persist_mode=- restore_token=-",
                          "select_sources types=1 multiple=True cursor_mode=4", "start", "open_pipewire_remote"],
                         self.portal_events())
        titles = self.x.spy_titles(self.win, "main")
        # Corners of both monitors, and a point of each inside.
        points = [((950, 200), "41 950.0 200.0"), ((0, 0), "41 0.0 0.0"), ((1279, 719), "41 1279.0 719.0"),
                  ((1280, 100), "57 0.0 0.0"), ((2079, 699), "57 799.0 599.0"), ((1500, 650), "57 220.0 550.0")]
        self.run_list("\n".join(f"[{x},{y},0,]" for (x, y), _ in points))
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        expected = []
        for _, motion in points:
            expected += [f"motion {motion}", "button 0x110 1", "button 0x110 0"]
        self.assertEqual(expected, self.clicks())

    def test_streams_without_places_click_through_one_stream_over_the_whole_desktop(self):
        # As KDE Plasma 5.27: two monitors side by side, streams without
        # positions, motion landing by the last started stream's place, and
        # a first Start answered 2 while the portal's backend starts.
        env = self.start_portal("--unplaced", "--busy-starts", "1", "--stream", "41:0,0,1280,720",
                                "--stream", "57:1280,0,1280,720")
        self.start_program("--input=portal", env=env)
        self.assertEqual("select_sources types=1 multiple=False cursor_mode=4",
                         [e for e in self.portal_events() if e.startswith("select_sources")][-1])
        titles = self.x.spy_titles(self.win, "main")
        # Corners of both monitors, and a point inside each.
        points = [(0, 0), (1279, 719), (1280, 0), (2559, 719), (100, 100), (1380, 100)]
        self.run_list("\n".join(f"[{x},{y},0,]" for x, y in points))
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        expected = []
        for x, y in points:
            expected += [f"landed {x}.0 {y}.0", "button 0x110 1", "button 0x110 0"]
        self.assertEqual(expected, [e for e in self.portal_events() if e.split()[0] in ("landed", "button")])

    def test_point_outside_every_stream_is_refused(self):
        env = self.start_portal(*[a for s in STREAMS for a in ("--stream", s)])
        self.start_program("--input=portal", env=env)
        # Above the second monitor, past its right end, left of the first.
        for point in [(1500, 50), (2080, 300), (-1, 10)]:
            with self.subTest(point=point):
                self.click_control(CLEAR_BUTTON)
                self.run_list("[%d,%d,0,]" % point)
                box = self.x.wait_window("^错误$", what="the refused-click box")
                self.x.focus(box)
                self.x.key("Return")
                wait_until(lambda: not self.x.find_windows("^错误$"), what="the box to close")
                self.assertEqual([], self.clicks())
                self.assert_alive()


class PortalRefusalTest(PortalTestCase):
    def test_no_approval_says_why_and_ends_without_a_window(self):
        cases = {
            "cancel": ["--answer", "cancel"],
            "refuse": ["--answer", "refuse"],
            "keyboard": ["--answer", "keyboard"],
            "ended at once": ["--answer", "end"],
            "no portal": None,
        }
        sentences = {
            "cancel": "The remote control of this desktop was cancelled, so clickreplay cannot click.",
            "refuse": "The desktop refused clickreplay the remote control it asked for (Start), so it cannot "
                      "click.",
            "keyboard": "The desktop did not grant clickreplay the pointer, so it cannot click.",
            "ended at once": "The desktop ended clickreplay's remote session as soon as it had started.",
            "no portal": "This desktop has no RemoteDesktop portal: org.freedesktop.portal.Desktop is not on its "
                         "session bus.",
        }
        for name, args in cases.items():
            with self.subTest(name):
                env = self.start_portal(*(args or []), with_portal=args is not None)
                result = subprocess.run([program_exe(), "--input=portal"], env=env, capture_output=True,
                                        text=True, timeout=60)
                self.assertEqual(1, result.returncode, result.stderr)
                self.assertEqual([sentences[name]], result.stderr.splitlines())
                self.assertEqual([], self.x.find_windows(TITLE_REGEX))
                if args:
                    self.assertIn("start", self.portal_events())


class PortalSessionEndTest(PortalTestCase):
    def test_ended_session_is_named_in_the_title_and_refuses_clicks(self):
        ends = {
            "closed by the desktop": lambda: self.portal.send_signal(signal.SIGUSR1),
            "portal gone": lambda: self.portal.kill(),
        }
        for name, end in ends.items():
            with self.subTest(name):
                self.start_program("--input=portal", env=self.start_portal())
                end()
                wait_until(lambda: self.x.title(self.win) == ENDED_TITLE, what="the title to say the session ended")
                self.run_list("[10,10,0,]")
                box = self.x.wait_window("^错误$", what="the refused-click box")
                self.assertEqual([], self.clicks())
                self.assert_alive()
                self.x.focus(box)
                self.x.key("Return")
                self.proc.kill()
                self.proc.wait(timeout=20)
                wait_until(lambda: not self.x.find_windows(TITLE_REGEX), what="the window to go")


class PortalPointerTest(PortalTestCase):
    """The pointer as the screen casts report it, from PipeWire sources of
    the test's own (one per monitor) behind the stand-in portal."""

    def test_captures_take_the_place_the_streams_report(self):
        env = self.start_portal(with_portal=False)
        pipewire = self.start_pipewire(env)
        first, first_node = self.start_monitor("monitor-1", 1280, 720, env)
        second, second_node = self.start_monitor("monitor-2", 800, 600, env)
        self.start_portal_on(env, "--pipewire", pipewire, "--stream", f"{first_node}:0,0,1280,720",
                             "--stream", f"{second_node}:1280,100,800,600")
        self.start_program("--input=portal", env=env)
        # A line to begin with: an empty list cannot be copied out.
        self.type_list("[1,1,0,]\n")
        self.put(first, 100, 200)
        wait_until(lambda: self.capture(env) == "[100,200,280,]", what="a capture on the first monitor")
        # Gone from the first monitor, on the second.
        self.put(first, -1, -1)
        self.put(second, 20, 30)
        wait_until(lambda: self.capture(env) == "[1300,130,280,]", what="a capture on the second monitor")


class PortalShortcutsTest(PortalTestCase):
    """F1 and F2 held through the portal's GlobalShortcuts where it has them,
    the action commands where it has none or does not bind them."""

    def tell_portal(self, env, method, *args):
        """Calls the stand-in portal's test interface (a key press, the end
        of the shortcuts); returns once it has sent its signals."""
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
                        "/org/freedesktop/portal/desktop", f"org.clickreplay.test.Portal.{method}", *args],
                       env=env, check=True, capture_output=True, timeout=20)

    def start_program(self, *args, env=None):
        """Notes where this start's output begins."""
        output = os.path.join(self.folder, "clickreplay.out")
        self.output_from = os.path.getsize(output) if os.path.exists(output) else 0
        return super().start_program(*args, env=env)

    def key_sentences(self):
        """What the program said on stderr about its keys since it started."""
        with open(os.path.join(self.folder, "clickreplay.out")) as f:
            f.seek(self.output_from)
            return [line for line in f.read().splitlines() if line.startswith("clickreplay cannot hold")]

    def test_keys_are_bound_after_the_approval_and_their_presses_arm_and_capture(self):
        # GNOME 48's portal answers a binding the user accepted as ended some
        # other way, listing the keys it bound: they work there too. Where the
        # desktop asks the user first, the window does not wait for the answer.
        for binding in ("bind", "gnome48", "ask"):
            with self.subTest(binding=binding):
                self.keys_work(binding)

    def keys_work(self, binding):
        env = self.start_portal(with_portal=False)
        pipewire = self.start_pipewire(env)
        monitor, node = self.start_monitor("monitor", 1280, 720, env)
        self.start_portal_on(env, "--shortcuts", binding, "--pipewire", pipewire, "--stream", f"{node}:0,0,1280,720")
        self.start_program("--input=portal", env=env)
        # Made once the remote control is approved, with the keys in both calls.
        self.assertEqual(["ready", "create_session", "select_devices types=3 persist_mode=- restore_token=-",
                          "select_sources types=1 multiple=True cursor_mode=4", "start", "open_pipewire_remote",
                          "shortcuts_create_session capture=F1 arm=F2", "bind_shortcuts capture=F1 arm=F2"],
                         self.portal_events())
        if binding == "ask":
            self.assertEqual([], self.key_sentences())
            self.tell_portal(env, "AnswerBinding")

        self.type_list("[950,200,0,]\n")
        titles = self.x.spy_titles(self.win, "main")
        self.put(monitor, 100, 200)

        wait_until(lambda: self.capture(env) == "[100,200,280,]", what="the screen cast to report the pointer")

        # Each press comes with its key's release, which is no second press:
        # F1 adds one line, and the run F2 arms after it (the presses are
        # taken in order) clicks the list as it stands.
        lines = list_lines(self.read_list())
        self.tell_portal(env, "Activate", "string:capture")
        self.tell_portal(env, "Activate", "string:arm")
        wait_until(lambda: titles()[-2:] == [F2_TITLE, DONE_TITLE], what="the run F2 armed")
        listed = lines[:-1] + ["[100,200,280,]", ""]
        self.assertEqual(listed, list_lines(self.read_list()))
        run = []
        for line in listed[:-1]:
            x, y = line.strip("[]").split(",")[:2]
            run += [f"motion {node} {x}.0 {y}.0", "button 0x110 1", "button 0x110 0"]
        self.assertEqual(run, self.clicks())
        self.assertEqual([], self.key_sentences())
        self.proc.kill()
        self.proc.wait(timeout=20)
        wait_until(lambda: not self.x.find_windows(TITLE_REGEX), what="the window to go")

    def test_without_bound_keys_the_action_commands_work(self):
        cases = {
            "no GlobalShortcuts": ([], None, []),
            "binding refused": (["--shortcuts", "refuse"], None, [KEYS_REFUSED]),
            "ended later": (["--shortcuts", "bind"], "EndShortcuts", [KEYS_ENDED]),
        }
        for name, (args, end, sentences) in cases.items():
            with self.subTest(name):
                env = self.start_portal(*args)
                self.start_program("--input=portal", env=env)
                if end:
                    self.tell_portal(env, end)
                wait_until(lambda: self.key_sentences() == sentences, what="the sentence about the keys")
                shortcut_events = [e for e in self.portal_events() if "shortcuts" in e]
                if not args:
                    self.assertEqual([], shortcut_events)
                if args == ["--shortcuts", "refuse"]:
                    # The session the keys would have had is given back.
                    wait_until(lambda: "close" in self.portal_events(), what="the shortcuts session closed")
                self.type_list("[950,200,0,]")
                # No screen cast tells where the pointer is.
                result = subprocess.run([program_exe(), "--capture"], env=env, capture_output=True, text=True,
                                        timeout=20)
                self.assertEqual((1, [NO_POINTER]), (result.returncode, result.stderr.splitlines()))
                result = subprocess.run([program_exe(), "--arm"], env=env, capture_output=True, text=True,
                                        timeout=20)
                self.assertEqual(0, result.returncode, result.stderr)
                wait_until(lambda: len(self.clicks()) >= 3, what="the run armed by the action command")
                self.assertEqual(["motion 1 950.0 200.0", "button 0x110 1", "button 0x110 0"], self.clicks())
                self.assertEqual(sentences, self.key_sentences())
                self.assert_alive()
                self.proc.kill()
                self.proc.wait(timeout=20)
                wait_until(lambda: not self.x.find_windows(TITLE_REGEX), what="the window to go")


    def test_keys_come_back_at_every_start_where_the_desktop_keeps_them_by_session_name(self):
        # The desktop gives a key to the group named after the first session
        # that asked for it, and to that group only, also after a restart.
        env = self.start_portal("--shortcuts", "kde")
        for start in (1, 2):
            with self.subTest(start=start):
                self.start_program("--input=portal", env=env)
                before = len(self.clicks())
                self.type_list("[950,200,0,]")
                self.tell_portal(env, "Activate", "string:arm")
                wait_until(lambda: len(self.clicks()) >= before + 3, what="the run F2 armed")
                self.assertEqual(["motion 1 950.0 200.0", "button 0x110 1", "button 0x110 0"],
                                 self.clicks()[before:])
                self.assertEqual([], self.key_sentences())
                self.proc.kill()
                self.proc.wait(timeout=20)
                wait_until(lambda: not self.x.find_windows(TITLE_REGEX), what="the window to go")

    def test_the_application_id_is_registered_before_anything_else_is_asked(self):
        # Desktops that bind keys only for a known application (GNOME 48)
        # learn the id from the portal's registry, which takes it only as a
        # connection's first call; a refusal is said once and changes nothing
        # else. (Where the registry is missing, the other tests show silence.)
        cancelled = "The remote control of this desktop was cancelled, so clickreplay cannot click."
        cases = {
            "accepted": ("accept", "register org.clickreplay.ClickReplay", [cancelled]),
            "refused": ("refuse", "register_refused org.clickreplay.ClickReplay",
                        ["clickreplay goes on without its application id: the desktop portal refused its application "
                         "id org.clickreplay.ClickReplay (org.freedesktop.portal.Error.Failed: no desktop file); the desktop may not bind its keys.", cancelled]),
        }
        for name, (registry, registered, said) in cases.items():
            with self.subTest(name):
                env = self.start_portal("--registry", registry, "--answer", "cancel")
                result = subprocess.run([program_exe(), "--input=portal"], env=env, capture_output=True, text=True,
                                        timeout=60)
                self.assertEqual((1, said), (result.returncode, result.stderr.splitlines()))
                # Both of the program's connections (its shortcuts' and its
                # remote session's) register before they ask anything.
                self.assertEqual(["ready", registered, registered, "create_session"], self.portal_events()[:4])

    def test_a_key_the_desktop_gives_to_another_program_is_named(self):
        self.start_program("--input=portal", env=self.start_portal("--shortcuts", "kde", "--held-elsewhere", "F1"))
        wait_until(lambda: self.key_sentences() == [CAPTURE_UNBOUND], what="the sentence about F1")
        self.assert_alive()


class PortalPersistTest(PortalTestCase):
    def test_approval_is_kept_and_offered_on_the_next_start(self):
        env = self.start_portal("--version", "2", "--token", "tok")
        kept = os.path.join(env["XDG_STATE_HOME"], "clickreplay", "portal-restore-token")
        for start, sent in ((1, "-"), (2, "tok-1")):
            with self.subTest(start=start):
                self.start_program("--input=portal", env=env)
                self.assertIn(f"select_devices types=3 persist_mode=2 restore_token={sent}", self.portal_events())
                with open(kept) as f:
                    self.assertEqual(f"tok-{start}\n", f.read())
                self.assertEqual([], [f for f in os.listdir(os.path.dirname(kept)) if f != "portal-restore-token"])
                self.x.focus(self.win)
                self.x.key("Escape")
                self.assertEqual(0, self.proc.wait(timeout=20))
                wait_until(lambda: not self.x.find_windows(TITLE_REGEX), what="the window to go")

    @unittest.skipUnless(os.geteuid() == 0, "only root can hand a folder to another user")
    def test_a_folder_another_user_controls_is_neither_read_nor_written(self):
        # Root with another user's environment (`su` without `-`): that user
        # owns the folder, and the token there is a link to a file of root's.
        env = self.start_portal("--version", "2", "--token", "tok")
        folder = os.path.join(env["XDG_STATE_HOME"], "clickreplay")
        os.makedirs(folder, 0o700)
        secret = os.path.join(self.folder, "root-only")
        with open(secret, "w") as f:
            f.write("root's own\n")
        os.chmod(secret, 0o600)
        os.symlink(secret, os.path.join(folder, "portal-restore-token"))
        os.chown(folder, 65534, 65534)
        self.start_program("--input=portal", env=env)
        self.assertIn("select_devices types=3 persist_mode=2 restore_token=-", self.portal_events())
        with open(secret) as f:
            self.assertEqual("root's own\n", f.read())
        self.assertEqual(["portal-restore-token"], os.listdir(folder))
        self.assertEqual(secret, os.readlink(os.path.join(folder, "portal-restore-token")))
        with open(os.path.join(self.folder, "clickreplay.out")) as f:
            said = [line for line in f.read().splitlines() if "approval" in line]
        self.assertEqual([f"clickreplay does not use the desktop's saved approval: {folder} belongs to another user."],
                         said)
        self.assert_alive()


if __name__ == "__main__":
    unittest.main()
