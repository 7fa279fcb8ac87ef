"""device_probe, compat_notify and device_icons through vt-host, against the simulated
phone and the account stand-in, both over their real protocols."""
import base64
import hashlib
import json
import os
import plistlib
import tempfile
import subprocess
import sys
import unittest

from host_session import HostSession

SOURCE = os.environ["VT_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tools", "account_standin"))
from account_standin import AccountStandin  # noqa: E402

UDID = "00008110-000A1B2C3D4E5F60"
DEVICE_REF = "dev-" + hashlib.sha256(UDID.encode()).hexdigest()[:12]
EMAIL, PASSWORD = "owner@example.com", "correct horse"
PNG = b"\x89PNG\r\n\x1a\n" + b"pixels"


class Phone:
    """tools/phone_sim with one scenario, running until stopped."""

    def __init__(self, scenario):
        self.folder = tempfile.mkdtemp(prefix="vt-phone-")
        path = os.path.join(self.folder, "scenario.json")
        self.record = os.path.join(self.folder, "requests.jsonl")
        with open(path, "w") as f:
            json.dump(scenario, f)
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "tools", "phone_sim", "phone_sim.py"),
             "--scenario", path, "--record", self.record],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.address = json.loads(self.proc.stdout.readline())["address"]

    def requests(self, channel=None):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            lines = [json.loads(line) for line in f]
        return [r for r in lines if channel is None or r["channel"] == channel]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def phone_scenario(**extra):
    scenario = {
        "devices": [{"udid": UDID, "device_id": 4, "connection": "USB"}],
        "values": {"ProductType": "iPhone19,3", "ProductVersion": "26.0",
                   "BuildVersion": "24A437", "DeviceClass": "iPhone",
                   "DeviceName": "Ada's iPhone", "PasswordProtected": True,
                   "UniqueDeviceID": UDID},
    }
    scenario.update(extra)
    return scenario


