"""The services lockdown starts, and a connection to one of them: each request goes to
its service's command of that name."""
from . import installation_proxy, mcinstall, springboard
from .channel import Closed
from .faults import fault_reply
from .service_connection import FramedPeer

SERVICES = {module.SERVICE: module for module in (springboard, installation_proxy, mcinstall)}


class ServiceSession(FramedPeer):
    def __init__(self, phone, channel, service):
        super().__init__(phone, channel)
        self.service = SERVICES[service]
        self.channel_name = self.service.CHANNEL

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
        command = self.service.COMMANDS.get(name)
        if command is None:
            self.send_reply({"Error": "UnknownCommand"}, fault)
            return
        command(self, request, fault)
