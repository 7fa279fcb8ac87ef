"""The editor in the real window: the demo layout rearranged by the pointer and undone by key,
at its default size and at its smallest with one whole page and the Dock in view, the
window's own select-all and drags of its content off, and a move applied to the simulated
phone through the review dialog, signed in at the account stand-in."""
import os
import sys
import unittest

from phone_sim_process import PhoneSimProcess
from shell_driver import CONTROL_KEY, app_session

sys.path.insert(0, os.path.join(os.environ["VT_SOURCE_DIR"], "tools", "account_standin"))
from account_standin import AccountStandin  # noqa: E402

UDID = "00008110000A1B2C3D4E5F60"

# The middle of a canvas cell's icon, in the window's CSS pixels.
ICON_CENTRE = """
const cell = [...document.querySelectorAll('.canvas .cell')]
  .find((element) => element.getAttribute('aria-label') === arguments[0]);
cell.scrollIntoView({block: 'center'});
const box = cell.getBoundingClientRect();
return [Math.round(box.left + box.width / 2), Math.round(box.top + 25)];
"""

# A point on a canvas cell at the fractions of its box given.
CELL_POINT = """
const cell = [...document.querySelectorAll('.canvas .cell')]
  .find((element) => element.getAttribute('aria-label') === arguments[0]);
const box = cell.getBoundingClientRect();
return [Math.round(box.left + box.width * arguments[1]), Math.round(box.top + box.height * arguments[2])];
"""

# A free spot near the bottom of a page's grid, above the bottom fifth of the pages' box,
# where a drag held still scrolls the pages under the pointer.
PAGE_SPOT = """
const page = document.querySelector(`.canvas section[aria-label="${arguments[0]}"]`);
const box = page.getBoundingClientRect();
const view = document.querySelector('.canvas .pages').getBoundingClientRect();
return [Math.round(box.left + box.width / 2),
        Math.round(Math.min(box.bottom - 20, view.bottom - view.height / 5 - 10))];
"""

# Whether a drag shows the page as where it would drop.
PAGE_OUTLINED = """
return document.querySelector(`.canvas section[aria-label="${arguments[0]}"]`)
  .classList.contains('outlined');
"""

# Whether a drag shows a canvas cell's drop zone of the given name.
CELL_ZONE = """
return [...document.querySelectorAll('.canvas .cell')]
  .find((element) => element.getAttribute('aria-label') === arguments[0])
  .classList.contains(`zone-${arguments[1]}`);
"""

FOOTER = "return document.querySelector('footer').textContent"

DOCK_LABELS = """
return [...document.querySelectorAll('.canvas .dock-row .cell')].map((cell) => cell.getAttribute('aria-label'));
"""

# Whether the Dock's row lies wholly in the canvas and the first page wholly in the pages'
# box, with nothing around them scrolled.
IN_VIEW = """
const within = (inner, outer) => {
  const [a, b] = [inner.getBoundingClientRect(), outer.getBoundingClientRect()];
  return a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5 && a.left >= b.left - 0.5 && a.right <= b.right + 0.5;
};
const canvas = document.querySelector('.canvas');
const pages = canvas.querySelector('.pages');
const scrolled = [document.scrollingElement, canvas, canvas.parentElement].some((box) => box.scrollTop !== 0);
return !scrolled && pages.scrollTop === 0 && within(canvas.querySelector('.dock-row'), canvas) &&
  within(pages.querySelector('section.page'), pages);
"""

SELECTED_TEXT = "return String(window.getSelection())"

PAGE_LABELS = """
return [...document.querySelectorAll(`.canvas section[aria-label="${arguments[0]}"] .cell`)]
  .map((cell) => cell.getAttribute('aria-label'));
"""

# Every page's and the Dock's cell labels, by their sections' labels: where a drop went.
ALL_LABELS = """
return Object.fromEntries([...document.querySelectorAll('.canvas section[aria-label]')].map((section) =>
  [section.getAttribute('aria-label'), [...section.querySelectorAll('.cell')].map((cell) => cell.getAttribute('aria-label'))]));
"""


