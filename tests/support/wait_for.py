"""The one wait of the window checks: for the state a step expects, never
for a fixed time. A busy machine only makes the wait longer; the limit is
generous (a minute unless told) and only bounds a wait for a state that
never comes."""
import time

LIMIT = 60


def wait_for(condition, seconds=LIMIT, interval=0.05):
    """Asks condition() until it answers something true or the limit has
    passed; answers its last answer."""
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        time.sleep(interval)
