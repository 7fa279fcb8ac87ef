"""A stand-in for the hosted account service, for tests.

It speaks HTTPS on 127.0.0.1 (a port chosen by the system) with a certificate made at
start, and answers the authentication paths under /auth/v1/ and the data paths under
/rest/v1/ as the application uses them, with the service's own JSON shapes for
errors. Nothing leaves the machine: mails are recorded, not sent.

Use it in-process:

    standin = AccountStandin(folder)        # makes the certificate, starts serving
    standin.add_user("a@example.com", "secret-1", confirmed=True)
    env = standin.client_env()              # VT_ACCOUNT_URL, VT_ACCOUNT_KEY, SSL_CERT_FILE
    ...
    standin.requests()                      # every request received, oldest first
    standin.stop()

or as a program (`python3 account_standin.py --folder DIR`), which prints one JSON line
{"url", "port", "key", "caFile"} and serves until it is terminated; the same controls
are then reached over HTTPS under /__control/ (see Handler._control).

Scripting: `fail(path, status, body, ...)` makes the next requests to a path answer as
given, and `hold="head"` / `hold="body"` stalls them (before the reply head, or after
the head and part of the body) until `release()`.
"""
import argparse
import json
import os
import secrets
import signal
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from test_tls import make_test_tls, server_context  # noqa: E402

DEFAULT_KEY = "sb_publishable_standin_key_0123456789abcdef"


def auth_error(status, error_code, msg):
    return status, {"code": status, "error_code": error_code, "msg": msg}


