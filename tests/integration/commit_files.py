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


# A busy machine can hold a phone's answer past a short limit, so a run with a fault keeps
# the short limits only for the waits its fault runs out (silence_limits), and takes these
# for all others: no request it did not fault can run out of time.
PATIENT_MS = 60000


def patient(limits, *unanswered):
    """`limits` with every wait for the phone's answer made long, but for the waits named
    in `unanswered`, for answers the phone never gives; a limit of zero stays zero."""
    return {name: PATIENT_MS if ms and name not in unanswered else ms
            for name, ms in limits.items()}


# The wait that runs out when the phone never answers a request, by the request; a
# lockdown request runs out the wait of what it is part of (silence_limits).
OWN_LIMIT = {
    "usbmux:ListDevices": "list_devices",
    "usbmux:Connect": "usbmux_connect",
    "usbmux:ReadPairRecord": "read_pair_record",
    "springboard:getIconState": "get_icon_state",
    "springboard:getHomeScreenIconMetrics": "icon_metrics",
    "springboard:setIconState": "set_icon_state_send",
    "mcinstall:GetCloudConfiguration": "cloud_configuration",
    "installation_proxy:Browse": "installed_apps",
    "installation_proxy:Uninstall": "uninstall_request",
}
# A service's connection (a lockdown session, StartService, then the service's port) runs
# under one limit from its start, by the first request made to the service.
CONNECTION_LIMIT = {
    "springboard:getIconState": "springboard_connect",
    "springboard:setIconState": "springboard_connect",
    "mcinstall:GetCloudConfiguration": "cloud_configuration",
    "installation_proxy:Browse": "installed_apps",
    "installation_proxy:Uninstall": "uninstall_connect",
}
SESSION_LIMITS = {"start_session", "get_value"}


def silence_limits(commit_steps, index):
    """The names of the limits that run out when the phone never answers the request
    commit_steps[index] (as steps() gives them). A lockdown request opens a service's
    connection when a StartService comes before the next usbmux Connect; otherwise it
    belongs to a lockdown session of its own."""
    match = commit_steps[index][0]
    if not match.startswith("lockdown:"):
        return {OWN_LIMIT[match]}
    opens_service = False
    for later, _, _ in commit_steps[index:]:
        if later == "lockdown:StartService":
            opens_service = True
        elif later == "usbmux:Connect" and not opens_service:
            break
        elif opens_service and not later.startswith(("usbmux:", "lockdown:")):
            return {CONNECTION_LIMIT[later]}
    return SESSION_LIMITS


def faulted_run(commit_steps, index, action, limits, *unanswered):
    """The fault that fails the request commit_steps[index] by `action` ("close" or
    "silent"), and the limits of its run: `limits`, patient but for the waits named in
    `unanswered` and those the fault's silence runs out."""
    match, skip, _ = commit_steps[index]
    silenced = silence_limits(commit_steps, index) if action == "silent" else set()
    return ({"match": match, "skip": skip, "times": 1, "action": action},
            patient(limits, *unanswered, *silenced))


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
