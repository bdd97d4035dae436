"""A desktop notification service for the end-to-end run.

Owns org.freedesktop.Notifications on the session bus and appends one JSON line per Notify to the
log file (first argument); touches the ready file (second argument) once it owns the name. Run it
with Debian's Python, which has the dbus and gi modules.
"""

import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class NotificationService(dbus.service.Object):
    def __init__(self, bus, log_path):
        super().__init__(bus, PATH)
        self._log_path = log_path
        self._last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
               expire_timeout):
        if replaces_id:
            returned = int(replaces_id)
        else:
            self._last_id += 1
            returned = self._last_id
        urgency = hints.get("urgency")
        record = {
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "app_icon": str(app_icon),
            "summary": str(summary),
            "body": str(body),
            "urgency": int(urgency) if urgency is not None else None,
            "urgency_is_byte": isinstance(urgency, dbus.Byte),
            "desktop_entry": str(hints.get("desktop-entry", "")),
            "expire_timeout": int(expire_timeout),
            "id": returned,
        }
        with open(self._log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(record, ensure_ascii=False) + "\n")
        return dbus.UInt32(returned)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.NotificationClosed(notification_id, dbus.UInt32(3))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(["body"], signature="s")

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test-notifications", "orvalis-tests", "1.0", "1.2")

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: notification_service.py LOG_FILE READY_FILE")
    log_path, ready_path = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = NotificationService(bus, log_path)
    owned = bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if owned not in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER,
                     dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER):
        sys.exit("another notification service owns " + NAME)
    ready_temp = ready_path + ".tmp"
    with open(ready_temp, "w", encoding="utf-8") as ready:
        ready.write(str(os.getpid()) + "\n")
    os.replace(ready_temp, ready_path)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    service.remove_from_connection()


if __name__ == "__main__":
    main()
