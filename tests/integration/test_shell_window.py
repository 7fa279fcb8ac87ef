"""The application's real window, driven end to end through WebDriver."""
import os
import subprocess
import sys
import time
import unittest

from shell_driver import app_binary, app_session

sys.path.insert(0, os.path.join(os.environ["VT_SOURCE_DIR"], "tools", "account_standin"))
from account_standin import AccountStandin  # noqa: E402

NOT_SET_UP = ("Account sign-in isn't set up on this PC yet. You can explore the demo; "
              "connecting your iPhone requires signing in.")


def wait_gone(pid, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().split(")")[-1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.1)
    return False


class ShellWindowTest(unittest.TestCase):
    def test_window_page_and_bridge(self):
        with app_session() as driver:
            # Without account settings the welcome screen says so; the demo still opens.
            driver.wait_for_text(NOT_SET_UP)
            self.assertEqual(driver.text("h1"), "Vellumtide")
            driver.click_button("Explore the demo")
            driver.wait_for_text("Demo layout — changes here do not affect an iPhone.")
            driver.click_button("Exit demo")
            driver.wait_for_text(NOT_SET_UP)
            self.assertEqual(driver.execute("return document.title"), "Vellumtide")
            self.assertEqual(driver.execute("return location.href"),
                             "vellumtide://localhost/index.html")

            # 1480 by 920, centred on the 1920 by 1080 display.
            self.assertEqual(driver.window_rect(),
                             {"x": 220, "y": 80, "width": 1480, "height": 920})

            self.assertEqual(driver.invoke("app_version"), {"ok": "0.1.7"})
            self.assertEqual(driver.invoke("app_versions"),
                             {"err": "Command app_versions not found"})

            # Closing the window ends the process.
            pid = driver.app_pid()
            driver.close_window()
            self.assertTrue(wait_gone(pid), "the application kept running")

    def test_sign_in_about_and_sign_out(self):
        standin = AccountStandin()
        self.addCleanup(standin.stop)
        standin.add_user("me@example.com", "correct-horse")
        with app_session(env=standin.client_env()) as driver:
            driver.wait_for(lambda: driver.execute(
                "return !document.querySelector('input[type=email]').disabled"))
            driver.type("input[type=email]", "me@example.com")
            driver.type("input[type=password]", "correct-horse", enter=True)
            driver.wait_for(lambda: driver.text(".toolbar .account") == "me@example.com")

            driver.click_button("About")
            driver.wait_for(lambda: driver.text("[role=dialog] h2") == "Vellumtide 0.1.7")
            driver.click_button("Close")
            driver.click_button("Sign out")
            driver.wait_for(lambda: driver.text("form h2") == "Sign in")
        self.assertEqual(len(standin.requests("/auth/v1/logout")), 1)

    def test_without_a_display_start_up_fails_with_101(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        ended = subprocess.run([app_binary()], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(ended.returncode, 101)
        self.assertIn("error while running Vellumtide", ended.stderr)


if __name__ == "__main__":
    unittest.main()
