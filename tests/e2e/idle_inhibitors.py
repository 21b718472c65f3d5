"""Stand-ins for the desktop's screen saver and for logind, recording what the
program asks of them, on buses of the tests' own.

    python3 idle_inhibitors.py LOG SESSION_ADDRESS SYSTEM_ADDRESS [--stall Inhibit|UnInhibit]

On the session bus it is org.freedesktop.ScreenSaver (Inhibit / UnInhibit at
/org/freedesktop/ScreenSaver); on the other bus, which the program is given
as its system bus, org.freedesktop.login1 (Manager.Inhibit, answered with the
write end of a pipe whose closing ends the lock, as logind does). Each event
is a line of LOG:

    ready
    inhibit COOKIE                 screen saver inhibited
    uninhibit COOKIE               screen saver released
    lock WHAT MODE                 logind lock taken
    unlock                         logind lock released (its descriptor closed)
    asked METHOD PATH              a stalled call came in; its answer waits

With --stall the screen saver answers no call of that method (at either of the
paths desktops use) until the file LOG.answer exists; then it answers the
calls it held back, and every later one at once, like a service that was busy
for a while.

It ends when either bus goes away (the tests end the buses with themselves).
"""

import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

LOG = None
SCREEN_SAVER = "org.freedesktop.ScreenSaver"


def record(*fields):
    with open(LOG, "a") as f:
        f.write(" ".join(str(x) for x in fields) + "\n")


class Stall:
    """Holds back the answers to one method until the answer file appears."""

    def __init__(self, method):
        self.method = method
        self.held = []
        self.over = False
        if method:
            GLib.timeout_add(20, self.poll)

    def poll(self):
        if os.path.exists(LOG + ".answer"):
            self.over = True
            for answer in self.held:
                answer()
            self.held = []
            return False
        return True

    def hold(self, method, path, answer):
        """Runs answer now, or later if this method stalls."""
        if method != self.method or self.over:
            answer()
            return
        record("asked", method, path)
        self.held.append(answer)


class ScreenSaver(dbus.service.Object):
    cookies = iter(range(42, 1000))

    def __init__(self, bus, path, stall):
        super().__init__(bus, path)
        self.path = path
        self.stall = stall

    @dbus.service.method(SCREEN_SAVER, in_signature="ss", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Inhibit(self, application, reason, reply, error):
        def answer():
            cookie = next(self.cookies)
            record("inhibit", cookie)
            reply(dbus.UInt32(cookie))
        self.stall.hold("Inhibit", self.path, answer)

    @dbus.service.method(SCREEN_SAVER, in_signature="u", out_signature="",
                         async_callbacks=("reply", "error"))
    def UnInhibit(self, cookie, reply, error):
        def answer():
            record("uninhibit", int(cookie))
            reply()
        self.stall.hold("UnInhibit", self.path, answer)


class Login(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        read_end, write_end = os.pipe()
        record("lock", what, mode)

        def closed(fd, condition):
            record("unlock")
            os.close(fd)
            return False
        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR, closed)
        handed = dbus.types.UnixFd(write_end)  # takes its own copy
        os.close(write_end)
        return handed


def main():
    global LOG
    LOG, session_address, system_address = sys.argv[1:4]
    stalled = sys.argv[5] if sys.argv[4:5] == ["--stall"] else None
    DBusGMainLoop(set_as_default=True)
    loop = GLib.MainLoop()
    session = dbus.bus.BusConnection(session_address)
    system = dbus.bus.BusConnection(system_address)
    for bus in (session, system):
        bus.call_on_disconnection(lambda _: loop.quit())
    stall = Stall(stalled)
    # A stalled service stalls at both paths: a caller that gives up on one
    # and asks at the other shows up as a second "asked" line.
    paths = ["/org/freedesktop/ScreenSaver"] + (["/ScreenSaver"] if stalled else [])
    keep = [dbus.service.BusName(SCREEN_SAVER, session), *(ScreenSaver(session, p, stall) for p in paths),
            dbus.service.BusName("org.freedesktop.login1", system), Login(system)]
    record("ready")
    loop.run()
    del keep


if __name__ == "__main__":
    main()
