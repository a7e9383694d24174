"""Test controls under /__devservice/, answered only to loopback clients.

A web page in a local browser must not reach them: requests that carry an Origin header or name a
host other than the loopback one are refused, and every change needs a JSON content type (which a
page cannot send to another origin without a preflight this service never grants).
"""

import ipaddress

from . import users
from .clock import iso
from .framing import ApiError, ok
from .security import digest
from .store import dumps, loads

LOOPBACK_HOSTS = ("127.0.0.1", "localhost", "::1")


def register(router):
    router.add("GET", "/__devservice/health", health, admin=True)
    router.add("POST", "/__devservice/reset", reset, admin=True)
    router.add("GET", "/__devservice/config", get_config, admin=True)
    router.add("POST", "/__devservice/config", set_config, admin=True)
    router.add("POST", "/__devservice/clock", move_clock, admin=True)
    router.add("GET", "/__devservice/outbox", list_mail, admin=True)
    router.add("DELETE", "/__devservice/outbox", clear_mail, admin=True)
    router.add("GET", "/__devservice/journal", list_journal, admin=True)
    router.add("DELETE", "/__devservice/journal", clear_journal, admin=True)
    router.add("POST", "/__devservice/users", create_user, admin=True)
    router.add("PATCH", "/__devservice/users/{username}", change_user, admin=True)
    router.add("POST", "/__devservice/sessions/expire", expire_sessions, admin=True)
    router.add("POST", "/__devservice/collaborators", set_collaborator, admin=True)
    router.add("POST", "/__devservice/stored", set_stored, admin=True)


def _host_of(header):
    if header.startswith("["):
        return header[1:].split("]")[0]
    return header.rsplit(":", 1)[0] if header.count(":") == 1 else header


def require_loopback(req):
    try:
        loopback = ipaddress.ip_address(req.client_ip.removeprefix("::ffff:")).is_loopback
    except ValueError:
        loopback = False
    host = _host_of(req.header("Host"))
    if not loopback or host not in LOOPBACK_HOSTS or req.header("Origin"):
        raise ApiError(403, "Test controls answer loopback clients only.", "FORBIDDEN")
    if req.method != "GET" and not req.header("Content-Type").startswith("application/json"):
        raise ApiError(415, "Test controls take JSON (Content-Type: application/json).",
                       "UNSUPPORTED_MEDIA_TYPE")


def health(svc, req):
    return ok(status="ok")


def reset(svc, req):
    svc.reset(demo=req.flag("demo"))
    return ok("State reset.")


def get_config(svc, req):
    return ok(config=svc.config.as_dict())


def set_config(svc, req):
    svc.config.update(req.body)
    return ok(config=svc.config.as_dict())


def move_clock(svc, req):
    """{hold: true or false, advance: seconds}, either or both: holds or releases the clock, then
    moves it forward; answers the service's time."""
    seconds, hold = req.body.get("advance", 0), req.body.get("hold")
    if not isinstance(seconds, (int, float)) or isinstance(seconds, bool):
        raise ApiError(400, "advance is a number of seconds.", "BAD_CLOCK")
    if hold is not None and not isinstance(hold, bool):
        raise ApiError(400, "hold is true or false.", "BAD_CLOCK")
    if hold is None and "advance" not in req.body:
        raise ApiError(400, "Send advance (seconds) or hold (true or false).", "BAD_CLOCK")
    if hold is True:
        svc.clock.hold()
    elif hold is False:
        svc.clock.release()
    svc.clock.advance(seconds)
    return ok(now=iso(svc.clock.now()))


def list_mail(svc, req):
    to = req.query.get("to", "").lower()
    return ok(mails=[m for m in svc.outbox.listing() if not to or m["to"].lower() == to])


def clear_mail(svc, req):
    svc.outbox.clear()
    return ok(mails=[])


def list_journal(svc, req):
    path = req.query.get("path")
    return ok(requests=[r for r in list(svc.journal) if path is None or r["path"] == path])


def clear_journal(svc, req):
    svc.journal.clear()
    return ok(requests=[])


def create_user(svc, req):
    """An account made directly: {username, email, password, verified (true), status ("active"),
    terms_version (current)}; a null password makes a provider-only account."""
    username, email = req.text("username"), req.text("email")
    users.check_username(username)
    users.check_email(email)
    password = req.body.get("password")
    if password is not None and not isinstance(password, str):
        raise ApiError(400, "password is a text or null.", "BAD_USER")
    users.check_free(svc.db, username, email)
    user = users.create(svc, username, email, password, verified=_bool(req, "verified", True),
                        terms_version=_int(req, "terms_version", svc.config.terms_version),
                        status=_status(req, "active"))
    return ok(user=users.record(user))


