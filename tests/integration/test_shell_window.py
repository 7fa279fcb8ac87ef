"""The application's real window, driven end to end through WebDriver."""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from shell_driver import app_binary, app_session, process_state

sys.path.insert(0, os.path.join(os.environ["VT_SOURCE_DIR"], "tools", "account_standin"))
from account_standin import AccountStandin  # noqa: E402

NOT_SET_UP = ("Account sign-in isn't set up on this PC yet. You can explore the demo; "
              "connecting your iPhone requires signing in.")


def wait_gone(pid, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if process_state(pid) == "Z":
                return True
        except (FileNotFoundError, ProcessLookupError):  # reaped, even while being read
            return True
        time.sleep(0.1)
    return False


@contextlib.contextmanager
def exit_recorder():
    """A program that runs the application and records how it ended. Yields its path and
    a function giving the application's exit status once it has ended."""
    folder = tempfile.mkdtemp(prefix="vt-exit-")
    wrapper, status = os.path.join(folder, "vt-exit-recorder"), os.path.join(folder, "status")
    with open(wrapper, "w") as out:
        out.write(f'#!/bin/sh\n"{app_binary()}" "$@"\n'
                  f'echo $? > "{status}.part" && mv "{status}.part" "{status}"\n')
    os.chmod(wrapper, 0o755)

    def exit_status(timeout=30):
        deadline = time.monotonic() + timeout
        while not os.path.exists(status) and time.monotonic() < deadline:
            time.sleep(0.1)
        with open(status) as text:
            return int(text.read())
    try:
        yield wrapper, exit_status
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def page_is_up(driver):
    """The root view has had its first answers: the welcome screen's sign-in form."""
    return driver.text("form h2") == "Sign in"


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
            driver.sign_in("me@example.com", "correct-horse")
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


# Calls a page could make on purpose, each answered with a clear rejection.
NEST = ("const nest = (depth) => { let v = 0; for (let i = 0; i < depth; ++i) v = [v]; return v; };"
        "const settle = (p) => p.then((ok) => ({ok}), (err) => ({err}));")


class HostilePageTest(unittest.TestCase):
    def settle(self, driver, expression, *args):
        return driver.execute_async(
            NEST + "const done = arguments[arguments.length - 1];"
            f"settle((async () => {expression})()).then(done);", *args)

    def test_hostile_calls_get_clear_answers_and_the_app_lives(self):
        too_deep = "invalid args for command `app_version`: nested deeper than 512 levels"
        with app_session() as driver:
            driver.wait_for(lambda: page_is_up(driver))
            # Arguments one level around 511 arrays are 512 deep: the most a call may carry.
            self.assertEqual(self.settle(driver, "__VT__.invoke('app_version', {v: nest(511)})"),
                             {"ok": "0.1.7"})
            self.assertEqual(self.settle(driver, "__VT__.invoke('app_version', {v: nest(512)})"),
                             {"err": too_deep})
            self.assertEqual(self.settle(driver, "__VT__.invoke('app_version', nest(10000))"),
                             {"err": too_deep})
            # Deeper than the page itself can write as JSON: refused in the page, at once.
            deepest = self.settle(driver, "__VT__.invoke('app_version', nest(50000))")["err"]
            self.assertTrue(deepest.startswith("invalid args for command `app_version`"), deepest)
            # A lone surrogate is only text; without an account service the call gets as far
            # as the command's own answer.
            self.assertEqual(
                self.settle(driver, "__VT__.invoke('auth_request_password_reset',"
                                    " {email: String.fromCharCode(0xd800)})"),
                {"err": {"code": "AUTH_NOT_CONFIGURED",
                         "message": "Sign-in is not configured on this PC yet"}})
            self.assertEqual(
                self.settle(driver, "__VT__.listen('e'.repeat(257), () => {}).then(() => 'ok')"),
                {"err": "invalid args `event` for command `plugin:event|listen`"})
            self.assertEqual(
                self.settle(driver, "__VT__.listen('e'.repeat(256), () => {}).then(() => 'ok')"),
                {"ok": "ok"})
            self.assertEqual(driver.invoke("app_version"), {"ok": "0.1.7"})


class IdleTest(unittest.TestCase):
    def test_application_stays_up_while_idle_and_closes_normally(self):
        with exit_recorder() as (wrapper, exit_status), app_session(binary=wrapper) as driver:
            driver.wait_for(lambda: page_is_up(driver))
            # The time is what is tested: the program keeps no timer of its own, but WebKit and
            # JavaScriptCore run theirs in the window's process after seconds of quiet (garbage
            # collection of the bridge's values among them), and nothing the program can see
            # says when they have. A fault inside one of them once ended the program 12 s in.
            time.sleep(40)
            self.assertEqual(driver.invoke("app_version"), {"ok": "0.1.7"})
            driver.close_window()
            self.assertEqual(exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
