"""The simulated phone ends a lockdown connection whose client closes TLS in good order,
with a close_notify before it hangs up, as libimobiledevice does: no thread of the
connection is left behind, so the phone is idle again and whatever runs next (a test,
a benchmark row) meets only its own work."""
import os
import plistlib
import socket
import ssl
import struct
import tempfile
import unittest

from waiting import wait_until
from phone_sim_process import PhoneSimProcess

UDID = "00008110000A1B2C3D4E5F60"
LOCKDOWN_PORT = 62078


def recv_exact(stream, n):
    data = b""
    while len(data) < n:
        chunk = stream.recv(n - len(data))
        if not chunk:
            raise ConnectionError("the phone hung up")
        data += chunk
    return data


def usbmux(sock, payload):
    body = plistlib.dumps(payload)
    sock.sendall(struct.pack("<IIII", 16 + len(body), 1, 8, 1) + body)
    (length,) = struct.unpack("<I", recv_exact(sock, 16)[:4])
    return plistlib.loads(recv_exact(sock, length - 16))


def framed(stream, request):
    body = plistlib.dumps(request)
    stream.sendall(struct.pack(">I", len(body)) + body)
    (length,) = struct.unpack(">I", recv_exact(stream, 4))
    return plistlib.loads(recv_exact(stream, length))


class PhoneSimSessionsTest(unittest.TestCase):
    def setUp(self):
        self.phone = PhoneSimProcess({"devices": [{"udid": UDID, "device_id": 3}]})
        self.addCleanup(self.phone.stop)
        self.path = self.phone.address.removeprefix("UNIX:")

    def threads(self):
        return len(os.listdir(f"/proc/{self.phone.proc.pid}/task"))

    def connect(self):
        sock = socket.socket(socket.AF_UNIX)
        sock.settimeout(10)
        sock.connect(self.path)
        self.addCleanup(sock.close)
        return sock

    def tls_context(self, record, folder):
        for name in ("HostCertificate", "HostPrivateKey"):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(record[name])
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.load_cert_chain(os.path.join(folder, "HostCertificate"),
                                os.path.join(folder, "HostPrivateKey"))
        return context

    def test_a_clean_tls_close_ends_the_connection(self):
        idle = self.threads()
        with self.connect() as sock:
            reply = usbmux(sock, {"MessageType": "ReadPairRecord", "PairRecordID": UDID})
        record = plistlib.loads(reply["PairRecordData"])

        sock = self.connect()
        port = struct.unpack("<H", struct.pack(">H", LOCKDOWN_PORT))[0]
        self.assertEqual(usbmux(sock, {"MessageType": "Connect", "DeviceID": 3,
                                       "PortNumber": port})["Number"], 0)
        started = framed(sock, {"Request": "StartSession", "HostID": record["HostID"],
                                "SystemBUID": record["SystemBUID"]})
        self.assertTrue(started["EnableSessionSSL"])
        with tempfile.TemporaryDirectory() as folder:
            tls = self.tls_context(record, folder).wrap_socket(sock)
        value = framed(tls, {"Request": "GetValue", "Key": "UniqueDeviceID"})
        self.assertEqual(value["Value"], UDID)
        try:
            tls.unwrap()  # the close_notify; the phone answers by hanging up
        except OSError:
            pass
        tls.close()

        wait_until(lambda: self.threads() <= idle)
        self.assertEqual(self.threads(), idle)


if __name__ == "__main__":
    unittest.main()
