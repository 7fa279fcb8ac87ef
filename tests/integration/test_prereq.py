"""Apple's software and the site pages through vt-host, as they run on Linux.

The device service is a listening UNIX socket named by USBMUXD_SOCKET_ADDRESS, and
xdg-open is a stand-in script on PATH that records the link it is given.
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

from waiting import wait_until


class PrereqTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-prereq-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        self.links = os.path.join(self.tmp, "links")
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{self.links}.tmp'\n"
                    f"mv '{self.links}.tmp' '{self.links}'\n")
        os.chmod(opener, 0o755)
        self.socket_path = os.path.join(self.tmp, "usbmuxd")

    def run_host(self, *calls, options=(), address=None):
        env = dict(os.environ,
                   PATH=self.bin + os.pathsep + os.environ.get("PATH", ""),
                   USBMUXD_SOCKET_ADDRESS=address or "UNIX:" + self.socket_path,
                   QEL_LAB_DATA_DIR=os.path.join(self.tmp, "data"))
        lines = "".join(json.dumps({"id": i, "cmd": cmd, "args": args}) + "\n"
                        for i, (cmd, args) in enumerate(calls))
        done = subprocess.run([os.environ["VT_HOST"], *options], input=lines.encode(), env=env,
                              capture_output=True, timeout=60, check=True)
        answers = [json.loads(line) for line in done.stdout.decode().splitlines()]
        return sorted(answers, key=lambda a: a.get("id", -1))

    def opened(self):
        """What the opener stand-in was last given, once it has run."""
        wait_until(lambda: os.path.exists(self.links))
        with open(self.links) as f:
            return f.read()

    def windows_program(self, path, script, exit_code=0):
        """A stand-in for a Windows program: a shell script under the Windows root,
        with its full exit code beside it."""
        full = os.path.join(self.tmp, "pc", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(f"#!/bin/sh\n{script}\nexit {exit_code & 0xFF}\n")
        os.chmod(full, 0o755)
        with open(full + ".exit", "w") as f:
            f.write(str(exit_code))

    def test_status_follows_the_usbmuxd_socket(self):
        # usbmuxd runs only while a phone is plugged in: nobody on its socket is its
        # everyday state, while nobody at a TCP address is a service that is not there.
        absent = self.run_host(("apple_software_status", {}))
        self.assertEqual(absent, [{"id": 0, "ok": {"state": "running", "system": "linux"}}])
        with socket.socket() as bound:
            bound.bind(("127.0.0.1", 0))
            refused = self.run_host(("apple_software_status", {}),
                                    address="%s:%d" % bound.getsockname())
        self.assertEqual(refused, [{"id": 0, "ok": {"state": "stopped", "system": "linux"}}])

        with socket.socket(socket.AF_UNIX) as service:
            service.bind(self.socket_path)
            service.listen(1)
            running = self.run_host(("apple_software_status", {}))
        self.assertEqual(running, [{"id": 0, "ok": {"state": "running", "system": "linux"}}])

    def test_site_pages_open_with_xdg_open_and_windows_only_commands_refuse(self):
        answers = self.run_host(
            ("open_site_page", {"page": "terms"}),
            ("open_site_page", {"page": "https://example.invalid/"}),
            ("open_apple_devices_store", {}),
            ("open_apple_devices", {}),
            ("install_apple_devices", {}),
        )
        self.assertEqual(answers, [
            {"id": 0, "ok": None},
            {"id": 1, "err": {"code": "HOST", "message": "Unknown page"}},
            {"id": 2, "err": {"code": "HOST", "message": "Could not open the Microsoft Store"}},
            {"id": 3, "err": {"code": "APPLE_DEVICES_NOT_FOUND",
                              "message": "Apple Devices isn't installed yet."}},
            {"id": 4, "err": {"code": "WINGET_MISSING",
                              "message": "This PC can't install apps automatically."}},
        ])
        self.assertEqual(self.opened(), "https://vellumtide.app/terms/\n")

    def test_windows_host_logic_runs_over_its_programs(self):
        windows = ["--windows-host", os.path.join(self.tmp, "pc")]
        sc = "Windows/System32/sc.exe"
        status = ("apple_software_status", {})
        self.windows_program(sc, "echo '        STATE              : 4  RUNNING'")
        self.assertEqual(self.run_host(status, options=windows)[0]["ok"],
                         {"state": "running", "system": "windows"})
        self.windows_program(sc, "", exit_code=1060)
        self.assertEqual(self.run_host(status, options=windows)[0]["ok"],
                         {"state": "missing", "system": "windows"})
        os.makedirs(os.path.join(self.tmp, "pc", "Local", "Packages",
                                 "AppleInc.AppleDevices_nzyj5cx40ttqa"))
        self.assertEqual(self.run_host(status, options=windows)[0]["ok"],
                         {"state": "notStarted", "system": "windows"})
        self.windows_program(sc, "", exit_code=5)
        self.assertEqual(self.run_host(status, options=windows)[0]["err"]["code"], "HOST")

        self.assertEqual(self.run_host(("install_apple_devices", {}), options=windows)[0]["err"],
                         {"code": "WINGET_MISSING",
                          "message": "This PC can't install apps automatically."})
        self.windows_program("Local/Microsoft/WindowsApps/winget.exe",
                             "printf '  5%%\\r'; sleep 0.3; printf '  5%%\\r'; sleep 0.3; printf ' 37%%\\r'")
        self.assertEqual(self.run_host(("install_apple_devices", {}), options=windows), [
            {"event": "apple-install-progress", "payload": 5},
            {"event": "apple-install-progress", "payload": 37},
            {"id": 0, "ok": None},
        ])

        self.windows_program("Windows/System32/WindowsPowerShell/v1.0/powershell.exe",
                             "echo AppleInc.AppleDevices_nzyj5cx40ttqa!App")
        self.windows_program("Windows/explorer.exe", f"echo \"$1\" > '{self.links}'")
        self.assertEqual(self.run_host(("open_apple_devices", {}), options=windows),
                         [{"id": 0, "ok": None}])
        self.assertEqual(self.opened(), "shell:AppsFolder\\AppleInc.AppleDevices_nzyj5cx40ttqa!App\n")


if __name__ == "__main__":
    unittest.main()
