"""The restore preview through vt-host: a snapshot read from the simulated phone, the
phone changed through its control channel, and device_prepare_restore of that snapshot
with the real session gate and a compatibility row that validates the phone."""
import json
import os
import shutil
import unittest

from phone_sim_process import PhoneSimProcess
from signed_in_case import SignedInCase
from test_plan_commands import DEVICE_REF, TOKEN, UDID, app, err, rows



def clip(identifier, name, url):
    return {"displayIdentifier": identifier, "displayName": name, "webClipURL": url}


def record(bundle_id, name, kind="User"):
    return {"CFBundleIdentifier": bundle_id, "CFBundleDisplayName": name, "ApplicationType": kind}


NEWS_URL = "https://news.example/"
SAVED = [
    [app("com.apple.mobilesafari", "Safari")],
    [app("com.example.notes", "Notes"), app("com.example.calc", "Calc"),
     clip("clip-old", "News", NEWS_URL)],
    [app("com.example.maps", "Maps"), app("com.example.mail", "Mail")],
]
SAVED_APPS = [record("com.apple.mobilesafari", "Safari", "System"),
              record("com.example.notes", "Notes"), record("com.example.calc", "Calc"),
              record("com.example.maps", "Maps"), record("com.example.mail", "Mail")]
NEW = [app(f"com.example.new{i}", f"New {i}") for i in range(1, 6)]
# Since the snapshot: Calc deleted, Maps moved to the App Library, Mail and Notes moved
# between pages, the web clip deleted and added again with its address, five new apps,
# and a grid of two by two cells on at most two pages, which cannot hold them all.
CHANGED = [
    [app("com.apple.mobilesafari", "Safari")],
    [app("com.example.mail", "Mail"), NEW[0], NEW[1], NEW[2]],
    [clip("clip-new", "News again", NEWS_URL), app("com.example.notes", "Notes"), NEW[3], NEW[4]],
]
CHANGED_APPS = ([r for r in SAVED_APPS if r["CFBundleIdentifier"] != "com.example.calc"]
                + [record(a["bundleIdentifier"], a["displayName"]) for a in NEW])
SMALL_GRID = {"homeScreenIconColumns": 2, "homeScreenIconRows": 2, "homeScreenIconMaxPages": 2}


def scenario():
    return {"devices": [{"udid": UDID, "device_id": 3, "connection": "USB"}],
            "icon_state": SAVED, "apps": SAVED_APPS,
            "icon_metrics": {"homeScreenIconColumns": 4, "homeScreenIconRows": 6}}


def names(items):
    return [item["name"] for item in items]


