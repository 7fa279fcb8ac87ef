#!/usr/bin/env python3
"""A simulated iPhone behind a simulated usbmux service, for tests.

It speaks the real protocols over real sockets: usbmux (ListDevices, ReadPairRecord,
Connect) on a loopback TCP port or a UNIX socket; lockdown on port 62078 reached through
Connect (GetValue, StartSession with real TLS, StartService); and the device services
com.apple.springboardservices, com.apple.mobile.installation_proxy and
com.apple.mobile.MCInstall. Certificates are generated with the openssl tool on first use (and kept in the
temporary folder for later runs); the pair record's identifiers are new at each start.

Usage:
    phone_sim.py --scenario FILE [--unix PATH] [--record FILE]

Once listening it prints one JSON line, {"address": ..., "pid": ...}, where "address" is
in the form of USBMUXD_SOCKET_ADDRESS ("127.0.0.1:PORT" or "UNIX:/path"). It runs until
its standard input is closed or it is terminated.

Control channel: while it runs, each line on standard input is one JSON object that changes
the running phone, answered by one line on standard output: {"ok": true} (with "released"
for a release), or {"error": TEXT} when the line is not understood, in which case nothing
of it is applied. A line may hold several of these keys:
    {"set": {"icon_state", "apps", "icon_metrics", "set_icon_state", "uninstall"}}: replaces
        each part that is given (the last two as the scenario's keys of those names say).
    {"devices": [...]}: replaces what ListDevices lists (same form as the scenario's); an
        empty list unplugs the phone, the old list plugs it back, two entries add a phone.
    {"paired": bool}: the phone trusts this computer (pair record and sessions) or not.
    {"release": true}: answers every request held by a "hold" fault; the answer's
        "released" counts them. Later matches of the fault hold again.

The scenario (JSON) says what the phone is and how it misbehaves; every key is optional:

    "devices": [{"udid", "device_id", "connection": "USB" | "Network" | other,
                 "network_address": base64 (Network only)}]
        What ListDevices lists. Default: one USB phone whose udid is "udid".
    "udid": the phone that answers Connect (default: the first device's udid).
    "paired": false: no pair record, and lockdown refuses StartSession (InvalidHostID).
    "certificates": "legacy": 1024-bit RSA keys and SHA-1 signatures, as old phones have.
    "values": lockdown values of the default domain;
    "domains": {domain: {key: value}};
    "values_without_session": what GetValue without a key answers before StartSession.
    "service_ssl": whether StartService asks for TLS (default true).
    "icon_state", "icon_metrics", "icons" ({bundleId: base64 PNG}), "apps" (app records),
    "cloud_configuration", "browse_chunk" (records per Browse reply, default 2),
    "uninstall_steps" (progress replies before "Complete", default 2),
    "uninstall": {bundle id: mode}, what Uninstall does with that app: "complete" (the
        default) sends the progress replies, then "Complete", and removes the app and its
        icons; "complete_kept" answers "Complete" and keeps the app installed;
        "silent_deleting" removes the app and never answers.
    "set_icon_state_reply": a dictionary sent after setIconState (default: no reply).
    "set_icon_state": what setIconState does with a layout, {"mode", "layout", "stale_reads"}:
        "mode" "apply" (default) stores it, "ignore" keeps the old one, "other" stores
        "layout" in its place; "stale_reads": the next k getIconState replies after a
        stored set still show the layout from before it. Whatever the mode, a layout whose
        dates carry fractions of a second is ignored, as a phone ignores it.
    "faults": a list of {"match": "CHANNEL:REQUEST", ...filters, "action", ...}.

Property-list values in JSON: objects, arrays, strings, booleans and numbers map as they
stand; {"$date": "2024-05-01T10:00:00Z"} is a date (fractions of a second allowed),
{"$data": base64} data, {"$real": 2.0} a real.

Faults. CHANNEL is "usbmux", "lockdown", "springboard", "installation_proxy", "mcinstall",
or "tls" (REQUEST then names the connection: "lockdown" or a service channel). REQUEST is
the message type, "Request", "command", "Command" or "RequestType" of the request. Filters:
"key", "domain", "service", "bundleId" must equal the request's, and "app" its
"ApplicationIdentifier" (so an Uninstall fault hits one app). "skip": let this many
matches pass first; "times": apply to this many matches (default: every match). Actions:
    "close": close the connection without answering;
    "silent": never answer; the connection stays open until the client leaves;
    "drop_mid_frame": send the first half of the reply's bytes (inside TLS, half of the
        TLS records that carry it), then close;
    "reply": answer "reply" (a dictionary) in place of the real answer;
    "error": answer {"Error": NAME} plus "description" as "ErrorDescription";
    "raw": send the bytes "hex" (a usbmux reply: the whole message, header included);
    "delay": wait "seconds", then answer as usual;
    "refuse" (usbmux Connect only): answer the result "number" (default 3);
    "foreign_certificate" (tls only): present a certificate the pair record does not know.
    "hold": answer as usual, but only after the control line {"release": true};
    "unplug": answer as usual, then leave the device list, so Connect refuses the phone
        (the control line {"devices": [...]} plugs it back);
    "drop_mid_request", "stall_mid_request": read "after_bytes" bytes of the request
        (length prefix included), then reset the connection, or stop reading until the
        client hangs up. They act while the request still arrives, before its name is
        known: only the channel of "match" and the request's size, at least "min_bytes"
        (default 0, length prefix included), select it.

With --record, every request is appended to the file as one JSON line:
    {"channel", "request", "tls": bool, "bytes": hex of the whole message as sent}.
"""

