"""The account commands end to end: vt-host against the account stand-in over HTTPS."""
import json
import os
import sys
import unittest

from host_session import HostSession

sys.path.insert(0, os.path.join(os.environ["VT_SOURCE_DIR"], "tools", "account_standin"))
from account_standin import AccountStandin  # noqa: E402

NOT_CONFIGURED = {"code": "AUTH_NOT_CONFIGURED",
                  "message": "Sign-in is not configured on this PC yet"}
NETWORK = {"code": "NETWORK",
           "message": "Could not reach the sign-in service. Check your internet connection."}
ENTER_PASSWORD = {"code": "AUTH_FAILED", "message": "Enter your password."}
SIGNED_OUT = {"configured": True, "signedIn": False}


def err(code, message):
    return {"err": {"code": code, "message": message}}


class NotConfiguredTest(unittest.TestCase):
    def test_default_build_answers_that_sign_in_is_not_configured(self):
        with HostSession({"VT_ACCOUNT_URL": "", "VT_ACCOUNT_KEY": "",
                          "VT_CREDENTIAL_STORE": "memory"}) as host:
            self.assertEqual(host.call("auth_state"), {"configured": False, "signedIn": False})
            self.assertEqual(host.call("auth_sign_in", email="a@b.c", password="pw",
                                       remember=False), {"err": NOT_CONFIGURED})
            # The empty-password check comes before the configuration check.
            self.assertEqual(host.call("auth_sign_in", email="a@b.c", password="",
                                       remember=False), {"err": ENTER_PASSWORD})
            self.assertEqual(host.call("auth_sign_up", email="a@b.c", password="pw"),
                             {"err": NOT_CONFIGURED})
            self.assertEqual(host.call("auth_request_password_reset", email="a@b.c"),
                             {"err": NOT_CONFIGURED})
            self.assertEqual(host.call("auth_sign_out"), {"configured": False, "signedIn": False})
            self.assertIsNone(host.call("auth_saved_login"))


class AccountCommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standin = AccountStandin()

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()

    def host(self, **env):
        return HostSession({**self.standin.client_env(), **env})

    def last_body(self, path):
        return self.standin.requests(path)[-1]["body"]

    def test_sign_up_confirm_sign_in_and_sign_out(self):
        with self.host() as host:
            self.assertEqual(host.call("auth_sign_up", email="  new@example.com ",
                                       password="secret-1"), {"confirmationRequired": True})
            self.assertEqual(self.last_body("/auth/v1/signup"),
                             {"email": "new@example.com", "password": "secret-1"})
            self.assertEqual(host.call("auth_sign_in", email="new@example.com",
                                       password="secret-1", remember=False),
                             err("EMAIL_NOT_CONFIRMED", "Confirm your email first, using the "
                                 "link we emailed you. Check your spam folder too."))
            self.assertIsNone(host.call("auth_resend_confirmation", email="new@example.com\t"))
            self.assertEqual(self.last_body("/auth/v1/resend"),
                             {"email": "new@example.com", "type": "signup"})
            self.assertEqual([m["kind"] for m in self.standin.mails()
                              if m["email"] == "new@example.com"], ["signup", "signup"])

            self.standin.confirm("new@example.com")
            signed_in = {"configured": True, "signedIn": True, "email": "new@example.com"}
            self.assertEqual(host.call("auth_sign_in", email="\u00a0new@example.com ",
                                       password="secret-1", remember=False), signed_in)
            state = host.call("auth_state")
            self.assertEqual(state, signed_in)
            # AuthState is a typed record: its members keep their declared order.
            self.assertEqual(list(state), ["configured", "signedIn", "email"])

            self.assertEqual(host.call("auth_sign_out"), SIGNED_OUT)
            logout = self.standin.requests("/auth/v1/logout")[-1]
            self.assertTrue(logout["headers"]["authorization"].startswith("Bearer "))
            token = logout["headers"]["authorization"][len("Bearer "):]
            self.assertEqual(self.standin.claims(token)["email"], "new@example.com")
            self.assertEqual(logout["body"], {})
            self.assertEqual(logout["query"], "")  # every session of the user ends
            # The session ended at the service too: its access token is no longer good.
            self.assertEqual(self.standin.call("GET", "/auth/v1/user", token=token)[0], 403)
            # The stored refresh token went with the session: nothing to restore from.
            self.assertEqual(host.call("auth_state"), SIGNED_OUT)

    def test_sign_up_that_signs_in_at_once(self):
        self.standin.settings(autoconfirm=True)
        try:
            with self.host() as host:
                self.assertEqual(host.call("auth_sign_up", email="quick@example.com",
                                           password="secret-1"), {"confirmationRequired": False})
                self.assertEqual(host.call("auth_state"), {
                    "configured": True, "signedIn": True, "email": "quick@example.com"})
        finally:
            self.standin.settings(autoconfirm=False)

    def test_saved_login_signs_in_without_the_password_until_it_stops_working(self):
        self.standin.add_user("saved@example.com", "secret-1")
        with self.host() as host:
            self.assertEqual(host.call("auth_sign_in", email="saved@example.com",
                                       password="secret-1", remember=True)["signedIn"], True)
            self.assertEqual(host.call("auth_sign_out"), SIGNED_OUT)
            self.assertEqual(host.call("auth_saved_login"), "saved@example.com")

            self.assertEqual(host.call("auth_sign_in", email="other@example.com", password="",
                                       remember=True), {"err": ENTER_PASSWORD})
            self.assertEqual(host.call("auth_sign_in", email="  SAVED@Example.com ",
                                       password="", remember=True)["signedIn"], True)
            self.assertEqual(self.last_body("/auth/v1/token")["password"], "secret-1")
            self.assertEqual(host.call("auth_saved_login"), "SAVED@Example.com")
            host.call("auth_sign_out")

            self.standin.add_user("saved@example.com", "changed-2")
            self.assertEqual(host.call("auth_sign_in", email="saved@example.com", password="",
                                       remember=True),
                             err("SAVED_LOGIN_INVALID",
                                 "The saved password no longer works. Enter your password."))
            self.assertIsNone(host.call("auth_saved_login"))
            self.assertEqual(host.call("auth_sign_in", email="saved@example.com",
                                       password="secret-1", remember=True),
                             err("INVALID_CREDENTIALS", "Email or password is incorrect."))

    def test_saved_login_address_matches_only_ascii_letters_without_case(self):
        self.standin.add_user("\u00e9mile@example.com", "secret-1")
        with self.host() as host:
            host.call("auth_sign_in", email="\u00e9mile@example.com", password="secret-1",
                      remember=True)
            self.assertEqual(host.call("auth_sign_in", email="\u00c9mile@example.com",
                                       password="", remember=True), {"err": ENTER_PASSWORD})
            self.assertEqual(host.call("auth_sign_in", email="\u00e9MILE@example.com",
                                       password="", remember=True)["signedIn"], True)

    def test_sign_in_without_remember_deletes_any_saved_login(self):
        self.standin.add_user("keep@example.com", "secret-1")
        self.standin.add_user("forget@example.com", "secret-1")
        with self.host() as host:
            host.call("auth_sign_in", email="keep@example.com", password="secret-1", remember=True)
            self.assertEqual(host.call("auth_saved_login"), "keep@example.com")
            host.call("auth_sign_in", email="forget@example.com", password="secret-1",
                      remember=False)
            self.assertIsNone(host.call("auth_saved_login"))

    def test_sign_up_of_a_known_address(self):
        self.standin.add_user("taken@example.com", "secret-1")
        weak = err("AUTH_FAILED", "Choose a stronger password. "
                                  "Password should be at least 6 characters.")
        with self.host() as host:
            # With confirmation on, the service does not say the address is taken: the
            # reply looks like any sign-up waiting for its link, yet no mail goes out.
            self.assertEqual(
                host.call("auth_sign_up", email="taken@example.com", password="secret-1"),
                {"confirmationRequired": True})
            self.assertEqual([m for m in self.standin.mails()
                              if m["email"] == "taken@example.com"], [])
            self.assertEqual(host.call("auth_state"), SIGNED_OUT)
            # The password is judged before the address.
            self.assertEqual(
                host.call("auth_sign_up", email="taken@example.com", password="abc"), weak)
            self.standin.settings(autoconfirm=True)
            try:
                self.assertEqual(
                    host.call("auth_sign_up", email="taken@example.com", password="secret-1"),
                    err("AUTH_FAILED", "An account with this email already exists. "
                                       "Try signing in."))
            finally:
                self.standin.settings(autoconfirm=False)

    def test_service_refusals_reach_the_page_in_its_words(self):
        self.standin.add_user("limited@example.com", "secret-1")
        self.standin.settings(mail_limit=1)
        malformed = err("AUTH_FAILED", "Unable to validate email address: invalid format")
        try:
            with self.host() as host:
                for address in ("not-an-email", " a b@@ "):
                    self.assertEqual(host.call("auth_sign_up", email=address,
                                               password="secret-1"), malformed)
                    self.assertEqual(host.call("auth_resend_confirmation", email=address),
                                     malformed)
                self.assertEqual(host.call("auth_sign_up", email="a" * 250 + "@example.com",
                                           password="secret-1"),
                                 err("AUTH_FAILED", "An email address is too long"))
                self.assertEqual(
                    host.call("auth_sign_up", email="weak@example.com", password="abc"),
                    err("AUTH_FAILED", "Choose a stronger password. "
                                       "Password should be at least 6 characters."))
                self.assertIsNone(host.call("auth_request_password_reset",
                                            email="limited@example.com"))
                self.assertEqual(
                    host.call("auth_request_password_reset", email="limited@example.com"),
                    err("AUTH_FAILED", "Too many attempts. Wait a minute and try again."))
                self.assertIsNone(host.call("auth_request_password_reset",
                                            email="nobody@example.com"))
                self.standin.fail("/auth/v1/recover", status=502,
                                  body="<html><body>Bad gateway</body></html>", times=1)
                self.assertEqual(
                    host.call("auth_request_password_reset", email="limited@example.com"),
                    err("AUTH_FAILED", "Sign-in service returned an error (502 Bad Gateway)."))
        finally:
            self.standin.settings(mail_limit=10**9)

    def test_nothing_is_sent_that_could_change_the_request(self):
        with self.host(VT_ACCOUNT_KEY=self.standin.key + "\r\nX-Injected: 1") as host:
            before = len(self.standin.requests())
            self.assertEqual(host.call("auth_request_password_reset", email="a@example.com"),
                             {"err": NETWORK})
            self.assertEqual(len(self.standin.requests()), before)
            self.assertEqual(host.call("auth_sign_in", email="a@b.c", password="pw",
                                       remember=None)["err"],
                             "invalid args `remember` for command `auth_sign_in`: "
                             "invalid type: null, expected a boolean")

    def test_server_must_prove_who_it_is(self):
        wrong_name = AccountStandin(dns_names=("wrong.invalid",), ip_addresses=())
        try:
            cases = {
                "untrusted authority": {**self.standin.client_env(), "SSL_CERT_FILE": ""},
                "certificate for another name": wrong_name.client_env(),
            }
            for what, env in cases.items():
                with self.subTest(what), HostSession(env) as host:
                    self.assertEqual(host.call("auth_request_password_reset", email="a@b.c"),
                                     {"err": NETWORK})
            self.assertEqual(wrong_name.requests(), [])
        finally:
            wrong_name.stop()

    def test_secrets_never_appear_in_answers(self):
        self.standin.add_user("secretive@example.com", "pa55-word-XYZ")
        answers = []
        with self.host() as host:
            answers.append(host.call("auth_sign_in", email="secretive@example.com",
                                     password="pa55-word-XYZ", remember=True))
            answers.append(host.call("auth_saved_login"))
            answers.append(host.call("auth_state"))
            self.standin.fail("/auth/v1/logout", status=500, times=1)
            answers.append(host.call("auth_sign_out"))
            answers.append(host.call("auth_sign_in", email="secretive@example.com",
                                     password="wrong", remember=True))
        text = json.dumps(answers)
        self.assertNotIn("pa55-word-XYZ", text)
        tokens = self.standin.issued_tokens()
        self.assertGreaterEqual(len(tokens), 2)
        for token in tokens:
            self.assertNotIn(token, text)


if __name__ == "__main__":
    unittest.main()
