"""The harness's keyboard and pointer on a headless mutter, and its eyes.

Runs as one long-lived process on the session's bus: mutter ends a
remote-desktop session together with the connection that created it, so
separate calls could not keep one. Reads one JSON array per line on its
input, [command, arguments...], and answers one JSON object per line:
{"answer": command, "value": ...} or {"answer": command, "error": text}.

  monitors                 [[x, y, width, height], ...] from mutter's layout
  keys KEYSYM...           each key pressed and released, in order
  move X Y                 the pointer to that layout point
  button PRESSED           the left button pressed (true) or released
  click X Y [KEY]          a left click at that layout point (KEY held)
  type TEXT                the text typed, line breaks as Return
  white_run MIN MAX        where the topmost white run of that length starts
  screenshot PREFIX        PREFIX-<connector>.ppm for each monitor
  approve / refuse         answers the desktop portal's dialog
  dialog                   where the dialog's Share button is, or null
  accept_keys              accepts the dialog that asks to bind keys
  portal_version           the desktop portal's RemoteDesktop version
"""

import json
import os
import subprocess
import sys
import traceback

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
from swaysession import wait_until  # noqa: E402
from xtools import Timeout  # noqa: E402

MUTTER = "org.gnome.Mutter"
BTN_LEFT = 0x110
HERE = os.path.dirname(os.path.abspath(__file__))

# Keysyms by name, for the commands and the dialog's sequences.
KEYSYMS = {"Tab": 0xff09, "ISO_Left_Tab": 0xfe20, "Return": 0xff0d, "space": 0x20, "Escape": 0xff1b,
           "Shift_L": 0xffe1, "Down": 0xff54, "Up": 0xff52, "Left": 0xff51, "Right": 0xff53,
           "Control_L": 0xffe3, "a": 0x61, "Home": 0xff50, "End": 0xff57, "F1": 0xffbe, "F2": 0xffbf}


# The dialog of GNOME 43's portal backend, as drawn on these monitors: found
# by its Share button (the only thing in that blue while the switch is off),
# the rest placed from there.
SHARE_BLUE = (53, 132, 228)
HOVERED_BLUE = (73, 144, 231)  # the same under the pointer
ROW_2_DY = 168      # the second monitor's row, below the Share button
ROW_HEIGHT = 55
SWITCH_DY = 255     # "Allow remote interaction", with two monitors listed
CANCEL_DX = 422
# GNOME 48's: the Share button stays pale until a monitor is chosen (the
# monitors are tiles, none chosen at first), the switch comes first, below
# a "Remember This Selection" box where the program asks to be remembered.
# Placed from the pale button's middle.
PALE_BLUE = (151, 191, 239)
# The pale button's middle from its last pixel (a notification of the
# shell's may cover its top).
PALE_MIDDLE = (-32, -17)
SHARE_EDGE_48 = (-32, -8)       # a point of the button off its label
SWITCH_48 = (-36, 82)           # the switch's left end, without the box
REMEMBER_DY_48 = 52             # what the box moves the switch down by
TRACK_GREY = (224, 224, 225)    # the switch's track while it is off
TILES_48 = [((-390, 261), (-555, 311)), ((-109, 254), (-209, 294))]  # (a point to click, a point of its edge)
CANCEL_DX_48 = 562
DIALOG_DEADLINE = 30


def _until(predicate, what, deadline=DIALOG_DEADLINE):
    return wait_until(predicate, deadline=deadline, what=what, interval=0.02)


