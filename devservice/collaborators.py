"""The application's collaborators as the dashboard reads and changes them.

Rules, as the service keeps them:
- Reading needs "can_view_collaborators" or "can_edit_collaborators"; adding, editing and removing
  need "can_edit_collaborators". The owner may do everything.
- A collaborator in a path is its numeric id or its account's username.
- Permissions are stored as sent (flags, "key_prefixes", token counts); the coarse manage_* keys grant
  only what a granular key in the set does not already decide (permissions.normalise).
"""

from . import activity, users
from .clock import iso
from .framing import ApiError, ok
from .permissions import membership
from .store import dumps, loads

VIEW = ("can_view_collaborators", "can_edit_collaborators")
EDIT = "can_edit_collaborators"
OPTIONS = ("unlimited_tokens", "only_own_keys", "only_own_users")
TOKENS = ("subscription_tokens", "upgrade_tokens")
PREFIX_MAX, PREFIXES_MAX = 32, 50
TOKENS_MAX = 10 ** 9


def register(router):
    base = "/api/applications/{app_id}/collaborators"
    router.add("GET", base, list_collaborators, auth=True)
    router.add("POST", base, add_collaborator, auth=True)
    router.add("PUT", base + "/{collaborator_id}", edit_collaborator, auth=True)
    router.add("DELETE", base + "/{collaborator_id}", remove_collaborator, auth=True)


SELECT = ("SELECT c.*, u.username, u.email FROM collaborators c JOIN users u ON u.id = c.user_id"
          " WHERE c.app_id = ?")


def record(row):
    stored = loads(row["permissions"], {})
    return {"id": row["id"], "user_id": row["user_id"], "username": row["username"],
            "identifier": row["email"], "role": row["role"],
            "permissions": stored if isinstance(stored, dict) else {},
            "created_at": iso(row["created_at"])}


def list_collaborators(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    rows = svc.db.execute(SELECT + " ORDER BY c.id", (member.app["id"],)).fetchall()
    return ok(collaborators=[record(row) for row in rows])


def find(svc, member, text):
    row = None
    if text.isascii() and text.isdigit() and len(text) < 19:
        row = svc.db.execute(SELECT + " AND c.id = ?", (member.app["id"], int(text))).fetchone()
    if row is None:
        row = svc.db.execute(SELECT + " AND u.username = ?", (member.app["id"], text)).fetchone()
    if row is None:
        raise ApiError(404, "Collaborator not found.", "COLLABORATOR_NOT_FOUND")
    return row


def read_permissions(body):
    """The permission set of a request, checked member by member."""
    permissions = body.get("permissions")
    if not isinstance(permissions, dict):
        raise ApiError(400, "Permissions must be an object.", "INVALID_PERMISSIONS")
    clean = {}
    for key, value in permissions.items():
        if key == "key_prefixes":
            if not isinstance(value, list) or len(value) > PREFIXES_MAX or not all(
                    isinstance(p, str) and 0 < len(p.strip()) <= PREFIX_MAX for p in value):
                raise ApiError(400, "Key prefixes must be a list of at most %d texts of 1 to %d"
                               " characters." % (PREFIXES_MAX, PREFIX_MAX), "INVALID_PERMISSIONS")
            clean[key] = [p.strip() for p in value]
        elif key == "key_prefix":
            if not isinstance(value, str) or len(value) > PREFIX_MAX:
                raise ApiError(400, "The key prefix must be text.", "INVALID_PERMISSIONS")
            clean[key] = value.strip()
        elif key in TOKENS:
            if not isinstance(value, dict) or not all(
                    isinstance(n, int) and not isinstance(n, bool) and 0 <= n <= TOKENS_MAX
                    for n in value.values()):
                raise ApiError(400, "Token counts must be whole numbers of 0 or more.",
                               "INVALID_PERMISSIONS")
            clean[key] = dict(value)
        elif isinstance(value, bool):
            clean[key] = value
        else:
            raise ApiError(400, "Permission %s must be true or false." % key[:64],
                           "INVALID_PERMISSIONS")
    return clean


def add_collaborator(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(EDIT)
    login = req.text("identifier")
    if not login:
        raise ApiError(400, "Username or email is required.", "MISSING_FIELDS")
    permissions = read_permissions(req.body)
    account = users.by_login(svc.db, login)
    if account is None:
        raise ApiError(404, "No account with that username or email.", "USER_NOT_FOUND")
    if account["id"] == member.app["owner_user_id"]:
        raise ApiError(400, "The owner already has every permission.", "OWNER_NOT_COLLABORATOR")
    if svc.db.execute("SELECT 1 FROM collaborators WHERE app_id = ? AND user_id = ?",
                      (member.app["id"], account["id"])).fetchone():
        raise ApiError(409, "That account is already a collaborator.", "ALREADY_COLLABORATOR")
    cursor = svc.db.execute(
        "INSERT INTO collaborators (app_id, user_id, role, permissions, created_at)"
        " VALUES (?, ?, 'manager', ?, ?)",
        (member.app["id"], account["id"], dumps(permissions), svc.now()))
    activity.audit(svc, member.app["id"], req.user, "create", "collaborator", account["id"],
                   collaborator_name=account["username"])
    return ok("Collaborator added", id=cursor.lastrowid)


def edit_collaborator(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(EDIT)
    row = find(svc, member, req.params["collaborator_id"])
    permissions = read_permissions(req.body)
    svc.db.execute("UPDATE collaborators SET permissions = ? WHERE id = ?",
                   (dumps(permissions), row["id"]))
    activity.audit(svc, member.app["id"], req.user, "update", "collaborator", row["user_id"],
                   collaborator_name=row["username"])
    return ok("Permissions updated")


def remove_collaborator(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(EDIT)
    row = find(svc, member, req.params["collaborator_id"])
    svc.db.execute("DELETE FROM collaborators WHERE id = ?", (row["id"],))
    activity.audit(svc, member.app["id"], req.user, "delete", "collaborator", row["user_id"],
                   collaborator_name=row["username"])
    return ok("Collaborator removed")
