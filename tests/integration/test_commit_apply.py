"""device_commit_apply end to end: vt-host with short time limits, the real session and
write gates against the account stand-in, and the simulated phone over usbmux. After
a clean commit, every request that commit made to the phone is failed in a run of its
own, once by closing the connection and once by never answering."""
import hashlib
import os
import unittest
from concurrent.futures import ThreadPoolExecutor

import commit_files
from phone_sim_process import PhoneSimProcess


UDID = "00008110000A1B2C3D4E5F60"
DEVICE_REF = "dev-" + hashlib.sha256(UDID.encode()).hexdigest()[:12]
DATE = {"$date": "2024-05-01T10:00:00Z"}


def app(bundle_id, name):
    return {"bundleIdentifier": bundle_id, "displayName": name, "iconModDate": DATE}


ICON_STATE = [
    [app("com.apple.mobilesafari", "Safari")],
    [app("com.example.notes", "Notes"), app("com.example.calc", "Calc"),
     {"displayName": "Tools", "listType": "folder",
      "iconLists": [[app("com.example.maps", "Maps")]]}],
]
APPS = [{"CFBundleIdentifier": bundle_id, "ApplicationType": "User"} for bundle_id in (
    "com.apple.mobilesafari", "com.example.notes", "com.example.calc", "com.example.maps",
    "com.example.library")]
# Notes and Calc swapped.
ARRANGEMENT = {"dock": [{"ref": "0.0"}],
               "pages": [[{"ref": "1.1"}, {"ref": "1.0"},
                          {"ref": "1.2", "name": "Tools", "pages": [[{"ref": "1.2.0.0"}]]}]]}
CLEAN_JOURNAL = ["validating", "appLibraryListBuilt", "writing", "verifying", "verified"]
# Short enough that a silent phone costs a moment, long enough for a busy machine.
LIMITS = {name: 2000 for name in (
    "usbmux_connect", "read_pair_record", "list_devices", "lockdown_connect", "start_session",
    "get_value", "cloud_configuration", "springboard_connect", "get_icon_state",
    "icon_metrics", "installed_apps", "set_icon_state_send", "set_icon_state_reply")}
LIMITS["read_back_pause"] = 0


def scenario(**changes):
    base = {"devices": [{"udid": UDID, "device_id": 5, "connection": "USB"}],
            "icon_state": ICON_STATE, "apps": APPS}
    base.update(changes)
    return base


