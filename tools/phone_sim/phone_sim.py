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
for a release, "held" for a look at the held requests), or {"error": TEXT} when the line is
not understood, in which case nothing of it is applied. A line may hold several of these
keys:
    {"set": {"icon_state", "apps", "icon_metrics", "set_icon_state", "uninstall"}}: replaces
        each part that is given (the last two as the scenario's keys of those names say).
    {"devices": [...]}: replaces what ListDevices lists (same form as the scenario's); an
        empty list unplugs the phone, the old list plugs it back, two entries add a phone.
    {"paired": bool}: the phone trusts this computer (pair record and sessions) or not.
    {"release": true}: answers every request held by a "hold" fault; the answer's
        "released" counts them. Later matches of the fault hold again.
    {"held": true}: changes nothing; the answer's "held" counts the requests held now.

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

Its parts are the modules of the package phone/ beside this file, named after the parts
of src/device they answer: usbmux, lockdown, service_connection (the framing), services
and each service (springboard, installation_proxy, mcinstall), pair_record (certificates),
and the simulated phone's own: model (its state), faults and control.
"""

import argparse
import json
import os
import sys
import threading

from phone import control, model, usbmux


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
    phone = model.Phone(scenario, args.record)
    # Absolute, so that the address holds for a client started in another folder.
    unix = os.path.abspath(args.unix) if args.unix else None
    server, address = usbmux.listen(phone, unix)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"address": address, "pid": os.getpid()}), flush=True)
    control.serve_control(phone, sys.stdin, sys.stdout)  # until the test that started us lets go
    if unix:
        os.unlink(unix)


if __name__ == "__main__":
    main()
