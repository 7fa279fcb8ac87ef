"""Reading the phone into snapshots and reading them back, end to end: vt-host with the
real session gate against the account stand-in, and the simulated phone over usbmux."""
import hashlib
import json
import os
import plistlib
import unittest

from phone_sim_process import PhoneSimProcess
from signed_in_case import SignedInCase


UDID = "00008110000A1B2C3D4E5F60"
DEVICE_REF = "dev-" + hashlib.sha256(UDID.encode()).hexdigest()[:12]


def app(bundle_id, name=None):
    element = {"bundleIdentifier": bundle_id, "iconModDate": {"$date": "2024-05-01T10:00:00Z"}}
    if name:
        element["displayName"] = name
    return element


ICON_STATE = [
    [app("com.apple.mobilesafari", "Safari")],
    [app("com.example.notes", "Notes"),
     {"displayName": "Tools", "listType": "folder",
      "iconLists": [[app("com.example.calc", "Calc")]]},
     {"displayIdentifier": "com.example.clip", "webClipURL": "https://example.invalid/"}],
    [],
]
APPS = [
    {"CFBundleIdentifier": "com.example.notes", "CFBundleDisplayName": "notes",
     "ApplicationType": "User", "IsPlaceholder": False},
    {"CFBundleIdentifier": "com.apple.mobilesafari", "CFBundleDisplayName": "Safari",
     "ApplicationType": "System"},
    {"CFBundleIdentifier": "com.example.calc", "CFBundleName": "Calc",
     "ApplicationType": "User", "IsDemotedApp": True},
    {"CFBundleIdentifier": "com.example.zoo", "CFBundleDisplayName": "\u00c9cole",
     "ApplicationType": "User"},
    {"CFBundleIdentifier": "Com.Example.Upper", "CFBundleDisplayName": "App Store",
     "ApplicationType": "System", "IsPlaceholder": True},
]
METRICS = {"homeScreenIconColumns": 4, "homeScreenIconRows": 6, "homeScreenIconDockMaxCount": 4}


def scenario(**changes):
    base = {"devices": [{"udid": UDID, "device_id": 7, "connection": "USB"}],
            "icon_state": ICON_STATE, "icon_metrics": METRICS, "apps": APPS, "browse_chunk": 2}
    base.update(changes)
    return base


def err(code, message):
    return {"err": {"code": code, "message": message}}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha(data):
    return hashlib.sha256(data).hexdigest()


