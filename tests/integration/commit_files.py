"""What a commit leaves in a phone's folder under the data folder, read back by the
end-to-end tests of the commit commands."""
import hashlib
import json
import os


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