class ProbeCommandsTest(unittest.TestCase):
    def setUp(self):
        self.standin = AccountStandin()
        self.addCleanup(self.standin.stop)
        self.standin.add_user(EMAIL, PASSWORD)

    def start(self, phone, sign_in=True):
        host = HostSession({**self.standin.client_env(), "USBMUXD_SOCKET_ADDRESS":
                            phone.address if phone else "UNIX:/nonexistent"})
        self.addCleanup(host.close)
        self.data_dir = host.data_dir
        if sign_in:
            state = host.call("auth_sign_in", email=EMAIL, password=PASSWORD, remember=False)
            self.assertEqual(state["signedIn"], True)
        return host

    def phone(self, **extra):
        phone = Phone(phone_scenario(**extra))
        self.addCleanup(phone.stop)
        return phone

    def compat_requests(self):
        return [r for r in self.standin.requests() if "ios_compatibility" in r["path"]]

    def test_probe_adds_the_verdict_of_the_table(self):
        self.standin.settings(compat_rows=[
            {"product_type": "iPhone19,3", "build_version": "24A437", "write_enabled": False},
            {"product_type": None, "build_version": "24", "write_enabled": True},
        ])
        phone = self.phone()
        host = self.start(phone)
        answer = host.call("device_probe", udid=UDID)
        self.assertEqual(answer["writeSupport"], "blocked")
        self.assertEqual(answer["readiness"], "ready")
        self.assertEqual(answer["deviceName"], "Ada's iPhone")
        self.assertEqual(answer["supervision"]["supervised"], False)
        self.assertEqual(list(answer), sorted(answer))

        # Within 600 s the table is not asked again.
        host.call("device_probe", udid=UDID)
        self.assertEqual(len(self.compat_requests()), 1)

    def test_untrusted_phone_gets_a_verdict_from_its_sessionless_values(self):
        # A reply whose rows are arrays, which the table's reader takes as well.
        self.standin.fail("/rest/v1/ios_compatibility", status=200, body=[[None, "24A437", True]])
        phone = self.phone(paired=False)
        host = self.start(phone)
        answer = host.call("device_probe", udid=UDID)
        self.assertEqual(answer["paired"], False)
        self.assertEqual(answer["readiness"], "untrusted")
        self.assertNotIn("supervision", answer)
        self.assertEqual(answer["writeSupport"], "validated")

    def test_supervised_phone_is_unknown_and_table_falls_back_to_built_in_rule(self):
        phone = self.phone(cloud_configuration={"IsSupervised": True})
        self.standin.fail("/rest/v1/ios_compatibility", status=503)
        host = self.start(phone)
        self.assertEqual(host.call("device_probe", udid=UDID)["writeSupport"], "unknown")
        self.assertEqual(self.compat_requests(), [])

    def test_built_in_rule_when_the_table_cannot_be_had(self):
        phone = self.phone()
        self.standin.fail("/rest/v1/ios_compatibility", status=503)
        host = self.start(phone)
        self.assertEqual(host.call("device_probe", udid=UDID)["writeSupport"], "validated")

    def test_signed_out_commands_do_not_touch_the_phone(self):
        phone = self.phone()
        host = self.start(phone, sign_in=False)
        for cmd, args in (("device_probe", {"udid": UDID}), ("compat_notify", {"udid": UDID}),
                          ("device_icons", {"udid": UDID, "snapshotDir": self.data_dir})):
            self.assertEqual(host.call(cmd, **args)["err"],
                             {"code": "AUTH_REQUIRED", "message": "Please sign in"}, cmd)
        self.assertEqual(phone.requests(), [])

    def test_compat_notify_records_once_and_takes_409_as_success(self):
        phone = self.phone(paired=False, values_without_session={
            "ProductType": "iPhone19,3", "BuildVersion": "24A437"})
        host = self.start(phone)
        self.assertIsNone(host.call("compat_notify", udid=UDID))
        self.assertIsNone(host.call("compat_notify", udid=UDID))
        self.assertEqual(self.standin.support_requests(), [
            {"build_version": "24A437", "product_type": "iPhone19,3", "product_version": None}])

    def test_compat_notify_failures(self):
        phone = self.phone(paired=False, values_without_session={"ProductType": "iPhone19,3"})
        host = self.start(phone)
        self.assertEqual(host.call("compat_notify", udid=UDID)["err"], {
            "code": "HOST", "message": "Couldn't read this iPhone's model and iOS version"})
        self.assertEqual(self.standin.support_requests(), [])

        phone2 = self.phone()
        self.standin.fail("/rest/v1/support_requests", status=500)
        host2 = self.start(phone2)
        self.assertEqual(host2.call("compat_notify", udid=UDID)["err"], {
            "code": "NETWORK", "message": "Server returned 500 Internal Server Error"})

    def write_snapshot(self, name, icon_state):
        folder = os.path.join(self.data_dir, "devices", DEVICE_REF, "snapshots", name)
        os.makedirs(folder)
        raw = plistlib.dumps(icon_state, fmt=plistlib.FMT_BINARY)
        with open(os.path.join(folder, "iconstate.raw.plist"), "wb") as f:
            f.write(raw)
        meta = {"deviceRef": DEVICE_REF,
                "files": {"iconstate.raw.plist": hashlib.sha256(raw).hexdigest()}}
        with open(os.path.join(folder, "meta.json"), "w") as f:
            json.dump(meta, f)
        return folder

    def test_device_icons_fetches_once_then_serves_from_the_cache(self):
        phone = self.phone(icons={
            "com.apple.mobilesafari": base64.b64encode(PNG).decode(),
            "com.example.notes app": base64.b64encode(PNG + b"2").decode(),
        })
        host = self.start(phone)
        snapshot = self.write_snapshot("s1", [
            [{"bundleIdentifier": "com.apple.mobilesafari"}],
            [{"displayName": "Tools", "listType": "folder",
              "iconLists": [[{"bundleIdentifier": "com.example.notes app"}]]},
             {"bundleIdentifier": "com.example.gone"}],
        ])
        icons = host.call("device_icons", udid=UDID, snapshotDir=snapshot)
        self.assertEqual(icons, {
            "com.apple.mobilesafari": base64.b64encode(PNG).decode(),
            "com.example.notes app": base64.b64encode(PNG + b"2").decode(),
        })
        folder = os.path.join(self.data_dir, "devices", DEVICE_REF, "icons")
        self.assertEqual(sorted(os.listdir(folder)),
                         ["com.apple.mobilesafari.png", "com.example.notes_app.png"])

        asked = len(phone.requests("springboard"))
        phone.stop()
        cached_only = self.write_snapshot("s2", [
            [{"bundleIdentifier": "com.example.notes app"}],
            [{"bundleIdentifier": "com.apple.mobilesafari"}]])
        self.assertEqual(host.call("device_icons", udid=UDID, snapshotDir=cached_only), icons)
        self.assertEqual(len(phone.requests("springboard")), asked)

        # com.example.gone is still missing, so this one needs the phone.
        self.assertEqual(host.call("device_icons", udid=UDID, snapshotDir=snapshot)["err"]["code"],
                         "APPLE_SERVICE_UNAVAILABLE")
        os.remove(os.path.join(snapshot, "meta.json"))
        self.assertEqual(host.call("device_icons", udid=UDID, snapshotDir=snapshot)["err"], {
            "code": "SNAPSHOT_FAILED", "message": "Could not read the snapshot"})

    def test_device_icons_checks_the_udid_and_the_folder(self):
        host = self.start(None)
        self.assertEqual(host.call("device_icons", udid="xyz", snapshotDir=self.data_dir)["err"],
                         {"code": "CONFLICT", "message": "Invalid device identifier"})
        self.assertEqual(host.call("device_icons", udid=UDID, snapshotDir="/etc")["err"],
                         {"code": "CONFLICT", "message": "Path is outside the app's data folder"})


if __name__ == "__main__":
    unittest.main()
