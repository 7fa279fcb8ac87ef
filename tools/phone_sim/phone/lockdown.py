"""lockdown on port 62078: the phone's values, the TLS session that a pair record's
host id opens, and the start of a service on a port of its own."""
import copy
import uuid

from .faults import fault_reply
from .service_connection import FramedPeer
from .services import SERVICES

LOCKDOWN_PORT = 62078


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