def change_user(svc, req):
    user = svc.db.execute("SELECT * FROM users WHERE username = ?",
                          (req.params["username"],)).fetchone()
    if user is None:
        raise ApiError(404, "No such user.", "NOT_FOUND")
    svc.db.execute("UPDATE users SET status = ?, email_verified = ?, terms_version = ? WHERE id = ?",
                   (_status(req, user["status"]),
                    int(_bool(req, "verified", bool(user["email_verified"]))),
                    _int(req, "terms_version", user["terms_version"]), user["id"]))
    return ok(user=users.record(users.by_id(svc.db, user["id"])))


def _status(req, default):
    status = req.body.get("status", default)
    if status not in ("active", "frozen", "banned"):
        raise ApiError(400, "status is active, frozen or banned.", "BAD_USER")
    return status


def _bool(req, name, default):
    value = req.body.get(name, default)
    if not isinstance(value, bool):
        raise ApiError(400, "%s is true or false." % name, "BAD_USER")
    return value


def _int(req, name, default):
    value = req.body.get(name, default)
    if not isinstance(value, int) or isinstance(value, bool):
        raise ApiError(400, "%s is a whole number." % name, "BAD_USER")
    return value


def expire_sessions(svc, req):
    """Ends sessions as if their time had run out: {"token": ...} or {"username": ...}."""
    if req.text("token"):
        where, arg = "token_hash = ?", digest(req.text("token"))
    elif req.text("username"):
        where = "user_id = (SELECT id FROM users WHERE username = ?)"
        arg = req.text("username")
    else:
        raise ApiError(400, "Name a token or a username.", "BAD_SESSION")
    expired = svc.db.execute("UPDATE sessions SET expires_at = ? WHERE " + where,
                             (svc.now(), arg)).rowcount
    return ok(expired=expired)


def set_collaborator(svc, req):
    """Adds or replaces a collaborator: {app_id, username, permissions (object), role}."""
    user = svc.db.execute("SELECT * FROM users WHERE username = ?",
                          (req.text("username"),)).fetchone()
    permissions = req.body.get("permissions", {})
    if user is None or not isinstance(permissions, dict):
        raise ApiError(400, "Name an existing username and a permissions object.", "BAD_COLLABORATOR")
    app = svc.db.execute("SELECT * FROM applications WHERE id = ?",
                         (str(req.body.get("app_id")),)).fetchone()
    if app is None or app["owner_user_id"] == user["id"]:
        raise ApiError(400, "Name another user's existing application.", "BAD_COLLABORATOR")
    svc.db.execute(
        "INSERT INTO collaborators (app_id, user_id, role, permissions, created_at)"
        " VALUES (?, ?, ?, ?, ?) ON CONFLICT (app_id, user_id)"
        " DO UPDATE SET role = excluded.role, permissions = excluded.permissions",
        (app["id"], user["id"], req.text("role") or "manager", dumps(permissions), svc.now()))
    return ok(application_id=app["id"])


def set_stored(svc, req):
    """Sets members of a stored record as they are given, past every check of the API (a text
    with spaces at its edges, which the API trims): {"record": ID} names a row of an application's
    smaller lists (variables, data variables, file proxies, chat patterns, ...), {"customer": ID}
    a customer, whose members are its columns; "set" holds the members."""
    members = req.body.get("set")
    if not isinstance(members, dict) or not members:
        raise ApiError(400, "Give the members to set as an object.", "BAD_STORED")
    if "customer" in req.body:
        columns = {c["name"] for c in svc.db.execute("PRAGMA table_info(customers)")}
        if not set(members) <= columns - {"id", "app_id"}:
            raise ApiError(400, "A customer's members are its columns.", "BAD_STORED")
        found = svc.db.execute("SELECT id FROM customers WHERE id = ?",
                               (req.body["customer"],)).fetchone()
        if found is None:
            raise ApiError(404, "No such customer.", "NOT_FOUND")
        for column, value in members.items():
            svc.db.execute("UPDATE customers SET %s = ? WHERE id = ?" % column, (value, found["id"]))
        return ok()
    row = svc.db.execute("SELECT id, data FROM app_records WHERE id = ?",
                         (req.body.get("record"),)).fetchone()
    if row is None:
        raise ApiError(404, "No such record.", "NOT_FOUND")
    data = loads(row["data"], {})
    data.update(members)
    svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(data), row["id"]))
    return ok()