import argparse
import base64
import copy
import datetime
import json
import os
import plistlib
import select
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import uuid

LOCKDOWN_PORT = 62078
FIRST_SERVICE_PORT = 49152
MAX_MESSAGE = 64 * 1024 * 1024
SERVICES = {
    "com.apple.springboardservices": "springboard",
    "com.apple.mobile.installation_proxy": "installation_proxy",
    "com.apple.mobile.MCInstall": "mcinstall",
}

# Fault filters and the request fields they compare with.
FAULT_FILTERS = {"key": "Key", "domain": "Domain", "service": "Service", "bundleId": "bundleId",
                 "app": "ApplicationIdentifier"}


class Closed(Exception):
    """The client went away, or a fault ended the connection."""


# ----- property-list values from the scenario's JSON ---------------------------------


def from_json(value):
    if isinstance(value, dict):
        if set(value) == {"$date"}:
            text = value["$date"].replace("Z", "+00:00")
            return datetime.datetime.fromisoformat(text).astimezone(datetime.timezone.utc).replace(tzinfo=None)
        if set(value) == {"$data"}:
            return base64.b64decode(value["$data"])
        if set(value) == {"$real"}:
            return float(value["$real"])
        return {k: from_json(v) for k, v in value.items()}
    if isinstance(value, list):
        return [from_json(v) for v in value]
    return value


def has_fractional_date(value):
    if isinstance(value, datetime.datetime):
        return value.microsecond != 0
    if isinstance(value, dict):
        return any(has_fractional_date(v) for v in value.values())
    if isinstance(value, list):
        return any(has_fractional_date(v) for v in value)
    return False


def binary_plist(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=False)


def xml_plist(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=False)


# ----- certificates and the pair record ------------------------------------------------


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def generate_certificates(folder, legacy):
    bits = "1024" if legacy else "2048"
    digest = "-sha1" if legacy else "-sha256"
    openssl("req", "-x509", "-newkey", f"rsa:{bits}", "-nodes", digest, "-days", "3650",
            "-keyout", "root.key", "-out", "root.crt", "-subj", "/CN=Simulated Root", cwd=folder)
    for serial, name in enumerate(("host", "device"), start=1):
        openssl("req", "-newkey", f"rsa:{bits}", "-nodes", "-keyout", f"{name}.key",
                "-out", f"{name}.csr", "-subj", f"/CN=Simulated {name}", cwd=folder)
        openssl("x509", "-req", digest, "-days", "3650", "-in", f"{name}.csr", "-CA", "root.crt",
                "-CAkey", "root.key", "-set_serial", str(serial), "-out", f"{name}.crt", cwd=folder)
    openssl("req", "-x509", "-newkey", f"rsa:{bits}", "-nodes", digest, "-days", "3650",
            "-keyout", "foreign.key", "-out", "foreign.crt", "-subj", "/CN=Someone else",
            cwd=folder)


