// The page's entry. Its stylesheet comes with the page, which then paints the loading screen
// that index.html holds; the application's script, React with it, is fetched when the page
// is first laid out for that frame, and so is parsed and run after the frame instead of
// before it. The first layout is seen by a resize observer, which, unlike an animation frame
// or a timer, runs on with the page's clock stopped. A page that does not show (its window
// hidden) is not laid out, and starts at once.
import "./styles.css";

let started = false;

function start() {
  if (started) return;
  started = true;
  firstLayout.disconnect();
  void import("./start");
}

const firstLayout = new ResizeObserver(start);
firstLayout.observe(document.documentElement);
document.addEventListener("visibilitychange", start, { once: true });
if (document.visibilityState !== "visible") start();
