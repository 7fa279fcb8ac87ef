"""device_discover end to end: vt-host signed in at the account stand-in, asking the
simulated phone's usbmux service over a real socket."""
import unittest

from phone_sim_process import PhoneSimProcess as PhoneSim
from signed_in_case import SignedInCase


DEVICES = [
    {"udid": "00008030-000A11", "device_id": 1, "connection": "Network",
     "network_address": "EAJ+8sCoAQIAAAAAAAAAAA=="},
    {"udid": "00008030-000B22", "device_id": 2, "connection": "USB"},
    {"udid": "00008030-000C33", "device_id": 3, "connection": "Wireless"},
    {"udid": "00008030-000A11", "device_id": 4, "connection": "USB"},
]


class DeviceDiscoverTest(SignedInCase):

    def test_lists_usb_phones_in_the_services_order(self):
        for unix_socket in (False, True):
            with PhoneSim({"devices": DEVICES}, unix_socket=unix_socket) as phone, \
                    self.open_host(phone.env()) as host:
                self.assertEqual(host.call("device_discover"), [
                    {"connectionType": "USB", "udid": "00008030-000B22"},
                    {"connectionType": "USB", "udid": "00008030-000A11"},
                ])
                self.assertEqual([r["request"] for r in phone.requests()], ["ListDevices"])

    def test_the_session_gate_comes_first(self):
        with PhoneSim({"devices": DEVICES}) as phone, \
                self.open_host(phone.env(), sign_in=False) as host:
            answer = host.call("device_discover")
            self.assertEqual(answer["err"]["code"], "AUTH_REQUIRED")
            self.assertEqual(phone.requests(), [])

    def test_failures_of_the_service(self):
        unreachable = {"code": "APPLE_SERVICE_UNAVAILABLE",
                       "message": "Cannot reach usbmuxd, the iPhone service"}
        with self.open_host({"USBMUXD_SOCKET_ADDRESS": "127.0.0.1:9"}) as host:
            self.assertEqual(host.call("device_discover"), {"err": unreachable})
        with self.open_host({"USBMUXD_SOCKET_ADDRESS": "UNIX:/nonexistent/usbmuxd"}) as host:
            self.assertEqual(host.call("device_discover"), [])
        with PhoneSim({"devices": []}) as phone, self.open_host(phone.env()) as host:
            self.assertEqual(host.call("device_discover"), [])
        dropped = {"faults": [{"match": "usbmux:ListDevices", "action": "drop_mid_frame"}]}
        with PhoneSim(dropped) as phone, self.open_host(phone.env()) as host:
            self.assertEqual(host.call("device_discover"), {"err": {
                "code": "DISCONNECTED", "message": "The connection to the iPhone dropped"}})


if __name__ == "__main__":
    unittest.main()
