"""A desktop notification service for the end-to-end run.

Owns org.freedesktop.Notifications on the session bus and appends one JSON line per Notify to the
log file (first argument), and one line {"closed": id} per CloseNotification; touches the ready file (second argument) once it owns the name. Run it
with Debian's Python, which has the dbus and gi modules.
"""

import json

import dbus
import dbus.service

from bus_service import serve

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
        with open(self._log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"closed": int(notification_id)}) + "\n")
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


if __name__ == "__main__":
    serve(NAME, NotificationService)
