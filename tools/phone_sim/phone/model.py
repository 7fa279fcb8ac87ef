"""The phone's state: what the scenario says it is and holds, as the services and the
control channel change it, and the record of every request it receives."""
import base64
import json
import threading
import uuid

from . import pair_record
from .faults import Faults
from .plist_values import from_json

FIRST_SERVICE_PORT = 49152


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
        self.faults = Faults(scenario.get("faults", []))
        self.legacy = scenario.get("certificates") == "legacy"
        folder = pair_record.certificate_folder(self.legacy)
        self.certs = pair_record.read_certificates(folder)
        self.contexts = {name: pair_record.server_context(folder, name, self.legacy)
                         for name in ("device", "foreign")}
        self.host_id = str(uuid.uuid4()).upper()
        self.system_buid = str(uuid.uuid4()).upper()
        self.ports = {}
        self.next_port = FIRST_SERVICE_PORT
        self.record_path = record_path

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
