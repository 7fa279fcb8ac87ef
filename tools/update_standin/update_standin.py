"""A stand-in for the product's update service, for tests.

A real HTTPS server on a loopback port, trusted through its own test certificate
authority (tools/test_tls.py), serving whatever is put in `files` (path -> bytes). The
release key is an Ed25519 key made for the run; packages are signed with it in
minisign's format, as the updater expects.

In-process:

    key = ReleaseKey(folder)
    service = UpdateService(make_test_tls(tls_folder))
    service.files["/updates/latest.json"] = manifest(...)
    service.url("/updates/latest.json"); service.requests; service.close()

or as a program (`python3 update_standin.py --folder DIR`), which prints one JSON line
{"url", "endpoint", "caFile", "pubkey"} (hand endpoint and pubkey to the application as
QEL_LAB_UPDATE_ENDPOINT and QEL_LAB_UPDATE_PUBKEY) and serves until it is terminated. The
program's controls, POST under /__control/:
    offer {"version", "notes"?, "badSignature"?}: the manifest offers that version of a
        small package; with badSignature the signature is made over other bytes;
    withdraw: no manifest (the service answers 404);
    requests: the paths asked for so far.
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from test_tls import make_test_tls, server_context  # noqa: E402

MANIFEST_PATH = "/updates/latest.json"
PACKAGE_PATH = "/pkg/vellumtide"


def openssl(*args):
    return subprocess.run(["openssl", *args], check=True, capture_output=True).stdout


class ReleaseKey:
    """An Ed25519 key that signs the way minisign does (the prehashed form)."""

    def __init__(self, folder):
        self.pem = os.path.join(folder, "release.pem")
        openssl("genpkey", "-algorithm", "ed25519", "-out", self.pem)
        der = openssl("pkey", "-in", self.pem, "-pubout", "-outform", "DER")
        self.key_id = os.urandom(8)
        self.public = der[-32:]

    def sign(self, message):
        # Ed25519 signs in one shot, which needs the message in a file of known size.
        with tempfile.NamedTemporaryFile() as f:
            f.write(message)
            f.flush()
            return openssl("pkeyutl", "-sign", "-rawin", "-inkey", self.pem, "-in", f.name)

    def public_key_setting(self):
        line = base64.b64encode(b"Ed" + self.key_id + self.public).decode()
        text = "untrusted comment: minisign public key\n" + line + "\n"
        return base64.b64encode(text.encode()).decode()

    def signature(self, data):
        sig = self.sign(hashlib.blake2b(data, digest_size=64).digest())
        comment = "timestamp:1765872000\tfile:vellumtide"
        text = ("untrusted comment: signature from minisign secret key\n"
                + base64.b64encode(b"ED" + self.key_id + sig).decode() + "\n"
                + "trusted comment: " + comment + "\n"
                + base64.b64encode(self.sign(sig + comment.encode())).decode() + "\n")
        return base64.b64encode(text.encode()).decode()


def manifest(version, package_url, signature, notes=None):
    """The release manifest the updater reads, for the Linux package."""
    return json.dumps({
        "version": version,
        "notes": notes,
        "pub_date": "2026-12-16T00:00:00Z",
        "platforms": {"linux-x86_64": {"url": package_url, "signature": signature}},
    }).encode()


class UpdateService:
    """Serves whatever the test puts in `files` (path -> bytes) over HTTPS. `controls`
    (name -> function of the JSON body) answers POST /__control/NAME."""

    def __init__(self, tls, controls=None):
        self.files = {}
        self.requests = []
        self.controls = controls or {}
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                service.requests.append(self.path)
                body = service.files.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self._reply(body)

            def do_POST(self):
                name = self.path.removeprefix("/__control/")
                length = int(self.headers.get("Content-Length") or 0)
                control = service.controls.get(name) if self.path.startswith("/__control/") else None
                if control is None:
                    self.send_error(404)
                    return
                body = json.loads(self.rfile.read(length) or b"{}")
                self._reply(json.dumps(control(body)).encode())

            def _reply(self, body):
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.socket = server_context(tls).wrap_socket(self.server.socket,
                                                            server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", help="where the certificate and the release key are made")
    args = parser.parse_args()
    folder = args.folder or tempfile.mkdtemp(prefix="vt-update-")
    tls = make_test_tls(os.path.join(folder, "tls"))
    key = ReleaseKey(folder)
    package = b"#!/bin/sh\nexit 0\n"
    service = UpdateService(tls)

    def offer(body):
        signed = package + b"\n" if body.get("badSignature") else package
        service.files[PACKAGE_PATH] = package
        service.files[MANIFEST_PATH] = manifest(body["version"], service.url(PACKAGE_PATH),
                                                key.signature(signed), body.get("notes"))

    service.controls = {
        "offer": offer,
        "withdraw": lambda _: service.files.clear(),
        "requests": lambda _: list(service.requests),
    }
    print(json.dumps({"url": service.url(""), "endpoint": service.url(MANIFEST_PATH),
                      "caFile": tls.ca_file, "pubkey": key.public_key_setting()}), flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    service.close()


if __name__ == "__main__":
    main()