class State:
    """Users, tokens, tables and the record of requests; one lock guards it all."""

    def __init__(self, key):
        self.lock = threading.Lock()
        self.key = key
        self.users = {}            # email -> {"id", "password", "confirmed"}
        self.access_tokens = {}    # token -> email
        self.refresh_tokens = {}   # token -> email; each is used once (rotation)
        self.recorded = []
        self.mails = []
        self.rules = []
        self.autoconfirm = False
        self.expires_in = 3600
        self.mail_limit = None     # mails per address before over_email_send_rate_limit
        self.compat_rows = []
        self.support_requests = []
        self.released = threading.Condition(self.lock)
        self.release_generation = 0

    def issue_session(self, email):
        access, refresh = "at-" + secrets.token_hex(16), "rt-" + secrets.token_hex(16)
        self.access_tokens[access] = email
        self.refresh_tokens[refresh] = email
        user = self.users[email]
        return {
            "access_token": access, "token_type": "bearer", "expires_in": self.expires_in,
            "expires_at": int(time.time()) + self.expires_in, "refresh_token": refresh,
            "user": {"id": user["id"], "aud": "authenticated", "role": "authenticated",
                     "email": email},
        }

    def send_mail(self, email, kind):
        sent = sum(1 for m in self.mails if m["email"] == email)
        if self.mail_limit is not None and sent >= self.mail_limit:
            return auth_error(429, "over_email_send_rate_limit", "Email rate limit exceeded")
        self.mails.append({"email": email, "kind": kind})
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state: State = None  # set on the subclass made for each server

    def log_message(self, *args):
        pass

    def do_GET(self):
        self._handle()

    def do_POST(self):
        self._handle()

    def do_PATCH(self):
        self._handle()

    def do_DELETE(self):
        self._handle()

    # -- plumbing -------------------------------------------------------------

    def _handle(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        text = raw.decode("utf-8", "replace")
        try:
            body = json.loads(text) if text else None
        except ValueError:
            body = text
        self._last_body = body
        if url.path.startswith("/__control/"):
            self._control(url.path[len("/__control/"):], body)
            return
        record = {"method": self.command, "path": url.path, "query": url.query,
                  "headers": {k.lower(): v for k, v in self.headers.items()}, "body": body}
        with self.state.lock:
            self.state.recorded.append(record)
            rule = self._take_rule(url)
        if rule is not None:
            self._scripted(rule)
            return
        status, reply = self._answer(url, body)
        self._send(status, reply)

    def _take_rule(self, url):
        for rule in self.state.rules:
            if rule["path"] != url.path or rule.get("query", "") not in url.query:
                continue
            if rule.get("times") is not None:
                rule["times"] -= 1
                if rule["times"] <= 0:
                    self.state.rules.remove(rule)
            return dict(rule)
        return None

    def _wait_for_release(self):
        with self.state.lock:
            generation = self.state.release_generation
            self.state.released.wait_for(
                lambda: self.state.release_generation != generation, timeout=60)

    def _scripted(self, rule):
        if rule.get("status") is None:
            # Only held: the service does its work at once, and its reply is late.
            reply = self._answer(urllib.parse.urlsplit(self.path), self._last_body)
            self._wait_for_release()
            self._send(*reply)
            return
        if rule.get("hold") == "head":
            self._wait_for_release()
        body = rule.get("body")
        payload = body.encode() if isinstance(body, str) else (
            b"" if body is None else json.dumps(body).encode())
        headers = rule.get("headers", {})
        if rule.get("hold") == "body":
            self.send_response(rule.get("status", 200))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload) + 1))
            self.end_headers()
            self.wfile.write(payload)
            self.wfile.flush()
            self._wait_for_release()
            self.close_connection = True
            return
        self._send_bytes(rule.get("status", 200), payload, headers)

    def _send(self, status, reply):
        payload = b"" if reply is None else json.dumps(reply).encode()
        self._send_bytes(status, payload, {})

    def _send_bytes(self, status, payload, headers):
        self.send_response(status)
        if payload:
            self.send_header("Content-Type", headers.pop("Content-Type", "application/json"))
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def _bearer_email(self):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Bearer "):
            return None
        return self.state.access_tokens.get(auth[len("Bearer "):])

    # -- the service ------------------------------------------------------------

    def _answer(self, url, body):
        state = self.state
        if self.headers.get("apikey") != state.key:
            return 401, {"message": "Invalid API key",
                         "hint": "Double check your Supabase `anon` or `service_role` API key."}
        with state.lock:
            if url.path.startswith("/auth/v1/"):
                return self._auth(url.path[len("/auth/v1/"):], url.query, body)
            if url.path.startswith("/rest/v1/"):
                return self._rest(url.path[len("/rest/v1/"):], body)
        return 404, {"message": "no Route matched with those values"}

    def _auth(self, path, query, body):
        state = self.state
        body = body if isinstance(body, dict) else {}
        email, password = body.get("email"), body.get("password")
        if isinstance(email, str):
            email = email.lower()  # the service keeps addresses in lower case
        if path == "token":
            grant = urllib.parse.parse_qs(query).get("grant_type", [""])[0]
            if grant == "password":
                user = state.users.get(email)
                if user is None or user["password"] != password:
                    return auth_error(400, "invalid_credentials", "Invalid login credentials")
                if not user["confirmed"]:
                    return auth_error(400, "email_not_confirmed", "Email not confirmed")
                return 200, state.issue_session(email)
            if grant == "refresh_token":
                owner = state.refresh_tokens.pop(body.get("refresh_token"), None)
                if owner is None:
                    return auth_error(400, "refresh_token_not_found",
                                      "Invalid Refresh Token: Refresh Token Not Found")
                return 200, state.issue_session(owner)
            return auth_error(400, "validation_failed", "Unsupported grant type")
        if path == "signup":
            if not isinstance(email, str) or not isinstance(password, str):
                return auth_error(400, "validation_failed", "Signup requires a valid password")
            if email in state.users:
                return auth_error(422, "user_already_exists", "User already registered")
            if len(password) < 6:
                status, reply = auth_error(422, "weak_password",
                                           "Password should be at least 6 characters.")
                reply["weak_password"] = {"reasons": ["length"]}
                return status, reply
            state.users[email] = {"id": secrets.token_hex(8), "password": password,
                                  "confirmed": state.autoconfirm}
            if state.autoconfirm:
                return 200, state.issue_session(email)
            state.mails.append({"email": email, "kind": "signup"})
            return 200, {"id": state.users[email]["id"], "aud": "authenticated",
                         "role": "", "email": email, "confirmation_sent_at": time.time()}
        if path == "resend":
            user = state.users.get(email)
            if user is not None and not user["confirmed"] and body.get("type") == "signup":
                limited = state.send_mail(email, "signup")
                if limited:
                    return limited
            return 200, {}
        if path == "recover":
            if email in state.users:
                limited = state.send_mail(email, "recovery")
                if limited:
                    return limited
            return 200, {}
        if path == "logout":
            owner = self._bearer_email()
            if owner is None:
                return auth_error(401, "no_authorization", "This endpoint requires a valid JWT")
            for table in (state.access_tokens, state.refresh_tokens):
                for token in [t for t, e in table.items() if e == owner]:
                    del table[token]
            return 204, None
        return 404, {"code": 404, "error_code": "not_found", "msg": "Not found"}

    def _rest(self, path, body):
        state = self.state
        owner = self._bearer_email()
        if owner is None:
            return 401, {"code": "PGRST301", "details": None, "hint": None,
                         "message": "JWT expired"}
        table = path.split("?", 1)[0]
        if table == "ios_compatibility" and self.command == "GET":
            return 200, state.compat_rows
        if table == "support_requests" and self.command == "POST":
            row = dict(body) if isinstance(body, dict) else {}
            key = (owner, row.get("product_type"), row.get("build_version"))
            if any(r["key"] == key for r in state.support_requests):
                return 409, {"code": "23505", "details": "Key already exists.", "hint": None,
                             "message": "duplicate key value violates unique constraint "
                                        "\"support_requests_unique\""}
            state.support_requests.append({"key": key, "row": row})
            return 201, None
        return 404, {"code": "42P01", "details": None, "hint": None,
                     "message": f"relation \"public.{table}\" does not exist"}

    # -- controls, for tests in other processes ---------------------------------

    def _control(self, action, body):
        standin = self.server.standin
        body = body if isinstance(body, dict) else {}
        actions = {
            "requests": lambda: standin.requests(),
            "mails": lambda: standin.mails(),
            "support_requests": lambda: standin.support_requests(),
            "user": lambda: standin.add_user(body["email"], body["password"],
                                             body.get("confirmed", True)),
            "confirm": lambda: standin.confirm(body["email"]),
            "settings": lambda: standin.settings(**body),
            "fail": lambda: standin.fail(**body),
            "hold": lambda: standin.hold(**body),
            "release": lambda: standin.release(),
            "reset_record": lambda: standin.reset_record(),
        }
        if action not in actions:
            self._send(404, {"message": "unknown control"})
            return
        self._send_bytes(200, json.dumps(actions[action]()).encode(), {})