class RestorePreviewTest(SignedInCase):
    def setUp(self):
        self.standin.settings(compat_rows=rows(True))
        self.phone = PhoneSimProcess(scenario())
        self.addCleanup(self.phone.stop)

    def host(self, sign_in=True):
        return self.host_for(self.phone.env(), sign_in=sign_in)

    def prerestore_snapshots(self, host):
        listed = host.call("device_snapshots", deviceRef=DEVICE_REF)
        return [s["snapshotDir"] for s in listed if s.get("label") == "prerestore"]

    def test_restoring_a_snapshot_onto_the_changed_phone(self):
        host = self.host()
        saved = host.call("device_read_layout", udid=UDID)["snapshot"]["snapshotDir"]
        self.phone.control(set={"icon_state": CHANGED, "apps": CHANGED_APPS,
                                "icon_metrics": SMALL_GRID})

        preview = host.call("device_prepare_restore", udid=UDID, snapshotDir=saved)
        self.assertEqual(list(preview), [
            "addedAtEnd", "baselineSnapshot", "layouts", "leftOut", "planToken", "preview",
            "replaced", "report", "toLibrary", "unchanged"])
        self.assertRegex(preview["planToken"], TOKEN)
        self.assertFalse(preview["unchanged"])
        # Page 1 keeps Notes and takes the new web clip in the old one's place; Maps comes
        # back to page 2 beside Mail, and the two new apps that fit follow them.
        self.assertEqual(preview["preview"], [
            {"container": 1, "index": 0, "before": "Mail", "after": "Notes"},
            {"container": 1, "index": 1, "before": "New 1", "after": "News again"},
            {"container": 1, "index": 2, "before": "New 2", "after": None},
            {"container": 1, "index": 3, "before": "New 3", "after": None},
            {"container": 2, "index": 0, "before": "News again", "after": "Maps"},
            {"container": 2, "index": 1, "before": "Notes", "after": "Mail"},
            {"container": 2, "index": 2, "before": "New 4", "after": "New 1"},
            {"container": 2, "index": 3, "before": "New 5", "after": "New 2"},
        ])
        target = preview["layouts"]["target"]
        self.assertEqual(names(target["dock"]), ["Safari"])
        self.assertEqual([names(page) for page in target["pages"]],
                         [["Notes", "News again"], ["Maps", "Mail", "New 1", "New 2"]])
        self.assertEqual([item["id"] for item in target["pages"][1]], ["2.0", "2.1", "2.2", "2.3"])
        current = preview["layouts"]["current"]
        self.assertEqual([names(page) for page in current["pages"]],
                         [["Mail", "New 1", "New 2", "New 3"],
                          ["News again", "Notes", "New 4", "New 5"]])

        self.assertEqual(preview["leftOut"], ["Calc"])
        self.assertEqual(preview["addedAtEnd"], ["New 1", "New 2"])
        self.assertEqual(preview["replaced"], ["News again"])
        self.assertEqual(preview["toLibrary"], ["New 3", "New 4", "New 5"])
        self.assertEqual(preview["report"], {
            "blocked": [],
            "changes": {"returnToHomeScreen": ["Maps"], "leaveOutGone": ["Calc"],
                        "keepNewAtEnd": ["New 1", "New 2"], "replaceWebClip": ["News again"],
                        "newAppsToLibrary": ["New 3", "New 4", "New 5"]},
            "experimental": ["keepNewAtEnd", "replaceWebClip", "newAppsToLibrary"],
            "unvalidated": [],
        })
        self.assertEqual(self.prerestore_snapshots(host), [preview["baselineSnapshot"]])

        again = host.call("device_prepare_restore", udid=UDID, snapshotDir=saved)
        self.assertRegex(again["planToken"], TOKEN)
        self.assertNotEqual(again["planToken"], preview["planToken"])
        self.assertEqual(again["preview"], preview["preview"])
        self.assertEqual(len(self.prerestore_snapshots(host)), 2)

        # The phone as it now stands: nothing to restore, and nothing kept.
        now = host.call("device_read_layout", udid=UDID)["snapshot"]["snapshotDir"]
        same = host.call("device_prepare_restore", udid=UDID, snapshotDir=now)
        self.assertTrue(same["unchanged"])
        self.assertEqual(same["planToken"], "")
        self.assertEqual(same["preview"], [])
        self.assertEqual(same["report"]["changes"], {})
        self.assertEqual(same["report"]["experimental"], [])

        # A copy of the snapshot that says it was read from another phone.
        other = saved + "_other"
        shutil.copytree(saved, other)
        with open(os.path.join(other, "meta.json")) as f:
            meta = json.load(f)
        meta["deviceRef"] = "dev-000000000000"
        with open(os.path.join(other, "meta.json"), "w") as f:
            json.dump(meta, f)
        before = len(self.prerestore_snapshots(host))
        self.assertEqual(host.call("device_prepare_restore", udid=UDID, snapshotDir=other),
                         err("RESTORE_REFUSED", "Snapshots are from different devices"))
        self.assertEqual(len(self.prerestore_snapshots(host)), before + 1)

        self.assertEqual(host.call("device_prepare_restore", udid=UDID, snapshotDir="/etc"),
                         err("CONFLICT", "Path is outside the app's data folder"))
        asked = [r["request"] for r in self.phone.requests()]
        self.assertNotIn("setIconState", asked)

    def test_a_restore_that_cannot_be_made_says_why(self):
        widget = {"containerBundleIdentifier": "com.example.weather", "elementType": "widget",
                  "gridSize": "small", "widgetIdentifier": "forecast"}
        self.phone.control(set={"icon_state": [SAVED[0], SAVED[1] + [widget], SAVED[2]]})
        host = self.host()
        saved = host.call("device_read_layout", udid=UDID)["snapshot"]["snapshotDir"]
        self.phone.control(set={"icon_state": [SAVED[0], SAVED[1] + [dict(widget, gridSize="medium")],
                                               SAVED[2]]})
        self.assertEqual(
            host.call("device_prepare_restore", udid=UDID, snapshotDir=saved),
            err("RESTORE_REFUSED",
                "A widget changed size since this snapshot was saved, so it can't go back where "
                "it was. Restore a newer snapshot, or change the widget back to its old size "
                "first."))

    def test_an_app_list_that_holds_nothing_plans_nothing(self):
        host = self.host()
        saved = host.call("device_read_layout", udid=UDID)["snapshot"]["snapshotDir"]
        # Maps is still installed, waiting in the App Library, but the list names no app.
        self.phone.control(set={"icon_state": [SAVED[0], SAVED[1], [SAVED[2][1]]], "apps": []})
        self.assertEqual(host.call("device_prepare_restore", udid=UDID, snapshotDir=saved),
                         err("INCOMPLETE_READ", "Could not read the installed apps"))

    def test_the_gates_refuse_before_the_phone_is_read(self):
        turned_off = ("Vellumtide is still being tested with iOS 18.1, so applying changes is "
                      "turned off for now. Reading still works.")
        cases = (  # name, write enabled, signed in, answer
            ("signed out", True, False, err("AUTH_REQUIRED", "Please sign in")),
            ("a build that is not validated", False, True, err("UNSUPPORTED", turned_off)),
        )
        for name, write_enabled, signed_in, expected in cases:
            with self.subTest(name):
                self.standin.settings(compat_rows=rows(write_enabled))
                host = self.host(sign_in=signed_in)
                self.assertEqual(host.call("device_prepare_restore", udid=UDID,
                                           snapshotDir=host.data_dir), expected)
                self.assertFalse(os.path.exists(os.path.join(host.data_dir, "devices")))
        host = self.host()
        refused = host.call("device_prepare_restore", udid=UDID)
        self.assertIsInstance(refused["err"], str)


if __name__ == "__main__":
    unittest.main()
