"""Waiting for a state in a test: the condition is asked again until it holds, and its
value is given back; the time limit only ends a test whose state never comes, so it is
generous for a loaded machine."""
import time


def wait_until(condition, timeout=180, interval=0.02):
    deadline = time.monotonic() + timeout
    while not (value := condition()):
        if time.monotonic() > deadline:
            raise TimeoutError("the awaited state never came")
        time.sleep(interval)
    return value
