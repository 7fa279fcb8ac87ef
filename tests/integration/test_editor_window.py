"""The editor in the real window: the demo layout rearranged by the pointer and undone by key."""
import unittest

from shell_driver import CONTROL_KEY, app_session

# The middle of a canvas cell's icon, in the window's CSS pixels.
ICON_CENTRE = """
const cell = [...document.querySelectorAll('.canvas .cell')]
  .find((element) => element.getAttribute('aria-label') === arguments[0]);
cell.scrollIntoView({block: 'center'});
const box = cell.getBoundingClientRect();
return [Math.round(box.left + box.width / 2), Math.round(box.top + 25)];
"""

# A free spot near the bottom of a page's grid.
PAGE_SPOT = """
const page = document.querySelector(`.canvas section[aria-label="${arguments[0]}"]`);
const box = page.getBoundingClientRect();
return [Math.round(box.left + box.width / 2), Math.round(box.bottom - 20)];
"""

FOOTER = "return document.querySelector('footer').textContent"

PAGE_LABELS = """
return [...document.querySelectorAll(`.canvas section[aria-label="${arguments[0]}"] .cell`)]
  .map((cell) => cell.getAttribute('aria-label'));
"""


def mouse(*actions):
    return {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": list(actions)}


def move(x, y, duration=0):
    return {"type": "pointerMove", "origin": "viewport", "x": x, "y": y, "duration": duration}


class EditorWindowTest(unittest.TestCase):
    def test_demo_drag_to_the_next_page_and_undo(self):
        with app_session() as driver:
            driver.click_button("Explore the demo")
            driver.wait_for_text("Demo layout — changes here do not affect an iPhone.")
            driver.wait_for_text("Page 2")

            x0, y0 = driver.execute(ICON_CENTRE, "Snapline")
            x1, y1 = driver.execute(PAGE_SPOT, "Page 2")
            steps = [move(x0 + (x1 - x0) * n // 10, y0 + (y1 - y0) * n // 10, 30) for n in range(1, 11)]
            driver.perform_actions(mouse(
                move(x0, y0), {"type": "pointerDown", "button": 0}, *steps,
                {"type": "pause", "duration": 200}, {"type": "pointerUp", "button": 0}))
            driver.wait_for(lambda: driver.execute(FOOTER).startswith("1 draft change ·"))
            self.assertIn("Snapline", driver.execute(PAGE_LABELS, "Page 2"))

            driver.perform_actions({"type": "key", "id": "keys", "actions": [
                {"type": "keyDown", "value": CONTROL_KEY}, {"type": "keyDown", "value": "z"},
                {"type": "keyUp", "value": "z"}, {"type": "keyUp", "value": CONTROL_KEY}]})
            driver.wait_for(lambda: driver.execute(FOOTER) == "No draft changes")
            self.assertNotIn("Snapline", driver.execute(PAGE_LABELS, "Page 2"))
            self.assertEqual(driver.execute(PAGE_LABELS, "Page 1")[0], "Snapline")


if __name__ == "__main__":
    unittest.main()
