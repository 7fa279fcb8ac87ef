"""The scenario's faults: which one a request meets, counting skips and uses, and what
it does to the answer; requests held until the control channel releases them."""
import threading
import time

from .channel import Closed
from .plist_values import from_json

# Fault filters and the request fields they compare with.
FAULT_FILTERS = {"key": "Key", "domain": "Domain", "service": "Service", "bundleId": "bundleId",
                 "app": "ApplicationIdentifier"}
MID_REQUEST = ("drop_mid_request", "stall_mid_request")


class Faults:
    def __init__(self, faults):
        self.lock = threading.Lock()
        self.faults = [dict(f, seen=0, used=0) for f in faults]

    def for_request(self, channel, request, fields):
        """The fault that applies to this request, counting it as seen."""
        def selects(fault):
            return (fault.get("match") == f"{channel}:{request}"
                    and fault["action"] not in MID_REQUEST
                    and not any(name in fault and fault[name] != fields.get(field)
                                for name, field in FAULT_FILTERS.items()))
        return self.first(selects)

    def mid_request(self, channel, size):
        """The drop or stall fault for a request of `size` bytes arriving on `channel`."""
        def selects(fault):
            return (fault["action"] in MID_REQUEST
                    and fault.get("match", "").split(":")[0] == channel
                    and size >= fault.get("min_bytes", 0))
        return self.first(selects)

    def first(self, selects):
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

    def count(self):
        with self.condition:
            return self.waiting

    def release(self):
        with self.condition:
            released, self.waiting = self.waiting, 0
            self.generation += 1
            self.condition.notify_all()
            return released


HELD = HeldRequests()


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