class SnapshotReadTest(SignedInCase):
    def signed_in_host(self, phone):
        return self.open_host(phone.env())

    def snapshots_folder(self, host):
        return os.path.join(host.data_dir, "devices", DEVICE_REF, "snapshots")

    def test_read_writes_a_verified_snapshot_and_the_lists_read_it_back(self):
        with PhoneSimProcess(scenario()) as phone, self.signed_in_host(phone) as host:
            reply = host.call("device_read_layout", udid=UDID)
            self.assertNotIn("err", reply)
            folder = reply["snapshot"]["snapshotDir"]
            self.assertEqual(os.path.dirname(folder), self.snapshots_folder(host))
            self.assertEqual(sorted(os.listdir(folder)),
                             ["iconstate.raw.plist", "inventory.json", "meta.json"])

            raw = read(os.path.join(folder, "iconstate.raw.plist"))
            self.assertTrue(raw.startswith(b"bplist00"))
            self.assertEqual(plistlib.loads(raw)[0][0]["bundleIdentifier"],
                             "com.apple.mobilesafari")
            name = os.path.basename(folder)
            self.assertRegex(name, r"^\d{8}T\d{12}Z_read_" + sha(raw)[:12] + "$")

            inventory = read(os.path.join(folder, "inventory.json"))
            by_id = sorted(APPS, key=lambda a: a["CFBundleIdentifier"].encode())
            self.assertEqual(inventory.decode(), json.dumps(
                {"apps": by_id}, indent=2, sort_keys=True, ensure_ascii=False))

            meta_text = read(os.path.join(folder, "meta.json")).decode()
            meta = json.loads(meta_text)
            self.assertEqual(meta_text, json.dumps(meta, indent=2, sort_keys=True,
                                                   ensure_ascii=False))
            files = {"iconstate.raw.plist": sha(raw), "inventory.json": sha(inventory)}
            self.assertEqual(meta["files"], files)
            self.assertEqual(meta["deviceRef"], DEVICE_REF)
            self.assertEqual(meta["label"], "read")
            self.assertEqual(meta["schemaVersion"], 1)
            self.assertEqual(meta["helperVersion"], "desktop-0.1.7")
            self.assertEqual(meta["device"], {"BuildVersion": "22B83", "ProductType": "iPhone15,2",
                                              "ProductVersion": "18.1"})
            self.assertEqual(meta["metrics"], METRICS)
            self.assertEqual(meta["pageCount"], 2)
            self.assertRegex(meta["observedAt"],
                             r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00$")
            fidelity = meta["fidelity"]
            self.assertEqual(fidelity["rawSha256"], sha(raw))
            self.assertEqual(fidelity["rawFormat"], "binary")
            self.assertTrue(fidelity["binaryRoundTripEqual"])
            self.assertTrue(fidelity["xmlRoundTripEqual"])
            self.assertNotEqual(fidelity["canonicalSha256"], fidelity["structuralSha256"])

            self.assertEqual(reply["snapshot"], {"files": files, "rawSha256": sha(raw),
                                                 "snapshotDir": folder})
            for key in ("device", "deviceRef", "fidelity", "metrics", "observedAt"):
                self.assertEqual(reply[key], meta[key], key)
            self.assertEqual(reply["inventoryCount"], len(APPS))
            self.assertEqual(reply["summary"]["pageCount"], 2)

            self.assertEqual(host.call("device_snapshots", deviceRef=DEVICE_REF), [{
                "device": meta["device"], "helperVersion": "desktop-0.1.7", "label": "read",
                "observedAt": meta["observedAt"], "readable": True, "snapshotDir": folder}])

            apps = host.call("device_apps", snapshotDir=folder)
            self.assertEqual([(a["name"], a["onHomeScreen"], a["offloaded"], a["deletable"])
                              for a in apps], [
                ("App Store", False, True, False),
                ("Calc", True, True, True),
                ("notes", True, False, True),
                ("Safari", True, False, False),
                ("\u00c9cole", False, False, True),
            ])
            self.assertEqual(apps[0], {"bundleId": "Com.Example.Upper", "deletable": False,
                                       "name": "App Store", "offloaded": True,
                                       "onHomeScreen": False, "type": "System"})

    def test_a_capture_writes_nothing_until_every_read_from_the_phone_succeeded(self):
        unexpected = "iPhone communication failed: unexpected response from device: "
        cases = [
            ("device list", {"match": "usbmux:ListDevices", "action": "close"},
             "DISCONNECTED", "The connection to the iPhone dropped"),
            ("lockdown session", {"match": "lockdown:StartSession", "action": "error",
                                  "error": "InvalidHostID"},
             "TRUST_REQUIRED", "This PC is not trusted by the iPhone"),
            ("lockdown values", {"match": "lockdown:GetValue", "action": "close"},
             "DISCONNECTED", "The connection to the iPhone dropped"),
            # SpringBoard's service is started first, the installation proxy's second.
            ("SpringBoard service", {"match": "lockdown:StartService", "action": "close"},
             "DISCONNECTED", "The connection to the iPhone dropped"),
            ("icon state", {"match": "springboard:getIconState", "action": "drop_mid_frame"},
             "DISCONNECTED", "The connection to the iPhone dropped"),
            ("installation proxy", {"match": "lockdown:StartService", "action": "close",
                                    "skip": 1},
             "DISCONNECTED", "The connection to the iPhone dropped"),
            ("app list", {"match": "installation_proxy:Browse", "action": "error",
                          "error": "InternalError"},
             "UNSUPPORTED", "iPhone communication failed: internal error"),
            ("app list cut short", {"match": "installation_proxy:Browse", "action": "reply",
                                    "reply": {"Status": "BrowsingApplications"}},
             "UNSUPPORTED", unexpected + "Browse reply without a list of apps before it "
                                         "completed"),
            ("icon state not a layout", {"match": "springboard:getIconState", "action": "reply",
                                         "reply": {"iconLists": []}},
             "INCOMPLETE_READ", "SpringBoard returned a dictionary instead of a layout"),
        ]
        for name, fault, code, message in cases:
            with self.subTest(name), PhoneSimProcess(scenario(faults=[fault])) as phone, \
                    self.signed_in_host(phone) as host:
                answer = host.call("device_read_layout", udid=UDID)
                self.assertEqual(answer, err(code, message))
                self.assertFalse(os.path.exists(os.path.join(host.data_dir, "devices")))
                self.assertEqual(host.call("device_snapshots", deviceRef=DEVICE_REF), [])

    def test_metrics_that_fail_leave_them_null(self):
        fault = {"match": "springboard:getHomeScreenIconMetrics", "action": "close"}
        with PhoneSimProcess(scenario(faults=[fault])) as phone, \
                self.signed_in_host(phone) as host:
            reply = host.call("device_read_layout", udid=UDID)
            self.assertIsNone(reply["metrics"])
            meta = json.loads(read(os.path.join(reply["snapshot"]["snapshotDir"], "meta.json")))
            self.assertIsNone(meta["metrics"])

    def test_gates_come_before_the_phone_and_the_files(self):
        with PhoneSimProcess(scenario()) as phone:
            with self.open_host(phone.env(), sign_in=False) as host:
                for cmd, args in [("device_read_layout", {"udid": UDID}),
                                  ("device_snapshots", {"deviceRef": DEVICE_REF}),
                                  ("device_apps", {"snapshotDir": host.data_dir})]:
                    self.assertEqual(host.call(cmd, **args)["err"]["code"], "AUTH_REQUIRED", cmd)
            with self.signed_in_host(phone) as host:
                invalid_udid = err("CONFLICT", "Invalid device identifier")
                for udid in ["0" * 19, "0" * 65, "0" * 23 + "g"]:
                    self.assertEqual(host.call("device_read_layout", udid=udid), invalid_udid)
                self.assertEqual(host.call("device_snapshots", deviceRef=DEVICE_REF.upper()),
                                 err("CONFLICT", "Invalid device reference"))
                self.assertEqual(host.call("device_apps", snapshotDir="/etc"),
                                 err("CONFLICT", "Path is outside the app's data folder"))
                self.assertEqual(host.call("device_read_layout", udid="0" * 24),
                                 err("DISCONNECTED", "No matching iPhone is connected by USB"))


if __name__ == "__main__":
    unittest.main()
