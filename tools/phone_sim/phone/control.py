"""The control channel on standard input: one JSON line changes the running phone and
is answered by one line."""
import json

from .faults import HELD
from .plist_values import from_json

CONTROL_KEYS = ("set", "devices", "paired", "release", "held")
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
    for name in ("release", "held"):
        if name in line and line[name] is not True:
            return f'"{name}" is true'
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
    if "held" in line:
        answer["held"] = HELD.count()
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
