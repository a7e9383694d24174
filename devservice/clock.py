"""The service's clock, which tests may move forward, and the timestamp form of its answers."""

import threading
import time
from datetime import datetime, timezone


class Clock:
    def __init__(self):
        self._offset = 0.0
        self._lock = threading.Lock()

    def now(self):
        with self._lock:
            return time.time() + self._offset

    def reset(self):
        with self._lock:
            self._offset = 0.0

    def advance(self, seconds):
        with self._lock:
            self._offset += seconds
            return self._offset


def iso(epoch):
    """Epoch seconds as ISO 8601 UTC text with milliseconds; None stays None."""
    if epoch is None:
        return None
    moment = datetime.fromtimestamp(epoch, tz=timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)