def mouse(*actions):
    return {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": list(actions)}


def move(x, y, duration=0):
    return {"type": "pointerMove", "origin": "viewport", "x": x, "y": y, "duration": duration}


def drag(driver, start, end, shown):
    """Presses at `start`, moves to `end` in ten steps, and lets go there once the page
    shows the drop target: once `shown` (a script and its arguments) answers true."""
    (x0, y0), (x1, y1) = start, end
    steps = [move(x0 + (x1 - x0) * n // 10, y0 + (y1 - y0) * n // 10, 30) for n in range(1, 11)]
    driver.perform_actions(mouse(move(x0, y0), {"type": "pointerDown", "button": 0}, *steps),
                           release=False)
    try:
        driver.wait_for(lambda: driver.execute(*shown))
        driver.perform_actions(mouse({"type": "pointerUp", "button": 0}))
    except BaseException:
        driver.release_actions()
        raise


def keys(*values):
    """Presses the keys one after another and lets them go in the reverse order."""
    actions = [{"type": "keyDown", "value": value} for value in values]
    actions += [{"type": "keyUp", "value": value} for value in reversed(values)]
    return {"type": "key", "id": "keys", "actions": actions}


def icon(bundle_id, name):
    return {"bundleIdentifier": bundle_id, "displayName": name,
            "iconModDate": {"$date": "2024-05-01T10:00:00Z"}}


class EditorWindowTest(unittest.TestCase):
    def test_demo_drag_to_the_next_page_and_undo(self):
        with app_session() as driver:
            driver.click_button("Explore the demo")
            driver.wait_for_text("Demo layout — changes here do not affect an iPhone.")
            driver.wait_for_text("Page 2")

            drag(driver, driver.execute(ICON_CENTRE, "Snapline"), driver.execute(PAGE_SPOT, "Page 2"),
                 (PAGE_OUTLINED, "Page 2"))
            driver.wait_for(lambda: driver.execute(FOOTER).startswith("1 draft change ·"))
            self.assertIn("Snapline", driver.execute(PAGE_LABELS, "Page 2"), driver.execute(ALL_LABELS))

            driver.perform_actions(keys(CONTROL_KEY, "z"))
            driver.wait_for(lambda: driver.execute(FOOTER) == "No draft changes")
            self.assertNotIn("Snapline", driver.execute(PAGE_LABELS, "Page 2"))
            self.assertEqual(driver.execute(PAGE_LABELS, "Page 1")[0], "Snapline")

    def test_demo_page_and_dock_in_view_a_drop_on_the_dock_lands_there_and_select_all_is_off(self):
        for size in (None, (1024, 680)):
            with self.subTest(size=size), app_session() as driver:
                if size:
                    width, height = size
                    driver.session_request("POST", "/window/rect", {"width": width, "height": height})
                    driver.wait_for(
                        lambda: driver.execute("return [innerWidth, innerHeight]") == [width, height])
                driver.click_button("Explore the demo")
                driver.wait_for_text("Page 2")
                driver.wait_for(lambda: driver.execute(IN_VIEW))

                # The window's own select-all selects nothing; the drag after it is the page's.
                driver.perform_actions(keys(CONTROL_KEY, "a"))
                self.assertEqual(driver.execute(SELECTED_TEXT), "")
                drag(driver, driver.execute(ICON_CENTRE, "Snapline"),
                     driver.execute(CELL_POINT, "Weatherly", 0.5, 0.35), (CELL_ZONE, "Weatherly", "combine"))
                driver.wait_for(lambda: "Snapline" in driver.execute(DOCK_LABELS))
                self.assertIn("Weatherly", driver.execute(PAGE_LABELS, "Page 1"))
                # The drag may have scrolled the pages, and nothing else.
                driver.execute("document.querySelector('.canvas .pages').scrollTo(0, 0)")
                self.assertTrue(driver.execute(IN_VIEW))
                self.assertEqual(driver.execute(SELECTED_TEXT), "")

    def test_a_move_applied_to_the_phone_is_verified_and_read_again(self):
        standin = AccountStandin()
        self.addCleanup(standin.stop)
        standin.add_user("me@example.com", "correct-horse")
        standin.settings(compat_rows=[
            {"product_type": "iPhone15,2", "build_version": "22B83", "write_enabled": True}])
        apps = [("com.example.notes", "Notes"), ("com.example.calc", "Calc"), ("com.example.maps", "Maps")]
        phone = PhoneSimProcess({
            "devices": [{"udid": UDID, "device_id": 3, "connection": "USB"}],
            "icon_state": [[icon("com.apple.mobilesafari", "Safari")], [icon(*app) for app in apps]],
            "apps": [{"CFBundleIdentifier": bundle_id, "CFBundleDisplayName": name, "ApplicationType": "User"}
                     for bundle_id, name in apps]})
        self.addCleanup(phone.stop)
        with app_session(env={**standin.client_env(), **phone.env()}) as driver:
            driver.sign_in("me@example.com", "correct-horse")
            driver.wait_for(lambda: driver.execute(PAGE_LABELS, "Page 1") == ["Notes", "Calc", "Maps"])

            drag(driver, driver.execute(ICON_CENTRE, "Maps"), driver.execute(CELL_POINT, "Notes", 0.1, 0.35),
                 (CELL_ZONE, "Notes", "before"))
            driver.wait_for(lambda: driver.execute(FOOTER).startswith("1 draft change ·"))
            driver.click_button("Review changes")
            driver.click_button("Apply to iPhone")
            driver.wait_for_text("Done. Your iPhone now matches this layout — checked by reading it back.")
            reads = [r["request"] for r in phone.requests()].count("getIconState")
            driver.click_button("Close")
            driver.wait_for(lambda: driver.execute(FOOTER) == "No draft changes")
            driver.wait_for(lambda: [r["request"] for r in phone.requests()].count("getIconState") > reads)
            self.assertEqual(driver.execute(PAGE_LABELS, "Page 1"), ["Maps", "Notes", "Calc"])
        self.assertEqual([r["request"] for r in phone.requests()].count("setIconState"), 1)


if __name__ == "__main__":
    unittest.main()
