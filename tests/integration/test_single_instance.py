"""A second start of the application raises the running window and ends. Both starts
share a private session bus and display; the window is started without --automation,
since a window under automation is not unique."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from shell_driver import app_binary, process_state, xvfb
from waiting import wait_until



def viewable(env, window):
    info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True,
                          text=True).stdout
    return "Map State: IsViewable" in info


def stacking(env):
    """The display's top-level windows on screen, lowest first: (name, owning process or
    None). GTK's hidden leader window, there from the moment the display opens, is not."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True,
                          text=True, check=True).stdout
    windows = []
    # xwininfo lists the children from the top of the stack down.
    for window, name in reversed(re.findall(r'^\s+(0x[0-9a-f]+) "([^"]*)"', tree, re.M)):
        if not viewable(env, window):
            continue
        prop = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], env=env,
                              capture_output=True, text=True).stdout
        pid = re.search(r"= (\d+)", prop)
        windows.append((name, int(pid.group(1)) if pid else None))
    return windows


def app_windows(env):
    """The processes that own a window of the application."""
    return {pid for name, pid in stacking(env) if name == "Vellumtide" and pid}


def top_window(env):
    """The highest of the cover (xmessage names no process) and the application's windows."""
    return [window for window in stacking(env)
            if window[0] == "cover" or (window[0] == "Vellumtide" and window[1])][-1]


class SingleInstanceTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vt-unique-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        display = xvfb()
        self.env = {
            **os.environ, "DISPLAY": display.__enter__(), "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "QEL_LAB_DATA_DIR": os.path.join(self.home, "vellumtide"),
            "QEL_LAB_UPDATE_ENDPOINT": "https://127.0.0.1:9/updates/latest.json",
            "ASAN_OPTIONS": "detect_leaks=0",
        }
        self.addCleanup(display.__exit__, None, None, None)
        self.started = []
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                    env=self.env)
        self.addCleanup(self.bus.stdout.close)
        self.addCleanup(self.bus.wait, 10)
        self.addCleanup(self.bus.terminate)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        # Without one GLib would start a bus of its own for the display.
        self.assertTrue(self.env["DBUS_SESSION_BUS_ADDRESS"], "dbus-daemon did not start")

    def start(self, *args, errors=None):
        """The application; its standard error goes to the file `errors` (a name of its
        own when not given), which a window that never comes shows."""
        errors = errors or f"start-{len(self.started)}"
        with open(os.path.join(self.home, errors), "w") as log:
            app = subprocess.Popen([app_binary(), *args], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=log)
        self.started.append((app, errors))
        self.addCleanup(app.wait, 20)
        self.addCleanup(app.terminate)
        return app

    def wait_for_windows(self, *apps):
        """Waits until the application's windows are those of `apps`."""
        pids = {app.pid for app in apps}
        try:
            wait_until(lambda: app_windows(self.env) == pids)
        except TimeoutError:
            seen = []
            for app, errors in self.started:
                with open(os.path.join(self.home, errors)) as f:
                    seen.append(f"{errors} (pid {app.pid}, exit {app.poll()}):\n{f.read()}")
            self.fail(f"windows {stacking(self.env)} instead of those of {sorted(pids)}\n"
                      + "\n".join(seen))

    def assert_own_lines(self, errors, expected):
        """The lines the application itself wrote to the file `errors` are `expected`: exact
        texts, or patterns where compiled. The whole file is shown when they are not."""
        with open(os.path.join(self.home, errors)) as f:
            text = f.read()
        own = [line for line in text.splitlines() if line.startswith("Vellumtide:")]
        matches = len(own) == len(expected) and all(
            want.fullmatch(line) if isinstance(want, re.Pattern) else want == line
            for line, want in zip(own, expected))
        self.assertTrue(matches, f"{errors} wrote {own} instead of {expected}:\n{text}")

    def stop_until_cleanup(self, process):
        os.kill(process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, process.pid, signal.SIGCONT)
        wait_until(lambda: process_state(process.pid) == "T")

    def test_a_second_start_raises_the_running_window_and_ends(self):
        first = self.start()
        self.wait_for_windows(first)
        # Another program's window on top of it.
        self.start_cover()
        wait_until(lambda: top_window(self.env)[0] == "cover")

        second = subprocess.run([app_binary()], env=self.env, capture_output=True, timeout=120)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_until(lambda: top_window(self.env) == ("Vellumtide", first.pid))
        self.assertEqual(app_windows(self.env), {first.pid})
        self.assertIsNone(first.poll(), "the running window goes on")

    def test_a_window_outlives_its_session_bus(self):
        first = self.start(errors="first")
        self.wait_for_windows(first)
        self.bus.kill()
        self.bus.wait()
        # Nobody answers at the bus's address now: this start opens its own window.
        second = self.start(errors="second")
        self.wait_for_windows(first, second)
        self.assertIsNone(first.poll(), "the first window goes on")
        # Its page goes on too.
        self.assert_own_lines("first", [])
        self.assert_own_lines("second", [re.compile(
            r"Vellumtide: not registered in the desktop session \(.+\); this window runs alone")])

    def test_a_bus_that_does_not_answer_leaves_the_start_alone(self):
        self.stop_until_cleanup(self.bus)
        app = self.start(errors="alone")
        self.wait_for_windows(app)
        self.assert_own_lines("alone", [
            "Vellumtide: the session bus did not answer within 5 s; this window runs alone"])

    def test_a_first_window_that_does_not_answer_leaves_the_second_alone(self):
        first = self.start()
        self.wait_for_windows(first)
        self.stop_until_cleanup(first)
        second = self.start(errors="second")
        self.wait_for_windows(first, second)
        self.assert_own_lines("second", [
            "Vellumtide: the running Vellumtide window did not answer within 5 s; "
            "this window runs alone"])

    def test_the_simulated_phone_opens_a_window_of_its_own_beside_a_running_one(self):
        first = self.start()
        self.wait_for_windows(first)
        script = subprocess.Popen(
            [sys.executable, os.path.join(os.environ["VT_SOURCE_DIR"], "scripts",
                                          "simulated_phone.py"), app_binary()],
            env=self.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(script.stdout.close)
        self.addCleanup(script.wait, 60)
        self.addCleanup(script.terminate)
        self.assertIn("Simulated iPhone connected.", script.stdout.readline())
        [simulated] = wait_until(lambda: app_windows(self.env) - {first.pid})
        os.kill(simulated, signal.SIGTERM)
        self.assertEqual(script.wait(timeout=60), 128 + signal.SIGTERM)
        self.assertIsNone(first.poll(), "the running window goes on")

    def test_windows_under_automation_are_not_unique(self):
        first = self.start("--automation")
        self.wait_for_windows(first)
        second = self.start("--automation")
        self.wait_for_windows(first, second)

    def start_cover(self):
        cover = subprocess.Popen(["xmessage", "-name", "cover", "-title", "cover",
                                  "-geometry", "1920x1080+0+0", "cover"], env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(cover.wait, 10)
        self.addCleanup(cover.terminate)
        return cover


if __name__ == "__main__":
    unittest.main()
