#!/usr/bin/env python3
"""Starts the application against a simulated iPhone and a stand-in account service, so
that the whole road (sign-in, a phone, apply, restore, delete) can be tried without a
phone or an account.

Usage: simulated_phone.py PROGRAM [ARGUMENT...]

The simulated phone (tools/phone_sim) holds a Home Screen of three pages with folders, a
widget, a web shortcut and a full Dock; the account stand-in (tools/account_standin) has
one user, and writing is allowed for the simulated phone's model and iOS version. The
program runs with its own temporary data folder and keeps its sign-in in memory, so
nothing of this reaches the computer's own data or keyring. It also has a session bus of
its own: the program keeps to one window in a desktop session, and this window, with its
own phone, data and account, opens beside one that already runs instead of raising it.
The stand-ins and that bus stop, and the temporary folder goes, when the window closes.
"""
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import urllib.request

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EMAIL = "owner@example.com"
PASSWORD = "try-vellumtide"
# What the simulated phone says it is (its default lockdown values).
PRODUCT_TYPE, BUILD_VERSION = "iPhone15,2", "22B83"
DATE = {"$date": "2024-05-01T10:00:00Z"}

APPS = {
    "com.apple.mobilesafari": ("Safari", "System"),
    "com.apple.MobileSMS": ("Messages", "System"),
    "com.apple.mobilemail": ("Mail", "System"),
    "com.apple.Music": ("Music", "System"),
    "com.apple.mobilecal": ("Calendar", "System"),
    "com.apple.camera": ("Camera", "System"),
    "com.apple.mobileslideshow": ("Photos", "System"),
    "com.apple.Maps": ("Maps", "System"),
    "com.apple.weather": ("Weather", "System"),
    "com.apple.mobilenotes": ("Notes", "System"),
    "com.apple.calculator": ("Calculator", "System"),
    "com.apple.mobiletimer": ("Clock", "System"),
    "com.apple.Preferences": ("Settings", "System"),
    "com.example.transit": ("Transit Now", "User"),
    "com.example.focus": ("Focus Timer", "User"),
    "com.example.recipes": ("Recipe Box", "User"),
    "com.example.bank": ("Pocket Bank", "User"),
    "com.example.runner": ("Trail Runner", "User"),
    "com.example.podcasts": ("Podcast Player", "User"),
    "com.example.scan": ("Quick Scan", "User"),
    "com.example.drive": ("Cloud Drive", "User"),
    "com.example.hotel": ("Hotel Stay", "User"),
    "com.example.flights": ("Flight Tracker", "User"),
    "com.example.language": ("Langua", "User"),
    "com.example.translate": ("Translate Pro", "User"),
    "com.example.birds": ("Bird Song", "User"),
    "com.example.chess": ("Chess Club", "User"),
    "com.example.puzzle": ("Puzzle Days", "User"),
    "com.example.budget": ("Budget Planner", "User"),
    "com.example.longname": ("An Extremely Long Application Name", "User"),
    "com.example.library": ("Reading Nook", "User"),  # installed, in the App Library only
}


def app(bundle_id):
    return {"bundleIdentifier": bundle_id, "displayName": APPS[bundle_id][0], "iconModDate": DATE}


def folder(name, *pages):
    return {"displayName": name, "listType": "folder",
            "iconLists": [[app(bundle_id) for bundle_id in page] for page in pages]}


