"""Our property-list codecs against Python's plistlib, an independent implementation:
everything our writers produce reads back equal in plistlib, and everything plistlib
writes reads back equal in ours."""
import datetime
import json
import os
import pathlib
import plistlib
import struct
import subprocess
import sys
import tempfile
import unittest

PROBE = os.path.join(os.environ["VT_BINARY_DIR"], "tests", "plist-probe")
EPOCH = datetime.datetime(2001, 1, 1)
# Fixtures nest 512 levels deep, and their descriptions twice as deep.
sys.setrecursionlimit(10000)


def describe(value):
    """The typed description that plist-probe prints for the same value."""
    if isinstance(value, bool):
        return {"bool": value}
    if isinstance(value, int):
        return {"integer": str(value)}
    if isinstance(value, float):
        return {"real": struct.pack(">d", value).hex()}
    if isinstance(value, str):
        return {"string": value}
    if isinstance(value, bytes):
        return {"data": value.hex()}
    if isinstance(value, datetime.datetime):
        return {"date": (value - EPOCH).total_seconds()}
    if isinstance(value, plistlib.UID):
        return {"uid": value.data}
    if isinstance(value, list):
        return {"array": [describe(v) for v in value]}
    if isinstance(value, dict):
        return {"dict": [[k, describe(v)] for k, v in value.items()]}
    raise TypeError(type(value))


def assert_same(test, ours, theirs, where):
    """Equal descriptions, keys in the same order; dates within plistlib's microsecond."""
    test.assertEqual(list(ours), list(theirs), where)
    kind, a = next(iter(ours.items()))
    b = theirs[kind]
    if kind == "date":
        test.assertAlmostEqual(a, b, delta=1e-6, msg=where)
    elif kind == "array":
        test.assertEqual(len(a), len(b), where)
        for i, (x, y) in enumerate(zip(a, b)):
            assert_same(test, x, y, f"{where}[{i}]")
    elif kind == "dict":
        test.assertEqual([k for k, _ in a], [k for k, _ in b], where)
        for (k, x), (_, y) in zip(a, b):
            assert_same(test, x, y, f"{where}.{k}")
    else:
        test.assertEqual(a, b, where)


def plistlib_fixtures():
    nested = {"z": 1, "a": [True, False, {}], "m": {"inner": [b"", b"\x00\xff"]}}
    return {
        "integers": [0, 1, 255, 256, 65536, 2**31, 2**32, 2**63 - 1, -1, -(2**63), 2**63, 2**64 - 1],
        # No -0.0 beside 0.0: plistlib's binary writer shares objects that compare equal.
        "reals": [0.0, 0.5, 1e-300, 123456.789, float("inf"), float("-inf")],
        "strings": ["", "plain", "caf\u00e9", "\U0001f600 and \u4e2d\u6587", "<&>", "x" * 500],
        "dates": [datetime.datetime(2001, 1, 1), datetime.datetime(1970, 1, 1, 0, 0, 1),
                  datetime.datetime(2024, 2, 29, 23, 59, 59)],
        "nested": nested,
        "many": list(range(300)) + ["same"] * 50,
        "deep": [[[[[[[[["bottom"]]]]]]]]],
        "lone": "text",
    }


class PlistCrossCheck(unittest.TestCase):
    def test_our_output_reads_back_equal_in_plistlib(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([PROBE, "write", folder], check=True, timeout=60)
            described = sorted(pathlib.Path(folder).glob("*.json"))
            self.assertTrue(described)
            for description in described:
                expected = json.loads(description.read_text())
                for suffix in (".bin", ".xml"):
                    path = description.with_suffix(suffix)
                    if not path.exists():
                        continue
                    value = plistlib.loads(path.read_bytes())
                    assert_same(self, expected, describe(value), path.name)

    def test_plistlib_output_reads_back_equal_in_ours(self):
        fixtures = plistlib_fixtures()
        fixtures_binary_only = {"uids": [plistlib.UID(0), plistlib.UID(300), plistlib.UID(2**40)],
                                "fraction": [datetime.datetime(2020, 5, 1, 12, 0, 0, 250000)]}
        with tempfile.TemporaryDirectory() as folder:
            cases = [(name, value, fmt) for name, value in fixtures.items()
                     for fmt in (plistlib.FMT_BINARY, plistlib.FMT_XML)]
            cases += [(name, value, plistlib.FMT_BINARY) for name, value in fixtures_binary_only.items()]
            for name, value, fmt in cases:
                path = pathlib.Path(folder) / f"{name}.{fmt.name}"
                path.write_bytes(plistlib.dumps(value, fmt=fmt, sort_keys=False))
                probe = subprocess.run([PROBE, "describe", str(path)], capture_output=True,
                                       text=True, timeout=60)
                self.assertEqual(probe.returncode, 0, f"{path.name}: {probe.stderr}")
                assert_same(self, json.loads(probe.stdout), describe(value), path.name)


if __name__ == "__main__":
    unittest.main()
