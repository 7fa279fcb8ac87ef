"""scripts/simulated_phone.py, which `scripts/start.sh --simulated-phone` runs: the program
it starts gets a phone it can read and an account it can sign in to with the printed
address and password, with writing allowed; the stand-ins stop and the temporary folder
goes when the program ends. And the two stand-ins print absolute paths wherever they were
started from."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["VT_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import simulated_phone  # noqa: E402

# Stands in for the window: goes the road through vt-host with the environment it was
# given and writes down what it met.
ROAD = """
import json, os, sys
sys.path.insert(0, sys.argv[2])
from host_session import HostSession
out = {"env": {k: os.environ.get(k) for k in ("USBMUXD_SOCKET_ADDRESS", "SSL_CERT_FILE",
                                              "QEL_LAB_DATA_DIR", "VT_ACCOUNT_URL")}}
host = HostSession({"QEL_LAB_DATA_DIR": os.environ["QEL_LAB_DATA_DIR"]})
out["signIn"] = host.call("auth_sign_in", email=sys.argv[3], password=sys.argv[4], remember=False)
devices = host.call("device_discover")
out["devices"] = devices
udid = devices[0]["udid"]
out["probe"] = host.call("device_probe", udid=udid)
read = host.call("device_read_layout", udid=udid)
out["pages"] = len(read["summary"]["pages"])
out["dock"] = len(read["summary"]["dock"])
host.close()
with open(sys.argv[1], "w") as f:
    json.dump(out, f)
sys.exit(7)
"""


class SimulatedPhoneTest(unittest.TestCase):
    def test_the_program_goes_the_whole_road_and_everything_stops_with_it(self):
        folder = tempfile.mkdtemp(prefix="vt-road-")
        road, out = os.path.join(folder, "road.py"), os.path.join(folder, "road.json")
        with open(road, "w") as f:
            f.write(ROAD)
        here = os.path.dirname(os.path.abspath(__file__))
        run = subprocess.run(
            [sys.executable, os.path.join(SOURCE, "scripts", "simulated_phone.py"),
             sys.executable, road, out, here, simulated_phone.EMAIL, simulated_phone.PASSWORD],
            cwd=folder, capture_output=True, text=True, timeout=300,
            env={**os.environ, "ASAN_OPTIONS": "detect_leaks=0"})
        self.assertEqual(run.returncode, 7, run.stderr)
        self.assertIn(f"Sign in with {simulated_phone.EMAIL} and the password "
                      f"{simulated_phone.PASSWORD}.", run.stdout)
        with open(out) as f:
            met = json.load(f)

        self.assertTrue(met["signIn"]["signedIn"], met["signIn"])
        self.assertEqual(met["devices"], [{"connectionType": "USB",
                                           "udid": "00008110000A1B2C3D4E5F60"}])
        self.assertEqual(met["probe"]["writeSupport"], "validated")
        self.assertEqual(met["probe"]["readiness"], "ready")
        self.assertEqual((met["pages"], met["dock"]), (3, 4))

        env = met["env"]
        socket_path = env["USBMUXD_SOCKET_ADDRESS"].removeprefix("UNIX:")
        for path in (socket_path, env["SSL_CERT_FILE"], env["QEL_LAB_DATA_DIR"]):
            self.assertTrue(os.path.isabs(path), path)
            self.assertFalse(os.path.exists(path), path)
        port = int(env["VT_ACCOUNT_URL"].rsplit(":", 1)[1])
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=10).close()


class PrintedPathsTest(unittest.TestCase):
    def test_the_stand_ins_print_absolute_paths_from_relative_options(self):
        tools = os.path.join(SOURCE, "tools")
        cases = [
            ([os.path.join(tools, "phone_sim", "phone_sim.py"), "--unix", "usbmuxd"],
             lambda ready: ready["address"].removeprefix("UNIX:")),
            ([os.path.join(tools, "account_standin", "account_standin.py"), "--folder", "account"],
             lambda ready: ready["caFile"]),
        ]
        for args, path_of in cases:
            with self.subTest(tool=os.path.basename(args[0])):
                folder = tempfile.mkdtemp(prefix="vt-paths-")
                os.mkdir(os.path.join(folder, "account"))
                child = subprocess.Popen([sys.executable, *args], cwd=folder, text=True,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                try:
                    path = path_of(json.loads(child.stdout.readline()))
                    self.assertTrue(path.startswith(folder + os.sep), path)
                    self.assertTrue(os.path.exists(path), path)
                finally:
                    child.stdin.close()
                    child.terminate()
                    child.wait(timeout=60)
                    child.stdout.close()


if __name__ == "__main__":
    unittest.main()
