"""A stand-in for the desktop portal's remote control (RemoteDesktop and
ScreenCast at /org/freedesktop/portal/desktop), recording what the program asks
of it, on a session bus of the tests' own.

    python3 remote_desktop_portal.py LOG ADDRESS [--answer approve|cancel|refuse|keyboard|end]
        [--version N] [--stream NODE:X,Y,W,H]... [--token TOKEN] [--pipewire SOCKET]
        [--unplaced] [--busy-starts N]
        [--shortcuts bind|ask|refuse|kde|gnome48] [--held-elsewhere TRIGGER]... [--registry accept|refuse]

The user's answer to Start is given by --answer ("keyboard" grants the
keyboard but not the pointer, "end" grants all but ends the session before
answering); --stream gives the monitors' screen casts (one
of 1280x720 at the origin without any). --unplaced plays KDE Plasma 5.27's
portal: Start's streams carry no position, a session that selected its
sources with multiple=false gets one stream (node 90) over the whole desktop,
and absolute motion ignores its stream and lands at the last started stream's
position plus the point (each motion then also logs where it landed);
--busy-starts N answers the first N Starts 2, as KDE's portal does right
after it starts. From --version 2 Start hands out
TOKEN-N as the restore token, N counting the starts. OpenPipeWireRemote hands out a new connection to
the PipeWire socket given by --pipewire (and fails without one). SIGUSR1 ends
every session, as a desktop does
when the user stops sharing it. With --shortcuts it also serves GlobalShortcuts
(without, it has none, as GNOME's portal): BindShortcuts binds every shortcut
or is refused. "kde" keeps the keys as KDE's does: each session's shortcuts
form a group named after its session_handle_token, and a trigger belongs to
the first group that ever asked for it (--held-elsewhere: to another program's
group from the start), for as long as the stand-in runs; a session whose group
holds no trigger for a shortcut lists it with an empty trigger_description and
never hears its presses. "gnome48" binds every shortcut but answers 2
(as GNOME 48's portal does) with the bound shortcuts in its results. "ask"
binds as "bind" does once the user has answered the desktop's question:
its answer waits for AnswerBinding(). With --registry it serves the host registry
(org.freedesktop.host.portal.Registry, without it has none, as portals
before 1.19): Register takes an application id only as a connection's first
call, as the real portal does, or refuses every one. The tests work it through a test-only interface,
org.clickreplay.test.Portal (dbus-send): Activate(s ID) sends Activated and
Deactivated for ID on every shortcuts session, as a press and release of its
key; EndShortcuts() ends the shortcuts sessions; AnswerBinding() sends the
answer "ask" kept back. Each event is a line of LOG:

    ready
    register APP_ID                                           (register_refused APP_ID: refused)
    create_session
    select_devices types=T persist_mode=P restore_token=R     (P, R: - when not sent)
    select_sources types=T multiple=M cursor_mode=C
    start
    open_pipewire_remote
    motion NODE X Y
    landed X Y                                                (--unplaced) where that motion put the pointer
    button CODE STATE
    close                                                     the program closed a session
    ended                                                     the sessions were ended (SIGUSR1)
    shortcuts_create_session ID=TRIGGER...                    each shortcut and its preferred trigger
    bind_shortcuts ID=TRIGGER...                              (TRIGGER: - when not sent)
    activated ID
    shortcuts_ended

It ends when the bus goes away (the tests end the bus with themselves).
"""

import argparse
import signal
import socket
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
REMOTE = "org.freedesktop.portal.RemoteDesktop"
CAST = "org.freedesktop.portal.ScreenCast"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
TEST = "org.clickreplay.test.Portal"
REGISTRY = "org.freedesktop.host.portal.Registry"
PROPERTIES = "org.freedesktop.DBus.Properties"
LOG = None


def record(*fields):
    with open(LOG, "a") as f:
        f.write(" ".join(str(x) for x in fields) + "\n")


