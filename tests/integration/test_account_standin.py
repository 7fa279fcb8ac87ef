"""The account stand-in answers as the hosted service does where tests lean on it: the
rules no command of the application reaches by itself."""
import os
import sys
import unittest
import uuid
from datetime import datetime

sys.path.insert(0, os.path.join(os.environ["VT_SOURCE_DIR"], "tools", "account_standin"))
from account_standin import AccountStandin  # noqa: E402


class AccountStandinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standin = AccountStandin()
        cls.standin.add_user("a@example.com", "secret-1")

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()

    def sign_in(self):
        status, session = self.standin.call("POST", "/auth/v1/token?grant_type=password",
                                            {"email": "a@example.com", "password": "secret-1"})
        self.assertEqual(status, 200)
        return session

    def user_status(self, session):
        return self.standin.call("GET", "/auth/v1/user", token=session["access_token"])[0]

    def test_user_and_the_scopes_of_logout(self):
        call = self.standin.call
        self.assertEqual(call("GET", "/auth/v1/user")[1]["error_code"], "no_authorization")
        first, second, third = self.sign_in(), self.sign_in(), self.sign_in()
        status, user = call("GET", "/auth/v1/user", token=first["access_token"])
        self.assertEqual((status, user["email"]), (200, "a@example.com"))

        self.assertEqual(call("POST", "/auth/v1/logout?scope=local", {},
                              token=first["access_token"])[0], 204)
        self.assertEqual([self.user_status(s) for s in (first, second, third)], [403, 200, 200])
        self.assertEqual(call("POST", "/auth/v1/token?grant_type=refresh_token",
                              {"refresh_token": first["refresh_token"]})[1]["error_code"],
                         "refresh_token_not_found")

        self.assertEqual(call("POST", "/auth/v1/logout", {}, token=second["access_token"])[0],
                         204)
        self.assertEqual([self.user_status(s) for s in (second, third)], [403, 403])

    def test_tokens_ids_and_times_have_the_services_shapes(self):
        session = self.sign_in()
        user = session["user"]
        self.assertEqual(str(uuid.UUID(user["id"])), user["id"])
        # A JWT: three base64url parts, signed, with the claims the service puts in it.
        self.assertRegex(session["access_token"], r"^eyJ[\w-]+\.eyJ[\w-]+\.[\w-]+$")
        claims = self.standin.claims(session["access_token"])
        self.assertEqual({key: claims[key] for key in ("sub", "aud", "role", "email", "aal")},
                         {"sub": user["id"], "aud": "authenticated", "role": "authenticated",
                          "email": "a@example.com", "aal": "aal1"})
        self.assertEqual(claims["iss"], self.standin.url + "/auth/v1")
        self.assertEqual(claims["exp"] - claims["iat"], session["expires_in"])
        self.assertEqual(str(uuid.UUID(claims["session_id"])), claims["session_id"])
        forged = session["access_token"][:-2] + ("AA" if session["access_token"][-2:] != "AA"
                                                 else "BB")
        self.assertIsNone(self.standin.claims(forged))

        status, signed_up = self.standin.call("POST", "/auth/v1/signup",
                                              {"email": "shape@example.com",
                                               "password": "secret-1"})
        self.assertEqual(status, 200)
        self.assertNotIn("access_token", signed_up)
        for key in ("confirmation_sent_at", "created_at"):
            self.assertRegex(signed_up[key], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$")
            datetime.fromisoformat(signed_up[key].replace("Z", "+00:00"))
        self.assertEqual(str(uuid.UUID(signed_up["id"])), signed_up["id"])

    def test_addresses_the_service_would_not_take(self):
        invalid = {"code": 400, "error_code": "validation_failed",
                   "msg": "Unable to validate email address: invalid format"}
        too_long = {**invalid, "msg": "An email address is too long"}
        cases = [("not-an-email", invalid), ("a b@@", invalid), ("@example.com", invalid),
                 ("a@", invalid), ("a" * 250 + "@example.com", too_long)]
        bodies = {"/auth/v1/signup": {"password": "secret-1"},
                  "/auth/v1/resend": {"type": "signup"}, "/auth/v1/recover": {}}
        mails = len(self.standin.mails())
        for address, refusal in cases:
            for path, body in bodies.items():
                self.assertEqual(self.standin.call("POST", path, {**body, "email": address}),
                                 (400, refusal), (path, address))
        self.assertEqual(len(self.standin.mails()), mails)
        # The form test is the one of HTML's e-mail fields: a bare host name passes.
        self.assertEqual(self.standin.call("POST", "/auth/v1/signup",
                                           {"email": "a@b", "password": "secret-1"})[0], 200)

    def test_malformed_json_is_refused_as_such(self):
        for path in ("/auth/v1/token?grant_type=password", "/auth/v1/signup",
                     "/auth/v1/recover"):
            status, reply = self.standin.call("POST", path, '{"email": ')
            self.assertEqual((status, reply["error_code"]), (400, "bad_json"), path)

    def test_refresh_token_reused_within_the_window_and_after_it(self):
        call = self.standin.call
        refresh = "/auth/v1/token?grant_type=refresh_token"
        session = self.sign_in()
        status, rotated = call("POST", refresh, {"refresh_token": session["refresh_token"]})
        self.assertEqual(status, 200)
        self.assertNotEqual(rotated["refresh_token"], session["refresh_token"])
        # Within the window the old token gives the session's current one again.
        status, again = call("POST", refresh, {"refresh_token": session["refresh_token"]})
        self.assertEqual((status, again["refresh_token"]), (200, rotated["refresh_token"]))

        self.standin.settings(reuse_interval=0)
        try:
            status, reply = call("POST", refresh, {"refresh_token": session["refresh_token"]})
            self.assertEqual((status, reply["error_code"]), (400, "refresh_token_already_used"))
            # A reused token is taken for a stolen one: the whole session ends.
            self.assertEqual(self.user_status(rotated), 403)
            self.assertEqual(call("POST", refresh, {"refresh_token": rotated["refresh_token"]}
                                  )[1]["error_code"], "refresh_token_not_found")
        finally:
            self.standin.settings(reuse_interval=10)

    def test_data_interface_reads_and_inserts_as_postgrest(self):
        call = self.standin.call
        self.standin.settings(compat_rows=[
            {"id": 1, "product_type": "iPhone19,3", "build_version": "24A437",
             "write_enabled": True},
            {"id": 2, "product_type": None, "build_version": "23", "write_enabled": False},
        ])
        token = self.sign_in()["access_token"]
        cases = [
            ("/rest/v1/ios_compatibility?select=build_version,write_enabled", 200,
             [{"build_version": "24A437", "write_enabled": True},
              {"build_version": "23", "write_enabled": False}]),
            ("/rest/v1/ios_compatibility?select=id&write_enabled=eq.false", 200, [{"id": 2}]),
            ("/rest/v1/ios_compatibility?select=id&product_type=eq.iPhone19,3", 200,
             [{"id": 1}]),
            ("/rest/v1/ios_compatibility?select=model", 400, "42703"),
            ("/rest/v1/ios_compatibility?model=eq.x", 400, "42703"),
            ("/rest/v1/ios_compatibility?id=gt.1", 400, "PGRST100"),
            ("/rest/v1/no_table", 404, "42P01"),
        ]
        for path, status, expected in cases:
            got_status, reply = call("GET", path, token=token)
            got = reply["code"] if isinstance(expected, str) else reply
            self.assertEqual((got_status, got), (status, expected), path)

        row = {"product_type": "iPhone16,1", "build_version": "22A3354"}
        inserts = [
            ({**row, "model": "x"}, {}, 400, "PGRST204"),
            ({"product_type": "iPhone16,1"}, {}, 400, "23502"),
            ({**row, "build_version": None}, {}, 400, "23502"),
            ('{"product_type": ', {}, 400, "PGRST102"),
            (row, {"Prefer": "return=minimal"}, 201, None),
            (row, {}, 409, "23505"),
            ({**row, "build_version": "22B83"}, {"Prefer": "return=representation"}, 201,
             [{"product_type": "iPhone16,1", "build_version": "22B83"}]),
        ]
        for body, headers, status, expected in inserts:
            path = "/rest/v1/support_requests"
            if isinstance(expected, list):
                path += "?select=product_type,build_version"
            got_status, reply = call("POST", path, body, token=token, headers=headers)
            got = reply["code"] if isinstance(expected, str) else reply
            self.assertEqual((got_status, got), (status, expected), body)
        self.assertEqual(len(self.standin.support_requests()), 2)


if __name__ == "__main__":
    unittest.main()
