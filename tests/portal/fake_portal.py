#!/usr/bin/python3
"""A desktop portal for tests, on the bus at --address.

Answers GlobalShortcuts, RemoteDesktop and Screenshot as a desktop would after the user's
choice, and records what the application asked for. The test drives it and reads the record
through the test.keywarden.FakePortal interface on the same object.
"""
import argparse
import os
import shutil
import tempfile
import uuid

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REMOTE = "org.freedesktop.portal.RemoteDesktop"
SCREENSHOT = "org.freedesktop.portal.Screenshot"
CONTROL = "test.keywarden.FakePortal"
UNKNOWN_METHOD = "org.freedesktop.DBus.Error.UnknownMethod"


def escaped(sender):
    return sender[1:].replace(".", "_")


def desktop_words(trigger):
    """What a desktop shows for a preferred trigger: CTRL+ALT+z -> Ctrl+Alt+Z."""
    parts = trigger.split("+")
    return "+".join([p.capitalize() for p in parts[:-1]] + [parts[-1].upper()])


class Session(dbus.service.Object):
    def __init__(self, portal, bus, path, kind):
        super().__init__(bus, path)
        self.portal = portal
        self.path = path
        self.kind = kind

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.portal.closed.append(self.path)
        self.remove_from_connection()

    @dbus.service.signal("org.freedesktop.portal.Session", signature="a{sv}")
    def Closed(self, details):
        pass


class ShortcutsSessions(dbus.service.Object):
    """GlobalShortcuts.CreateSession: dbus-python finds a method by its Python name along the
    class hierarchy, so the second interface's CreateSession lives in a base class."""

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        return self.create_session(SHORTCUTS, options, sender)


