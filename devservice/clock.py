"""The service's clock, which tests may hold and move forward, and the timestamp form of its
answers."""

import threading
import time
from datetime import datetime, timezone


class Clock:
    """Wall time plus what tests added. A held clock stands still until it is released or moved,
    so that two calls see the same moment however slow the machine is; released, it goes on from
    where it stood."""

    def __init__(self, wall=time.time):
        self._wall = wall
        self._offset = 0.0
        self._held = None
        self._lock = threading.Lock()

    def now(self):
        with self._lock:
            return self._now()

    def _now(self):
        return self._wall() + self._offset if self._held is None else self._held

    def reset(self):
        with self._lock:
            self._offset, self._held = 0.0, None

    def hold(self):
        with self._lock:
            self._held = self._now()

    def release(self):
        with self._lock:
            if self._held is not None:
                self._offset, self._held = self._held - self._wall(), None

    def advance(self, seconds):
        with self._lock:
            if self._held is None:
                self._offset += seconds
            else:
                self._held += seconds


def iso(epoch):
    """Epoch seconds as ISO 8601 UTC text with milliseconds; None stays None."""
    if epoch is None:
        return None
    moment = datetime.fromtimestamp(epoch, tz=timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)
