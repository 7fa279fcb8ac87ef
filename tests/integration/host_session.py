"""A running vt-host to which a test sends one call at a time and waits for its answer,
so that calls can depend on each other (sign in, then use the session)."""
import json
import os
import subprocess
import tempfile


class HostSession:
    def __init__(self, env=None, args=(), data_dir=None):
        """A data folder of its own unless `data_dir` names one to share."""
        self.data_dir = data_dir or tempfile.mkdtemp(prefix="vt-host-")
        self.proc = subprocess.Popen(
            [os.environ["VT_HOST"], *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True,
            env={**os.environ, "QEL_LAB_DATA_DIR": self.data_dir, **(env or {})})
        self.next_id = 0

    def call(self, cmd, **args):
        """The answer's "ok" value, or {"err": ...} when the call was rejected."""
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("vt-host ended: " + self.proc.stderr.read())
            answer = json.loads(line)
            if answer.get("id") == self.next_id:
                return answer["ok"] if "ok" in answer else {"err": answer["err"]}

    def close(self):
        self.proc.stdin.close()
        code = self.proc.wait(timeout=60)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
