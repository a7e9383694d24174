"""Fault injection: the next N requests of a path fail in a chosen way.

A rule is a JSON object, added with POST /__devservice/faults or from a --faults file:
  path      exact request path, or a prefix when it ends with "*" (required)
  method    only requests of this method (default: any)
  times     how many requests it takes (default 1; null: every request until cleared)
  action    status | broken_body | delay | trickle | truncate | hang | reset | hold
  status    for status (default 503) and broken_body (default 200)
  body      raw body text for status and broken_body (default: a JSON failure, or cut-off JSON)
  content_type  of that body (default application/json)
  headers   extra response headers, for example {"Retry-After": "30"}
  seconds   delay before answering (delay), time to send the body over (trickle), or how long to
            hold the connection open before closing it without an answer (hang; default 30),
            or the longest an answer made at once is held back (hold; default 30): it goes out
            when POST /__devservice/faults/release is called, the time is over or the service stops
POST /__devservice/faults/end ends every answer a hold, hang or trickle still keeps out: its
connection is closed at once, without the rest. Tests call it when they end, so that nothing they
held outlives them.
The loopback controls themselves are never faulted.
"""

import select
import socket
import ssl
import struct
import threading
import time
from dataclasses import asdict, dataclass, field

from .framing import ApiError, Response, ok

ACTIONS = ("status", "broken_body", "delay", "trickle", "truncate", "hang", "reset", "hold")
DEFAULT_FAILURE = b'{"success":false,"message":"Injected failure.","error_code":"INJECTED"}'
CUT_JSON = b'{"success":true,"message":"This answer stops in the mid'


@dataclass
class Fault:
    path: str
    action: str
    method: str = ""
    times: int = 1          # None: until cleared
    status: int = 0
    body: str = None
    content_type: str = "application/json"
    headers: dict = field(default_factory=dict)
    seconds: float = 0.0

    def matches(self, method, path):
        if self.method and self.method != method:
            return False
        if self.path.endswith("*"):
            return path.startswith(self.path[:-1])
        return path == self.path

    def response(self):
        """The injected answer of the status and broken_body actions."""
        if self.action == "status":
            status, default = self.status or 503, DEFAULT_FAILURE
        else:
            status, default = self.status or 200, CUT_JSON
        body = self.body.encode("utf-8") if self.body is not None else default
        return Response(status, body, self.content_type, self.headers)


def parse_fault(spec):
    """A Fault from its JSON form; a 400 answer says what is wrong with it."""
    if not isinstance(spec, dict):
        raise ApiError(400, "A fault is a JSON object.", "BAD_FAULT")
    path, action = spec.get("path"), spec.get("action")
    if not isinstance(path, str) or not path.startswith("/"):
        raise ApiError(400, "A fault needs a path starting with /.", "BAD_FAULT")
    if action not in ACTIONS:
        raise ApiError(400, "action is one of " + ", ".join(ACTIONS) + ".", "BAD_FAULT")
    times = spec.get("times", 1)
    if times is not None and (not isinstance(times, int) or isinstance(times, bool) or times < 1):
        raise ApiError(400, "times is a positive whole number or null.", "BAD_FAULT")
    checks = (("method", str), ("status", int), ("body", str), ("content_type", str),
              ("headers", dict), ("seconds", (int, float)))
    for name, kind in checks:
        if name in spec and not isinstance(spec[name], kind):
            raise ApiError(400, "Fault field %s has the wrong type." % name, "BAD_FAULT")
    status = spec.get("status", 0)
    if status and not 100 <= status <= 599:
        raise ApiError(400, "status is an HTTP status from 100 to 599.", "BAD_FAULT")
    headers = {str(k): str(v) for k, v in spec.get("headers", {}).items()}
    return Fault(path=path, action=action, method=spec.get("method", "").upper(), times=times,
                 status=status, body=spec.get("body"),
                 content_type=spec.get("content_type", "application/json"), headers=headers,
                 seconds=float(spec.get("seconds", 30.0 if action in ("hang", "hold") else 0.0)))