class TlsServer(ThreadingHTTPServer):
    """Takes TLS connections, each shaken hands in its own thread so that a slow or
    broken client cannot stall the others."""
    daemon_threads = True

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def finish_request(self, request, client_address):
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except OSError:
            return
        try:
            super().finish_request(request, client_address)
        finally:
            request.close()

    def handle_error(self, request, client_address):
        pass  # a client that went away mid-reply (for example at its time limit)


class AccountStandin:
    def __init__(self, folder=None, key=DEFAULT_KEY, dns_names=("localhost",),
                 ip_addresses=("127.0.0.1",)):
        self.folder = folder or tempfile.mkdtemp(prefix="vt-standin-")
        self.tls = make_test_tls(os.path.join(self.folder, "tls"), dns_names, ip_addresses)
        self.state = State(key)
        handler = type("BoundHandler", (Handler,), {"state": self.state})
        self.server = TlsServer(("127.0.0.1", 0), handler, server_context(self.tls))
        self.server.standin = self
        self.port = self.server.server_address[1]
        self.url = f"https://127.0.0.1:{self.port}"
        self.key = key
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def client_env(self):
        """The environment with which the application talks to this stand-in."""
        return {"VT_ACCOUNT_URL": self.url, "VT_ACCOUNT_KEY": self.key,
                "SSL_CERT_FILE": self.tls.ca_file, "VT_CREDENTIAL_STORE": "memory"}

    def stop(self):
        self.release()
        self.server.shutdown()
        self.server.server_close()

    def add_user(self, email, password, confirmed=True):
        with self.state.lock:
            self.state.users[email.lower()] = {"id": secrets.token_hex(8), "password": password,
                                       "confirmed": confirmed}

    def confirm(self, email):
        with self.state.lock:
            self.state.users[email]["confirmed"] = True

    def settings(self, autoconfirm=None, expires_in=None, mail_limit=None, compat_rows=None):
        with self.state.lock:
            if autoconfirm is not None:
                self.state.autoconfirm = autoconfirm
            if expires_in is not None:
                self.state.expires_in = expires_in
            if mail_limit is not None:
                self.state.mail_limit = mail_limit
            if compat_rows is not None:
                self.state.compat_rows = compat_rows

    def fail(self, path, status=500, body=None, query="", headers=None, hold=None, times=None):
        """The next `times` requests to `path` (all, when None) whose query contains
        `query` answer `status` with `body` (JSON, or a text sent as it stands)."""
        with self.state.lock:
            self.state.rules.append({"path": path, "query": query, "status": status,
                                     "body": body, "headers": dict(headers or {}),
                                     "hold": hold, "times": times})

    def hold(self, path, query="", times=1):
        """Answers the next `times` requests to `path` as usual, but holds each reply
        back until `release()`."""
        with self.state.lock:
            self.state.rules.append({"path": path, "query": query, "status": None,
                                     "hold": "head", "times": times})

    def release(self):
        """Lets every held request go on."""
        with self.state.lock:
            self.state.rules = [r for r in self.state.rules if not r.get("hold")]
            self.state.release_generation += 1
            self.state.released.notify_all()

    def requests(self, path=None):
        with self.state.lock:
            return [r for r in self.state.recorded if path is None or r["path"] == path]

    def reset_record(self):
        with self.state.lock:
            self.state.recorded.clear()

    def mails(self):
        with self.state.lock:
            return list(self.state.mails)

    def support_requests(self):
        with self.state.lock:
            return [r["row"] for r in self.state.support_requests]

    def valid_refresh_tokens(self):
        with self.state.lock:
            return set(self.state.refresh_tokens)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", help="where the certificate is made")
    parser.add_argument("--key", default=DEFAULT_KEY, help="the publishable key it accepts")
    parser.add_argument("--dns-name", action="append",
                        help="a name for the server certificate (default localhost)")
    args = parser.parse_args()
    standin = AccountStandin(args.folder, args.key, tuple(args.dns_name or ["localhost"]))
    print(json.dumps({"url": standin.url, "port": standin.port, "key": standin.key,
                      "caFile": standin.tls.ca_file}), flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    standin.stop()


if __name__ == "__main__":
    main()
