#!/usr/bin/python3
"""A stand-in systemd-logind (org.freedesktop.login1) on the system bus of the environment (DBUS_SYSTEM_BUS_ADDRESS).

Inhibit(what, who, why, mode) hands out one end of a pipe and watches the other: the inhibitor is held until every
copy of the handed-out end is closed, as with logind. Through the interface org.example.FakeLogin, Held() lists the
inhibitors held now as "what:mode", and EmitPrepareForSleep(b) sends the manager's PrepareForSleep signal. Prints
"ready" once it owns the name.
Usage: fake_logind.py
"""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.login1"
PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
CONTROL = "org.example.FakeLogin"


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.held = {}

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        read_end, write_end = os.pipe()
        self.held[read_end] = "%s:%s" % (what, mode)
        GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR, self.released)
        handed = dbus.types.UnixFd(write_end)  # a copy: ours is closed at once
        os.close(write_end)
        return handed

    def released(self, read_end, condition):
        self.held.pop(read_end, None)
        os.close(read_end)
        return False

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def Held(self):
        return sorted(self.held.values())

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def EmitPrepareForSleep(self, start):
        self.PrepareForSleep(start)

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    manager = Manager(bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, manager
    return 0


if __name__ == "__main__":
    sys.exit(main())
