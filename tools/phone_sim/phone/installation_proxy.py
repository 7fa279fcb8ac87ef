"""com.apple.mobile.installation_proxy: the installed apps, listed in chunks, and
uninstalling one of them, with progress replies."""
import copy

SERVICE = "com.apple.mobile.installation_proxy"
CHANNEL = "installation_proxy"


def browse(session, request, fault):
    phone = session.phone
    with phone.lock:
        apps = copy.deepcopy(phone.apps)
    step = phone.browse_chunk
    for start in range(0, len(apps), step):
        chunk = apps[start:start + step]
        session.send_reply({"CurrentAmount": len(chunk), "CurrentIndex": start,
                            "CurrentList": chunk, "Status": "BrowsingApplications",
                            "Total": len(apps)}, fault)
    session.send_reply({"Status": "Complete"}, fault)


def uninstall(session, request, fault):
    phone = session.phone
    bundle_id = request.get("ApplicationIdentifier")
    mode = phone.uninstall.get(bundle_id, "complete") if isinstance(bundle_id, str) else "complete"
    if mode == "complete_kept":
        session.send_reply({"Status": "Complete"}, fault)
        return
    if mode == "complete":
        for step in range(phone.uninstall_steps):
            percent = (step + 1) * 100 // (phone.uninstall_steps + 1)
            session.send_reply({"PercentComplete": percent, "Status": "RemovingApplication"}, fault)
    with phone.lock:
        phone.apps = [a for a in phone.apps
                      if not (isinstance(a, dict) and a.get("CFBundleIdentifier") == bundle_id)]
        phone.icon_state = without_bundle(phone.icon_state, bundle_id)
    if mode == "silent_deleting":
        session.channel.wait_for_close()
        return
    session.send_reply({"Status": "Complete"}, fault)


def without_bundle(value, bundle_id):
    """The icon state with every icon of `bundle_id` removed, at any depth."""
    if isinstance(value, list):
        return [without_bundle(v, bundle_id) for v in value
                if not (isinstance(v, dict) and v.get("bundleIdentifier") == bundle_id)]
    if isinstance(value, dict):
        return {k: without_bundle(v, bundle_id) for k, v in value.items()}
    return value


COMMANDS = {"Browse": browse, "Uninstall": uninstall}
