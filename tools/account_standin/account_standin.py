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

Its answers have the service's shapes where the application meets them: user ids are
UUIDs, times in user records ("created_at", "confirmation_sent_at", ...) are RFC 3339
texts in UTC, access tokens are JWTs (HS256, signed with a key made at start) carrying the
service's claims (`claims(token)` checks and reads one), and an address the service would
not take ("not-an-email", "a b@@", more than 255 characters) is refused on sign-up, resend
and recovery with its 400 "validation_failed" reply.

It keeps the service's rules where a test could come to depend on them: a second
sign-up of a known address with confirmation on gets a made-up user and no session;
refresh tokens rotate, with a reuse window (`settings(reuse_interval=...)`, 10 s as the
service); logout ends every session of the user, or with ?scope=local only the current
one; the data interface applies `select` and `eq.` filters, knows each table's columns
(TABLES) and answers `Prefer: return=representation` with the inserted rows.

Scripting: `fail(path, status, body, ...)` makes the next requests to a path answer as
given, and `hold="head"` / `hold="body"` stalls them (before the reply head, or after
the head and part of the body) until `release()`.
"""
import argparse
import base64
import hashlib
import hmac
import json
import os
import re
import secrets
import signal
import ssl
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
import uuid
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from test_tls import make_test_tls, server_context  # noqa: E402

DEFAULT_KEY = "sb_publishable_standin_key_0123456789abcdef"


def auth_error(status, error_code, msg):
    return status, {"code": status, "error_code": error_code, "msg": msg}


# The service's test of an address's form: the one HTML gives e-mail fields.
EMAIL_FORM = re.compile(r"[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}"
                        r"[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*")


def email_refusal(email):
    """The service's reply to an address it does not take, or None."""
    if not email:
        return auth_error(400, "validation_failed", "An email address is required")
    if len(email) > 255:
        return auth_error(400, "validation_failed", "An email address is too long")
    if not EMAIL_FORM.fullmatch(email):
        return auth_error(400, "validation_failed",
                          "Unable to validate email address: invalid format")
    return None


def timestamp(seconds):
    """A time as the service writes it: RFC 3339 in UTC, to the microsecond."""
    moment = datetime.fromtimestamp(seconds, timezone.utc)
    return moment.isoformat(timespec="microseconds").replace("+00:00", "Z")


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unb64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def sign_jwt(claims, secret):
    head = b64url(json.dumps({"alg": "HS256", "typ": "JWT"}, separators=(",", ":")).encode())
    body = b64url(json.dumps(claims, separators=(",", ":")).encode())
    mac = hmac.new(secret, f"{head}.{body}".encode(), hashlib.sha256).digest()
    return f"{head}.{body}.{b64url(mac)}"


def read_jwt(token, secret):
    """The claims of a token signed with `secret`, or None."""
    parts = token.split(".") if isinstance(token, str) else []
    if len(parts) != 3:
        return None
    mac = hmac.new(secret, f"{parts[0]}.{parts[1]}".encode(), hashlib.sha256).digest()
    try:
        if not hmac.compare_digest(unb64url(parts[2]), mac):
            return None
        return json.loads(unb64url(parts[1]))
    except ValueError:
        return None


# The data interface's tables: each column, and those that must be given on insert.
TABLES = {
    "ios_compatibility": {
        "columns": ("id", "product_type", "build_version", "write_enabled"),
        "required": ("build_version", "write_enabled"),
    },
    "support_requests": {
        "columns": ("id", "user_id", "product_type", "build_version", "product_version",
                    "created_at"),
        "required": ("product_type", "build_version"),
    },
}


def rest_error(status, code, message, details=None, hint=None):
    return status, {"code": code, "details": details, "hint": hint, "message": message}


