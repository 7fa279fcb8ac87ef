"""Two vt-hosts on one phone and one data folder, as a second copy of the program beside
the window would be. The simulated phone holds the first commit's "preapply" read, so
the first host holds the busy lock while the second commits: the second waits for the
data folder's lock file, or answers BUSY when it may not wait, and the two writes never
interleave."""
import hashlib
import tempfile
import threading
import unittest

import commit_files
from phone_sim_process import PhoneSimProcess
from waiting import wait_until

UDID = "00008110000A1B2C3D4E5F60"
DEVICE_REF = "dev-" + hashlib.sha256(UDID.encode()).hexdigest()[:12]
DATE = {"$date": "2024-05-01T10:00:00Z"}


def app(bundle_id):
    return {"bundleIdentifier": bundle_id, "displayName": bundle_id, "iconModDate": DATE}


ICON_STATE = [[app("com.apple.mobilesafari")],
              [app("com.example.notes"), app("com.example.calc"), app("com.example.maps")]]
APPS = [{"CFBundleIdentifier": item["bundleIdentifier"], "ApplicationType": "User"}
        for item in ICON_STATE[0] + ICON_STATE[1]]
DOCK = [{"ref": "0.0"}]
# The first host swaps Notes and Calc; the second moves Notes to the end.
FIRST = {"dock": DOCK, "pages": [[{"ref": "1.1"}, {"ref": "1.0"}, {"ref": "1.2"}]]}
SECOND = {"dock": DOCK, "pages": [[{"ref": "1.1"}, {"ref": "1.2"}, {"ref": "1.0"}]]}
BUSY = {"err": {"code": "BUSY",
                "message": "The iPhone is busy with another task. Try again in a moment."}}
CHANGED = {"err": {
    "code": "CONFLICT",
    "message": "Phone layout changed since the plan was made; nothing was written"}}



def page_ids(summary):
    return [[item["bundleId"] for item in page] for page in summary["pages"]]


class TwoHostsTest(commit_files.CommitCase):
    LIMITS = {"read_back_pause": 0}

    def prepare(self, host, arrangement):
        read = host.call("device_read_layout", udid=UDID)
        preview = host.call("device_prepare_apply", udid=UDID,
                            snapshotDir=read["snapshot"]["snapshotDir"], arrangement=arrangement)
        self.assertTrue(preview.get("planToken"), preview)
        return preview["planToken"]

    def icon_state_reads(self, phone):
        return sum(1 for r in phone.requests() if r["request"] == "getIconState")

    def test_the_second_commit_waits_or_is_busy_and_nothing_interleaves(self):
        # The second host's wait for the busy lock, in milliseconds; None: the usual wait.
        for second_wait, second_answer in ((None, CHANGED), (1, BUSY)):
            with self.subTest(second_wait=second_wait):
                self.run_two_commits(second_wait, second_answer)

    def run_two_commits(self, second_wait, second_answer):
        # The two reads come first; the third getIconState is the first commit's preapply.
        hold = {"match": "springboard:getIconState", "action": "hold", "skip": 2, "times": 1}
        data = tempfile.mkdtemp(prefix="vt-shared-")
        second_limits = {} if second_wait is None else {"busy_lock_wait": second_wait}
        with PhoneSimProcess({"devices": [{"udid": UDID, "device_id": 5, "connection": "USB"}],
                              "icon_state": ICON_STATE, "apps": APPS,
                              "faults": [hold]}) as phone, \
                self.open_host(phone.env(), ["--time-limits", self.limits_file()],
                               data_dir=data) as first, \
                self.open_host(phone.env(), ["--time-limits", self.limits_file(**second_limits)],
                               data_dir=data) as second:
            first_token = self.prepare(first, FIRST)
            second_token = self.prepare(second, SECOND)

            answers = {}

            def commit(name, host, token):
                answers[name] = host.call("device_commit_apply", planToken=token,
                                          acknowledgeExperimental=True)

            first_commit = threading.Thread(target=commit, args=("first", first, first_token))
            first_commit.start()
            wait_until(lambda: self.icon_state_reads(phone) == 3)

            second_commit = threading.Thread(target=commit,
                                             args=("second", second, second_token))
            second_commit.start()
            if second_wait is not None:
                second_commit.join()
                self.assertEqual(answers["second"], second_answer)
            self.assertNotIn("first", answers, "the held commit is still under way")
            self.assertEqual(phone.control(release=True), {"ok": True, "released": 1})
            first_commit.join()
            second_commit.join()

            self.assertEqual(answers["first"]["outcome"], "verified", answers)
            self.assertEqual(answers["second"], second_answer)
            sent = [r for r in phone.requests() if r["request"] == "setIconState"]
            self.assertEqual(len(sent), 1, "only the first host wrote")
            now = first.call("device_read_layout", udid=UDID)
            self.assertEqual(page_ids(now["summary"]), [["com.example.calc", "com.example.notes",
                                                         "com.example.maps"]])
            commit_files.check_files(self, first, DEVICE_REF)


if __name__ == "__main__":
    unittest.main()