class Portal(ShortcutsSessions):
    def __init__(self, bus, options):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.options = options
        self.calls = []
        self.bindings = []  # (session, preferred trigger)
        self.keysyms = []  # (keysym, state)
        self.restore_tokens = []  # what each SelectDevices offered
        self.closed = []
        self.screenshots = []
        self.sessions = {}
        self.shortcut_session = ""
        self.typing_session = ""
        self.trigger = ""

    # --- helpers
    def refuse_if_missing(self, interface):
        if interface in self.options.without:
            raise dbus.exceptions.DBusException("no such interface", name=UNKNOWN_METHOD)

    def request(self, sender, options, response, results, delay_ms=0):
        path = "%s/request/%s/%s" % (PORTAL_PATH, escaped(sender), options["handle_token"])

        def answer():
            message = dbus.lowlevel.SignalMessage(path, "org.freedesktop.portal.Request", "Response")
            message.append(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"), signature="ua{sv}")
            self.bus.send_message(message)
            return False

        if delay_ms > 0:
            GLib.timeout_add(delay_ms, answer)
        else:
            GLib.idle_add(answer)
        return dbus.ObjectPath(path)

    def new_session(self, sender, options, kind):
        path = "%s/session/%s/%s" % (PORTAL_PATH, escaped(sender), options["session_handle_token"])
        self.sessions[path] = Session(self, self.bus, path, kind)
        return path

    def shortcut_list(self):
        return dbus.Array(
            [dbus.Struct(("type-code", {"description": "Type the one-time code", "trigger_description": self.trigger}),
                         signature="sa{sv}")],
            signature="(sa{sv})")

    # --- properties
    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        self.refuse_if_missing(interface)
        if interface == REMOTE and name == "AvailableDeviceTypes":
            return dbus.UInt32(7)
        if name == "version":
            return dbus.UInt32(2)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    # --- GlobalShortcuts
    def create_session(self, interface, options, sender):
        self.refuse_if_missing(interface)
        self.calls.append("CreateSession " + interface.rsplit(".", 1)[1])
        session = self.new_session(sender, options, interface)
        return self.request(sender, options, 0, {"session_handle": session})

    @dbus.service.method(REMOTE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        return self.create_session(REMOTE, options, sender)

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender):
        self.refuse_if_missing(SHORTCUTS)
        self.calls.append("BindShortcuts")
        preferred = ""
        for shortcut_id, properties in shortcuts:
            if shortcut_id == "type-code":
                preferred = str(properties.get("preferred_trigger", ""))
        self.bindings.append((str(session), preferred))
        self.shortcut_session = str(session)
        if self.options.refuse_shortcuts:
            return self.request(sender, options, 1, {})
        self.trigger = self.options.desktop_trigger or desktop_words(preferred)
        return self.request(sender, options, 0, {"shortcuts": self.shortcut_list()})

    @dbus.service.method(SHORTCUTS, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def ListShortcuts(self, session, options, sender):
        self.refuse_if_missing(SHORTCUTS)
        self.calls.append("ListShortcuts")
        return self.request(sender, options, 0, {"shortcuts": self.shortcut_list()})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session, shortcuts):
        pass

    # --- RemoteDesktop
    @dbus.service.method(REMOTE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options, sender):
        self.refuse_if_missing(REMOTE)
        self.calls.append("SelectDevices")
        self.restore_tokens.append(str(options.get("restore_token", "")))
        return self.request(sender, options, 0, {})

    @dbus.service.method(REMOTE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender):
        self.refuse_if_missing(REMOTE)
        self.calls.append("Start")
        if self.options.refuse_typing:
            return self.request(sender, options, 1, {})
        self.typing_session = str(session)
        results = {"devices": dbus.UInt32(1), "restore_token": "grant-" + uuid.uuid4().hex}
        return self.request(sender, options, 0, results)

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session, options, keysym, state):
        self.refuse_if_missing(REMOTE)
        if str(session) == self.typing_session:
            self.keysyms.append((int(keysym), int(state)))

    # --- Screenshot
    @dbus.service.method(SCREENSHOT, in_signature="sa{sv}", out_signature="o", sender_keyword="sender")
    def Screenshot(self, parent, options, sender):
        self.refuse_if_missing(SCREENSHOT)
        self.calls.append("Screenshot interactive=%d" % bool(options.get("interactive", False)))
        if self.options.cancel_screenshot:
            return self.request(sender, options, 1, {})
        if not self.options.screenshot:
            return self.request(sender, options, 2, {})
        handle, path = tempfile.mkstemp(prefix="fake-portal-", suffix=".png", dir=self.options.screenshot_dir)
        os.close(handle)
        shutil.copyfile(self.options.screenshot, path)
        self.screenshots.append(path)
        return self.request(sender, options, 0, {"uri": "file://" + path}, self.options.screenshot_delay_ms)

    # --- the test's side
    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def Calls(self):
        return self.calls

    @dbus.service.method(CONTROL, in_signature="", out_signature="a(ss)")
    def Bindings(self):
        return self.bindings

    @dbus.service.method(CONTROL, in_signature="", out_signature="a(iu)")
    def Keysyms(self):
        return self.keysyms

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def RestoreTokens(self):
        return self.restore_tokens

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def ClosedSessions(self):
        return self.closed

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def Screenshots(self):
        return self.screenshots

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Press(self, shortcut):
        self.Activated(dbus.ObjectPath(self.shortcut_session or "/"), shortcut, dbus.UInt64(1), {})

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Release(self, shortcut):
        self.Deactivated(dbus.ObjectPath(self.shortcut_session or "/"), shortcut, dbus.UInt64(2), {})

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def ChangeTrigger(self, description):
        self.trigger = description
        self.ShortcutsChanged(dbus.ObjectPath(self.shortcut_session or "/"), self.shortcut_list())

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def EndTypingSession(self):
        session = self.sessions.get(self.typing_session)
        if session:
            session.Closed({})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--without", action="append", default=[], help="an interface the desktop lacks")
    parser.add_argument("--refuse-typing", action="store_true")
    parser.add_argument("--refuse-shortcuts", action="store_true")
    parser.add_argument("--desktop-trigger", default="", help="the trigger the user picked in the desktop's dialog")
    parser.add_argument("--screenshot", default="", help="a PNG handed back as the screen")
    parser.add_argument("--screenshot-dir", default=None)
    parser.add_argument("--screenshot-delay-ms", type=int, default=0,
                        help="how long the desktop takes to answer a screenshot (the user deciding)")
    parser.add_argument("--cancel-screenshot", action="store_true", help="the user cancels the screenshot")
    options = parser.parse_args()
    options.without = ["org.freedesktop.portal." + name for name in options.without]

    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(options.address)
    portal = Portal(bus, options)
    # The name is given up when this object goes, so it lives as long as the loop.
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    GLib.MainLoop().run()
    del name, portal


if __name__ == "__main__":
    main()
