"""The simulated phone as a child process for a test: started with a scenario, changed
while it runs through its control channel, stopped by closing its standard input. It
records every request it receives."""
import json
import os
import subprocess
import sys
import tempfile


class PhoneSimProcess:
    def __init__(self, scenario, unix_socket=True):
        self.folder = tempfile.mkdtemp(prefix="vt-phone-")
        path = os.path.join(self.folder, "scenario.json")
        with open(path, "w") as f:
            json.dump(scenario, f)
        self.record = os.path.join(self.folder, "requests.jsonl")
        script = os.path.join(os.environ["VT_SOURCE_DIR"], "tools", "phone_sim", "phone_sim.py")
        args = [sys.executable, script, "--scenario", path, "--record", self.record]
        if unix_socket:
            args += ["--unix", os.path.join(self.folder, "usbmuxd")]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the simulated phone did not start")
        self.address = json.loads(line)["address"]

    def env(self):
        return {"USBMUXD_SOCKET_ADDRESS": self.address}

    def control(self, **line):
        """Sends one control line, e.g. control(paired=True), and returns its answer."""
        self.proc.stdin.write(json.dumps(line) + "\n")
        self.proc.stdin.flush()
        answer = json.loads(self.proc.stdout.readline())
        if "error" in answer:
            raise ValueError(f"the simulated phone refused {line}: {answer['error']}")
        return answer

    def requests(self):
        """Every request the phone received so far, oldest first. A test may ask while the
        phone is still appending a line: only whole lines are requests yet."""
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
