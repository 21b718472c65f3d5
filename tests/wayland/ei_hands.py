"""The harness's hands on KDE Plasma 6 (KWin without screen casts): a remote
desktop session of its own through the portal, with keyboard and pointer
and no screens, whose input goes through libei (ConnectToEIS), driven
through ctypes. Prints the outcome of Start as one JSON line,
{"response": CODE, "regions": [[x, y, width, height], ...]}, then works
line by line: "move X Y" (desktop points) answers "moved" ("jump X Y" too,
with one motion only), "click X Y" (left button, after "move X Y") answers
"clicked", "key KEYCODE"
(evdev) answers "pressed".

With --grant yes|no it first sets what the user would have answered KDE's
approval dialog for programs that are not sandboxed, in the permission
store, prints "granted" and ends."""

import ctypes
import json
import os
import select
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import portal_check  # noqa: E402
from portal_check import PATH, PORTAL, REMOTE, bus, request  # noqa: E402

# libei's values.
CAP_POINTER_ABSOLUTE, CAP_KEYBOARD, CAP_BUTTON = 1 << 1, 1 << 2, 1 << 5
BTN_LEFT = 0x110
CONNECT, DISCONNECT, SEAT_ADDED, DEVICE_ADDED, DEVICE_REMOVED, DEVICE_PAUSED, DEVICE_RESUMED = 1, 2, 3, 5, 6, 7, 8



def grant(answer):
    bus.call_sync("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
                  "org.freedesktop.impl.portal.PermissionStore", "SetPermission",
                  GLib.Variant("(sbssas)", ("kde-authorized", True, "remote-desktop", "", [answer])), None,
                  Gio.DBusCallFlags.NONE, 20000, None)


def start_session():
    code, results = request(REMOTE, "CreateSession", lambda o: GLib.Variant(
        "(a{sv})", (dict(o, session_handle_token=GLib.Variant("s", f"hands{portal_check.counter}")),)))
    if code != 0:
        return code, None
    session = results["session_handle"]
    code, _ = request(REMOTE, "SelectDevices", lambda o: GLib.Variant("(oa{sv})", (session, dict(o, types=GLib.Variant("u", 3)))))
    if code == 0:
        code, _ = request(REMOTE, "Start", lambda o: GLib.Variant("(osa{sv})", (session, "", o)))
    return code, session


