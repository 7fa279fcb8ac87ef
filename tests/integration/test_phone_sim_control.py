"""The simulated phone's control channel, seen through vt-host: a test unplugs and plugs
the phone, gives or withdraws trust, changes its Home Screen and holds a request, and
the backend meets each change on its real sockets."""
import threading
import unittest

from waiting import wait_until
from phone_sim_process import PhoneSimProcess
from signed_in_case import SignedInCase


UDID = "00008110000A1B2C3D4E5F60"
SECOND = "00008110000F9E8D7C6B5A40"
PLUGGED = [{"udid": UDID, "device_id": 3, "connection": "USB"}]


def usb(udid):
    return {"udid": udid, "connectionType": "USB"}


class PhoneSimControlTest(SignedInCase):
    def start(self, **scenario):
        phone = PhoneSimProcess({"devices": PLUGGED, **scenario})
        self.addCleanup(phone.stop)
        return phone, self.host_for(phone.env())

    def test_devices_unplug_plug_back_and_add_a_phone(self):
        phone, host = self.start()
        steps = [
            ([], []),
            (PLUGGED, [usb(UDID)]),
            (PLUGGED + [{"udid": SECOND, "device_id": 9, "connection": "USB"}],
             [usb(UDID), usb(SECOND)]),
        ]
        for devices, listed in steps:
            self.assertEqual(phone.control(devices=devices), {"ok": True})
            self.assertEqual(host.call("device_discover"), listed)
        phone.control(devices=[])
        self.assertEqual(host.call("device_probe", udid=UDID)["err"]["code"], "DISCONNECTED")

    def test_trust_is_given_and_withdrawn(self):
        phone, host = self.start(paired=False)
        self.assertEqual(host.call("device_probe", udid=UDID)["readiness"], "untrusted")
        phone.control(paired=True)
        self.assertEqual(host.call("device_probe", udid=UDID)["readiness"], "ready")
        phone.control(paired=False)
        self.assertEqual(host.call("device_read_layout", udid=UDID)["err"]["code"],
                         "TRUST_REQUIRED")

    def test_set_changes_what_the_next_read_sees(self):
        phone, host = self.start(icon_state=[[], []])
        first = host.call("device_read_layout", udid=UDID)
        self.assertEqual(first["summary"]["pages"], [[]])
        phone.control(set={
            "icon_state": [[{"bundleIdentifier": "com.example.dock"}],
                           [{"bundleIdentifier": "com.example.page"}]],
            "apps": [{"CFBundleIdentifier": "com.example.page", "ApplicationType": "User"}],
            "icon_metrics": {"homeScreenIconRows": 5, "homeScreenIconColumns": 4},
        })
        second = host.call("device_read_layout", udid=UDID)
        self.assertEqual([i["bundleId"] for i in second["summary"]["dock"]], ["com.example.dock"])
        self.assertEqual([[i["bundleId"] for i in p] for p in second["summary"]["pages"]],
                         [["com.example.page"]])
        self.assertEqual(second["metrics"]["homeScreenIconRows"], 5)
        self.assertEqual(second["inventoryCount"], 1)

    def test_hold_answers_only_after_release(self):
        phone, host = self.start(faults=[{"match": "usbmux:ListDevices", "action": "hold",
                                          "times": 1}])
        answers = []
        caller = threading.Thread(target=lambda: answers.append(host.call("device_discover")))
        caller.start()
        # Held by the phone, so no answer can be on its way: none may have come either.
        wait_until(lambda: phone.control(held=True)["held"] == 1)
        self.assertEqual([r["request"] for r in phone.requests()], ["ListDevices"])
        self.assertEqual(answers, [], "a held request was answered before its release")
        self.assertEqual(phone.control(release=True), {"ok": True, "released": 1})
        caller.join(20)
        self.assertEqual(answers, [[usb(UDID)]])
        self.assertEqual(phone.control(release=True), {"ok": True, "released": 0})

    def test_refused_lines_change_nothing(self):
        phone, host = self.start()
        for line in ({"devices": [], "bogus": 1}, {"paired": "yes"}, {"set": {"udid": "x"}},
                     {"set": {"uninstall": "kept"}}, {"release": False}, {"held": 1}, {"devices": [{"udid": UDID}]}):
            with self.assertRaises(ValueError):
                phone.control(**line)
        self.assertEqual(host.call("device_discover"), [usb(UDID)])


if __name__ == "__main__":
    unittest.main()
