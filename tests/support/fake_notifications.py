#!/usr/bin/python3
"""A stand-in desktop notification service (org.freedesktop.Notifications) on the session bus of the environment.

Every Notify call is written to LOG as one JSON line: the wall-clock time it arrived, the sender's arguments, and
the hints decoded (urgency as a number, image-data as its size); every CloseNotification call to LOG.closed as
{"time", "id"}. With --click, the service answers each notification by invoking its default action, and then an
action on an identifier it never gave; --token sends an ActivationToken ("token-<id>") before each default action,
and --stop invokes the "stop" action first. --delay SECONDS makes it answer Notify that late, as a slow service
would. Prints "ready" once it owns the name.
Usage: fake_notifications.py LOG [--click [--token] [--stop]] [--delay SECONDS]
"""
import json
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def plain(value):
    """D-Bus values as JSON ones."""
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.UInt16, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (list, dbus.Array)):
        return [plain(v) for v in value]
    if isinstance(value, (dict, dbus.Dictionary)):
        return {str(k): plain(v) for k, v in value.items()}
    return repr(value)


class Notifications(dbus.service.Object):
    def __init__(self, bus, log, click, delay, token=False, stop=False):
        super().__init__(bus, PATH)
        self.log = log
        self.click = click
        self.token = token
        self.stop = stop
        self.delay = delay
        self.last = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u", async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout, reply, error):
        arrived = time.time()
        self.last += 1
        ident = self.last
        decoded = {}
        for key, value in hints.items():
            if key == "image-data":
                width, height, stride, alpha, bits, channels, data = value
                decoded[key] = {"width": int(width), "height": int(height), "bytes": len(data),
                                "alpha": bool(alpha), "channels": int(channels)}
            else:
                decoded[str(key)] = plain(value)
        entry = {"time": arrived, "app_name": str(app_name), "replaces_id": int(replaces_id),
                 "app_icon": str(app_icon), "summary": str(summary), "body": str(body), "actions": plain(actions),
                 "hints": decoded, "hint_types": {str(k): type(v).__name__ for k, v in hints.items()},
                 "timeout": int(timeout), "id": ident}
        with open(self.log, "a") as out:
            out.write(json.dumps(entry) + "\n")

        def answer():
            reply(dbus.UInt32(ident))
            if self.click:
                GLib.timeout_add(200, lambda: self.clicks(ident))
            return False

        if self.delay > 0:
            GLib.timeout_add(int(self.delay * 1000), answer)
        else:
            answer()

    def clicks(self, ident):
        if self.stop:
            self.ActionInvoked(dbus.UInt32(ident), "stop")
        self.ActionInvoked(dbus.UInt32(ident + 1000), "default")
        self.ActionInvoked(dbus.UInt32(ident), "other")
        if self.token:
            self.ActivationToken(dbus.UInt32(ident), "token-%d" % ident)
        self.ActionInvoked(dbus.UInt32(ident), "default")
        return False

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "tocsinet-tests", "1", "1.2")

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, ident):
        with open(self.log + ".closed", "a") as out:
            out.write(json.dumps({"time": time.time(), "id": int(ident)}) + "\n")
        self.NotificationClosed(ident, dbus.UInt32(3))

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, ident, reason):
        pass

    @dbus.service.signal(NAME, signature="us")
    def ActivationToken(self, ident, token):
        pass

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, ident, action_key):
        pass


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    log = args[0]
    click = "--click" in args
    delay = float(args[args.index("--delay") + 1]) if "--delay" in args else 0.0
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = Notifications(bus, log, click, delay, "--token" in args, "--stop" in args)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service
    return 0


if __name__ == "__main__":
    sys.exit(main())