class Ei:
    """The few calls of libei the hands need."""

    def __init__(self, fd):
        lib = self.lib = ctypes.CDLL("libei.so.1")
        p, u32, u64, b, d, i = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_bool, ctypes.c_double, ctypes.c_int
        for name, result, args in [
                ("ei_new_sender", p, [p]), ("ei_setup_backend_fd", i, [p, i]), ("ei_get_fd", i, [p]),
                ("ei_dispatch", None, [p]), ("ei_get_event", p, [p]), ("ei_event_unref", p, [p]),
                ("ei_event_get_type", i, [p]), ("ei_event_get_seat", p, [p]), ("ei_event_get_device", p, [p]),
                ("ei_device_ref", p, [p]), ("ei_device_has_capability", b, [p, i]),
                ("ei_device_get_region", p, [p, ctypes.c_size_t]), ("ei_region_get_x", u32, [p]),
                ("ei_region_get_y", u32, [p]), ("ei_region_get_width", u32, [p]), ("ei_region_get_height", u32, [p]),
                ("ei_device_start_emulating", None, [p, u32]), ("ei_device_frame", None, [p, u64]), ("ei_now", u64, [p]),
                ("ei_device_pointer_motion_absolute", None, [p, d, d]),
                ("ei_device_keyboard_key", None, [p, u32, b]), ("ei_device_button_button", None, [p, u32, b])]:
            function = getattr(lib, name)
            function.restype, function.argtypes = result, args
        lib.ei_seat_bind_capabilities.restype = None
        self.ctx = lib.ei_new_sender(None)
        if lib.ei_setup_backend_fd(self.ctx, fd) != 0:
            raise SystemExit("libei did not take the portal's socket")
        self.pointer = self.buttons = self.keyboard = None
        self.resumed = set()
        self.regions = []
        self.sequence = 0

    def pump(self, timeout):
        select.select([self.lib.ei_get_fd(self.ctx)], [], [], timeout)
        self.lib.ei_dispatch(self.ctx)
        while True:
            event = self.lib.ei_get_event(self.ctx)
            if not event:
                return
            kind = self.lib.ei_event_get_type(event)
            device = self.lib.ei_event_get_device(event)
            if kind == DISCONNECT:
                raise SystemExit("the desktop ended the hands' libei connection")
            if kind == SEAT_ADDED:
                self.lib.ei_seat_bind_capabilities(ctypes.c_void_p(self.lib.ei_event_get_seat(event)),
                                                   ctypes.c_int(CAP_POINTER_ABSOLUTE), ctypes.c_int(CAP_BUTTON),
                                                   ctypes.c_int(CAP_KEYBOARD), ctypes.c_void_p(None))
            elif kind == DEVICE_ADDED:
                if not self.pointer and self.lib.ei_device_has_capability(device, CAP_POINTER_ABSOLUTE):
                    self.pointer = self.lib.ei_device_ref(device)
                    self.regions = self._regions(device)
                if not self.buttons and self.lib.ei_device_has_capability(device, CAP_BUTTON):
                    self.buttons = self.lib.ei_device_ref(device)  # often the pointer itself
                if not self.keyboard and self.lib.ei_device_has_capability(device, CAP_KEYBOARD):
                    self.keyboard = self.lib.ei_device_ref(device)
            elif kind == DEVICE_RESUMED and device not in self.resumed:
                self.resumed.add(device)
                self.sequence += 1
                self.lib.ei_device_start_emulating(device, self.sequence)
            elif kind == DEVICE_PAUSED:
                self.resumed.discard(device)
            self.lib.ei_event_unref(event)

    def _regions(self, device):
        regions = []
        while region := self.lib.ei_device_get_region(device, len(regions)):
            regions.append([self.lib.ei_region_get_x(region), self.lib.ei_region_get_y(region),
                            self.lib.ei_region_get_width(region), self.lib.ei_region_get_height(region)])
        return regions

    def ready(self):
        return {self.pointer, self.buttons, self.keyboard} <= self.resumed

    def frame(self, device):
        self.lib.ei_device_frame(device, self.lib.ei_now(self.ctx))

    def move(self, x, y):
        # Into the middle of the point's output first (KWin's edge barrier
        # holds back a motion that ends on another output), then to the
        # point, within that output.
        for rx, ry, rw, rh in self.regions:
            if rx <= x < rx + rw and ry <= y < ry + rh:
                self.lib.ei_device_pointer_motion_absolute(self.pointer, rx + rw // 2, ry + rh // 2)
                self.frame(self.pointer)
        self.lib.ei_device_pointer_motion_absolute(self.pointer, float(x), float(y))
        self.frame(self.pointer)

    def click(self, x, y):
        self.move(x, y)
        for pressed in (True, False):
            self.lib.ei_device_button_button(self.buttons, BTN_LEFT, pressed)
            self.frame(self.buttons)

    def key(self, code):
        for pressed in (True, False):
            self.lib.ei_device_keyboard_key(self.keyboard, code, pressed)
            self.frame(self.keyboard)


def main():
    if sys.argv[1:2] == ["--grant"]:
        grant(sys.argv[2])
        print("granted", flush=True)
        return
    code, session = start_session()
    # KDE's portal refuses (2) while its backend is still finding KWin's
    # protocols: a few more tries, as a user would try again, within a
    # deadline.
    deadline = time.monotonic() + 20
    while code == 2 and time.monotonic() < deadline:
        time.sleep(0.25)
        code, session = start_session()
    if code != 0:
        print(json.dumps({"response": code, "regions": []}), flush=True)
        return
    result, fds = bus.call_with_unix_fd_list_sync(PORTAL, PATH, REMOTE, "ConnectToEIS",
                                                  GLib.Variant("(oa{sv})", (session, {})), GLib.VariantType("(h)"),
                                                  Gio.DBusCallFlags.NONE, 20000, None, None)
    ei = Ei(os.dup(fds.get(result.unpack()[0])))
    deadline = time.monotonic() + 20
    while not ei.ready():
        if time.monotonic() > deadline:
            raise SystemExit("the desktop gave the hands no pointer, buttons and keyboard")
        ei.pump(0.2)
    print(json.dumps({"response": 0, "regions": ei.regions}), flush=True)
    for line in sys.stdin:
        ei.pump(0)
        words = line.split()
        if words[0] == "move":
            ei.move(int(words[1]), int(words[2]))
            print("moved", flush=True)
        elif words[0] == "jump":  # one motion straight there, whatever lies between
            ei.lib.ei_device_pointer_motion_absolute(ei.pointer, float(words[1]), float(words[2]))
            ei.frame(ei.pointer)
            print("moved", flush=True)
        elif words[0] == "click":
            ei.click(int(words[1]), int(words[2]))
            print("clicked", flush=True)
        elif words[0] == "key":
            ei.key(int(words[1], 0))
            print("pressed", flush=True)


if __name__ == "__main__":
    main()
