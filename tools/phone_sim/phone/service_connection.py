"""One phone port's framing: property-list requests and replies, each behind a 32-bit
big-endian length, as lockdown and every service speak them."""
import plistlib
import struct

from .channel import Closed
from .faults import after_reply, apply_fault
from .plist_values import binary_plist, xml_plist

MAX_MESSAGE = 64 * 1024 * 1024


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
        fault = self.phone.faults.mid_request(self.channel_name, 4 + length)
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
        fault = self.phone.faults.for_request("tls", name, {})
        which = "foreign" if fault is not None and fault["action"] == "foreign_certificate" else "device"
        self.channel.start_tls(self.phone.contexts[which])

    def serve(self):
        try:
            while True:
                data, request = self.read_request()
                name = self.request_name(request)
                self.phone.record(self.channel_name, name, self.channel.tls is not None, data)
                fault = self.phone.faults.for_request(self.channel_name, name, request)
                self.answer(name, request, fault)
        except (Closed, OSError, plistlib.InvalidFileException, ValueError, struct.error):
            return
