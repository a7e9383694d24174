"""The messages an application's client API returns to its end users, as the dashboard's
API Responses tab reads and saves them.

Rules, as the service keeps them:
- Reading needs "can_view_responses" or "can_edit_responses"; saving needs "can_edit_responses".
- Every response key has a server default; a saved message replaces it, and a message equal to
  the default (or empty) goes back to the default. Keys the service does not know are ignored.
- The list comes in one of three shapes, as the service sent it over the years (switched through
  the loopback control "api-responses-shape"): "items" ({"responses": {"items": [...]}}),
  "array" ({"responses": [...]}, the older messages under "value") or "object"
  ({"responses": {key: text}}).
"""

from .framing import ApiError, ok
from .permissions import membership

SHAPES = ("items", "array", "object")
MESSAGE_MAX = 500
CATALOGUE = (
    ("invalid_credentials", "Wrong username or password at sign-in",
     "Invalid username or password."),
    ("account_banned", "The user is banned", "Your account has been banned."),
    ("key_invalid", "A licence key that does not exist", "This licence key is not valid."),
    ("key_used", "A licence key already redeemed", "This licence key has already been used."),
    ("key_expired", "A licence key past its expiry", "This licence key has expired."),
    ("hwid_mismatch", "Sign-in from another machine", "This account is locked to another device."),
    ("subscription_expired", "No active subscription", "Your subscription has expired."),
    ("app_disabled", "The application is switched off", "This application is currently disabled."),
    ("version_outdated", "The client is older than the required version",
     "Please update to the latest version."),
    ("rate_limited", "Too many requests", "Too many requests. Please slow down."),
    ("login_success", "A successful sign-in", "Signed in successfully."),
    ("register_success", "A successful registration", ""),
)
TABLES = """
CREATE TABLE IF NOT EXISTS api_responses (
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  message TEXT NOT NULL,
  PRIMARY KEY (app_id, key)
);
CREATE TABLE IF NOT EXISTS api_response_shape (id INTEGER PRIMARY KEY CHECK (id = 1), shape TEXT);
"""


def register(router):
    path = "/api/applications/{app_id}/application-api/responses"
    router.add("GET", path, list_responses, auth=True)
    router.add("POST", path, save_responses, auth=True)
    router.add("POST", "/__devservice/api-responses-shape", set_shape, admin=True)


def tables(svc):
    # executescript would commit the request's open transaction.
    for statement in TABLES.split(";"):
        if statement.strip():
            svc.db.execute(statement)


def shape(svc):
    tables(svc)
    row = svc.db.execute("SELECT shape FROM api_response_shape WHERE id = 1").fetchone()
    return row[0] if row else "items"


def set_shape(svc, req):
    value = req.body.get("shape")
    if value not in SHAPES:
        raise ApiError(400, "shape is one of items, array, object.", "BAD_SETTING")
    tables(svc)
    svc.db.execute("INSERT OR REPLACE INTO api_response_shape (id, shape) VALUES (1, ?)", (value,))
    return ok(shape=value)


def saved(svc, app_id):
    tables(svc)
    return {r["key"]: r["message"] for r in svc.db.execute(
        "SELECT key, message FROM api_responses WHERE app_id = ?", (app_id,))}


def list_responses(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_view_responses", "can_edit_responses")
    custom = saved(svc, member.app["id"])
    items = [{"key": key, "description": description, "default_message": default,
              "message": custom.get(key, default)} for key, description, default in CATALOGUE]
    form = shape(svc)
    if form == "object":
        return ok(responses={i["key"]: i["message"] for i in items})
    if form == "array":
        # The older answer: the text under "value", "message" left empty.
        return ok(responses=[dict(i, message="", value=i["message"]) for i in items])
    return ok(responses={"items": items, "total": len(items)})


def save_responses(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_responses")
    sent = req.body.get("responses")
    if not isinstance(sent, dict):
        raise ApiError(400, "responses must be an object of key/text pairs.", "INVALID_RESPONSES")
    for key, value in sent.items():
        if not isinstance(value, str):
            raise ApiError(400, "The message of %s must be text." % key, "INVALID_RESPONSES",
                           field=key)
        if len(value) > MESSAGE_MAX:
            raise ApiError(400, "The message of %s is too long." % key, "MESSAGE_TOO_LONG",
                           field=key)
    defaults = {key: default for key, _, default in CATALOGUE}
    app_id = member.app["id"]
    tables(svc)
    applied = 0
    for key, value in sent.items():
        if key not in defaults:
            continue
        applied += 1
        text = value.strip()
        if not text or text == defaults[key]:
            svc.db.execute("DELETE FROM api_responses WHERE app_id = ? AND key = ?", (app_id, key))
        else:
            svc.db.execute("INSERT OR REPLACE INTO api_responses (app_id, key, message)"
                           " VALUES (?, ?, ?)", (app_id, key, text))
    return ok("API responses saved.", applied=applied)
