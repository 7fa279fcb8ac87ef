"""The usbmux service: ListDevices, ReadPairRecord and Connect, after which the
connection belongs to lockdown or to a service the phone started; and the servers that
listen for it on a loopback port or a UNIX socket."""
import base64
import plistlib
import socketserver
import struct

from .channel import Channel, Closed
from .faults import after_reply, apply_fault, fault_reply
from .lockdown import LOCKDOWN_PORT, Lockdown
from .pair_record import pair_record
from .plist_values import xml_plist
from .service_connection import MAX_MESSAGE
from .services import ServiceSession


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
        fault = phone.faults.for_request("usbmux", name, request)
        reply = fault_reply(fault, name)
        connect_port = None
        if reply is None:
            if name == "ListDevices":
                reply = {"DeviceList": [device_entry(d) for d in phone.devices]}
            elif name == "ReadPairRecord":
                if phone.paired and request.get("PairRecordID") == phone.udid:
                    reply = {"PairRecordData": xml_plist(pair_record(phone))}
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


class TcpServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


class UnixServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


def listen(phone, unix):
    """A server for `phone` on the UNIX socket `unix`, or a loopback port when None; and
    its address in the form of USBMUXD_SOCKET_ADDRESS."""
    if unix:
        server = UnixServer(unix, UsbmuxHandler)
        address = f"UNIX:{unix}"
    else:
        server = TcpServer(("127.0.0.1", 0), UsbmuxHandler)
        address = f"127.0.0.1:{server.server_address[1]}"
    server.phone = phone
    return server, address
