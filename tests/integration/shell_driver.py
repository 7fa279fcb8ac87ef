"""Drives the real application window through the W3C WebDriver protocol.

A private Xvfb display (its number chosen by the server, so tests can run side by side),
WebKitWebDriver on a free loopback port, and a session whose browser is the application
started with --automation. Use `app_session()`:

    with app_session() as driver:
        driver.sign_in("me@example.com", "secret")
        driver.click_button("About")

The application's update check is pointed at a closed loopback port unless the test
gives QEL_LAB_UPDATE_ENDPOINT itself: no test reaches the real update service.
"""
import base64
import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request


@contextlib.contextmanager
def xvfb(width=1920, height=1080):
    """Yields the DISPLAY value of a fresh Xvfb server. It does not reset when its last
    client leaves (-noreset): the tests' own xwininfo and xprop calls come and go, and a
    window opening while the server reset after one of them could not open the display."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as lines:
            number = lines.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        yield f":{number}"
    finally:
        server.terminate()
        server.wait(timeout=10)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebDriverError(RuntimeError):
    pass


ENTER_KEY = "\ue007"  # WebDriver's code for the Enter key
CONTROL_KEY = "\ue009"


def xpath_text(text):
    """`text` as an XPath string literal, whatever quotes it holds."""
    if "'" not in text:
        return f"'{text}'"
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


class WebDriver:
    """The few WebDriver commands the tests use, over plain HTTP."""

    def __init__(self, url):
        self.url = url
        self.session = None
        self.server_pid = None
        self.binary = None

    def app_pid(self):
        """The application's process: the one the driver started."""
        name = os.path.basename(self.binary)[:15]  # the kernel keeps 15 characters
        return next(pid for pid in descendant_pids(self.server_pid) if process_name(pid) == name)

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.url + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as reply:
                return json.loads(reply.read() or b"null")["value"]
        except urllib.error.HTTPError as error:
            raise WebDriverError(f"{method} {path}: {error.read().decode(errors='replace')}")

    def session_request(self, method, path, body=None):
        return self.request(method, f"/session/{self.session}{path}", body)

    def start(self, binary, args):
        self.binary = binary
        capabilities = {"webkitgtk:browserOptions": {"binary": binary, "args": args}}
        reply = self.request("POST", "/session",
                             {"capabilities": {"alwaysMatch": capabilities}})
        self.session = reply["sessionId"]

    def quit(self):
        if self.session:
            with contextlib.suppress(Exception):
                self.request("DELETE", f"/session/{self.session}")
            self.session = None

    def execute(self, script, *args):
        return self.session_request("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs a script whose last argument is the callback that finishes it."""
        return self.session_request("POST", "/execute/async",
                                    {"script": script, "args": list(args)})

    def invoke(self, name, args=None):
        """Calls a command through the page bridge: {"ok": value} or {"err": rejection}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__VT__.invoke(arguments[0], arguments[1])"
            "  .then((value) => done({ok: value}), (error) => done({err: error}));",
            name, {} if args is None else args)

    def find(self, selector):
        found = self.session_request("POST", "/element",
                                     {"using": "css selector", "value": selector})
        return next(iter(found.values()))

    def text(self, selector):
        return self.session_request("GET", f"/element/{self.find(selector)}/text")

    def click(self, selector):
        self.session_request("POST", f"/element/{self.find(selector)}/click", {})

    def click_button(self, label, timeout=30):
        """Clicks the enabled button whose text is `label`, once there is one."""
        path = f"//button[normalize-space()={xpath_text(label)} and not(@disabled)]"

        def found():
            element = self.session_request("POST", "/element", {"using": "xpath", "value": path})
            return next(iter(element.values()))

        element = self.wait_for(found, timeout=timeout)
        self.session_request("POST", f"/element/{element}/click", {})

    def type(self, selector, text, enter=False):
        """Types into a field after emptying it; with enter, presses Enter at the end."""
        element = self.find(selector)
        self.session_request("POST", f"/element/{element}/clear", {})
        self.session_request("POST", f"/element/{element}/value",
                             {"text": text + (ENTER_KEY if enter else "")})

    def sign_in(self, email, password):
        """Signs in on the welcome screen once its form takes input."""
        self.wait_for(lambda: self.execute(
            "return !document.querySelector('input[type=email]').disabled"))
        self.type("input[type=email]", email)
        self.type("input[type=password]", password, enter=True)

    def perform_actions(self, *sources, release=True):
        """Runs W3C input sources side by side, tick by tick, then releases what they hold;
        with release false the buttons and keys stay held for the next call, until
        release_actions() (or a failure) lets them go.

        Each source is a dict as the protocol has it, for example
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
         "actions": [{"type": "pointerMove", "x": 10, "y": 20}, {"type": "pointerDown", "button": 0}]}
        or {"type": "key", "id": "keys", "actions": [{"type": "keyDown", "value": CONTROL_KEY}]}.
        """
        try:
            self.session_request("POST", "/actions", {"actions": list(sources)})
        except BaseException:
            self.release_actions()
            raise
        if release:
            self.release_actions()

    def release_actions(self):
        self.session_request("DELETE", "/actions")

    def wait_for_text(self, text, timeout=30):
        """Waits until the page shows `text` somewhere."""
        return self.wait_for(
            lambda: self.execute("return document.body.innerText.includes(arguments[0])", text),
            timeout=timeout)

    def window_rect(self):
        return self.session_request("GET", "/window/rect")

    def close_window(self):
        return self.session_request("DELETE", "/window")

    def screenshot(self, path):
        with open(path, "wb") as out:
            out.write(base64.b64decode(self.session_request("GET", "/screenshot")))

    def wait_for(self, condition, timeout=30, interval=0.1):
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = condition()
                if value:
                    return value
            except (WebDriverError, OSError):
                pass
            if time.monotonic() > deadline:
                raise TimeoutError("condition not met in time")
            time.sleep(interval)


def child_pids(pid):
    """The process ids of a process's children."""
    children = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with contextlib.suppress(OSError), open(f"/proc/{pid}/task/{task}/children") as found:
            children += [int(child) for child in found.read().split()]
    return children


