"""Waiting for a state in a test: the condition is asked again until it holds; the time
limit only ends a test whose state never comes."""
import time


def wait_until(condition, timeout=180, interval=0.05):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError("condition not met in time")
        time.sleep(interval)
