"""The editor's draft model against the backend's engine: the page's model (run under
Node) turns a real read of the simulated phone into a draft, applies edits and sends the
arrangement of each result to device_prepare_apply through vt-host, signed in at the
account stand-in. Every arrangement a draft accepted must be accepted by the engine."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from host_session import HostSession
from phone_sim_process import PhoneSimProcess

SOURCE = os.environ["VT_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tools", "account_standin"))
from account_standin import AccountStandin  # noqa: E402

UDID = "00008110000A1B2C3D4E5F60"
EMAIL, PASSWORD = "editor@example.com", "secret-1"
DRIVER = os.path.join(SOURCE, "ui", "src", "model", "testing", "crossCheckDriver.ts")
WITH_NODE = ["bash", os.path.join(SOURCE, "scripts", "node.sh")]
VITE_NODE = os.path.join(SOURCE, "ui", "node_modules", ".bin", "vite-node")
RANDOM_SEED, RANDOM_SEQUENCES = 2126, 20


def app(bundle_id, name):
    return {"bundleIdentifier": bundle_id, "displayName": name,
            "iconModDate": {"$date": "2024-05-01T10:00:00Z"}}


def folder(pages, name=None):
    out = {"iconLists": pages, "listType": "folder"}
    if name is not None:
        out["displayName"] = name
    return out


# Dock: 0.0 Safari, 0.1 a folder without a name, 0.2 Mail.
# Page 1: 1.0 A, 1.1 B, 1.2 Tools (1.2.0.0 C, 1.2.0.1 the folder Inner with X, 1.2.0.2 D),
#         1.3 a small widget, 1.4 a web clip.
# Page 2: 2.0 E, 2.1 F, 2.2 Games (2.2.0.0 G1, 2.2.0.1 G2 / 2.2.1.0 G3), 2.3 H, 2.4 I.
# Page 3: 3.0 J, 3.1 K.
# Page 4: 4.0 an app whose name is a number, 4.1 a folder whose name is too long to send.
ICON_STATE = [
    [app("com.apple.mobilesafari", "Safari"), folder([[app("com.example.n", "N")]]),
     app("com.apple.mail", "Mail")],
    [app("com.example.a", "A"), app("com.example.b", "B"),
     folder([[app("com.example.c", "C"), folder([[app("com.example.x", "X")]], "Inner"),
              app("com.example.d", "D")]], "Tools"),
     {"containerBundleIdentifier": "com.example.weather", "elementType": "widget",
      "gridSize": "small", "widgetIdentifier": "forecast"},
     {"displayIdentifier": "com.example.clip", "displayName": "Clip",
      "webClipURL": "https://example.invalid/"}],
    [app("com.example.e", "E"), app("com.example.f", "F"),
     folder([[app("com.example.g1", "G1"), app("com.example.g2", "G2")],
             [app("com.example.g3", "G3")]], "Games"),
     app("com.example.h", "H"), app("com.example.i", "I")],
    [app("com.example.j", "J"), app("com.example.k", "K")],
    [app("com.example.l", 5), folder([[app("com.example.m", "M")]], "Long " * 9)],
]


def app_ids(items):
    for item in items:
        if isinstance(item, list):
            yield from app_ids(item)
        elif "iconLists" in item:
            yield from app_ids(item["iconLists"])
        elif "bundleIdentifier" in item:
            yield item["bundleIdentifier"]


# Every app of the layout is installed, as on a real phone: a draft that takes one off the
# Home Screen sends it to the App Library, which the engine checks against this list.
INSTALLED = [{"CFBundleIdentifier": bundle_id, "ApplicationType": "User"}
             for bundle_id in sorted(set(app_ids(ICON_STATE)))]
METRICS = {"homeScreenIconColumns": 4, "homeScreenIconRows": 6, "homeScreenIconDockMaxCount": 4}
VALUES = {"ProductType": "iPhone15,2", "ProductVersion": "18.1", "BuildVersion": "22B83",
          "DeviceClass": "iPhone", "DeviceName": "Test iPhone", "UniqueDeviceID": UDID}


def move(ids, to_page, before=None):
    op = {"type": "move", "ids": ids, "toPage": to_page}
    return {**op, "beforeId": before} if before else op


def to_dock(ids, before=None):
    op = {"type": "moveToDock", "ids": ids}
    return {**op, "beforeId": before} if before else op


def rename(folder_id, name):
    return {"type": "renameFolder", "folderId": folder_id, "name": name}


def create(ids, target, name):
    return {"type": "createFolder", "ids": ids, "targetId": target, "name": name,
            "newId": "new:1"}


SWAP = {"type": "swapWithDock", "id": "1.0", "dockId": "0.0"}

# (what, edits, the engine's change kinds)
EDITS = [
    ("nothing edited: the unnamed Dock folder and the nested folder go back as read", [], []),
    ("an icon reordered on its page", [move(["2.0"], 1)], ["moveWithinPage"]),
    ("an icon to another page", [move(["3.0"], 0)], ["moveAcrossPages"]),
    ("an icon into the Dock", [to_dock(["2.3"])], ["moveIntoDock"]),
    ("a Dock icon onto a page", [move(["0.2"], 2)], ["moveOutOfDock"]),
    ("a page icon swapped with a Dock icon", [SWAP], ["moveIntoDock", "moveOutOfDock"]),
    ("an icon into a folder of two pages", [{"type": "moveIntoFolder", "ids": ["2.0"],
                                            "folderId": "2.2"}],
     ["moveIntoFolder", "multiPageFolder"]),
    ("icons rearranged in a folder", [{"type": "moveInFolder", "ids": ["2.2.1.0"],
                                       "folderId": "2.2", "page": 0, "beforeId": "2.2.0.0"}],
     ["moveWithinFolder", "multiPageFolder"]),
    ("an icon out of the folder that holds a folder", [move(["1.2.0.0"], 2)],
     ["moveAcrossPages", "moveOutOfFolder"]),
    ("a new folder", [create(["3.1"], "3.0", "Made")], ["createFolder", "moveIntoFolder"]),
    ("a folder renamed", [rename("2.2", "Play")], ["renameFolder"]),
    ("an app taken off the Home Screen", [{"type": "removeFromHomeScreen", "ids": ["2.4"]}],
     ["removeFromHomeScreen"]),
    ("a folder ungrouped", [{"type": "ungroupFolder", "folderId": "2.2"}],
     ["moveOutOfFolder", "removeEmptiedFolder"]),
    ("pages reordered", [{"type": "movePage", "from": 2, "to": 0}], ["reorderPages"]),
    ("the folder holding a folder to another page", [move(["1.2"], 2)],
     ["moveFolderAcrossPages"]),
    ("a folder selected with its own child", [move(["1.2", "1.2.0.0"], 2)],
     ["moveFolderAcrossPages"]),
    ("an icon onto a new page", [move(["3.1"], 4)], ["addPage", "moveAcrossPages"]),
    ("a page with a folder of a long name moved", [{"type": "movePage", "from": 3, "to": 0}],
     ["reorderPages"]),
    ("a page emptied", [move(["3.0", "3.1"], 1)], ["moveAcrossPages", "removePage"]),
]

# Edits the page refuses, as the engine would refuse or block them.
REFUSED = [
    ("a folder holding a folder ungrouped", [{"type": "ungroupFolder", "folderId": "1.2"}],
     "This item will be preserved. Editing it is not supported."),
    ("a Dock app taken off the Home Screen from a page",
     [move(["0.2"], 2), {"type": "removeFromHomeScreen", "ids": ["0.2"]}],
     "Apps from the Dock can be removed once their move onto a page has been applied."),
]

# Each edit followed by its reverse: the engine finds nothing to change.
REVERSED = [
    ("reorder", [move(["2.0"], 0), move(["2.0"], 1, "2.1")]),
    ("Dock and back", [to_dock(["2.3"]), move(["2.3"], 1, "2.4")]),
    ("rename and back", [rename("2.2", "Play"), rename("2.2", "Games")]),
    ("pages and back", [{"type": "movePage", "from": 0, "to": 2},
                        {"type": "movePage", "from": 2, "to": 0}]),
    ("into a folder and out", [{"type": "moveIntoFolder", "ids": ["2.0"], "folderId": "2.2"},
                               move(["2.0"], 1, "2.1")]),
    ("swap and back", [SWAP, {"type": "swapWithDock", "id": "0.0", "dockId": "1.0"}]),
    ("folder made and ungrouped", [create(["3.1"], "3.0", "Made"),
                                   {"type": "ungroupFolder", "folderId": "new:1"}]),
]

# What the engine blocks when a locked item's page is matched to another page.
LOCKED_ITEM_MOVED = {"Moving widgets to another page isn't supported yet",
                     "Moving Home Screen items Vellumtide doesn't recognise isn't supported"}


def run_driver(request):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(request, f)
    try:
        out = subprocess.run([*WITH_NODE, VITE_NODE, DRIVER, f.name], cwd=os.path.join(SOURCE, "ui"),
                             capture_output=True, text=True, timeout=300)
    finally:
        os.unlink(f.name)
    if out.returncode != 0:
        raise RuntimeError(out.stderr)
    return json.loads(out.stdout)


class DraftCrossCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standin = AccountStandin()
        cls.standin.add_user(EMAIL, PASSWORD)
        cls.standin.settings(compat_rows=[[None, VALUES["BuildVersion"], True]])
        cls.phone = PhoneSimProcess({
            "devices": [{"udid": UDID, "device_id": 3, "connection": "USB"}],
            "values": VALUES, "icon_state": ICON_STATE, "icon_metrics": METRICS,
            "apps": INSTALLED})
        cls.host = HostSession({**cls.standin.client_env(), **cls.phone.env()})
        state = cls.host.call("auth_sign_in", email=EMAIL, password=PASSWORD, remember=False)
        assert state.get("signedIn"), state
        cls.read = cls.host.call("device_read_layout", udid=UDID)
        assert "err" not in cls.read, cls.read
        sequences = ([ops for _, ops, _ in EDITS] + [ops for _, ops in REVERSED] +
                     [ops for _, ops, _ in REFUSED])
        cls.drafts = run_driver({"summary": cls.read["summary"], "metrics": cls.read["metrics"],
                                 "sequences": sequences,
                                 "random": {"seed": RANDOM_SEED, "count": RANDOM_SEQUENCES}})

    @classmethod
    def tearDownClass(cls):
        cls.host.close()
        cls.phone.stop()
        cls.standin.stop()

    def prepare(self, arrangement):
        answer = self.host.call("device_prepare_apply", udid=UDID,
                                snapshotDir=self.read["snapshot"]["snapshotDir"],
                                arrangement=arrangement)
        self.assertNotIn("err", answer, json.dumps(arrangement))
        return answer

    def test_the_engine_accepts_each_edit_and_names_its_changes(self):
        table = self.drafts["table"]
        for (what, _, kinds), draft in zip(EDITS, table):
            with self.subTest(what):
                self.assertIn("arrangement", draft, draft)
                preview = self.prepare(draft["arrangement"])
                self.assertEqual(preview["report"]["blocked"], [])
                self.assertEqual(sorted(preview["report"]["changes"]), kinds)
                self.assertEqual(preview["unchanged"], kinds == [])

    def test_an_edit_and_its_reverse_change_nothing(self):
        for (what, _), draft in zip(REVERSED, self.drafts["table"][len(EDITS):]):
            with self.subTest(what):
                self.assertIn("arrangement", draft, draft)
                preview = self.prepare(draft["arrangement"])
                self.assertTrue(preview["unchanged"], preview["report"])
                self.assertEqual(preview["planToken"], "")

    def test_the_page_refuses_early_what_the_engine_would_not_take(self):
        start = len(EDITS) + len(REVERSED)
        for (what, _, reason), draft in zip(REFUSED, self.drafts["table"][start:]):
            with self.subTest(what):
                self.assertEqual(draft, {"refused": reason})

    def test_random_edit_sequences_are_accepted(self):
        blocked = 0
        for n, draft in enumerate(self.drafts["random"]):
            with self.subTest(sequence=n):
                report = self.prepare(draft["arrangement"])["report"]
                if report["blocked"]:
                    blocked += 1
                    self.assertTrue(draft["lockedPageLost"], report["blocked"])
                    self.assertLessEqual(set(report["blocked"]), LOCKED_ITEM_MOVED)
        accepted = [d["accepted"] for d in self.drafts["random"]]
        self.assertGreater(sum(accepted), 0)
        print(f"\n{blocked} of {RANDOM_SEQUENCES} random sequences blocked, where a locked item's "
              f"page was taken as another page; edits accepted per sequence: {accepted}",
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