def certificate_folder(legacy):
    """A folder of certificates, generated on first use and kept for later runs.

    RSA key generation costs seconds, and tests start many phones.
    """
    base = os.path.join(tempfile.gettempdir(), f"vt-phone-sim-{os.getuid()}")
    folder = os.path.join(base, "legacy" if legacy else "modern")
    if os.path.exists(os.path.join(folder, "foreign.crt")):
        return folder
    os.makedirs(base, exist_ok=True)
    fresh = tempfile.mkdtemp(dir=base)
    generate_certificates(fresh, legacy)
    try:
        os.rename(fresh, folder)  # atomic; another run may have won the race
    except OSError:
        pass
    return folder


def read_certificates(folder):
    def read(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    return {name: read(name) for name in
            ("root.key", "root.crt", "host.key", "host.crt", "device.key", "device.crt")}


def server_context(folder, name, legacy):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    if legacy:
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(folder, f"{name}.crt"), os.path.join(folder, f"{name}.key"))
    context.verify_mode = ssl.CERT_REQUIRED
    context.load_verify_locations(os.path.join(folder, "root.crt"))
    return context


# ----- the phone's state ------------------------------------------------------------


class Phone:
    def __init__(self, scenario, record_path):
        self.lock = threading.Lock()
        self.scenario = scenario
        self.devices = scenario.get("devices", [
            {"udid": "udid", "device_id": 1, "connection": "USB"}])
        self.udid = scenario.get("udid", self.devices[0]["udid"] if self.devices else "udid")
        self.paired = scenario.get("paired", True)
        self.values = from_json(scenario.get("values", {
            "ProductType": "iPhone15,2", "ProductVersion": "18.1", "BuildVersion": "22B83",
            "DeviceClass": "iPhone", "DeviceName": "Simulated iPhone",
            "PasswordProtected": True, "UniqueDeviceID": self.udid}))
        self.values_without_session = from_json(scenario.get("values_without_session", {
            k: v for k, v in self.values.items()
            if k in ("BuildVersion", "DeviceClass", "DeviceName", "ProductType",
                     "ProductVersion", "UniqueDeviceID")}))
        self.domains = from_json(scenario.get("domains", {
            "com.apple.mobile.chaperone": {"DeviceIsChaperoned": False}}))
        self.service_ssl = scenario.get("service_ssl", True)
        self.icon_state = from_json(scenario.get("icon_state", [[], []]))
        self.app_library = None
        self.icon_metrics = from_json(scenario.get("icon_metrics", {
            "homeScreenIconRows": 6, "homeScreenIconColumns": 4,
            "homeScreenIconDockMaxCount": 4}))
        self.icons = {k: base64.b64decode(v) for k, v in scenario.get("icons", {}).items()}
        self.apps = from_json(scenario.get("apps", []))
        self.cloud_configuration = from_json(scenario.get("cloud_configuration", {}))
        self.browse_chunk = max(1, int(scenario.get("browse_chunk", 2)))
        self.uninstall_steps = int(scenario.get("uninstall_steps", 2))
        self.uninstall = scenario.get("uninstall", {})
        self.set_icon_state_reply = scenario.get("set_icon_state_reply")
        self.set_icon_state = scenario.get("set_icon_state", {})
        self.stale_layout = None
        self.stale_reads_left = 0
        self.faults = [dict(f, seen=0, used=0) for f in scenario.get("faults", [])]
        self.legacy = scenario.get("certificates") == "legacy"
        folder = certificate_folder(self.legacy)
        self.certs = read_certificates(folder)
        self.contexts = {name: server_context(folder, name, self.legacy)
                         for name in ("device", "foreign")}
        self.host_id = str(uuid.uuid4()).upper()
        self.system_buid = str(uuid.uuid4()).upper()
        self.ports = {}
        self.next_port = FIRST_SERVICE_PORT
        self.record_path = record_path

    def pair_record(self):
        return {
            "DeviceCertificate": self.certs["device.crt"],
            "HostPrivateKey": self.certs["host.key"],
            "HostCertificate": self.certs["host.crt"],
            "RootPrivateKey": self.certs["root.key"],
            "RootCertificate": self.certs["root.crt"],
            "SystemBUID": self.system_buid,
            "HostID": self.host_id,
            "EscrowBag": os.urandom(32),
            "WiFiMACAddress": "00:00:00:00:00:00",
            "UDID": self.udid,
        }

    def fault_for(self, channel, request, fields):
        """The fault that applies to this request, counting it as seen."""
        def selects(fault):
            return (fault.get("match") == f"{channel}:{request}"
                    and fault["action"] not in MID_REQUEST
                    and not any(name in fault and fault[name] != fields.get(field)
                                for name, field in FAULT_FILTERS.items()))
        return self.first_fault(selects)

    def mid_request_fault(self, channel, size):
        """The drop or stall fault for a request of `size` bytes arriving on `channel`."""
        def selects(fault):
            return (fault["action"] in MID_REQUEST
                    and fault.get("match", "").split(":")[0] == channel
                    and size >= fault.get("min_bytes", 0))
        return self.first_fault(selects)

    def first_fault(self, selects):
        """The first fault that selects a request and is not skipped or used up by now."""
        with self.lock:
            for fault in self.faults:
                if not selects(fault):
                    continue
                fault["seen"] += 1
                if fault["seen"] <= fault.get("skip", 0):
                    continue
                if "times" in fault and fault["used"] >= fault["times"]:
                    continue
                fault["used"] += 1
                return fault
        return None

    def unplug(self):
        with self.lock:
            self.devices = []

    def record(self, channel, request, tls, data):
        if not self.record_path:
            return
        line = json.dumps({"channel": channel, "request": request, "tls": tls, "bytes": data.hex()})
        with self.lock, open(self.record_path, "a") as f:
            f.write(line + "\n")

    def port_for(self, service):
        with self.lock:
            port = self.next_port
            self.next_port += 1
            self.ports[port] = service
            return port

    def service_at(self, port):
        with self.lock:
            return self.ports.get(port)