def scenario():
    dock = [app(b) for b in ("com.apple.mobilesafari", "com.apple.MobileSMS",
                             "com.apple.mobilemail", "com.apple.Music")]
    widget = {"elementType": "widget", "gridSize": "medium",
              "containerBundleIdentifier": "com.apple.mobilecal",
              "uniqueIdentifier": "calendar-widget-1"}
    web_clip = {"displayIdentifier": "com.example.clip.news", "displayName": "Morning News",
                "webClipURL": "https://news.example.invalid/"}
    first = [widget] + [app(b) for b in (
        "com.apple.camera", "com.apple.mobileslideshow", "com.apple.Maps", "com.apple.weather",
        "com.example.transit", "com.example.focus", "com.apple.mobilenotes",
        "com.apple.mobiletimer", "com.example.recipes", "com.example.bank")] + [
        folder("Utilities", ("com.apple.calculator", "com.example.scan", "com.example.drive")),
        app("com.apple.Preferences"), web_clip]
    second = [app(b) for b in ("com.example.runner", "com.example.podcasts",
                               "com.example.longname", "com.example.budget")] + [
        folder("Travel", ("com.example.hotel", "com.example.flights", "com.example.language"),
               ("com.example.translate", "com.example.birds"))]
    third = [folder("Games", ("com.example.chess", "com.example.puzzle"))]
    apps = [{"CFBundleIdentifier": bundle_id, "CFBundleDisplayName": name,
             "ApplicationType": kind} for bundle_id, (name, kind) in APPS.items()]
    return {"devices": [{"udid": "00008110000A1B2C3D4E5F60", "device_id": 1,
                         "connection": "USB"}],
            "icon_state": [dock, first, second, third], "apps": apps}


def start(args, env=None):
    """A child that prints one JSON line once it is ready: the child and that line."""
    child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                             env=env)
    line = child.stdout.readline()
    if not line:
        raise SystemExit(f"{os.path.basename(args[1])} did not start")
    return child, json.loads(line)


def private_bus():
    """A session bus for the window alone: the running dbus-daemon and its address."""
    try:
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    except FileNotFoundError:
        raise SystemExit("The simulated iPhone opens a window of its own, which needs "
                         "dbus-daemon (Debian's package dbus). Nothing was started.")
    return bus, bus.stdout.readline().strip()


def control(standin, action, body):
    """One of the account stand-in's controls, over its HTTPS."""
    request = urllib.request.Request(f"{standin['url']}/__control/{action}",
                                     data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    context = ssl.create_default_context(cafile=standin["caFile"])
    with urllib.request.urlopen(request, context=context, timeout=30) as reply:
        reply.read()


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__.split("\n\n")[1])
    folder = tempfile.mkdtemp(prefix="vellumtide-simulated-")
    children = []
    try:
        bus, bus_address = private_bus()
        children.append(bus)
        if not bus_address:
            raise SystemExit("The simulated iPhone's window could not get a session bus of its "
                             "own. Nothing was started.")
        scenario_file = os.path.join(folder, "scenario.json")
        with open(scenario_file, "w") as f:
            json.dump(scenario(), f)
        phone, phone_ready = start([sys.executable, os.path.join(SOURCE, "tools", "phone_sim", "phone_sim.py"),
                                    "--scenario", scenario_file,
                                    "--unix", os.path.join(folder, "usbmuxd")])
        children.append(phone)
        account, standin = start([sys.executable,
                                  os.path.join(SOURCE, "tools", "account_standin", "account_standin.py"),
                                  "--folder", os.path.join(folder, "account")])
        children.append(account)
        control(standin, "user", {"email": EMAIL, "password": PASSWORD})
        control(standin, "settings", {"compat_rows": [[PRODUCT_TYPE, BUILD_VERSION, True]]})

        data = os.path.join(folder, "data")
        os.mkdir(data)
        env = {**os.environ,
               "USBMUXD_SOCKET_ADDRESS": phone_ready["address"],
               "VT_ACCOUNT_URL": standin["url"], "VT_ACCOUNT_KEY": standin["key"],
               "SSL_CERT_FILE": standin["caFile"],
               "QEL_LAB_DATA_DIR": data, "VT_CREDENTIAL_STORE": "memory",
               "DBUS_SESSION_BUS_ADDRESS": bus_address}
        print(f"Simulated iPhone connected. Sign in with {EMAIL} and the password {PASSWORD}.",
              flush=True)
        window = subprocess.Popen(sys.argv[1:], env=env)
        children.append(window)
        try:
            code = window.wait()
        except KeyboardInterrupt:
            window.terminate()
            code = window.wait()
        return code if code >= 0 else 128 - code  # as a shell reports a signal
    finally:
        for child in reversed(children):
            if child.stdin:
                child.stdin.close()  # the simulated phone stops when its input ends
            if child.poll() is None:
                child.terminate()
            child.wait()
            if child.stdout:
                child.stdout.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
