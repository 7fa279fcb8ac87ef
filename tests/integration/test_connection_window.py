"""The connection loop in the application's real window, through WebDriver: signed in at the
account stand-in, with the simulated phone behind its usbmux socket."""
import os
import sys
import unittest

from phone_sim_process import PhoneSimProcess
from shell_driver import app_session

sys.path.insert(0, os.path.join(os.environ["VT_SOURCE_DIR"], "tools", "account_standin"))
from account_standin import AccountStandin  # noqa: E402

UDID = "00008110000A1B2C3D4E5F60"


class ConnectionWindowTest(unittest.TestCase):
    def test_an_untrusted_phone_is_read_once_trusted(self):
        standin = AccountStandin()
        self.addCleanup(standin.stop)
        standin.add_user("me@example.com", "correct-horse")
        phone = PhoneSimProcess({"devices": [{"udid": UDID, "device_id": 3, "connection": "USB"}],
                                 "paired": False})
        self.addCleanup(phone.stop)
        with app_session(env={**standin.client_env(), **phone.env()}) as driver:
            driver.sign_in("me@example.com", "correct-horse")
            driver.wait_for(lambda: driver.text(".state-card h2") == "Trust this computer")
            self.assertEqual(driver.text(".device-chip"), "Trust required")

            phone.control(paired=True)
            driver.click_button("Try again")
            driver.wait_for(lambda: driver.text(".device-chip") == "Simulated iPhone · iOS 18.1 · USB")
        self.assertEqual([r["request"] for r in phone.requests()].count("getIconState"), 1)


if __name__ == "__main__":
    unittest.main()
