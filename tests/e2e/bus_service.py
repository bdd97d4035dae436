"""Runs one of the test's own services on the session bus until SIGTERM.

usage from a service script: serve(NAME, factory) with the script's arguments LOG_FILE READY_FILE;
`factory(bus, log_path)` makes the exported object. The ready file (holding the pid) appears once
the service owns its name.
"""

import os
import sys

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def serve(name, factory):
    script = os.path.basename(sys.argv[0])
    if len(sys.argv) != 3:
        sys.exit(f"usage: {script} LOG_FILE READY_FILE")
    log_path, ready_path = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = factory(bus, log_path)
    owned = bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if owned != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit(f"{script}: another service owns {name}")
    with open(ready_path + ".tmp", "w", encoding="utf-8") as ready:
        ready.write(str(os.getpid()) + "\n")
    os.replace(ready_path + ".tmp", ready_path)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    service.remove_from_connection()
