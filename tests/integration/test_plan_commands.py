"""The prepare commands through vt-host: the real session gate against the account
stand-in (whose compatibility rows validate or block the simulated phone), the write
gate's probe of the simulated phone, and previews of snapshots read from it."""
import hashlib
import re
import unittest

from phone_sim_process import PhoneSimProcess
from signed_in_case import SignedInCase


UDID = "00008110000A1B2C3D4E5F60"
DEVICE_REF = "dev-" + hashlib.sha256(UDID.encode()).hexdigest()[:12]
TOKEN = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
# The simulated phone's model and build.
MODEL, BUILD = "iPhone15,2", "22B83"


def app(bundle_id, name):
    return {"bundleIdentifier": bundle_id, "displayName": name,
            "iconModDate": {"$date": "2024-05-01T10:00:00Z"}}


ICON_STATE = [
    [app("com.apple.mobilesafari", "Safari")],
    [app("com.example.notes", "Notes"), app("com.example.calc", "Calc"),
     {"displayName": "Tools", "listType": "folder",
      "iconLists": [[app("com.example.maps", "Maps")]]}],
]
APPS = [
    {"CFBundleIdentifier": "com.example.notes", "CFBundleDisplayName": "Notes",
     "ApplicationType": "User"},
    {"CFBundleIdentifier": "com.apple.mobilesafari", "CFBundleDisplayName": "Safari",
     "ApplicationType": "System"},
]


def scenario(**changes):
    base = {"devices": [{"udid": UDID, "device_id": 3, "connection": "USB"}],
            "icon_state": ICON_STATE, "apps": APPS,
            "icon_metrics": {"homeScreenIconColumns": 4, "homeScreenIconRows": 6}}
    base.update(changes)
    return base


def err(code, message):
    return {"err": {"code": code, "message": message}}


def entry(item):
    if item["kind"] != "folder":
        return {"ref": item["id"]}
    return {"ref": item["id"], "name": item["name"],
            "pages": [[{"ref": child["id"]} for child in page] for page in item["folderPages"]]}


def arrangement_of(summary):
    """The arrangement that keeps the summary's layout as it is."""
    return {"dock": [entry(item) for item in summary["dock"]],
            "pages": [[entry(item) for item in page] for page in summary["pages"]]}


def rows(write_enabled):
    return [{"product_type": MODEL, "build_version": BUILD, "write_enabled": write_enabled}]


class PlanCommandsTest(SignedInCase):
    def setUp(self):
        self.standin.settings(compat_rows=rows(True))

    def host(self, phone, sign_in=True):
        return self.host_for(phone.env(), sign_in=sign_in)

    def phone(self, **changes):
        phone = PhoneSimProcess(scenario(**changes))
        self.addCleanup(phone.stop)
        return phone

    def assert_nothing_written(self, phone):
        asked = [r["request"] for r in phone.requests()]
        self.assertNotIn("setIconState", asked)
        self.assertNotIn("Uninstall", asked)

    def test_previews_of_a_validated_phone(self):
        phone = self.phone()
        host = self.host(phone)
        read = host.call("device_read_layout", udid=UDID)
        folder = read["snapshot"]["snapshotDir"]
        as_read = arrangement_of(read["summary"])

        same = host.call("device_prepare_apply", udid=UDID, snapshotDir=folder,
                         arrangement=as_read)
        self.assertEqual(same["planToken"], "")
        self.assertTrue(same["unchanged"])
        self.assertEqual(same["baselineSnapshot"], folder)
        self.assertEqual(same["report"]["changes"], {})

        moved = dict(as_read, pages=[list(reversed(as_read["pages"][0][:2]))
                                     + as_read["pages"][0][2:]])
        preview = host.call("device_prepare_apply", udid=UDID, snapshotDir=folder,
                            arrangement=moved)
        self.assertEqual(list(preview), ["baselineSnapshot", "planToken", "report", "unchanged"])
        self.assertRegex(preview["planToken"], TOKEN)
        self.assertFalse(preview["unchanged"])
        self.assertEqual(preview["report"]["blocked"], [])
        self.assertEqual(preview["report"]["experimental"], [])
        self.assertNotEqual(preview["report"]["changes"], {})

        deletion = host.call("device_prepare_uninstall", udid=UDID, snapshotDir=folder,
                             bundleIds=["com.example.notes"])
        self.assertEqual(list(deletion), ["apps", "planToken"])
        self.assertEqual(deletion["apps"], [{"bundleId": "com.example.notes", "name": "Notes"}])
        self.assertRegex(deletion["planToken"], TOKEN)
        self.assertNotEqual(deletion["planToken"], preview["planToken"])

        self.assertEqual(
            host.call("device_prepare_uninstall", udid=UDID, snapshotDir=folder,
                      bundleIds=["com.apple.mobilesafari"]),
            err("UNSUPPORTED", "Safari is a system app and can't be deleted here"))
        self.assertEqual(
            host.call("device_prepare_apply", udid=UDID, snapshotDir=folder, arrangement={}),
            err("CONFLICT", "Arrangement must contain pages"))
        # Arguments of the wrong type are refused before the body runs.
        refused = host.call("device_prepare_uninstall", udid=UDID, snapshotDir=folder,
                            bundleIds="com.example.notes")
        self.assertIsInstance(refused["err"], str)
        self.assert_nothing_written(phone)

    def test_the_gates_refuse_before_the_snapshot_is_read(self):
        # A folder outside the data folder: reading it would fail with a path error, so
        # each answer below shows that its gate came first.
        outside = "/etc"
        commands = (("device_prepare_apply", {"arrangement": {}}),
                    ("device_prepare_uninstall", {"bundleIds": ["com.example.notes"]}))
        turned_off = ("Vellumtide is still being tested with iOS 18.1, so applying changes is "
                      "turned off for now. Reading still works.")
        cases = (  # name, phone scenario changes, write enabled, signed in, udid, answer
            ("signed out", {}, True, False, UDID, err("AUTH_REQUIRED", "Please sign in")),
            ("malformed udid", {}, True, True, "not-a-udid",
             err("CONFLICT", "Invalid device identifier")),
            ("untrusted phone", {"paired": False}, True, True, UDID,
             err("TRUST_REQUIRED", "Unlock your iPhone and tap Trust, then try again.")),
            ("blocked build", {}, False, True, UDID, err("UNSUPPORTED", turned_off)),
        )
        for name, changes, write_enabled, signed_in, udid, expected in cases:
            with self.subTest(name):
                self.standin.settings(compat_rows=rows(write_enabled))
                phone = self.phone(**changes)
                host = self.host(phone, sign_in=signed_in)
                for command, args in commands:
                    answer = host.call(command, udid=udid, snapshotDir=outside, **args)
                    self.assertEqual(answer, expected, command)
                self.assert_nothing_written(phone)
                if not signed_in:
                    self.assertEqual(phone.requests(), [])
        self.standin.settings(compat_rows=rows(True))
        host = self.host(self.phone())
        self.assertEqual(host.call("device_prepare_apply", udid=UDID, snapshotDir=outside,
                                   arrangement={}),
                         err("CONFLICT", "Path is outside the app's data folder"))


if __name__ == "__main__":
    unittest.main()
