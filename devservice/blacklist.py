"""The application's blacklist of IP addresses, usernames and domains.

Entries are app_records rows of the kind "blacklist" in either of the two shapes the service has
stored over time: {"type": "ip", "ip": ...} and {"type": ..., "value": ...}. The client sends every
value under "ip" with its "type"; the older "value" member is read too. An entry is deleted by its
id or by its value. Both routes take can_edit_blacklist; the list itself reaches the client through
"/manage" (dashboard.py).
"""

import ipaddress
import re

from . import activity
from .framing import ApiError, ok
from .permissions import membership
from .store import dumps, loads

KIND = "blacklist"
TYPES = ("ip", "username", "domain")
MAX_LENGTH = 253
_DOMAIN = re.compile(r"^(?=.{1,253}$)(?!-)[a-z0-9-]{1,63}(?<!-)(\.(?!-)[a-z0-9-]{1,63}(?<!-))+$")
_USERNAME = re.compile(r"^[^\s/\\]{1,64}$")


def register(router):
    base = "/api/applications/{app_id}/blacklist"
    router.add("POST", base, add, auth=True)
    router.add("DELETE", base + "/{entry}", remove, auth=True)


def value_of(data):
    """An entry's value in either stored shape."""
    return str(data.get("ip") or data.get("value") or "")


def _entries(svc, app_id):
    rows = svc.db.execute("SELECT id, data FROM app_records WHERE app_id = ? AND kind = ?"
                          " ORDER BY id", (app_id, KIND))
    return [(row["id"], loads(row["data"], {})) for row in rows]


def normalise(kind, value):
    """The value as stored, or a 400 naming what is wrong with it."""
    if kind == "ip":
        try:
            return str(ipaddress.ip_address(value))
        except ValueError:
            raise ApiError(400, "Enter a valid IP address.", "INVALID_IP", field="ip") from None
    if kind == "domain":
        domain = value.lower().rstrip(".")
        if not _DOMAIN.match(domain):
            raise ApiError(400, "Enter a valid domain name.", "INVALID_DOMAIN", field="ip")
        return domain
    if not _USERNAME.match(value):
        raise ApiError(400, "Enter a valid username.", "INVALID_USERNAME", field="ip")
    return value


def add(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_blacklist")
    kind = req.body.get("type", "ip")
    if kind not in TYPES:
        raise ApiError(400, "type must be one of %s." % ", ".join(TYPES), "INVALID_TYPE",
                       field="type")
    raw = req.body.get("ip", req.body.get("value"))
    if not isinstance(raw, str) or not raw.strip():
        raise ApiError(400, "Enter a value to blacklist.", "MISSING_VALUE", field="ip")
    if len(raw) > MAX_LENGTH:
        raise ApiError(400, "The value is too long.", "INVALID_FIELD", field="ip")
    value = normalise(kind, raw.strip())
    app_id = member.app["id"]
    for _, data in _entries(svc, app_id):
        same = value_of(data).lower() == value.lower() if kind != "username" else \
            value_of(data) == value
        if same and data.get("type", "ip") == kind:
            raise ApiError(409, "This value is already blacklisted.", "ALREADY_BLACKLISTED")
    data = {"type": kind, "ip": value} if kind == "ip" else {"type": kind, "value": value}
    record_id = svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                               " VALUES (?, ?, ?, ?)",
                               (app_id, KIND, dumps(data), svc.now())).lastrowid
    activity.audit(svc, app_id, req.user, "create", "blacklist", record_id, type=kind, ip=value)
    return ok("Blacklist entry added", entry=dict(data, id=record_id))


def remove(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_blacklist")
    app_id = member.app["id"]
    key = req.params["entry"]
    found = None
    for record_id, data in _entries(svc, app_id):
        if str(record_id) == key or value_of(data) == key:
            found = (record_id, data)
            break
    if found is None:
        raise ApiError(404, "Blacklist entry not found.", "NOT_FOUND")
    svc.db.execute("DELETE FROM app_records WHERE id = ?", (found[0],))
    activity.audit(svc, app_id, req.user, "delete", "blacklist", found[0],
                   type=found[1].get("type", "ip"), ip=value_of(found[1]))
    return ok("Entry removed")


def seed_demo(svc, app_id, at, rng):
    """Usernames and domains beside the seeded addresses, so every type the client offers shows."""
    names = ["cheat%04d" % rng.randrange(10000), "refund_abuser_%d" % rng.randrange(100)]
    domains = ["mailinator.com", "tempmail-%d.net" % rng.randrange(100)]
    for kind, values in (("username", names), ("domain", domains)):
        for value in values:
            svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                           " VALUES (?, ?, ?, ?)",
                           (app_id, KIND, dumps({"type": kind, "value": value}), at))
