"""The end-to-end tests of the commit commands: their start (a phone model on which
writing is enabled, vt-hosts under short time limits) and what a commit leaves in a
phone's folder under the data folder, read back."""
import hashlib
import json
import os
import tempfile

from signed_in_case import SignedInCase


class CommitCase(SignedInCase):
    """The class's LIMITS (milliseconds by name) are the time limits of its vt-hosts."""
    LIMITS = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.standin.settings(compat_rows=[
            {"product_type": "iPhone15,2", "build_version": "22B83", "write_enabled": True}])
        cls.limits = os.path.join(tempfile.mkdtemp(prefix="vt-limits-"), "limits.json")
        with open(cls.limits, "w") as f:
            json.dump(cls.LIMITS, f)

    def commit_host(self, phone):
        """A signed-in vt-host for `phone` under the short limits, closed by the caller."""
        return self.open_host(phone.env(), ["--time-limits", self.limits])


def journals(host, device_ref):
    """The phone's journal files, oldest first, each parsed."""
    folder = os.path.join(host.data_dir, "devices", device_ref, "journal")
    if not os.path.isdir(folder):
        return []
    out = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name)) as f:
            out.append(json.load(f))
    return out


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_files(test, host, device_ref):
    """Every journal parses and ends with its state; every snapshot reads back with its
    hashes; no temporary file is left."""
    for journal in journals(host, device_ref):
        test.assertEqual(journal["state"], journal["events"][-1]["state"])
    for snapshot in host.call("device_snapshots", deviceRef=device_ref):
        test.assertTrue(snapshot["readable"], snapshot)
        with open(os.path.join(snapshot["snapshotDir"], "meta.json")) as f:
            files = json.load(f)["files"]
        for name, digest in files.items():
            test.assertEqual(sha(os.path.join(snapshot["snapshotDir"], name)), digest)
    for folder, _, names in os.walk(host.data_dir):
        test.assertEqual([n for n in names if n.endswith(".tmp")], [], folder)
