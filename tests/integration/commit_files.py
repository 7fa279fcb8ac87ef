"""The end-to-end tests of the commit commands: their start (a phone model on which
writing is enabled, vt-hosts under short time limits), the requests a commit makes as
steps for faults to hit, and what a commit leaves in a phone's folder under the data
folder, read back."""
import hashlib
import json
import os
import tempfile

from phone_sim_process import PhoneSimProcess
from signed_in_case import SignedInCase


class CommitCase(SignedInCase):
    """The class's LIMITS (milliseconds by name) are the time limits of its vt-hosts."""
    LIMITS = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.standin.settings(compat_rows=[
            {"product_type": "iPhone15,2", "build_version": "22B83", "write_enabled": True}])
        cls.limits_folder = tempfile.mkdtemp(prefix="vt-limits-")

    def limits_file(self, **limits):
        """A file of the class's limits, with `limits` in place of those it names."""
        handle, path = tempfile.mkstemp(suffix=".json", dir=self.limits_folder)
        with os.fdopen(handle, "w") as f:
            json.dump({**self.LIMITS, **limits}, f)
        return path

    def commit_host(self, phone, **limits):
        """A signed-in vt-host for `phone` under limits_file(**limits), closed by the
        caller."""
        return self.open_host(phone.env(), ["--time-limits", self.limits_file(**limits)])

    def clean_commit_steps(self, phone_scenario, prepare, commit):
        """The requests a clean commit makes on a phone of `phone_scenario`, as steps():
        `prepare(host)` answers a plan's token and `commit(host, token)` commits it."""
        with PhoneSimProcess(phone_scenario) as phone, self.commit_host(phone) as host:
            token = prepare(host)
            start = len(phone.requests())
            result = commit(host, token)
            self.assertEqual(result["outcome"], "verified", result)
            return steps(phone.requests(), start)


# A busy machine can hold a phone's answer past a short limit. A run whose fault closes
# the connection waits on no limit, so it takes these, and no request it did not fault can
# run out of time.
PATIENT_MS = 60000


def patient(limits, *unanswered):
    """`limits` with every wait for the phone's answer made long, but for the waits named
    in `unanswered`, for answers the phone never gives; a limit of zero stays zero."""
    return {name: PATIENT_MS if ms and name not in unanswered else ms
            for name, ms in limits.items()}


def steps(record, start):
    """The requests of `record` from index `start` on, each as (match, skip, phase): its
    "CHANNEL:REQUEST", how many like it came before it (so a fault with that "skip" hits
    it) and the phase of the commit it belongs to, counted from 0: each phase starts by
    listing the devices."""
    seen, out, phase = {}, [], -1
    for index, request in enumerate(record):
        match = f'{request["channel"]}:{request["request"]}'
        if index >= start:
            if match == "usbmux:ListDevices":
                phase += 1
            out.append((match, seen.get(match, 0), phase))
        seen[match] = seen.get(match, 0) + 1
    return out


def phases(commit_steps):
    """The matches of `commit_steps`, phase by phase."""
    out = []
    for match, _, phase in commit_steps:
        if phase == len(out):
            out.append([])
        out[phase].append(match)
    return out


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