class FaultRegistry:
    def __init__(self):
        self._lock = threading.Lock()
        self._faults = []
        self._released = threading.Condition(self._lock)
        self._releases = 0
        self._ends = 0

    def add(self, fault):
        with self._lock:
            self._faults.append(fault)

    def clear(self):
        with self._lock:
            self._faults.clear()

    def releases(self):
        """How many releases there were: taken when a held request arrives, so that a release
        made while the service is still working on it (it is in the journal already) counts."""
        with self._lock:
            return self._releases

    def ends(self):
        """How many ends there were: taken when a request of a hold, hang or trickle arrives."""
        with self._lock:
            return self._ends

    def ended(self, ends):
        """True once an end came after the `ends`th."""
        with self._lock:
            return self._ends != ends

    def hold(self, releases, seconds, stopping, ends=None):
        """Waits until a release after the `releases`th, the time is over or the service stops;
        True when an end after the `ends`th came first (when `ends` is given)."""
        deadline = time.monotonic() + seconds
        with self._lock:
            while self._releases == releases and not stopping.is_set():
                if ends is not None and self._ends != ends:
                    return True
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._released.wait(min(left, 0.1))
        return False

    def pause(self, seconds, stopping, ends):
        """Sleeps `seconds` between two pieces of a trickle; True when an end after the `ends`th
        or the service's stop came meanwhile."""
        deadline = time.monotonic() + seconds
        with self._lock:
            while self._ends == ends and not stopping.is_set():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._released.wait(min(left, 0.1))
        return True

    def release(self):
        """Lets the answer of every held request that has arrived go out."""
        with self._lock:
            self._releases += 1
            self._released.notify_all()

    def end(self):
        """Ends every answer a hold, hang or trickle keeps out now: none of them is sent on."""
        with self._lock:
            self._ends += 1
            self._released.notify_all()

    def listing(self):
        with self._lock:
            return [asdict(f) for f in self._faults]

    def take(self, method, path):
        """The first rule that matches this request, counted as used; None when none does."""
        if path.startswith("/__devservice/"):
            return None
        with self._lock:
            for fault in self._faults:
                if not fault.matches(method, path):
                    continue
                if fault.times is not None:
                    fault.times -= 1
                    if fault.times == 0:
                        self._faults.remove(fault)
                return fault
        return None


def hold_open(sock, seconds, stopping, ended=lambda: False):
    """Keeps a connection open without answering until the client gives up, the time is over,
    `ended()` or the service stops. What the client sends meanwhile is read and dropped."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not stopping.is_set() and not ended():
        readable, _, _ = select.select([sock], [], [], 0.1)
        if not readable:
            continue
        try:
            if not sock.recv(4096):
                return
        except ssl.SSLWantReadError:
            continue
        except OSError:
            return


def reset_connection(sock):
    """Closes with a TCP reset instead of an orderly close (no FIN goes out first)."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def register(router):
    router.add("GET", "/__devservice/faults", list_faults, admin=True)
    router.add("POST", "/__devservice/faults", add_faults, admin=True)
    router.add("DELETE", "/__devservice/faults", clear_faults, admin=True)
    router.add("POST", "/__devservice/faults/release", release_held, admin=True)
    router.add("POST", "/__devservice/faults/end", end_held, admin=True)


def list_faults(svc, req):
    return ok(faults=svc.faults.listing())


def add_faults(svc, req):
    """Takes one rule, or {"faults": [rules]}; all are checked before any is added."""
    specs = req.body.get("faults") if "faults" in req.body else [req.body]
    if not isinstance(specs, list):
        raise ApiError(400, "faults is a list of fault rules.", "BAD_FAULT")
    parsed = [parse_fault(spec) for spec in specs]
    for fault in parsed:
        svc.faults.add(fault)
    return ok(faults=svc.faults.listing())


def clear_faults(svc, req):
    svc.faults.clear()
    return ok(faults=[])


def release_held(svc, req):
    svc.faults.release()
    return ok()


def end_held(svc, req):
    svc.faults.end()
    return ok()
