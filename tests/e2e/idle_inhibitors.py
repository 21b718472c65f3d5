"""Stand-ins for the desktop's screen saver and for logind, recording what the
program asks of them, on buses of the tests' own.

    python3 idle_inhibitors.py LOG SESSION_ADDRESS SYSTEM_ADDRESS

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

It ends when either bus goes away (the tests end the buses with themselves).
"""

import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

LOG = None


def record(*fields):
    with open(LOG, "a") as f:
        f.write(" ".join(str(x) for x in fields) + "\n")


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.next_cookie = 41

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        self.next_cookie += 1
        record("inhibit", self.next_cookie)
        return dbus.UInt32(self.next_cookie)

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        record("uninhibit", int(cookie))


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
    DBusGMainLoop(set_as_default=True)
    loop = GLib.MainLoop()
    session = dbus.bus.BusConnection(session_address)
    system = dbus.bus.BusConnection(system_address)
    for bus in (session, system):
        bus.call_on_disconnection(lambda _: loop.quit())
    keep = [dbus.service.BusName("org.freedesktop.ScreenSaver", session), ScreenSaver(session),
            dbus.service.BusName("org.freedesktop.login1", system), Login(system)]
    record("ready")
    loop.run()
    del keep


if __name__ == "__main__":
    main()
