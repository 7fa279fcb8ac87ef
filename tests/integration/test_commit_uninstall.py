"""device_commit_uninstall end to end: vt-host with short time limits, the real session
and write gates against the account stand-in, and the simulated phone over usbmux.
After a clean commit, every request that commit made to the phone is failed in a run of
its own, once by closing the connection and once by never answering."""
import hashlib
import os
import plistlib
import unittest
from concurrent.futures import ThreadPoolExecutor

import commit_files
from phone_sim_process import PhoneSimProcess


UDID = "00008110000A1B2C3D4E5F60"
DEVICE_REF = "dev-" + hashlib.sha256(UDID.encode()).hexdigest()[:12]
DATE = {"$date": "2024-05-01T10:00:00Z"}
NOTES, CALC, MAPS = "com.example.notes", "com.example.calc", "com.example.maps"
CONSENT = "Owner confirmed app deletion in the app's delete dialog"


def app(bundle_id, name):
    return {"bundleIdentifier": bundle_id, "displayName": name, "iconModDate": DATE}


def record(bundle_id, name, kind="User"):
    return {"CFBundleIdentifier": bundle_id, "CFBundleDisplayName": name, "ApplicationType": kind}


ICON_STATE = [
    [app("com.apple.mobilesafari", "Safari")],
    [app(NOTES, "Notes"), app(CALC, "Calc"), app(MAPS, "Maps")],
]
APPS = [record("com.apple.mobilesafari", "Safari", "System"), record(NOTES, "Notes"),
        record(CALC, "Calc"), record(MAPS, "Maps")]
# Calc first: results follow the user's order, not the order of bundle ids.
PLAN = [CALC, NOTES]
CLEAN_JOURNAL = ["validating", "uninstalling", "uninstalling", "verifying", "verified"]
# Short enough that a silent phone costs a moment, long enough for a busy machine.
LIMITS = {name: 2000 for name in (
    "usbmux_connect", "read_pair_record", "list_devices", "lockdown_connect", "start_session",
    "get_value", "cloud_configuration", "springboard_connect", "get_icon_state",
    "icon_metrics", "installed_apps", "uninstall_connect", "uninstall_request")}


def scenario(**changes):
    base = {"devices": [{"udid": UDID, "device_id": 5, "connection": "USB"}],
            "icon_state": ICON_STATE, "apps": APPS}
    base.update(changes)
    return base


def err(code, message):
    return {"err": {"code": code, "message": message}}


def uninstalls(phone, since=0):
    """The app of every Uninstall the phone received, in order."""
    return [plistlib.loads(bytes.fromhex(r["bytes"])[4:])["ApplicationIdentifier"]
            for r in phone.requests()[since:] if r["request"] == "Uninstall"]