# ----- one connection's byte stream, plain or inside TLS --------------------------------


class Channel:
    def __init__(self, sock):
        self.sock = sock
        self.tls = None
        self.incoming = None
        self.outgoing = None

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise Closed()
        self.incoming.write(data)

    def _flush(self):
        data = self.outgoing.read()
        if data:
            self.sock.sendall(data)

    def start_tls(self, context):
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        while True:
            try:
                self.tls.do_handshake()
                self._flush()
                return
            except ssl.SSLWantReadError:
                self._flush()
                self._fill()
            except ssl.SSLError as error:
                self._flush()
                raise Closed() from error

    def recv_exact(self, n):
        chunks, left = [], n
        while left:
            if self.tls is None:
                data = self.sock.recv(min(left, 65536))
                if not data:
                    raise Closed()
            else:
                try:
                    data = self.tls.read(min(left, 65536))
                except ssl.SSLWantReadError:
                    self._fill()
                    continue
                except (ssl.SSLZeroReturnError, ssl.SSLError) as error:
                    raise Closed() from error
                if not data:  # the client's close_notify: an orderly end of TLS
                    raise Closed()
            chunks.append(data)
            left -= len(data)
        return b"".join(chunks)

    def send(self, data):
        if self.tls is None:
            self.sock.sendall(data)
            return
        self.tls.write(data)
        self._flush()

    def send_half_and_close(self, data):
        if self.tls is None:
            wire = data
        else:
            self.tls.write(data)
            wire = self.outgoing.read()
        self.sock.sendall(wire[: max(1, len(wire) // 2)])
        raise Closed()

    def reset(self):
        """Ends the connection at once: a reset, not an orderly close, where TCP has one."""
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self.sock.close()
        raise Closed()

    def stall(self):
        """Reads nothing more, until the client hangs up."""
        poller = select.poll()
        poller.register(self.sock, select.POLLRDHUP | select.POLLHUP | select.POLLERR)
        while not poller.poll(100):
            pass
        raise Closed()

    def wait_for_close(self):
        try:
            while self.sock.recv(65536):
                pass
        except OSError:
            pass
        raise Closed()


MID_REQUEST = ("drop_mid_request", "stall_mid_request")


def after_reply(phone, fault):
    """What a fault does once its request has been answered."""
    if fault is not None and fault["action"] == "unplug":
        phone.unplug()


def apply_fault(channel, fault, reply_bytes):
    """Sends `reply_bytes` as the fault says; False when the fault does not replace it."""
    action = fault["action"]
    if action == "hold":
        HELD.wait()
        return False
    if action == "delay":
        time.sleep(float(fault.get("seconds", 1)))
        return False
    if action == "close":
        raise Closed()
    if action == "silent":
        channel.wait_for_close()
    if action == "drop_mid_frame":
        channel.send_half_and_close(reply_bytes)
    if action == "raw":
        channel.send(bytes.fromhex(fault["hex"]))
        return True
    return False


def fault_reply(fault, request_name):
    """The dictionary a "reply" or "error" fault answers with, else None."""
    if fault is None:
        return None
    if fault["action"] == "reply":
        return from_json(fault["reply"])
    if fault["action"] == "error":
        reply = {"Request": request_name, "Error": fault["error"]}
        if "description" in fault:
            reply["ErrorDescription"] = fault["description"]
        return reply
    return None


# ----- usbmux ---------------------------------------------------------------------------


def usbmux_message(payload, tag):
    body = xml_plist(payload)
    return struct.pack("<IIII", 16 + len(body), 1, 8, tag) + body


class UsbmuxHandler(socketserver.BaseRequestHandler):
    def handle(self):
        channel = Channel(self.request)
        try:
            while True:
                header = channel.recv_exact(16)
                length, _version, _type, tag = struct.unpack("<IIII", header)
                if length < 16 or length > MAX_MESSAGE:
                    return
                body = channel.recv_exact(length - 16)
                request = plistlib.loads(body)
                name = request.get("MessageType", "")
                self.server.phone.record("usbmux", name, False, header + body)
                if self.usbmux_request(channel, request, name, tag):
                    return
        except (Closed, OSError, plistlib.InvalidFileException, ValueError, struct.error):
            return

    def usbmux_request(self, channel, request, name, tag):
        """Answers one request; True when the connection now belongs to a phone port."""
        phone = self.server.phone
        fault = phone.fault_for("usbmux", name, request)
        reply = fault_reply(fault, name)
        connect_port = None
        if reply is None:
            if name == "ListDevices":
                reply = {"DeviceList": [device_entry(d) for d in phone.devices]}
            elif name == "ReadPairRecord":
                if phone.paired and request.get("PairRecordID") == phone.udid:
                    reply = {"PairRecordData": xml_plist(phone.pair_record())}
                else:
                    reply = {"MessageType": "Result", "Number": 2}
            elif name == "Connect":
                number = 0
                port = struct.unpack("<H", struct.pack(">H", request.get("PortNumber", 0) & 0xFFFF))[0]
                known = port == LOCKDOWN_PORT or phone.service_at(port) is not None
                if not any(d.get("device_id") == request.get("DeviceID") for d in phone.devices):
                    number = 2
                elif not known:
                    number = 3
                elif fault is not None and fault["action"] == "refuse":
                    number = int(fault.get("number", 3))
                    fault = None
                reply = {"MessageType": "Result", "Number": number}
                connect_port = port if number == 0 else None
            else:
                reply = {"MessageType": "Result", "Number": 1}
        message = usbmux_message(reply, tag)
        if fault is not None and apply_fault(channel, fault, message):
            return False
        channel.send(message)
        after_reply(phone, fault)
        if connect_port is None:
            return False
        if connect_port == LOCKDOWN_PORT:
            Lockdown(phone, channel).serve()
        else:
            ServiceSession(phone, channel, phone.service_at(connect_port)).serve()
        return True


def device_entry(device):
    properties = {"ConnectionType": device.get("connection", "USB"),
                  "DeviceID": device["device_id"], "SerialNumber": device["udid"]}
    if "network_address" in device:
        properties["NetworkAddress"] = base64.b64decode(device["network_address"])
    return {"DeviceID": device["device_id"], "MessageType": "Attached", "Properties": properties}


# ----- framed property lists: lockdown and the services ------------------------------


class FramedPeer:
    """One phone port: framed requests in, framed replies out."""

    channel_name = ""

    def __init__(self, phone, channel):
        self.phone = phone
        self.channel = channel

    def read_request(self):
        header = self.channel.recv_exact(4)
        (length,) = struct.unpack(">I", header)
        if length > MAX_MESSAGE:
            raise Closed()
        fault = self.phone.mid_request_fault(self.channel_name, 4 + length)
        if fault is not None:
            self.channel.recv_exact(min(length, max(0, int(fault.get("after_bytes", 0)) - 4)))
            if fault["action"] == "drop_mid_request":
                self.channel.reset()
            self.channel.stall()
        body = self.channel.recv_exact(length)
        return header + body, plistlib.loads(body)

    def send_reply(self, reply, fault, binary=False):
        body = binary_plist(reply) if binary else xml_plist(reply)
        message = struct.pack(">I", len(body)) + body
        if fault is not None and apply_fault(self.channel, fault, message):
            return
        self.channel.send(message)
        after_reply(self.phone, fault)

    def start_tls(self, name):
        fault = self.phone.fault_for("tls", name, {})
        which = "foreign" if fault is not None and fault["action"] == "foreign_certificate" else "device"
        self.channel.start_tls(self.phone.contexts[which])

    def serve(self):
        try:
            while True:
                data, request = self.read_request()
                name = self.request_name(request)
                self.phone.record(self.channel_name, name, self.channel.tls is not None, data)
                fault = self.phone.fault_for(self.channel_name, name, request)
                self.answer(name, request, fault)
        except (Closed, OSError, plistlib.InvalidFileException, ValueError, struct.error):
            return


class Lockdown(FramedPeer):
    channel_name = "lockdown"

    def __init__(self, phone, channel):
        super().__init__(phone, channel)
        self.session = False

    def request_name(self, request):
        return request.get("Request", "") if isinstance(request, dict) else ""

    def answer(self, name, request, fault):
        reply = fault_reply(fault, name)
        if reply is not None:
            self.send_reply(reply, fault)
            return
        if name == "GetValue":
            self.send_reply(self.get_value(request), fault)
        elif name == "QueryType":
            self.send_reply({"Request": name, "Type": "com.apple.mobile.lockdown"}, fault)
        elif name == "StartSession":
            if not self.phone.paired or request.get("HostID") != self.phone.host_id:
                self.send_reply({"Request": name, "Error": "InvalidHostID"}, fault)
                return
            self.send_reply({"Request": name, "EnableSessionSSL": True,
                             "SessionID": str(uuid.uuid4()).upper()}, fault)
            self.start_tls("lockdown")
            self.session = True
        elif name == "StartService":
            self.send_reply(self.start_service(request), fault)
        else:
            self.send_reply({"Request": name, "Error": "MalformedCommand"}, fault)

    def get_value(self, request):
        key, domain = request.get("Key"), request.get("Domain")
        if domain is not None:
            values = self.phone.domains.get(domain, {}) if self.session else {}
        else:
            values = self.phone.values if self.session else self.phone.values_without_session
        reply = {"Request": "GetValue"}
        if domain is not None:
            reply["Domain"] = domain
        if key is None:
            reply["Value"] = copy.deepcopy(values)
        elif key in values:
            reply["Key"] = key
            reply["Value"] = copy.deepcopy(values[key])
        else:
            reply["Key"] = key
            reply["Error"] = "MissingValue"
        return reply

    def start_service(self, request):
        service = request.get("Service")
        if not self.session:
            return {"Request": "StartService", "Error": "SessionInactive"}
        if service not in SERVICES:
            return {"Request": "StartService", "Service": service, "Error": "InvalidService"}
        return {"Request": "StartService", "Service": service,
                "Port": self.phone.port_for(service), "EnableServiceSSL": self.phone.service_ssl}


class ServiceSession(FramedPeer):
    def __init__(self, phone, channel, service):
        super().__init__(phone, channel)
        self.channel_name = SERVICES[service]

    def serve(self):
        if self.phone.service_ssl:
            try:
                self.start_tls(self.channel_name)
            except (Closed, OSError):
                return
        super().serve()

    def request_name(self, request):
        if not isinstance(request, dict):
            return ""
        for field in ("command", "Command", "RequestType"):
            if isinstance(request.get(field), str):
                return request[field]
        return ""

    def answer(self, name, request, fault):
        reply = fault_reply(fault, name)
        if reply is not None:
            self.send_reply(reply, fault)
            return
        handler = getattr(self, f"{self.channel_name}_{name}", None)
        if handler is None:
            self.send_reply({"Error": "UnknownCommand"}, fault)
            return
        handler(request, fault)

    # SpringBoard answers in binary property lists, as the phone does.
    def springboard_getIconState(self, request, fault):
        with self.phone.lock:
            if self.phone.stale_reads_left > 0:
                self.phone.stale_reads_left -= 1
                state = copy.deepcopy(self.phone.stale_layout)
            else:
                state = copy.deepcopy(self.phone.icon_state)
        self.send_reply(state, fault, binary=True)

    def springboard_getHomeScreenIconMetrics(self, request, fault):
        self.send_reply(self.phone.icon_metrics, fault, binary=True)

    def springboard_getIconPNGData(self, request, fault):
        png = self.phone.icons.get(request.get("bundleId"))
        self.send_reply({} if png is None else {"pngData": png}, fault, binary=True)

    def springboard_setIconState(self, request, fault):
        layout = request.get("iconState")
        if isinstance(layout, dict):
            app_library = layout.get("ignored")
            layout = [layout.get("buttonBar", [])] + list(layout.get("iconLists", []))
        else:
            app_library = None
        settings = self.phone.set_icon_state
        mode = settings.get("mode", "apply")
        # Like the phone, a layout whose dates carry fractions of a second is dropped.
        if isinstance(layout, list) and not has_fractional_date(layout) and mode != "ignore":
            with self.phone.lock:
                self.phone.stale_layout = self.phone.icon_state
                self.phone.stale_reads_left = int(settings.get("stale_reads", 0))
                self.phone.icon_state = from_json(settings["layout"]) if mode == "other" else layout
                self.phone.app_library = app_library
        if self.phone.set_icon_state_reply is not None:
            self.send_reply(from_json(self.phone.set_icon_state_reply), fault, binary=True)
        elif fault is not None:
            apply_fault(self.channel, fault, b"")
            after_reply(self.phone, fault)

    def installation_proxy_Browse(self, request, fault):
        with self.phone.lock:
            apps = copy.deepcopy(self.phone.apps)
        step = self.phone.browse_chunk
        for start in range(0, len(apps), step):
            chunk = apps[start:start + step]
            self.send_reply({"CurrentAmount": len(chunk), "CurrentIndex": start,
                             "CurrentList": chunk, "Status": "BrowsingApplications",
                             "Total": len(apps)}, fault)
        self.send_reply({"Status": "Complete"}, fault)

    def installation_proxy_Uninstall(self, request, fault):
        bundle_id = request.get("ApplicationIdentifier")
        mode = self.phone.uninstall.get(bundle_id, "complete") if isinstance(bundle_id, str) else "complete"
        if mode == "complete_kept":
            self.send_reply({"Status": "Complete"}, fault)
            return
        if mode == "complete":
            for step in range(self.phone.uninstall_steps):
                percent = (step + 1) * 100 // (self.phone.uninstall_steps + 1)
                self.send_reply({"PercentComplete": percent, "Status": "RemovingApplication"}, fault)
        with self.phone.lock:
            self.phone.apps = [a for a in self.phone.apps
                               if not (isinstance(a, dict) and a.get("CFBundleIdentifier") == bundle_id)]
            self.phone.icon_state = without_bundle(self.phone.icon_state, bundle_id)
        if mode == "silent_deleting":
            self.channel.wait_for_close()
            return
        self.send_reply({"Status": "Complete"}, fault)

    def mcinstall_GetCloudConfiguration(self, request, fault):
        self.send_reply({"CloudConfiguration": self.phone.cloud_configuration,
                         "Status": "Acknowledged"}, fault)


def without_bundle(value, bundle_id):
    """The icon state with every icon of `bundle_id` removed, at any depth."""
    if isinstance(value, list):
        return [without_bundle(v, bundle_id) for v in value
                if not (isinstance(v, dict) and v.get("bundleIdentifier") == bundle_id)]
    if isinstance(value, dict):
        return {k: without_bundle(v, bundle_id) for k, v in value.items()}
    return value


# ----- the control channel on standard input -------------------------------------------


class HeldRequests:
    """Requests stopped by "hold" faults, each waiting for the next release."""

    def __init__(self):
        self.condition = threading.Condition()
        self.waiting = 0
        self.generation = 0

    def wait(self):
        with self.condition:
            generation = self.generation
            self.waiting += 1
            self.condition.wait_for(lambda: self.generation != generation)

    def release(self):
        with self.condition:
            released, self.waiting = self.waiting, 0
            self.generation += 1
            self.condition.notify_all()
            return released


HELD = HeldRequests()
CONTROL_KEYS = ("set", "devices", "paired", "release")
SETTABLE = ("icon_state", "apps", "icon_metrics", "set_icon_state", "uninstall")


def control_problem(line):
    """Why a control line cannot be applied, or None."""
    if not isinstance(line, dict) or not line:
        return "a control line is a non-empty JSON object"
    unknown = sorted(set(line) - set(CONTROL_KEYS))
    if unknown:
        return f"unknown control key {unknown[0]!r}"
    if "set" in line:
        parts = line["set"]
        if not isinstance(parts, dict) or not parts or set(parts) - set(SETTABLE):
            return f'"set" takes an object of {", ".join(SETTABLE)}'
        if "icon_state" in parts and not isinstance(parts["icon_state"], list):
            return '"icon_state" is a list'
        if "apps" in parts and not isinstance(parts["apps"], list):
            return '"apps" is a list'
        for name in ("set_icon_state", "uninstall"):
            if name in parts and not isinstance(parts[name], dict):
                return f'"{name}" is an object'
    if "devices" in line:
        devices = line["devices"]
        if not isinstance(devices, list) or not all(
                isinstance(d, dict) and "udid" in d and "device_id" in d for d in devices):
            return '"devices" is a list of {"udid", "device_id", ...}'
    if "paired" in line and not isinstance(line["paired"], bool):
        return '"paired" is true or false'
    if "release" in line and line["release"] is not True:
        return '"release" is true'
    return None


def apply_control(phone, line):
    """Applies one checked control line; returns its answer."""
    answer = {"ok": True}
    with phone.lock:
        for name, value in line.get("set", {}).items():
            setattr(phone, name, from_json(value))
        if "devices" in line:
            phone.devices = line["devices"]
        if "paired" in line:
            phone.paired = line["paired"]
    if "release" in line:
        answer["released"] = HELD.release()
    return answer


def serve_control(phone, lines, out):
    """Answers control lines until standard input is closed."""
    for text in lines:
        if not text.strip():
            continue
        try:
            line = json.loads(text)
        except ValueError:
            line = None
        problem = control_problem(line) if line is not None else "not JSON"
        answer = {"error": problem} if problem else apply_control(phone, line)
        out.write(json.dumps(answer) + "\n")
        out.flush()


# ----- start-up -------------------------------------------------------------------------


class TcpServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


class UnixServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenario", help="scenario file (JSON)")
    parser.add_argument("--unix", help="listen on this UNIX socket instead of a loopback port")
    parser.add_argument("--record", help="append every request to this file (JSON lines)")
    args = parser.parse_args()

    scenario = {}
    if args.scenario:
        with open(args.scenario) as f:
            scenario = json.load(f)
    phone = Phone(scenario, args.record)
    # Absolute, so that the address holds for a client started in another folder.
    unix = os.path.abspath(args.unix) if args.unix else None
    if unix:
        server = UnixServer(unix, UsbmuxHandler)
        address = f"UNIX:{unix}"
    else:
        server = TcpServer(("127.0.0.1", 0), UsbmuxHandler)
        address = f"127.0.0.1:{server.server_address[1]}"
    server.phone = phone
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"address": address, "pid": os.getpid()}), flush=True)
    serve_control(phone, sys.stdin, sys.stdout)  # until the test that started us lets go
    if unix:
        os.unlink(unix)


if __name__ == "__main__":
    main()
