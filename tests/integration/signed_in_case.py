"""The start of the end-to-end tests of signed-in commands: one account stand-in per
test class with one account on it, and vt-host sessions signed in to that account."""
import os
import sys
import unittest

from host_session import HostSession

sys.path.insert(0, os.path.join(os.environ["VT_SOURCE_DIR"], "tools", "account_standin"))
from account_standin import AccountStandin  # noqa: E402


class SignedInCase(unittest.TestCase):
    EMAIL, PASSWORD = "owner@example.com", "secret-1"

    @classmethod
    def setUpClass(cls):
        cls.standin = AccountStandin()
        cls.standin.add_user(cls.EMAIL, cls.PASSWORD)

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()

    def open_host(self, env, args=(), sign_in=True, data_dir=None):
        """A vt-host that reaches the stand-in, with `env` (a phone's, say) and `args`,
        signed in unless asked not to, on its own data folder or `data_dir`; closed by
        the caller."""
        host = HostSession({**self.standin.client_env(), **env}, args=list(args),
                           data_dir=data_dir)
        if sign_in:
            answer = host.call("auth_sign_in", email=self.EMAIL, password=self.PASSWORD,
                               remember=False)
            self.assertTrue(answer.get("signedIn"), answer)
        return host

    def host_for(self, env, args=(), sign_in=True):
        """As open_host, closed when the test ends."""
        host = self.open_host(env, args, sign_in)
        self.addCleanup(host.close)
        return host
