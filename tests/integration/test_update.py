"""Updates against a local HTTPS update service.

The service is a real HTTPS server on a loopback port, trusted through its own test
certificate authority. The release key is an Ed25519 key made for the run, and each
package is signed in minisign's format with it. vt-host runs from a copy in a
temporary folder, so that an installed update replaces the copy, which then
restarts as the "new version": a script that leaves a marker.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ["VT_SOURCE_DIR"], "tools"))
from test_tls import make_test_tls  # noqa: E402
from update_standin.update_standin import ReleaseKey, UpdateService, manifest  # noqa: E402
from waiting import wait_until  # noqa: E402

UNREACHABLE = ("Couldn't reach the update service. "
               "Check your internet connection and try again.")


class UpdateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vt-update-")
        cls.tls = make_test_tls(os.path.join(cls.tmp, "tls"))
        cls.key = ReleaseKey(cls.tmp)
        cls.service = UpdateService(cls.tls)

    @classmethod
    def tearDownClass(cls):
        cls.service.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=self.tmp)
        self.app_dir = os.path.join(self.folder, "app")
        os.mkdir(self.app_dir)
        self.app = os.path.join(self.app_dir, "vt-host")
        shutil.copy2(os.environ["VT_HOST"], self.app)
        with open(self.app, "rb") as f:
            self.original = f.read()
        self.marker = os.path.join(self.folder, "restarted")
        self.package = (f"#!/bin/sh\necho new version > '{self.marker}'\n").encode()
        self.service.files = {"/pkg/vellumtide": self.package}
        self.endpoint = self.service.url("/updates/latest.json")

    def offer(self, version, notes=None, signed=None, url=None, key=None):
        key = key or self.key
        self.service.files["/updates/latest.json"] = manifest(
            version, url or self.service.url("/pkg/vellumtide"),
            key.signature(self.package if signed is None else signed), notes)

    def run_host(self, *commands, endpoint=None):
        env = dict(os.environ,
                   QEL_LAB_UPDATE_ENDPOINT=endpoint or self.endpoint,
                   QEL_LAB_UPDATE_PUBKEY=self.key.public_key_setting(),
                   SSL_CERT_FILE=self.tls.ca_file,
                   QEL_LAB_DATA_DIR=os.path.join(self.folder, "data"))
        lines = "".join(json.dumps({"id": i, "cmd": c}) + "\n" for i, c in enumerate(commands))
        done = subprocess.run([self.app], input=lines.encode(), env=env, capture_output=True,
                              timeout=120)
        answers = [json.loads(line) for line in done.stdout.decode().splitlines()]
        return done.returncode, answers

    def assert_untouched(self):
        with open(self.app, "rb") as f:
            self.assertEqual(f.read(), self.original)
        self.assertEqual(os.listdir(self.app_dir), ["vt-host"])

    def test_valid_update_is_offered_installed_and_restarted(self):
        self.offer("0.1.8")
        _, answers = self.run_host("update_check")
        self.assertEqual(answers, [{"id": 0, "ok": {"notes": None, "version": "0.1.8"}}])
        self.offer("0.2.0", notes="Faster reads")
        _, answers = self.run_host("update_check")
        self.assertEqual(answers, [{"id": 0, "ok": {"notes": "Faster reads", "version": "0.2.0"}}])

        code, answers = self.run_host("update_install")
        self.assertEqual(code, 0)
        self.assertEqual(answers, [])  # the process ended instead of answering
        with open(self.app, "rb") as f:
            self.assertEqual(f.read(), self.package)
        self.assertTrue(os.access(self.app, os.X_OK))
        wait_until(lambda: os.path.exists(self.marker))
        with open(self.marker) as f:
            self.assertEqual(f.read(), "new version\n")
        self.assertEqual(os.listdir(self.app_dir), ["vt-host"])

    def test_package_whose_signature_fails_is_not_installed(self):
        stranger = ReleaseKey(self.folder)
        stranger.key_id = self.key.key_id  # same id, other key
        cases = {
            "signed other bytes": dict(signed=self.package + b"\n"),
            "signed by another key": dict(key=stranger),
        }
        for what, change in cases.items():
            with self.subTest(what):
                self.offer("0.1.8", **change)
                self.service.requests.clear()
                _, answers = self.run_host("update_install")
                self.assertIn("/pkg/vellumtide", self.service.requests)  # it was downloaded
                self.assertEqual(answers, [{"id": 0, "err": {"code": "UPDATE_FAILED",
                                                             "message": UNREACHABLE}}])
                self.assert_untouched()

    def test_older_or_same_version_is_no_update(self):
        for version in ["0.1.6", "0.1.7", "0.1.7-beta.1"]:
            with self.subTest(version):
                self.offer(version)
                _, answers = self.run_host("update_check", "update_install")
                answers.sort(key=lambda a: a["id"])
                self.assertEqual(answers, [
                    {"id": 0, "ok": None},
                    {"id": 1, "err": {"code": "UPDATE_FAILED",
                                      "message": "No update is available right now."}},
                ])
                self.assert_untouched()
        self.assertNotIn("/pkg/vellumtide", self.service.requests)

    def test_unreachable_or_plain_http_service_fails(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed_port = s.getsockname()[1]
        self.offer("0.1.8", url=f"http://127.0.0.1:{self.service.port}/pkg/vellumtide")
        endpoints = {
            "nothing listens": f"https://127.0.0.1:{closed_port}/updates/latest.json",
            "plain http": f"http://127.0.0.1:{self.service.port}/updates/latest.json",
            "package over plain http": self.endpoint,
        }
        failed = {"code": "UPDATE_FAILED", "message": UNREACHABLE}
        for what, endpoint in endpoints.items():
            with self.subTest(what):
                _, answers = self.run_host("update_check", "update_install", endpoint=endpoint)
                answers.sort(key=lambda a: a["id"])
                expected_check = ({"id": 0, "ok": {"notes": None, "version": "0.1.8"}}
                                  if what == "package over plain http"
                                  else {"id": 0, "err": failed})
                self.assertEqual(answers, [expected_check, {"id": 1, "err": failed}])
                self.assert_untouched()


if __name__ == "__main__":
    unittest.main()