class Picture:
    """One monitor's frame (PPM) at its place in the layout."""

    def __init__(self, path, place):
        with open(path, "rb") as f:
            data = f.read()
        magic, size, _depth, self.pixels = data.split(b"\n", 3)
        self.width, self.height = map(int, size.split())
        self.x, self.y = place[0], place[1]

    def holds(self, x, y):
        return self.x <= x < self.x + self.width and self.y <= y < self.y + self.height

    def at(self, x, y):
        i = ((y - self.y) * self.width + (x - self.x)) * 3
        return tuple(self.pixels[i:i + 3])

    def find(self, colour):
        """The middle of the area in that colour (between its first and
        last pixel), in layout points; None if there is none."""
        needle = bytes(colour)
        first = self._aligned(needle, self.pixels.find)
        if first is None:
            return None
        last = self._aligned(needle, self.pixels.rfind)
        (fx, fy), (lx, ly) = (divmod(first // 3, self.width)[::-1], divmod(last // 3, self.width)[::-1])
        return [self.x + (fx + lx) // 2, self.y + (fy + ly) // 2]

    def last(self, colour):
        """The last pixel in that colour (bottom row, right end), in layout
        points; None if there is none."""
        at = self._aligned(bytes(colour), self.pixels.rfind)
        if at is None:
            return None
        y, x = divmod(at // 3, self.width)
        return [self.x + x, self.y + y]

    def run(self, needle, longest):
        row_bytes = self.width * 3
        at = self.pixels.find(needle)
        while at >= 0:
            if at % 3 == 0:
                y, start = divmod(at, row_bytes)
                end = start
                while end < row_bytes and self.pixels[y * row_bytes + end:y * row_bytes + end + 3] == b"\xff\xff\xff":
                    end += 3
                if end - start <= longest * 3 and (start == 0 or self.pixels[at - 3:at] != b"\xff\xff\xff"):
                    return [self.x + start // 3, self.y + y]
                at = y * row_bytes + end
            at = self.pixels.find(needle, at + 1)
        return None

    def _aligned(self, needle, find):
        at = find(needle)
        forward = find == self.pixels.find
        while at >= 0 and at % 3:
            at = self.pixels.find(needle, at + 1) if forward else self.pixels.rfind(needle, 0, at + 2)
        return at if at >= 0 else None


def log(*args):
    print(*args, file=sys.stderr, flush=True)


class Hands:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.loop = GLib.MainLoop()
        self.streams = {}  # connector -> (stream path, pipewire node)
        self._wait_for_mutter()
        self._start_remote_desktop()

    # --- D-Bus
    def call(self, path, interface, method, args=None, reply=None, name=MUTTER + ".ScreenCast"):
        return self.bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, 20000, None)

    def _wait_for_mutter(self):
        # mutter's interfaces appear once it has its monitors.
        for name in (MUTTER + ".RemoteDesktop", MUTTER + ".ScreenCast", MUTTER + ".DisplayConfig"):
            deadline = GLib.get_monotonic_time() + 30 * 1000000
            while True:
                owner = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                           Gio.DBusCallFlags.NONE, 5000, None)
                if owner.unpack()[0]:
                    break
                if GLib.get_monotonic_time() > deadline:
                    raise RuntimeError(f"{name} never appeared on the bus")
                GLib.usleep(20000)

    def _start_remote_desktop(self):
        path = self.bus.call_sync(MUTTER + ".RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                  MUTTER + ".RemoteDesktop", "CreateSession", None, GLib.VariantType("(o)"),
                                  Gio.DBusCallFlags.NONE, 20000, None).unpack()[0]
        self.session = path
        session_id = self.bus.call_sync(MUTTER + ".RemoteDesktop", path, "org.freedesktop.DBus.Properties", "Get",
                                        GLib.Variant("(ss)", (MUTTER + ".RemoteDesktop.Session", "SessionId")),
                                        GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 20000, None).unpack()[0]
        # A screen cast of every monitor on the same session: absolute
        # pointer motion is given in a stream's coordinates, and the
        # streams are what screenshots are taken from.
        cast = self.call("/org/gnome/Mutter/ScreenCast", MUTTER + ".ScreenCast", "CreateSession",
                         GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                         "(o)").unpack()[0]
        pending = {}
        for connector, _ in self._connectors():
            stream = self.call(cast, MUTTER + ".ScreenCast.Session", "RecordMonitor",
                               GLib.Variant("(sa{sv})", (connector, {"cursor-mode": GLib.Variant("u", 0)})),
                               "(o)").unpack()[0]
            pending[stream] = connector

        def added(_conn, _sender, stream, _iface, _signal, params):
            if stream in pending:
                self.streams[pending.pop(stream)] = (stream, params.unpack()[0])
        self.bus.signal_subscribe(MUTTER + ".ScreenCast", MUTTER + ".ScreenCast.Stream", "PipeWireStreamAdded",
                                  None, None, Gio.DBusSignalFlags.NONE, added)
        self.rd("Start")
        # mutter drops what a new device sends first: a key nobody minds
        # (Shift alone) takes that loss.
        self.keys("Shift_L")
        deadline = GLib.get_monotonic_time() + 30 * 1000000
        while pending:
            GLib.MainContext.default().iteration(False)
            if GLib.get_monotonic_time() > deadline:
                raise RuntimeError("the screen casts never reached the media server")
            GLib.usleep(5000)

    def rd(self, method, args=None):
        return self.bus.call_sync(MUTTER + ".RemoteDesktop", self.session, MUTTER + ".RemoteDesktop.Session",
                                  method, args, None, Gio.DBusCallFlags.NONE, 20000, None)

    def _state(self):
        return self.bus.call_sync(MUTTER + ".DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                  MUTTER + ".DisplayConfig", "GetCurrentState", None, None,
                                  Gio.DBusCallFlags.NONE, 20000, None).unpack()

    def _connectors(self):
        """[(connector, (x, y, w, h))] for every monitor in the layout."""
        _serial, monitors, logical, _props = self._state()
        sizes = {}
        for (connector, _v, _p, _s), modes, _props in monitors:
            for mode in modes:
                if mode[6].get("is-current"):
                    sizes[connector] = (mode[1], mode[2])
        places = []
        for x, y, scale, _t, _primary, shown, _props in logical:
            for connector, *_ in shown:
                w, h = sizes[connector]
                places.append((connector, (x, y, round(w / scale), round(h / scale))))
        return places

    # --- Commands
    def monitors(self):
        return [list(place) for _, place in self._connectors()]

    def key(self, name, pressed):
        keysym = KEYSYMS[name] if name in KEYSYMS else ord(name)
        self.rd("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, pressed)))

    def keys(self, *chords):
        """Each chord ("Control_L+space") pressed in order, released in
        reverse."""
        for chord in chords:
            names = chord.split("+")
            for name in names:
                self.key(name, True)
            for name in reversed(names):
                self.key(name, False)

    def move(self, x, y):
        """The pointer to a layout point, no button."""
        connector, (mx, my, _, _) = self._monitor_at(x, y)
        self.rd("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self.streams[connector][0], x - mx, y - my)))

    def button(self, pressed):
        """The left button pressed (true) or released where the pointer is."""
        self.rd("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, bool(pressed))))

    def _monitor_at(self, x, y):
        for connector, (mx, my, mw, mh) in self._connectors():
            if mx <= x < mx + mw and my <= y < my + mh:
                return connector, (mx, my, mw, mh)
        raise RuntimeError(f"({x}, {y}) is on no monitor")

    def click(self, x, y, held=None):
        """A left click at a layout point, with a key held if told."""
        for connector, (mx, my, mw, mh) in self._connectors():
            if mx <= x < mx + mw and my <= y < my + mh:
                stream = self.streams[connector][0]
                self.rd("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (stream, x - mx, y - my)))
                if held:
                    self.key(held, True)
                for pressed in (True, False):
                    self.rd("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)))
                if held:
                    self.key(held, False)
                return None
        raise RuntimeError(f"({x}, {y}) is on no monitor")

    def _grab(self, connector, path):
        node = self.streams[connector][1]
        grab = subprocess.run([os.environ.get("PW_GRAB", "pw_grab"), str(node), path], capture_output=True,
                              text=True, timeout=15)
        if grab.returncode != 0:
            raise RuntimeError(f"no picture of {connector}: {grab.stderr.strip()}")

    def screenshot(self, prefix):
        taken = []
        for connector in self.streams:
            path = f"{prefix}-{connector}.ppm"
            self._grab(connector, path)
            taken.append(path)
        return taken

    # --- The portal's dialog
    def _pictures(self):
        """{connector: Picture} of every monitor, taken now."""
        folder = os.environ.get("XDG_RUNTIME_DIR", "/tmp")
        pictures = {}
        for connector, place in self._connectors():
            path = os.path.join(folder, f"look-{connector}.ppm")
            self._grab(connector, path)
            pictures[connector] = Picture(path, place)
        return pictures

    def _dialog(self):
        """The layout point of the dialog's Share button, or None while no
        dialog is shown."""
        for picture in self._pictures().values():
            found = picture.find(SHARE_BLUE) or picture.find(HOVERED_BLUE)
            if found:
                return found
        return None

    def _park(self):
        """The pointer out of the dialog's way: the last monitor's far
        corner."""
        *_, (x, y, w, h) = [place for _, place in self._connectors()]
        connector = self._connectors()[-1][0]
        self.rd("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self.streams[connector][0], w - 1, h - 1)))

    def _pixel(self, x, y):
        for picture in self._pictures().values():
            if picture.holds(x, y):
                return picture.at(x, y)
        raise RuntimeError(f"({x}, {y}) is on no monitor")

    def _make_so(self, point, looks_done, what):
        """Clicks the point until the dialog shows the change: a click that
        comes before the dialog takes input does nothing, and a second one
        would undo the first, so each click is given time to show."""
        self._make_so_by(point, point, looks_done, what)

    def _make_so_by(self, watched, point, looks_done, what):
        """The same, with the change shown at another point than the one
        clicked."""
        def attempt():
            if looks_done(self._pixel(*watched)):
                return True
            log(f"clicking {point} for {what}: {self._pixel(*watched)}")
            self.click(*point)
            try:
                return _until(lambda: looks_done(self._pixel(*watched)), what, deadline=3)
            except Timeout:
                return False
        _until(attempt, what)

    def _dialog_48(self):
        """The layout point of GNOME 48's pale Share button (no monitor
        chosen yet), or None."""
        for picture in self._pictures().values():
            found = self._pale_share(picture)
            if found:
                return found
        return None

    @staticmethod
    def _pale_share(picture):
        last = picture.last(PALE_BLUE)
        return last and [last[0] + PALE_MIDDLE[0], last[1] + PALE_MIDDLE[1]]

    def _either_dialog(self):
        """(48, Share) or (43, Share) once either dialog shows, told apart
        on the same pictures (GNOME 48's ticked box is in 43's blue)."""
        pictures = self._pictures().values()
        for picture in pictures:
            found = self._pale_share(picture)
            if found:
                return 48, found
        for picture in pictures:
            found = picture.find(SHARE_BLUE) or picture.find(HOVERED_BLUE)
            if found:
                return 43, found
        return None

    def approve(self):
        """Shares every monitor with remote interaction allowed."""
        version, share = _until(self._either_dialog, "the portal's dialog")
        return self._approve_48(share) if version == 48 else self._approve_43(share)

    def _approve_48(self, share):
        sx, sy = share

        def chosen(p):
            return p[2] > 200 and p[0] < 120

        # Where the box is shown, what lies below it is lower.
        track = self._pixel(sx + SWITCH_48[0] + 19, sy + SWITCH_48[1])
        dy = 0 if max(abs(a - b) for a, b in zip(track, TRACK_GREY)) <= 4 else REMEMBER_DY_48
        self._make_so((sx + SWITCH_48[0], sy + SWITCH_48[1] + dy), chosen, "remote interaction allowed")
        for number, ((cx, cy), (ex, ey)) in enumerate(TILES_48, 1):
            edge = (sx + ex, sy + ey + dy // 2)
            self._make_so_by(edge, (sx + cx, sy + cy + dy // 2), chosen, f"monitor {number} chosen")
        edge = (sx + SHARE_EDGE_48[0], sy + SHARE_EDGE_48[1])
        # Blue in any shade, hovered or not, until the dialog has gone.
        self._close_with((sx, sy), gone=lambda: not (lambda p: p[2] > 200 and p[0] < 170)(self._pixel(*edge)))
        return [sx, sy]

    def _approve_43(self, share):
        """The dialog lists the monitors with the first one chosen, and
        interaction off."""
        sx, sy = share
        monitors = len(self._connectors())
        for row in range(1, monitors):
            self._make_so((sx - 152, sy + ROW_2_DY + (row - 1) * ROW_HEIGHT), lambda p: max(p) < 240,
                          f"monitor {row + 1} chosen")
        # The left of the switch, blue once on (the knob moves right; a
        # lighter blue under the pointer); more
        # monitors listed move it down.
        switch = (sx - 39, sy + SWITCH_DY + (monitors - 2) * ROW_HEIGHT)
        self._make_so(switch, lambda p: p[2] > 200 and p[0] < 120, "remote interaction allowed")
        self._close_with((sx, sy))
        return [sx, sy]

    def refuse(self):
        """Cancels the dialog."""
        version, (sx, sy) = _until(self._either_dialog, "the portal's dialog")
        if version == 48:
            self._close_with((sx - CANCEL_DX_48, sy), gone=lambda: not self._dialog_48())
        else:
            self._close_with((sx - CANCEL_DX, sy))

    def _close_with(self, button, gone=None):
        gone = gone or (lambda: not self._dialog())

        def attempt():
            if gone():
                return True
            self.click(*button)
            try:
                return _until(gone, "the dialog gone", deadline=3)
            except Timeout:
                return False
        _until(attempt, "the dialog gone")
        self._park()

    def accept_keys(self):
        """Adds the keys the "Add Keyboard Shortcuts" dialog lists (GNOME 48:
        its Add button is the one thing in the accent's blue, found as the
        43 dialog's Share button is)."""
        button = _until(self._dialog, "the dialog that binds keys")
        self._close_with(button)
        return button

    def dialog(self):
        found = self._either_dialog()
        return found and found[1]

    def portal_version(self):
        return self.bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.freedesktop.portal.RemoteDesktop", "version")),
                                  GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 30000, None).unpack()[0]

    def white_run(self, shortest, longest):
        """The left end [x, y] of the topmost white run between shortest
        and longest pixels long on any monitor (a white box of a window, as
        the top row of its inside), or None."""
        run = b"\xff" * 3 * shortest
        for picture in self._pictures().values():
            found = picture.run(run, longest)
            if found:
                return found
        return None

    def type(self, text):
        """Types the text, one key per character; a line break is Return."""
        self.keys(*["Return" if c == "\n" else c for c in text])

    def serve(self):
        print(json.dumps({"answer": "ready"}), flush=True)
        for line in sys.stdin:
            command, *args = json.loads(line)
            try:
                value = getattr(self, command)(*args)
                answer = {"answer": command, "value": value}
            except Exception as error:  # told to the harness, which fails the test
                log(traceback.format_exc())
                answer = {"answer": command, "error": str(error)}
            print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    try:
        hands = Hands()
    except Exception as error:
        log(traceback.format_exc())
        print(json.dumps({"answer": "failed", "error": str(error)}), flush=True)
        sys.exit(1)
    hands.serve()
