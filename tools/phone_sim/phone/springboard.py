"""com.apple.springboardservices: the Home Screen's layout, its grid and its icons.
SpringBoard answers in binary property lists, as the phone does."""
import copy

from .faults import after_reply, apply_fault
from .plist_values import from_json, has_fractional_date

SERVICE = "com.apple.springboardservices"
CHANNEL = "springboard"


def get_icon_state(session, request, fault):
    phone = session.phone
    with phone.lock:
        if phone.stale_reads_left > 0:
            phone.stale_reads_left -= 1
            state = copy.deepcopy(phone.stale_layout)
        else:
            state = copy.deepcopy(phone.icon_state)
    session.send_reply(state, fault, binary=True)


def get_home_screen_icon_metrics(session, request, fault):
    session.send_reply(session.phone.icon_metrics, fault, binary=True)


def get_icon_png_data(session, request, fault):
    png = session.phone.icons.get(request.get("bundleId"))
    session.send_reply({} if png is None else {"pngData": png}, fault, binary=True)


def set_icon_state(session, request, fault):
    phone = session.phone
    layout = request.get("iconState")
    if isinstance(layout, dict):
        app_library = layout.get("ignored")
        layout = [layout.get("buttonBar", [])] + list(layout.get("iconLists", []))
    else:
        app_library = None
    settings = phone.set_icon_state
    mode = settings.get("mode", "apply")
    # Like the phone, a layout whose dates carry fractions of a second is dropped.
    if isinstance(layout, list) and not has_fractional_date(layout) and mode != "ignore":
        with phone.lock:
            phone.stale_layout = phone.icon_state
            phone.stale_reads_left = int(settings.get("stale_reads", 0))
            phone.icon_state = from_json(settings["layout"]) if mode == "other" else layout
            phone.app_library = app_library
    if phone.set_icon_state_reply is not None:
        session.send_reply(from_json(phone.set_icon_state_reply), fault, binary=True)
    elif fault is not None:
        apply_fault(session.channel, fault, b"")
        after_reply(phone, fault)


COMMANDS = {
    "getIconState": get_icon_state,
    "getHomeScreenIconMetrics": get_home_screen_icon_metrics,
    "getIconPNGData": get_icon_png_data,
    "setIconState": set_icon_state,
}
