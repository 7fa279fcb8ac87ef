"""The simulated phone (tools/phone_sim) as a running process for one test."""
import json
import os
import subprocess
import sys
import tempfile


class PhoneSim:
    def __init__(self, scenario=None, unix_socket=False):
        self.folder = tempfile.mkdtemp(prefix="vt-phone-")
        scenario_file = os.path.join(self.folder, "scenario.json")
        with open(scenario_file, "w") as f:
            json.dump(scenario or {}, f)
        self.record = os.path.join(self.folder, "requests.jsonl")
        program = os.path.join(os.environ["VT_SOURCE_DIR"], "tools", "phone_sim", "phone_sim.py")
        args = [sys.executable, program, "--scenario", scenario_file, "--record", self.record]
        if unix_socket:
            args += ["--unix", os.path.join(self.folder, "usbmuxd")]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = json.loads(self.proc.stdout.readline())
        self.address = ready["address"]

    def env(self):
        """The environment that points a client at this phone."""
        return {"USBMUXD_SOCKET_ADDRESS": self.address}

    def requests(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f]

    def stop(self):
        self.proc.stdin.close()  # the simulator ends when its input closes
        self.proc.wait(timeout=30)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