def descendant_pids(pid):
    """Children, their children and so on."""
    found, todo = [], [pid]
    while todo:
        children = child_pids(todo.pop())
        found += children
        todo += children
    return found


def process_name(pid):
    with open(f"/proc/{pid}/comm") as comm:
        return comm.read().strip()


def process_state(pid):
    """The state letter of /proc/PID/stat: "T" once a process has stopped, "Z" once it has
    ended and waits to be reaped."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def app_binary():
    return os.path.join(os.environ["VT_BINARY_DIR"], "src", "vellumtide")


@contextlib.contextmanager
def app_session(binary=None, env=None, screen=(1920, 1080)):
    """Yields a WebDriver session driving the application's window on a private display of
    the `screen` size."""
    home = tempfile.mkdtemp(prefix="vt-shell-")
    with xvfb(*screen) as display:
        port = free_port()
        driver_env = {
            **os.environ,
            "DISPLAY": display,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "QEL_LAB_DATA_DIR": os.path.join(home, "vellumtide"),
            # Nothing listens there: the editor's update check fails at once.
            "QEL_LAB_UPDATE_ENDPOINT": "https://127.0.0.1:9/updates/latest.json",
            # GTK and WebKit keep caches for the process's life; the sanitizer's leak report
            # at exit would only list those.
            "ASAN_OPTIONS": "detect_leaks=0",
            **(env or {}),
        }
        # A session bus of its own, as a desktop session has; it ends with the driver.
        server = subprocess.Popen(["dbus-run-session", "--", "WebKitWebDriver", f"--port={port}"],
                                  env=driver_env, start_new_session=True,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        driver = WebDriver(f"http://127.0.0.1:{port}")
        driver.server_pid = server.pid
        driver.display = display
        try:
            driver.wait_for(lambda: driver.request("GET", "/status")["ready"], timeout=15)
            driver.start(binary or app_binary(), ["--automation"])
            yield driver
        finally:
            driver.quit()
            # The driver, its bus and anything the session left running share one group.
            with contextlib.suppress(ProcessLookupError):
                os.killpg(server.pid, signal.SIGTERM)
            server.wait(timeout=10)
            shutil.rmtree(home, ignore_errors=True)
