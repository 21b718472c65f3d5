"""The lane's self-check: a tiny client of the desktop portal's remote
desktop that asks for keyboard and pointer plus every monitor, the way the
program does, and prints the outcome of Start as one JSON line:
{"response": CODE, "streams": [[node, x, y, width, height], ...]}; then
clicks, moves the pointer or presses a key through the session where told. With
--whole-desktop it asks for one stream over the whole desktop (multiple=false),
as on KDE Plasma 5.27, whose streams carry no place.
A non-zero response is the portal's refusal (1: cancelled)."""

import json
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REMOTE = "org.freedesktop.portal.RemoteDesktop"
CAST = "org.freedesktop.portal.ScreenCast"

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
sender = bus.get_unique_name()[1:].replace(".", "_")
counter = 0


def request(interface, method, build):
    """Calls a portal method that answers through a Request object and
    returns (response, results)."""
    global counter
    counter += 1
    token = f"check{counter}"
    handle = f"/org/freedesktop/portal/desktop/request/{sender}/{token}"
    outcome = []
    loop = GLib.MainLoop()

    def response(_c, _s, _p, _i, _n, params):
        outcome.append(params.unpack())
        loop.quit()
    sub = bus.signal_subscribe(PORTAL, "org.freedesktop.portal.Request", "Response", handle, None,
                               Gio.DBusSignalFlags.NONE, response)
    bus.call_sync(PORTAL, PATH, interface, method, build({"handle_token": GLib.Variant("s", token)}), None,
                  Gio.DBusCallFlags.NONE, 60000, None)
    if not outcome:
        loop.run()
    bus.signal_unsubscribe(sub)
    return outcome[0]


def start_session(token):
    """One try: (response, results of the last step, session)."""
    code, results = request(REMOTE, "CreateSession", lambda o: GLib.Variant(
        "(a{sv})", (dict(o, session_handle_token=GLib.Variant("s", token)),)))
    if code != 0:
        return code, results, None
    session = results["session_handle"]
    multiple = "--whole-desktop" not in sys.argv
    steps = [
        (REMOTE, "SelectDevices", lambda o: GLib.Variant("(oa{sv})", (session, dict(o, types=GLib.Variant("u", 3))))),
        (CAST, "SelectSources", lambda o: GLib.Variant("(oa{sv})", (session, dict(
            o, types=GLib.Variant("u", 1), multiple=GLib.Variant("b", multiple), cursor_mode=GLib.Variant("u", 4))))),
        (REMOTE, "Start", lambda o: GLib.Variant("(osa{sv})", (session, "", o))),
    ]
    for interface, method, build in steps:
        code, results = request(interface, method, build)
        if code != 0:
            break
    return code, results, session


def main():
    code, results, session = start_session("check")
    # KDE's portal refuses Start (2) until its backend has started: a few
    # more tries, as a user would try again, within a deadline.
    deadline = time.monotonic() + 20
    tries = 1
    while code == 2 and "--whole-desktop" in sys.argv and time.monotonic() < deadline:
        time.sleep(0.25)
        tries += 1
        code, results, session = start_session(f"check{tries}")
    streams = [[node, *props.get("position", (0, 0)), *props.get("size", (0, 0))]
               for node, props in results.get("streams", [])] if code == 0 else []
    print(json.dumps({"response": code, "devices": results.get("devices") if code == 0 else None,
                      "streams": streams}), flush=True)
    # The session lives as long as this connection: held open, clicking or
    # moving where told ("click NODE X Y", "move NODE X Y", stream-local),
    # pressing or releasing the left button ("button 1", "button 0"), or
    # pressing and releasing a key ("key KEYSYM"), until the input ends.
    for line in sys.stdin:
        if line.startswith("key "):
            for state in (1, 0):
                bus.call_sync(PORTAL, PATH, REMOTE, "NotifyKeyboardKeysym",
                              GLib.Variant("(oa{sv}iu)", (session, {}, int(line.split()[1], 0), state)), None,
                              Gio.DBusCallFlags.NONE, 20000, None)
            print("pressed", flush=True)
            continue
        if line.startswith("button "):
            bus.call_sync(PORTAL, PATH, REMOTE, "NotifyPointerButton",
                          GLib.Variant("(oa{sv}iu)", (session, {}, 0x110, int(line.split()[1]))), None,
                          Gio.DBusCallFlags.NONE, 20000, None)
            print("pressed" if line.split()[1] == "1" else "released", flush=True)
            continue
        what, node, x, y = line.split()
        bus.call_sync(PORTAL, PATH, REMOTE, "NotifyPointerMotionAbsolute",
                      GLib.Variant("(oa{sv}udd)", (session, {}, int(node), float(x), float(y))), None,
                      Gio.DBusCallFlags.NONE, 20000, None)
        if what == "move":
            print("moved", flush=True)
            continue
        for state in (1, 0):
            bus.call_sync(PORTAL, PATH, REMOTE, "NotifyPointerButton",
                          GLib.Variant("(oa{sv}iu)", (session, {}, 0x110, state)), None,
                          Gio.DBusCallFlags.NONE, 20000, None)
        print("clicked", flush=True)


if __name__ == "__main__":
    main()
