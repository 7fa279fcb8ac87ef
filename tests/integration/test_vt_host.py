"""The command layer as the page sees it, through the vt-host executable."""
import json
import os
import subprocess
import tempfile
import unittest


def run_host(lines, env=None):
    data_dir = tempfile.mkdtemp(prefix="vt-host-")
    proc = subprocess.run(
        [os.environ["VT_HOST"]],
        input="".join(json.dumps(line) + "\n" for line in lines),
        capture_output=True, text=True, timeout=60,
        env={**os.environ, "QEL_LAB_DATA_DIR": data_dir, **(env or {})},
    )
    assert proc.returncode == 0, proc.stderr
    return {answer["id"]: answer for answer in map(json.loads, proc.stdout.splitlines())}


class VtHostTest(unittest.TestCase):
    def test_answers_every_call_once(self):
        answers = run_host([
            {"id": 1, "cmd": "app_version", "args": {}},
            {"id": 2, "cmd": "App_version", "args": {}},
            {"id": 3, "cmd": "device_commit_apply", "args": {"planToken": 5}},
        ])
        self.assertEqual(answers[1], {"id": 1, "ok": "0.1.7"})
        self.assertEqual(answers[2], {"id": 2, "err": "Command App_version not found"})
        self.assertEqual(len(answers), 3)


if __name__ == "__main__":
    unittest.main()