class CommitUninstallTest(commit_files.CommitCase):
    LIMITS = LIMITS

    def host(self, phone):
        host = self.commit_host(phone)
        self.addCleanup(host.close)
        return host

    def read(self, host):
        read = host.call("device_read_layout", udid=UDID)
        self.assertNotIn("err", read)
        return read["snapshot"]["snapshotDir"]

    def prepare(self, host, bundle_ids=PLAN):
        """A read and a deletion preview of `bundle_ids`; the plan's token."""
        preview = host.call("device_prepare_uninstall", udid=UDID, snapshotDir=self.read(host),
                            bundleIds=bundle_ids)
        self.assertNotIn("err", preview)
        return preview["planToken"]

    def test_a_commit_deletes_the_apps_and_confirms_it_from_a_fresh_app_list(self):
        with PhoneSimProcess(scenario()) as phone:
            host = self.host(phone)
            token = self.prepare(host)
            result = host.call("device_commit_uninstall", planToken=token,
                               acknowledgeDataLoss=True)
            self.assertEqual(result["outcome"], "verified", result)
            self.assertEqual(result["apps"], [
                {"bundleId": CALC, "name": "Calc", "status": "deleted"},
                {"bundleId": NOTES, "name": "Notes", "status": "deleted"}])
            self.assertEqual(list(result), ["apps", "journal", "outcome", "postSnapshot"])
            self.assertIn("_postuninstall_", result["postSnapshot"])
            self.assertEqual(uninstalls(phone), PLAN)

            journals = commit_files.journals(host, DEVICE_REF)
            self.assertEqual(len(journals), 1)
            self.assertEqual([e["state"] for e in journals[0]["events"]], CLEAN_JOURNAL)
            self.assertEqual([e.get("bundleId") for e in journals[0]["events"][1:3]], PLAN)
            self.assertEqual((journals[0]["kind"], journals[0]["consent"]), ("uninstall", CONSENT))
            self.assertEqual(list(journals[0]["events"][3]["requested"]), [CALC, NOTES])
            self.assertEqual(result["journal"], os.path.join(
                host.data_dir, "devices", DEVICE_REF, "journal",
                os.listdir(os.path.dirname(result["journal"]))[0]))

            listed = host.call("device_apps", snapshotDir=self.read(host))
            self.assertNotIn("err", listed)
            self.assertEqual({a["bundleId"] for a in listed}, {"com.apple.mobilesafari", MAPS})
            commit_files.check_files(self, host, DEVICE_REF)

            again = host.call("device_commit_uninstall", planToken=token,
                              acknowledgeDataLoss=True)
            self.assertEqual(again, err("AUTH_REQUIRED",
                                        "This preview has expired. Review the changes again."))
            self.assertEqual(uninstalls(phone), PLAN)

    def test_the_command_refuses_before_the_writer_and_spends_the_token(self):
        expired = err("AUTH_REQUIRED", "This preview has expired. Review the changes again.")

        def apply_token(host):
            read = host.call("device_read_layout", udid=UDID)
            summary = read["summary"]
            pages = [[{"ref": item["id"]} for item in page] for page in summary["pages"]]
            pages[0].reverse()
            preview = host.call("device_prepare_apply", udid=UDID,
                                snapshotDir=read["snapshot"]["snapshotDir"],
                                arrangement={"dock": [{"ref": i["id"]} for i in summary["dock"]],
                                             "pages": pages})
            self.assertTrue(preview.get("planToken"), preview)
            return preview["planToken"]

        def untrust(phone):
            phone.control(paired=False)

        cases = (  # name, token maker, before the commit, acknowledgement, answer
            ("data loss not acknowledged", self.prepare, None, False,
             err("AUTH_REQUIRED", "Confirm that app data may be deleted. Nothing was deleted.")),
            ("another kind's token", apply_token, None, True,
             err("AUTH_REQUIRED",
                 "This preview is for a different kind of change. Nothing was written.")),
            ("untrusted phone", self.prepare, untrust, True,
             err("TRUST_REQUIRED", "Unlock your iPhone and tap Trust, then try again.")),
        )
        for name, make_token, before, acknowledge, answer in cases:
            with self.subTest(name), PhoneSimProcess(scenario()) as phone:
                host = self.host(phone)
                token = make_token(host)
                if before:
                    before(phone)
                self.assertEqual(host.call("device_commit_uninstall", planToken=token,
                                           acknowledgeDataLoss=acknowledge), answer)
                phone.control(paired=True)
                self.assertEqual(host.call("device_commit_uninstall", planToken=token,
                                           acknowledgeDataLoss=True), expired)
                self.assertEqual(host.call("device_commit_apply", planToken=token,
                                           acknowledgeExperimental=True), expired)
                self.assertEqual(commit_files.journals(host, DEVICE_REF), [])
                self.assertEqual(uninstalls(phone), [])
                self.read(host)  # the busy lock is free

    def test_arguments_of_the_wrong_type_leave_the_plan_stored(self):
        with PhoneSimProcess(scenario()) as phone:
            host = self.host(phone)
            token = self.prepare(host, [MAPS])
            for args in ({"planToken": token}, {"planToken": token, "acknowledgeDataLoss": "yes"}):
                refused = host.call("device_commit_uninstall", **args)
                self.assertIsInstance(refused.get("err"), str, refused)
            result = host.call("device_commit_uninstall", planToken=token,
                               acknowledgeDataLoss=True)
            self.assertEqual(result["outcome"], "verified", result)

    def commit(self, host, token):
        return host.call("device_commit_uninstall", planToken=token, acknowledgeDataLoss=True)

    def check_faulted_result(self, result, journal, asked, phase):
        """What a commit answers when one request of phase `phase` failed: the probe (0),
        the "preuninstall" read (1), the first app (2), the second (3), the read after
        the requests (4) or the "postuninstall" snapshot (5)."""
        self.assertEqual(len(asked), len(set(asked)), "no app is asked twice")
        self.assertEqual(asked, PLAN[:len(asked)])
        requested = [e for e in journal["events"] if e["state"] == "verifying"][0]["requested"]
        unknown = [i for i, bundle_id in enumerate(PLAN)
                   if requested[bundle_id]["status"] == "unknown"]
        if unknown:
            first = unknown[0]
            self.assertLessEqual(len(asked), first + 1, "none is asked after an unknown")
            code = requested[PLAN[first]]["error"]
            for later in PLAN[first + 1:]:
                self.assertEqual(requested[later], {"status": "notAttempted", "reason": code})
        if phase in (2, 3):
            self.assertEqual(unknown, [phase - 2], requested)
            self.assertEqual(result["outcome"], "partial", result)
        elif phase == 4:
            self.assertEqual(result["outcome"], "outcomeUnknown", result)
            self.assertEqual([a["status"] for a in result["apps"]], ["unknown", "unknown"])
            self.assertEqual(journal["events"][-2]["state"], "outcomeUnknown")
        else:
            self.assertEqual(result["outcome"], "verified", result)

    def faulted_commit(self, fault, limits):
        """A commit with `fault` on the phone, under `limits`: its answer, its journals and
        the apps it asked for, once the files it left are checked."""
        with PhoneSimProcess(scenario(faults=[fault])) as phone:
            host = self.commit_host(phone, **limits)
            try:
                token = self.prepare(host)
                start = len(phone.requests())
                result = self.commit(host, token)
                commit_files.check_files(self, host, DEVICE_REF)
                return result, commit_files.journals(host, DEVICE_REF), uninstalls(phone, start)
            finally:
                host.close()

    def test_every_request_of_a_commit_failing_in_turn(self):
        steps = self.clean_commit_steps(scenario(), self.prepare, self.commit)
        # The commit probes the phone, reads it ("preuninstall"), asks for each app, reads
        # the app list and takes the "postuninstall" snapshot; each starts by listing the
        # devices.
        phases = commit_files.phases(steps)
        self.assertEqual(len(phases), 6, steps)
        self.assertIn("installation_proxy:Uninstall", phases[2])
        self.assertIn("installation_proxy:Uninstall", phases[3])
        codes = {"close": {"DISCONNECTED", "TRUST_REQUIRED"},
                 "silent": {"TIMEOUT", "TRUST_REQUIRED"}}

        runs = [(action, index) for action in ("close", "silent") for index in range(len(steps))]
        # Each run has a phone and a vt-host of its own and mostly waits on time limits.
        with ThreadPoolExecutor(max_workers=4) as pool:
            futures = [pool.submit(self.faulted_commit,
                                   *commit_files.faulted_run(steps, index, action, LIMITS))
                       for action, index in runs]
            for (action, index), future in zip(runs, futures):
                match, skip, phase = steps[index]
                with self.subTest(action=action, request=match, skip=skip, phase=phase):
                    result, journals, asked = future.result()
                    if "err" in result:
                        self.assertLess(phase, 2, f"the app list decides, not an error: {result}")
                        self.assertIn(result["err"]["code"], codes[action], result)
                        self.assertEqual(journals, [])
                        self.assertEqual(asked, [])
                    elif phase < 2:
                        # A step the reads can do without (the grid metrics).
                        self.assertEqual(result["outcome"], "verified", result)
                    else:
                        self.assertEqual(len(journals), 1)
                        self.check_faulted_result(result, journals[0], asked, phase)

if __name__ == "__main__":
    unittest.main()
