"""Property-list values from the scenario's JSON, and the two encodings the phone sends."""
import base64
import datetime
import plistlib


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