def sender_part(sender):
    return sender.lstrip(":").replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.signal("org.freedesktop.portal.Session", signature="a{sv}")
    def Closed(self, details):
        pass

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        record("close")
        self.remove_from_connection()


def shortcut_fields(shortcuts):
    """ID=TRIGGER for each shortcut; one without a description is refused,
    as the desktop would have nothing to show the user."""
    fields = []
    for shortcut_id, properties in shortcuts:
        if not str(properties.get("description", "")):
            raise dbus.exceptions.DBusException(f"shortcut {shortcut_id} has no description",
                                                name="org.freedesktop.DBus.Error.InvalidArgs")
        fields.append(f"{shortcut_id}={properties.get('preferred_trigger', '-')}")
    return fields


class ShortcutsPortal(dbus.service.Object):
    """GlobalShortcuts, apart from the rest: dbus-python finds a method by
    its name first, and CreateSession is RemoteDesktop's too."""

    def shortcuts_offered(self):
        if not self.options.shortcuts:
            raise dbus.exceptions.DBusException(f"no interface {SHORTCUTS}",
                                                name="org.freedesktop.DBus.Error.UnknownMethod")

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        self.shortcuts_offered()
        record("shortcuts_create_session", *shortcut_fields(options.get("shortcuts", [])))
        token = str(options['session_handle_token'])
        path = f"{PATH}/session/{sender_part(sender)}/{token}"
        session = Session(self.bus, path)
        session.group = f"token_{token}"
        session.triggers = {str(i): str(p.get("preferred_trigger", "")) for i, p in options.get("shortcuts", [])}
        if self.options.shortcuts == "kde":
            for trigger in session.triggers.values():
                if trigger:
                    self.trigger_groups.setdefault(trigger, session.group)
        self.shortcut_sessions[path] = session
        return self.respond(sender, options, 0, {"session_handle": path})

    def holds(self, session, shortcut_id):
        """Whether the session hears the shortcut's presses."""
        if self.options.shortcuts != "kde":
            return True
        trigger = session.triggers.get(shortcut_id, "")
        return bool(trigger) and self.trigger_groups.get(trigger) == session.group

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender):
        self.shortcuts_offered()
        if str(session) not in self.shortcut_sessions:
            raise dbus.exceptions.DBusException("no such session", name="org.freedesktop.DBus.Error.AccessDenied")
        record("bind_shortcuts", *shortcut_fields(shortcuts))
        if self.options.shortcuts == "refuse":
            return self.respond(sender, options, 2, {})
        held = self.shortcut_sessions[str(session)]
        bound = dbus.Array([
            dbus.Struct((shortcut_id, dbus.Dictionary({
                "description": properties["description"],
                "trigger_description": properties.get("preferred_trigger", "") if self.holds(held, shortcut_id)
                else "",
            }, signature="sv")), signature="sa{sv}")
            for shortcut_id, properties in shortcuts], signature="(sa{sv})")
        code = 2 if self.options.shortcuts == "gnome48" else 0
        return self.respond(sender, options, code, {"shortcuts": bound}, later=self.options.shortcuts == "ask")

    @dbus.service.method(TEST, in_signature="", out_signature="")
    def AnswerBinding(self):
        for answer in self.kept_answers:
            answer()
        self.kept_answers.clear()

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(TEST, in_signature="s", out_signature="")
    def Activate(self, shortcut_id):
        record("activated", shortcut_id)
        for path, session in self.shortcut_sessions.items():
            if not self.holds(session, str(shortcut_id)):
                continue
            stamp = dbus.UInt64(int(time.monotonic() * 1000))
            self.Activated(dbus.ObjectPath(path), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))
            self.Deactivated(dbus.ObjectPath(path), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(TEST, in_signature="", out_signature="")
    def EndShortcuts(self):
        for session in self.shortcut_sessions.values():
            session.Closed(dbus.Dictionary({}, signature="sv"))
            session.remove_from_connection()
        self.shortcut_sessions.clear()
        record("shortcuts_ended")


class RegistryPortal(ShortcutsPortal):
    """The host registry, apart from the rest as GlobalShortcuts is."""

    @dbus.service.method(REGISTRY, in_signature="sa{sv}", out_signature="", sender_keyword="sender")
    def Register(self, app_id, options, sender):
        if not self.options.registry:
            raise dbus.exceptions.DBusException(f"no interface {REGISTRY}",
                                                name="org.freedesktop.DBus.Error.UnknownMethod")
        if self.options.registry == "refuse" or sender in self.callers:
            record("register_refused", app_id)
            raise dbus.exceptions.DBusException(
                "no desktop file" if sender not in self.callers else "the connection has asked the portal already",
                name="org.freedesktop.portal.Error.Failed")
        self.callers.add(sender)
        record("register", app_id)


class Portal(RegistryPortal):
    def __init__(self, bus, options):
        super().__init__(bus, PATH)
        # The connections that have called the portal.
        self.callers = set()
        self.bus = bus
        self.options = options
        self.sessions = {}
        self.shortcut_sessions = {}
        self.kept_answers = []
        self.trigger_groups = {trigger: "token_another_program" for trigger in options.held_elsewhere}
        self.starts = 0
        self.multiple = {}
        self.busy_starts = options.busy_starts
        self.last_started = (0, 0)

    def respond(self, sender, options, code, results, later=False):
        path = f"{PATH}/request/{sender_part(sender)}/{options['handle_token']}"
        request = Request(self.bus, path)

        def answer():
            request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False
        if later:
            self.kept_answers.append(answer)
        else:
            # After the call's reply, as the real portal answers.
            GLib.idle_add(answer)
        return dbus.ObjectPath(path)

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v", sender_keyword="sender")
    def Get(self, interface, name, sender):
        return self.GetAll(interface, sender)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}", sender_keyword="sender")
    def GetAll(self, interface, sender):
        self.callers.add(sender)
        version = dbus.UInt32(self.options.version)
        if interface == REMOTE:
            return {"AvailableDeviceTypes": dbus.UInt32(3), "version": version}
        if interface == CAST:
            return {"AvailableSourceTypes": dbus.UInt32(3), "AvailableCursorModes": dbus.UInt32(7),
                    "version": version}
        if interface == SHORTCUTS and self.options.shortcuts:
            return {"version": dbus.UInt32(1)}
        raise dbus.exceptions.DBusException(f"no interface {interface}",
                                            name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(REMOTE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        self.callers.add(sender)
        record("create_session")
        path = f"{PATH}/session/{sender_part(sender)}/{options['session_handle_token']}"
        self.sessions[path] = Session(self.bus, path)
        return self.respond(sender, options, 0, {"session_handle": path})

    @dbus.service.method(REMOTE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options, sender):
        record("select_devices", f"types={int(options.get('types', 0))}",
               f"persist_mode={int(options['persist_mode']) if 'persist_mode' in options else '-'}",
               f"restore_token={options.get('restore_token', '-')}")
        return self.respond(sender, options, 0, {})

    @dbus.service.method(CAST, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session, options, sender):
        record("select_sources", f"types={int(options.get('types', 0))}",
               f"multiple={bool(options.get('multiple', False))}",
               f"cursor_mode={int(options.get('cursor_mode', 0))}")
        self.multiple[str(session)] = bool(options.get("multiple", False))
        return self.respond(sender, options, 0, {})

    @dbus.service.method(REMOTE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender):
        record("start")
        answer = self.options.answer
        if answer in ("cancel", "refuse"):
            return self.respond(sender, options, 1 if answer == "cancel" else 2, {})
        if self.busy_starts > 0:
            self.busy_starts -= 1
            return self.respond(sender, options, 2, {})
        started = self.options.stream
        if self.options.unplaced and not self.multiple.get(str(session), False):
            left = min(x for _, x, _, _, _ in started)
            top = min(y for _, _, y, _, _ in started)
            right = max(x + w for _, x, _, w, _ in started)
            bottom = max(y + h for _, _, y, _, h in started)
            started = [(90, left, top, right - left, bottom - top)]
        self.last_started = started[-1][1:3]
        streams = dbus.Array([
            dbus.Struct((dbus.UInt32(node), dbus.Dictionary(
                ({} if self.options.unplaced else
                 {"position": dbus.Struct((dbus.Int32(x), dbus.Int32(y)), signature="ii")}) |
                {"size": dbus.Struct((dbus.Int32(w), dbus.Int32(h)), signature="ii")},
                signature="sv")), signature="ua{sv}")
            for node, x, y, w, h in started], signature="(ua{sv})")
        results = {"devices": dbus.UInt32(1 if answer == "keyboard" else 3), "streams": streams}
        if answer == "end":
            self.close_all()
        if self.options.version >= 2 and self.options.token:
            self.starts += 1
            results["restore_token"] = dbus.String(f"{self.options.token}-{self.starts}")
        return self.respond(sender, options, 0, results)

    @dbus.service.method(REMOTE, in_signature="oa{sv}udd", out_signature="", sender_keyword="sender")
    def NotifyPointerMotionAbsolute(self, session, options, stream, x, y, sender):
        self.check(session, sender)
        record("motion", int(stream), float(x), float(y))
        if self.options.unplaced:
            record("landed", self.last_started[0] + float(x), self.last_started[1] + float(y))

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", out_signature="", sender_keyword="sender")
    def NotifyPointerButton(self, session, options, button, state, sender):
        self.check(session, sender)
        record("button", hex(int(button)), int(state))

    @dbus.service.method(CAST, in_signature="oa{sv}", out_signature="h", sender_keyword="sender")
    def OpenPipeWireRemote(self, session, options, sender):
        self.check(session, sender)
        record("open_pipewire_remote")
        if not self.options.pipewire:
            raise dbus.exceptions.DBusException("no PipeWire here", name="org.freedesktop.DBus.Error.NotSupported")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as remote:
            remote.connect(self.options.pipewire)
            return dbus.types.UnixFd(remote.fileno())  # takes its own copy

    def check(self, session, sender):
        # As the real portal does, a session takes calls only from the
        # connection that made it.
        if str(session) not in self.sessions or f"/{sender_part(sender)}/" not in str(session):
            raise dbus.exceptions.DBusException("no such session",
                                                name="org.freedesktop.DBus.Error.AccessDenied")

    def close_all(self):
        for session in self.sessions.values():
            session.Closed(dbus.Dictionary({}, signature="sv"))
            session.remove_from_connection()
        self.sessions.clear()
        record("ended")
        return True


def stream(text):
    node, place = text.split(":")
    return (int(node), *(int(v) for v in place.split(",")))


def main():
    global LOG
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("address")
    parser.add_argument("--answer", default="approve", choices=("approve", "cancel", "refuse", "keyboard", "end"))
    parser.add_argument("--version", type=int, default=1)
    parser.add_argument("--stream", type=stream, action="append")
    parser.add_argument("--token", default="")
    parser.add_argument("--pipewire", default="")
    parser.add_argument("--unplaced", action="store_true")
    parser.add_argument("--busy-starts", type=int, default=0)
    parser.add_argument("--shortcuts", choices=("bind", "ask", "refuse", "kde", "gnome48"))
    parser.add_argument("--held-elsewhere", action="append", default=[])
    parser.add_argument("--registry", choices=("accept", "refuse"))
    options = parser.parse_args()
    options.stream = options.stream or [(1, 0, 0, 1280, 720)]
    LOG = options.log
    DBusGMainLoop(set_as_default=True)
    loop = GLib.MainLoop()
    bus = dbus.bus.BusConnection(options.address)
    bus.call_on_disconnection(lambda _: loop.quit())
    keep = [dbus.service.BusName("org.freedesktop.portal.Desktop", bus)]
    portal = Portal(bus, options)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, portal.close_all)
    record("ready")
    loop.run()
    del keep


if __name__ == "__main__":
    sys.exit(main())