class State:
    """Users, sessions, tokens, tables and the record of requests; one lock guards it all.

    A sign-in starts a session; each refresh rotates its refresh token. A refresh token
    used again within `reuse_interval` seconds of its first use gives the session's
    current token once more (two windows refreshing at once both succeed); later, the
    reuse is taken for a stolen token and ends the whole session."""

    def __init__(self, key):
        self.lock = threading.Lock()
        self.key = key
        self.issuer = None         # the service's address, once the server has a port
        self.jwt_secret = secrets.token_bytes(32)
        self.users = {}            # email -> {"id", "password", "confirmed", times}
        self.sessions = {}         # session id -> email, while the session lasts
        self.access_tokens = {}    # token -> {"email", "session"}
        self.refresh_tokens = {}   # token -> {"email", "session", "used_at", "next"}
        self.issued = []           # every token handed out, access and refresh
        self.recorded = []
        self.mails = []
        self.rules = []
        self.autoconfirm = False
        self.expires_in = 3600
        self.reuse_interval = 10
        self.mail_limit = None     # mails per address before over_email_send_rate_limit
        self.compat_rows = []
        self.support_requests = []
        self.released = threading.Condition(self.lock)
        self.release_generation = 0

    def new_user(self, password, confirmed):
        now = time.time()
        return {"id": str(uuid.uuid4()), "password": password, "confirmed": confirmed,
                "created_at": now, "confirmed_at": now if confirmed else None,
                "confirmation_sent_at": None, "last_sign_in_at": None}

    def user_json(self, email, user=None):
        """The service's user record; `user` in place of the stored one (a made-up user)."""
        user = user or self.users[email]
        times = {key: timestamp(user[key]) for key in
                 ("confirmation_sent_at", "confirmed_at", "last_sign_in_at")
                 if user.get(key) is not None}
        if "confirmed_at" in times:
            times["email_confirmed_at"] = times["confirmed_at"]
        created = timestamp(user["created_at"])
        identity_data = {"email": email, "email_verified": user["confirmed"],
                         "phone_verified": False, "sub": user["id"]}
        identities = [] if user.get("made_up") else [{
            "identity_id": str(uuid.uuid5(uuid.NAMESPACE_URL, user["id"])), "id": user["id"],
            "user_id": user["id"], "identity_data": identity_data, "provider": "email",
            "created_at": created, "updated_at": created, "email": email}]
        return {"id": user["id"], "aud": "authenticated", "role": "authenticated",
                "email": email, "phone": "", **times,
                "app_metadata": {"provider": "email", "providers": ["email"]},
                "user_metadata": {} if user.get("made_up") else identity_data,
                "identities": identities, "created_at": created, "updated_at": created,
                "is_anonymous": False}

    def issue_session(self, email, session=None, refresh=None):
        """A new access token for `session` (a new session when None), with `refresh` as
        its refresh token (a new one when None)."""
        user = self.users[email]
        now = int(time.time())
        if session is None:
            session = str(uuid.uuid4())
            self.sessions[session] = email
            user["last_sign_in_at"] = now
        access = sign_jwt({
            "iss": self.issuer, "sub": user["id"], "aud": "authenticated",
            "exp": now + self.expires_in, "iat": now, "email": email, "phone": "",
            "app_metadata": {"provider": "email", "providers": ["email"]},
            "user_metadata": {"email": email, "email_verified": user["confirmed"],
                              "phone_verified": False, "sub": user["id"]},
            "role": "authenticated", "aal": "aal1",
            "amr": [{"method": "password", "timestamp": now}], "session_id": session,
            "is_anonymous": False}, self.jwt_secret)
        self.access_tokens[access] = {"email": email, "session": session}
        if refresh is None:
            refresh = secrets.token_urlsafe(9)
            self.refresh_tokens[refresh] = {"email": email, "session": session,
                                            "used_at": None, "next": None}
        self.issued += [access, refresh]
        return {
            "access_token": access, "token_type": "bearer", "expires_in": self.expires_in,
            "expires_at": now + self.expires_in, "refresh_token": refresh,
            "user": self.user_json(email),
        }

    def refresh(self, token):
        record = self.refresh_tokens.get(token)
        if record is None or record["session"] not in self.sessions:
            return auth_error(400, "refresh_token_not_found",
                              "Invalid Refresh Token: Refresh Token Not Found")
        if record["used_at"] is None:
            record["used_at"] = time.monotonic()
            reply = self.issue_session(record["email"], record["session"])
            record["next"] = reply["refresh_token"]
            return 200, reply
        if time.monotonic() - record["used_at"] <= self.reuse_interval:
            current = record["next"]
            while self.refresh_tokens[current]["next"] is not None:
                current = self.refresh_tokens[current]["next"]
            return 200, self.issue_session(record["email"], record["session"], current)
        self.end_sessions([record["session"]])
        return auth_error(400, "refresh_token_already_used",
                          "Invalid Refresh Token: Already Used")

    def end_sessions(self, ended):
        for session in ended:
            self.sessions.pop(session, None)
        for table in (self.access_tokens, self.refresh_tokens):
            for token in [t for t, r in table.items() if r["session"] in ended]:
                del table[token]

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
        self._unreadable_body = False
        try:
            body = json.loads(text) if text else None
        except ValueError:
            body, self._unreadable_body = text, True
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

    def _bearer(self):
        """The access token's record, or None for a missing or unknown token."""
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
                return self._rest(url.path[len("/rest/v1/"):], url.query, body)
        return 404, {"message": "no Route matched with those values"}

    def _auth(self, path, query, body):
        state = self.state
        if self._unreadable_body:
            return auth_error(400, "bad_json", "Could not parse request body as JSON: "
                                               "invalid character looking for beginning of value")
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
                return state.refresh(body.get("refresh_token"))
            return auth_error(400, "validation_failed", "Unsupported grant type")
        if path == "signup":
            return self._sign_up(email, password)
        if path == "user" and self.command == "GET":
            if "Authorization" not in self.headers:
                return auth_error(401, "no_authorization",
                                  "This endpoint requires a valid Bearer token")
            bearer = self._bearer()
            if bearer is None:
                return auth_error(403, "bad_jwt", "invalid JWT: unable to parse or verify "
                                                  "signature, token is malformed")
            return 200, state.user_json(bearer["email"])
        if path in ("resend", "recover"):
            refused = email_refusal(email if isinstance(email, str) else "")
            if refused:
                return refused
        if path == "resend":
            user = state.users.get(email)
            if user is not None and not user["confirmed"] and body.get("type") == "signup":
                limited = state.send_mail(email, "signup")
                if limited:
                    return limited
                user["confirmation_sent_at"] = time.time()
            return 200, {}
        if path == "recover":
            if email in state.users:
                limited = state.send_mail(email, "recovery")
                if limited:
                    return limited
            return 200, {}
        if path == "logout":
            return self._log_out(query)
        return 404, {"code": 404, "error_code": "not_found", "msg": "Not found"}

    def _sign_up(self, email, password):
        state = self.state
        if not isinstance(email, str) or not isinstance(password, str):
            return auth_error(400, "validation_failed", "Signup requires a valid password")
        if len(password) < 6:
            status, reply = auth_error(422, "weak_password",
                                       "Password should be at least 6 characters.")
            reply["weak_password"] = {"reasons": ["length"]}
            return status, reply
        refused = email_refusal(email)
        if refused:
            return refused
        user = state.users.get(email)
        if user is not None and (user["confirmed"] or state.autoconfirm):
            if state.autoconfirm:
                return auth_error(422, "user_already_exists", "User already registered")
            # With confirmation on, the service does not tell whether an address has an
            # account: a made-up user, no session, no mail.
            made_up = {**state.new_user(None, False), "made_up": True,
                       "confirmation_sent_at": time.time()}
            return 200, state.user_json(email, made_up)
        if user is None:
            user = state.new_user(password, state.autoconfirm)
            state.users[email] = user
            if state.autoconfirm:
                return 200, state.issue_session(email)
        limited = state.send_mail(email, "signup")
        if limited:
            return limited
        user["confirmation_sent_at"] = time.time()
        return 200, state.user_json(email)

    def _log_out(self, query):
        state = self.state
        bearer = self._bearer()
        if bearer is None:
            return auth_error(401, "no_authorization", "This endpoint requires a valid JWT")
        scope = urllib.parse.parse_qs(query).get("scope", ["global"])[0]
        if scope not in ("global", "local", "others"):
            return auth_error(400, "validation_failed",
                              "Unsupported logout scope \"" + scope + "\"")
        own = [s for s, e in state.sessions.items() if e == bearer["email"]]
        ended = {"global": own, "local": [bearer["session"]],
                 "others": [s for s in own if s != bearer["session"]]}[scope]
        state.end_sessions(ended)
        return 204, None

    # -- the data interface -----------------------------------------------------

    def _rest(self, path, query, body):
        state = self.state
        bearer = self._bearer()
        if bearer is None:
            return rest_error(401, "PGRST301", "JWT expired")
        table = TABLES.get(path)
        if table is None:
            return rest_error(404, "42P01", f"relation \"public.{path}\" does not exist")
        params = urllib.parse.parse_qsl(query, keep_blank_values=True)
        select = next((v for k, v in params if k == "select"), "*")
        columns = table["columns"] if select == "*" else tuple(select.split(","))
        filters = [(k, v) for k, v in params if k != "select"]
        for column in list(columns) + [k for k, _ in filters]:
            if column not in table["columns"]:
                return rest_error(400, "42703", f"column {path}.{column} does not exist")
        for column, condition in filters:
            if not condition.startswith("eq."):
                return rest_error(400, "PGRST100",
                                  f"\"failed to parse filter ({condition})\" (line 1, column 1)")
        if self.command == "GET":
            rows = self._rows(path, bearer["email"])
            rows = [r for r in rows
                    if all(self._text(r.get(c)) == v[len("eq."):] for c, v in filters)]
            return 200, [{c: r.get(c) for c in columns} for r in rows]
        if self.command == "POST" and self._unreadable_body:
            return rest_error(400, "PGRST102", "Empty or invalid json")
        if self.command == "POST" and path == "support_requests":
            return self._insert(path, table, body, bearer["email"], columns)
        return rest_error(403, "42501", "new row violates row-level security policy for "
                                        f"table \"{path}\"")

    def _rows(self, path, email):
        if path == "ios_compatibility":
            return self.state.compat_rows
        # Row-level security: each user sees the rows that are their own.
        return [r["stored"] for r in self.state.support_requests if r["key"][0] == email]

    @staticmethod
    def _text(value):
        """A column's value as it reads in a filter."""
        if isinstance(value, bool):
            return "true" if value else "false"
        return "null" if value is None else str(value)

    def _insert(self, path, table, body, email, columns):
        state = self.state
        rows = body if isinstance(body, list) else [body]
        if not all(isinstance(row, dict) for row in rows):
            return rest_error(400, "PGRST102", "All object keys must match")
        inserted = []
        for row in rows:
            for column in row:
                if column not in table["columns"]:
                    return rest_error(400, "PGRST204", f"Could not find the '{column}' column "
                                                       f"of '{path}' in the schema cache")
            for column in table["required"]:
                if row.get(column) is None:
                    return rest_error(
                        400, "23502", f"null value in column \"{column}\" of relation "
                                      f"\"{path}\" violates not-null constraint",
                        details="Failing row contains (" +
                                ", ".join(self._text(row.get(c)) for c in table["columns"]) + ").")
            key = (email, row.get("product_type"), row.get("build_version"))
            if any(r["key"] == key for r in state.support_requests):
                return rest_error(409, "23505", "duplicate key value violates unique constraint "
                                                "\"support_requests_unique\"",
                                  details="Key already exists.")
            stored = {c: row.get(c) for c in table["columns"]}
            stored.update(id=len(state.support_requests) + 1,
                          user_id=state.users[email]["id"], created_at=time.time())
            state.support_requests.append({"key": key, "row": row, "stored": stored})
            inserted.append({c: stored[c] for c in columns})
        if "return=representation" in self.headers.get("Prefer", ""):
            return 201, inserted
        return 201, None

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
        self.state.issuer = self.url + "/auth/v1"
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
            self.state.users[email.lower()] = self.state.new_user(password, confirmed)

    def confirm(self, email):
        with self.state.lock:
            user = self.state.users[email]
            user["confirmed"], user["confirmed_at"] = True, time.time()

    def claims(self, token):
        """The claims of an access token this stand-in signed, or None."""
        return read_jwt(token, self.state.jwt_secret)

    def issued_tokens(self):
        """Every access and refresh token handed out so far."""
        with self.state.lock:
            return list(self.state.issued)

    def settings(self, autoconfirm=None, expires_in=None, mail_limit=None, compat_rows=None,
                 reuse_interval=None):
        with self.state.lock:
            if reuse_interval is not None:
                self.state.reuse_interval = reuse_interval
            if autoconfirm is not None:
                self.state.autoconfirm = autoconfirm
            if expires_in is not None:
                self.state.expires_in = expires_in
            if mail_limit is not None:
                self.state.mail_limit = mail_limit
            if compat_rows is not None:
                # A row may be given as [product_type, build_version, write_enabled].
                self.state.compat_rows = [
                    dict(zip(("product_type", "build_version", "write_enabled"), row))
                    if isinstance(row, list) else row for row in compat_rows]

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

    def call(self, method, path, body=None, token=None, headers=None):
        """Sends one request to the service as a client would (with the key, and `token`
        as the bearer); gives the status and the reply's JSON (None when empty). A body
        that is text is sent as it stands."""
        data = body.encode() if isinstance(body, str) else (
            None if body is None else json.dumps(body).encode())
        sent = {"apikey": self.key, "Content-Type": "application/json", **(headers or {})}
        if token is not None:
            sent["Authorization"] = "Bearer " + token
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers=sent)
        context = ssl.create_default_context(cafile=self.tls.ca_file)
        try:
            with urllib.request.urlopen(request, context=context, timeout=20) as reply:
                status, text = reply.status, reply.read()
        except urllib.error.HTTPError as error:
            status, text = error.code, error.read()
        return status, json.loads(text) if text else None

    def valid_refresh_tokens(self):
        with self.state.lock:
            return {t for t, r in self.state.refresh_tokens.items() if r["used_at"] is None}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", help="where the certificate is made")
    parser.add_argument("--key", default=DEFAULT_KEY, help="the publishable key it accepts")
    parser.add_argument("--dns-name", action="append",
                        help="a name for the server certificate (default localhost)")
    args = parser.parse_args()
    standin = AccountStandin(args.folder, args.key, tuple(args.dns_name or ["localhost"]))
    # The authority's path is absolute, so that it holds for a client in another folder.
    print(json.dumps({"url": standin.url, "port": standin.port, "key": standin.key,
                      "caFile": os.path.abspath(standin.tls.ca_file)}), flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    standin.stop()


if __name__ == "__main__":
    main()
