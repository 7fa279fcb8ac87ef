"""The application's real window, driven end to end through WebDriver."""
import os
import subprocess
import time
import unittest

from shell_driver import app_binary, app_session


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
            # The root view renders and shows the version it asked the backend for.
            self.assertEqual(driver.wait_for(lambda: driver.text(".version")), "Version 0.1.7")
            self.assertEqual(driver.text("h1"), "Vellumtide")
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

    def test_without_a_display_start_up_fails_with_101(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        ended = subprocess.run([app_binary()], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(ended.returncode, 101)
        self.assertIn("error while running Vellumtide", ended.stderr)


if __name__ == "__main__":
    unittest.main()