class CommitApplyTest(commit_files.CommitCase):
    LIMITS = LIMITS

    def prepare(self, host):
        """A read and an apply preview of ARRANGEMENT; the plan's token."""
        read = host.call("device_read_layout", udid=UDID)
        self.assertNotIn("err", read)
        preview = host.call("device_prepare_apply", udid=UDID,
                            snapshotDir=read["snapshot"]["snapshotDir"], arrangement=ARRANGEMENT)
        self.assertNotIn("err", preview)
        self.assertTrue(preview["planToken"])
        return preview["planToken"]

    def test_once_the_phones_service_has_gone_no_command_finds_a_phone(self):
        """usbmuxd ends when the last phone is unplugged and takes its socket along: every
        command that looks for the phone answers as for a phone that is not plugged in."""
        phone = PhoneSimProcess(scenario())
        self.addCleanup(phone.stop)
        with self.commit_host(phone) as host:
            saved = host.call("device_read_layout", udid=UDID)["snapshot"]["snapshotDir"]
            apply_token = self.prepare(host)
            uninstall_token = host.call("device_prepare_uninstall", udid=UDID, snapshotDir=saved,
                                        bundleIds=["com.example.notes"])["planToken"]
            phone.stop()

            self.assertEqual(host.call("device_discover"), [])
            no_phone = {"err": {"code": "DISCONNECTED",
                                "message": "No matching iPhone is connected by USB"}}
            for command, args in [
                    ("device_probe", {"udid": UDID}),
                    ("device_read_layout", {"udid": UDID}),
                    ("device_icons", {"udid": UDID, "snapshotDir": saved}),
                    ("compat_notify", {"udid": UDID}),
                    ("device_prepare_apply",
                     {"udid": UDID, "snapshotDir": saved, "arrangement": ARRANGEMENT}),
                    ("device_prepare_restore", {"udid": UDID, "snapshotDir": saved}),
                    ("device_prepare_uninstall",
                     {"udid": UDID, "snapshotDir": saved, "bundleIds": ["com.example.notes"]}),
                    ("device_commit_apply",
                     {"planToken": apply_token, "acknowledgeExperimental": True}),
                    ("device_commit_uninstall",
                     {"planToken": uninstall_token, "acknowledgeDataLoss": True})]:
                with self.subTest(command):
                    self.assertEqual(host.call(command, **args), no_phone)

    def set_icon_state_sent(self, phone, since=0):
        return [r for r in phone.requests()[since:] if r["request"] == "setIconState"]

    def test_a_commit_is_verified_journalled_and_spends_its_token(self):
        with PhoneSimProcess(scenario()) as phone, self.commit_host(phone) as host:
            token = self.prepare(host)
            result = host.call("device_commit_apply", planToken=token,
                               acknowledgeExperimental=False)
            self.assertEqual(result["outcome"], "verified", result)
            self.assertEqual(list(result), sorted(result))
            journals = commit_files.journals(host, DEVICE_REF)
            self.assertEqual(len(journals), 1)
            self.assertEqual([e["state"] for e in journals[0]["events"]], CLEAN_JOURNAL)
            self.assertEqual(journals[0]["consent"],
                             "Approved in the app's review dialog by the signed-in owner")
            self.assertEqual(os.path.dirname(result["journal"]),
                             os.path.join(host.data_dir, "devices", DEVICE_REF, "journal"))
            commit_files.check_files(self, host, DEVICE_REF)
            labels = [s["label"] for s in host.call("device_snapshots", deviceRef=DEVICE_REF)]
            self.assertEqual(sorted(labels), ["post0", "preapply", "read"])

            again = host.call("device_commit_apply", planToken=token,
                              acknowledgeExperimental=False)
            self.assertEqual(again, {"err": {
                "code": "AUTH_REQUIRED",
                "message": "This preview has expired. Review the changes again."}})

    def test_a_restore_with_untested_changes_needs_the_acknowledgement(self):
        with PhoneSimProcess(scenario()) as phone, self.commit_host(phone) as host:
            saved = host.call("device_read_layout", udid=UDID)["snapshot"]["snapshotDir"]
            # Since the snapshot: Notes and Calc swapped, and a new app on the page.
            changed = [ICON_STATE[0], [ICON_STATE[1][1], ICON_STATE[1][0], ICON_STATE[1][2],
                                       app("com.example.new", "New")]]
            phone.control(set={"icon_state": changed, "apps": APPS + [
                {"CFBundleIdentifier": "com.example.new", "ApplicationType": "User"}]})

            def prepare():
                preview = host.call("device_prepare_restore", udid=UDID, snapshotDir=saved)
                self.assertNotEqual(preview["report"]["experimental"], [], preview)
                return preview["planToken"]

            token = prepare()
            refused = host.call("device_commit_apply", planToken=token,
                                acknowledgeExperimental=False)
            self.assertEqual(refused, {"err": {
                "code": "AUTH_REQUIRED",
                "message": "Untested changes need your acknowledgement. Nothing was written."}})
            self.assertEqual(host.call("device_commit_apply", planToken=token,
                                       acknowledgeExperimental=True)["err"]["code"],
                             "AUTH_REQUIRED", "the refused plan is spent")
            self.assertEqual(commit_files.journals(host, DEVICE_REF), [])

            result = host.call("device_commit_apply", planToken=prepare(),
                               acknowledgeExperimental=True)
            self.assertEqual(result["outcome"], "verified", result)
            journal = commit_files.journals(host, DEVICE_REF)[0]
            self.assertEqual(journal["kind"], "restore")
            self.assertEqual([e["state"] for e in journal["events"]], CLEAN_JOURNAL)
            sent = self.set_icon_state_sent(phone)
            self.assertEqual(len(sent), 1)
            commit_files.check_files(self, host, DEVICE_REF)

    def test_a_phone_changed_since_the_preview_is_not_written(self):
        with PhoneSimProcess(scenario()) as phone, self.commit_host(phone) as host:
            token = self.prepare(host)
            phone.control(set={"icon_state": [ICON_STATE[0], ICON_STATE[1][:2]]})
            result = host.call("device_commit_apply", planToken=token,
                               acknowledgeExperimental=True)
            self.assertEqual(result, {"err": {
                "code": "CONFLICT",
                "message": "Phone layout changed since the plan was made; nothing was written"}})
            events = commit_files.journals(host, DEVICE_REF)[0]["events"]
            self.assertEqual([e["state"] for e in events], ["validating", "failedBeforeWrite"])
            self.assertEqual(self.set_icon_state_sent(phone), [])

    def test_a_restore_returning_an_app_deleted_since_the_preview_is_not_written(self):
        notes, calc, tools = ICON_STATE[1]
        library = app("com.example.library", "Library")
        with PhoneSimProcess(scenario(icon_state=[ICON_STATE[0], [notes, library, calc, tools]])) \
                as phone, self.commit_host(phone) as host:
            saved = host.call("device_read_layout", udid=UDID)["snapshot"]["snapshotDir"]
            # Since the snapshot: the Library app moved to the App Library, Calc before Notes.
            phone.control(set={"icon_state": [ICON_STATE[0], [calc, notes, tools]]})
            preview = host.call("device_prepare_restore", udid=UDID, snapshotDir=saved)
            self.assertEqual(preview["report"]["changes"], {"returnToHomeScreen": ["Library"]})
            # Then it is deleted, and the Home Screen stays as the preview saw it.
            phone.control(set={"apps": [a for a in APPS
                                        if a["CFBundleIdentifier"] != "com.example.library"]})
            result = host.call("device_commit_apply", planToken=preview["planToken"],
                               acknowledgeExperimental=False)
            self.assertEqual(result, {"err": {
                "code": "RESTORE_REFUSED",
                "message": "An app returning to the Home Screen is not installed; nothing was "
                           "written"}})
            events = commit_files.journals(host, DEVICE_REF)[0]["events"]
            self.assertEqual([e["state"] for e in events], ["validating", "failedBeforeWrite"])
            self.assertEqual(events[1]["reason"], "app library list")
            self.assertEqual(self.set_icon_state_sent(phone), [])

    def test_a_file_where_the_journal_folder_goes_stops_the_commit(self):
        with PhoneSimProcess(scenario()) as phone, self.commit_host(phone) as host:
            token = self.prepare(host)
            with open(os.path.join(host.data_dir, "devices", DEVICE_REF, "journal"), "w") as f:
                f.write("in the way")
            result = host.call("device_commit_apply", planToken=token,
                               acknowledgeExperimental=False)
            self.assertEqual(result, {"err": {
                "code": "SNAPSHOT_FAILED", "message": "Could not create the local data folder"}})
            self.assertEqual(self.set_icon_state_sent(phone), [])

    def commit(self, host, token):
        return host.call("device_commit_apply", planToken=token, acknowledgeExperimental=False)

    def test_every_request_of_a_commit_failing_in_turn(self):
        steps = self.clean_commit_steps(scenario(), self.prepare, self.commit)
        # The commit probes the phone, reads it ("preapply"), sends and reads it back;
        # each of these starts by listing the devices.
        phases = commit_files.phases(steps)
        self.assertEqual(len(phases), 4, steps)
        self.assertIn("springboard:setIconState", phases[2])
        codes = {"close": {"DISCONNECTED", "TRUST_REQUIRED"},
                 "silent": {"TIMEOUT", "TRUST_REQUIRED"}}

        def run(action, index):
            phase = steps[index][2]
            # The phone sends nothing back for setIconState, as phones do.
            fault, limits = commit_files.faulted_run(steps, index, action, LIMITS,
                                                     "set_icon_state_reply")
            with PhoneSimProcess(scenario(faults=[fault])) as phone, \
                    self.commit_host(phone, **limits) as host:
                token = self.prepare(host)
                start = len(phone.requests())
                result = self.commit(host, token)
                journals = commit_files.journals(host, DEVICE_REF)
                states = [e["state"] for e in journals[0]["events"]] if journals else []
                if "err" not in result:
                    # A step the reads can do without (the grid metrics, a failed read-back
                    # that the next attempt makes up for).
                    self.assertEqual(result["outcome"], "verified", result)
                    self.assertEqual(states, CLEAN_JOURNAL)
                elif phase < 2:
                    self.assertIn(result["err"]["code"], codes[action], result)
                    self.assertEqual(journals, [])
                elif phase == 2:
                    self.assertIn(result["err"]["code"], codes[action], result)
                    self.assertTrue(result["err"]["message"].endswith("; nothing was written"),
                                    result)
                    self.assertEqual(states[-1], "failedBeforeWrite")
                else:
                    self.fail(f"the read-back decides, not an error: {result}")
                if "err" in result:
                    self.assertEqual(self.set_icon_state_sent(phone, start), [])
                commit_files.check_files(self, host, DEVICE_REF)

        def problem(action, index):
            try:
                run(action, index)
                return None
            except AssertionError as error:
                return f"{(action, *steps[index])}: {error}"

        runs = [(action, index) for index in range(len(steps)) for action in ("close", "silent")]
        # Each run has its own phone and host, so they can overlap.
        with ThreadPoolExecutor(max_workers=4) as pool:
            problems = [p for p in pool.map(lambda r: problem(*r), runs) if p]
        self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main()
