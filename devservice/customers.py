"""The application's customers as the dashboard's Users tab reads and changes them.

A page of customers (search over name, e-mail, address and HWID), one customer's note and profile
(each field of the editor's PATCH gated by its own right), live one-time codes, verification
resends, ban and unban (the customer's redeemed keys follow), HWID resets (with a cooldown that
"force" overrides) and deletion with or without the customer's keys.

Customer variables, one-time codes and password hashes live in app_records rows of the kinds
"customer_variables", "customer_code" and "customer_password", keyed by "customer_id".

The page answer uses the current shape {"customer_accounts", "total"}; "shape=legacy" in the query
gives the older {"customers", "customers_count"} the client still reads.
"""

import secrets
from datetime import datetime

from . import activity, users
from .security import hash_password
from .clock import iso
from .framing import ApiError, ok
from .permissions import membership
from .store import dumps, loads

VIEW = ("can_view_users",)
ROLES = ("member", "user", "admin", "moderator", "vip", "guest")
UNITS = {"minutes": 60, "hours": 3600, "days": 86400}
LIMIT_MAX = 500  # the Statistics tab pages 500 at a time
HWID_COOLDOWN = 86400
CODE_TTL = 900


def register(router):
    base = "/api/applications/{app_id}/customers"
    router.add("GET", base, page, auth=True)
    router.add("PATCH", base + "/{customer_id}", update, auth=True)
    router.add("DELETE", base + "/{customer_id}", delete, auth=True)
    router.add("GET", base + "/{customer_id}/codes", codes, auth=True)
    router.add("POST", base + "/{customer_id}/resend-verification", resend, auth=True)
    router.add("POST", base + "/{customer_id}/ban", ban, auth=True)
    router.add("DELETE", base + "/{customer_id}/ban", unban, auth=True)
    router.add("POST", base + "/{customer_id}/hwid/reset", reset_hwid, auth=True)


# ---- reading ------------------------------------------------------------------------------------

def _int_query(req, name, default, low, high):
    text = req.query.get(name, "")
    if text == "":
        return default
    if not (text.isascii() and text.isdigit()) or not low <= int(text) <= high:
        raise ApiError(400, "%s must be a whole number from %d to %d." % (name, low, high),
                       "INVALID_PAGINATION")
    return int(text)


def page(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    number = _int_query(req, "page", 1, 1, 10 ** 9)
    limit = _int_query(req, "limit", 50, 1, LIMIT_MAX)
    where, args = "app_id = ?", [member.app["id"]]
    search = req.query.get("search", "").strip()
    if search:
        like = "%" + search.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_") + "%"
        where += (" AND (username LIKE ? ESCAPE '\\' OR email LIKE ? ESCAPE '\\'"
                  " OR ip LIKE ? ESCAPE '\\' OR hwid LIKE ? ESCAPE '\\')")
        args += [like] * 4
    total = svc.db.execute("SELECT COUNT(*) FROM customers WHERE " + where, args).fetchone()[0]
    rows = svc.db.execute("SELECT * FROM customers WHERE " + where +
                          " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?",
                          args + [limit, (number - 1) * limit]).fetchall()
    records = [record(svc, member, row) for row in rows]
    if req.query.get("shape") == "legacy":
        return ok(customers=records, customers_count=total)
    return ok(customer_accounts=records, total=total, page=number, limit=limit)


def _records(svc, app_id, kind, customer_id):
    rows = svc.db.execute("SELECT * FROM app_records WHERE app_id = ? AND kind = ?",
                          (app_id, kind)).fetchall()
    found = []
    for row in rows:
        data = loads(row["data"], {})
        if isinstance(data, dict) and data.get("customer_id") == customer_id:
            found.append((row["id"], data))
    return found


def variables_of(svc, app_id, customer_id):
    found = _records(svc, app_id, "customer_variables", customer_id)
    return found[0][1].get("variables", []) if found else []


def grants_of(svc, app_id, customer_id):
    rows = svc.db.execute(
        "SELECT s.*, t.name FROM customer_subscriptions s JOIN subscription_types t"
        " ON t.id = s.subscription_type_id WHERE s.customer_id = ? AND s.app_id = ? ORDER BY s.id",
        (customer_id, app_id))
    grants = []
    for r in rows:
        grant = {"id": r["id"], "name": r["name"], "subscription_type": r["name"],
                 "source": "key", "expires_at": iso(r["expires_at"]),
                 "duration_type": "lifetime" if r["expires_at"] is None else "days"}
        grants.append(grant)
    return grants


def record(svc, member, row):
    """One customer as the tab reads it; subscriptions, variables and the HWID only for those who
    may see them."""
    app_id, cid = member.app["id"], row["id"]
    banned = row["status"] in ("banned", "hard_banned")
    result = {"id": cid, "username": row["username"], "email": row["email"], "role": row["role"],
              "banned": banned, "hard_banned": row["status"] == "hard_banned",
              "moderation": {"banned": banned, "ban_note": row["ban_reason"]},
              "ban_note": row["ban_reason"], "note": row["note"],
              "email_verified": bool(row["email_verified"]),
              "created_at": iso(row["created_at"]), "last_login": iso(row["last_login"]),
              "signup_ip": row["ip"], "last_login_ip": row["ip"] if row["last_login"] else ""}
    if member.can_any("can_view_hwid", "can_edit_hwid", "reset_hwids"):
        result["hwid"] = {"current": row["hwid"], "last_bound_at": iso(row["last_bound_at"]),
                          "reset_count": row["reset_count"],
                          "manual_reset_count": row["manual_reset_count"]}
    if member.can_any("can_view_user_subscriptions", "can_edit_user_subscriptions"):
        grants = grants_of(svc, app_id, cid)
        result["subscription_grants"] = grants
        result["subscription_types"] = [g["name"] for g in grants]
    if member.can_any("can_view_user_variables", "can_edit_user_variables"):
        result["variables"] = variables_of(svc, app_id, cid)
    keys = svc.db.execute("SELECT id, key FROM license_keys WHERE app_id = ? AND redeemed_by = ?"
                          " ORDER BY id", (app_id, cid))
    result["keys"] = [{"id": k["id"], "key": k["key"]} for k in keys]
    return result


def customer(svc, member, req):
    text = req.params["customer_id"]
    if not (text.isascii() and text.isdigit()) or len(text) > 18:
        raise ApiError(404, "User not found.", "CUSTOMER_NOT_FOUND")
    row = svc.db.execute("SELECT * FROM customers WHERE id = ? AND app_id = ?",
                         (int(text), member.app["id"])).fetchone()
    if row is None:
        raise ApiError(404, "User not found.", "CUSTOMER_NOT_FOUND")
    return row


def _target(svc, req, *rights):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    if rights:
        member.require(*rights)
    return member, customer(svc, member, req)


# ---- the editor ---------------------------------------------------------------------------------

def _text(body, name):
    value = body[name]
    if not isinstance(value, str):
        raise ApiError(400, "%s must be text." % name, "INVALID_FIELD", field=name)
    return value


def _check_grants(svc, app_id, grants, now):
    """The rows the grants become: (subscription type id, expiry or None)."""
    if not isinstance(grants, list):
        raise ApiError(400, "subscription_grants must be a list.", "INVALID_SUBSCRIPTIONS")
    types = {r["name"]: r["id"] for r in svc.db.execute(
        "SELECT id, name FROM subscription_types WHERE app_id = ?", (app_id,))}
    rows = []
    for grant in grants:
        if not isinstance(grant, dict):
            raise ApiError(400, "Each subscription grant is an object.", "INVALID_SUBSCRIPTION")
        name = grant.get("name") or grant.get("subscription_type")
        if name not in types:
            raise ApiError(400, "Unknown subscription: %s." % name, "INVALID_SUBSCRIPTION")
        expires = grant.get("expires_at")
        seconds = grant.get("duration_seconds")
        if isinstance(expires, str) and expires:
            expires = _epoch_of(expires)
        elif isinstance(expires, (int, float)) and not isinstance(expires, bool):
            expires = int(expires / 1000 if expires > 1e12 else expires)
        elif isinstance(seconds, int) and not isinstance(seconds, bool) and seconds > 0:
            expires = now + seconds
        elif grant.get("duration_type", "lifetime") not in ("lifetime", None):
            raise ApiError(400, "A timed subscription needs a duration.", "INVALID_DURATION")
        else:
            expires = None
        rows.append((types[name], expires))
    return rows


def _epoch_of(text):
    try:
        return int(datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp())
    except ValueError:
        raise ApiError(400, "expires_at is not a date.", "INVALID_DURATION") from None


def _check_variables(values):
    if not isinstance(values, list) or not all(
            isinstance(v, dict) and isinstance(v.get("name") or v.get("key"), str) for v in values):
        raise ApiError(400, "user_variables must be a list of {name, value}.", "INVALID_VARIABLES")
    return [{"name": v.get("name") or v.get("key"), "value": v.get("value")} for v in values]


def update(svc, req):
    """The note and the editor's fields; each field needs its own right, and nothing is written
    unless every field passes."""
    member, row = _target(svc, req)
    body, app_id, cid = req.body, member.app["id"], row["id"]
    gates = {"note": ("can_edit_user_profile",), "username": ("can_edit_user_profile",),
             "email": ("can_edit_user_profile",), "role": ("can_edit_user_role",),
             "password": ("can_reset_user_password", "can_edit_user_profile"),
             "subscription_grants": ("can_edit_user_subscriptions",),
             "user_variables": ("can_edit_user_variables",),
             "email_verified": ("can_edit_user_verification",)}
    for name, rights in gates.items():
        if name in body:
            member.require(*rights)
    changes = {}
    if "note" in body:
        note = _text(body, "note").strip()
        if len(note) > 2000:
            raise ApiError(400, "Notes are at most 2000 characters.", "NOTE_TOO_LONG")
        changes["note"] = note
    if "username" in body:
        name = _text(body, "username").strip()
        users.check_username(name)
        if svc.db.execute("SELECT 1 FROM customers WHERE app_id = ? AND username = ? AND id != ?",
                          (app_id, name, cid)).fetchone():
            raise ApiError(409, "That username is already taken.", "USERNAME_TAKEN")
        changes["username"] = name
    if "email" in body:
        email = _text(body, "email").strip()
        users.check_email(email)
        changes["email"] = email
    if "role" in body:
        role = _text(body, "role")
        if role not in ROLES:
            raise ApiError(400, "Unknown role.", "INVALID_ROLE")
        changes["role"] = role
    if "email_verified" in body:
        if not isinstance(body["email_verified"], bool):
            raise ApiError(400, "email_verified must be true or false.", "INVALID_FIELD")
        changes["email_verified"] = int(body["email_verified"])
    password = None
    if "password" in body:
        password = _text(body, "password")
        users.check_new_password(password)
    grant_rows = (_check_grants(svc, app_id, body["subscription_grants"], svc.now())
                  if "subscription_grants" in body else None)
    variables = _check_variables(body["user_variables"]) if "user_variables" in body else None

    for column, value in changes.items():
        svc.db.execute("UPDATE customers SET %s = ? WHERE id = ?" % column, (value, cid))
    if password is not None:
        for record_id, _ in _records(svc, app_id, "customer_password", cid):
            svc.db.execute("DELETE FROM app_records WHERE id = ?", (record_id,))
        _add_record(svc, app_id, "customer_password", {
            "customer_id": cid, "hash": hash_password(password, svc.config.pbkdf2_iterations)})
    if grant_rows is not None:
        svc.db.execute("DELETE FROM customer_subscriptions WHERE customer_id = ?", (cid,))
        for type_id, expires in grant_rows:
            svc.db.execute("INSERT INTO customer_subscriptions (app_id, customer_id,"
                           " subscription_type_id, expires_at, created_at) VALUES (?, ?, ?, ?, ?)",
                           (app_id, cid, type_id, expires, svc.now()))
    if variables is not None:
        for record_id, _ in _records(svc, app_id, "customer_variables", cid):
            svc.db.execute("DELETE FROM app_records WHERE id = ?", (record_id,))
        _add_record(svc, app_id, "customer_variables", {"customer_id": cid, "variables": variables})
    fields = sorted(set(body) & set(gates))
    activity.audit(svc, app_id, req.user, "update", "customer", cid, fields=fields,
                   customer_name=row["username"])
    fresh = svc.db.execute("SELECT * FROM customers WHERE id = ?", (cid,)).fetchone()
    message = "Note updated" if fields == ["note"] else "User updated"
    return ok(message, customer=record(svc, member, fresh))


def _add_record(svc, app_id, kind, data):
    svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at) VALUES (?, ?, ?, ?)",
                   (app_id, kind, dumps(data), svc.now()))


def codes(svc, req):
    member, row = _target(svc, req, "can_view_user_codes")
    now = svc.now()
    found = []
    for _, data in _records(svc, member.app["id"], "customer_code", row["id"]):
        found.append({"type": data.get("type", "verification"), "code": data.get("code", ""),
                      "expired": data.get("expires_at", 0) <= now,
                      "attempts": data.get("attempts", 0),
                      "max_attempts": data.get("max_attempts", 5),
                      "expires_at": iso(data.get("expires_at"))})
    return ok(codes=found)


def resend(svc, req):
    member, row = _target(svc, req, "can_resend_user_verification", "can_edit_user_verification")
    if row["email_verified"]:
        raise ApiError(400, "This user's email is already verified.", "ALREADY_VERIFIED")
    if not row["email"]:
        raise ApiError(400, "This user has no email address.", "NO_EMAIL")
    app_id = member.app["id"]
    for record_id, data in _records(svc, app_id, "customer_code", row["id"]):
        if data.get("type") == "verification":
            svc.db.execute("DELETE FROM app_records WHERE id = ?", (record_id,))
    code = "%06d" % secrets.randbelow(10 ** 6)
    _add_record(svc, app_id, "customer_code", {
        "customer_id": row["id"], "type": "verification", "code": code,
        "expires_at": svc.now() + CODE_TTL, "attempts": 0, "max_attempts": 5})
    svc.outbox.send(row["email"], "verify", code, svc.now())
    return ok("Verification email sent")


# ---- moderation ---------------------------------------------------------------------------------

def ban(svc, req):
    member, row = _target(svc, req, "can_ban_users")
    if req.body.get("banned", True) is not True:
        raise ApiError(400, "banned must be true; unban with DELETE.", "INVALID_FIELD")
    note = req.body.get("note", "")
    if not isinstance(note, str):
        raise ApiError(400, "note must be text.", "INVALID_FIELD")
    note = note.strip()
    status = "hard_banned" if row["status"] == "hard_banned" else "banned"
    svc.db.execute("UPDATE customers SET status = ?, ban_reason = ? WHERE id = ?",
                   (status, note, row["id"]))
    count = svc.db.execute(
        "UPDATE license_keys SET banned = 1, ban_note = ? WHERE app_id = ? AND redeemed_by = ?"
        " AND banned = 0", (note, member.app["id"], row["id"])).rowcount
    activity.audit(svc, member.app["id"], req.user, "update", "customer", row["id"],
                   operation="ban", customer_name=row["username"], keys_banned=count)
    return ok("User banned", customer={"id": row["id"], "banned": True, "keys_banned": count})


def unban(svc, req):
    member, row = _target(svc, req, "can_ban_users")
    if row["status"] == "hard_banned" and not member.can("can_unban_hard_banned_keys"):
        raise ApiError(403, "Only the owner can lift a hard ban.", "HARD_BANNED")
    svc.db.execute("UPDATE customers SET status = 'active', ban_reason = '' WHERE id = ?",
                   (row["id"],))
    # A key hard-banned on its own stays banned.
    count = svc.db.execute(
        "UPDATE license_keys SET banned = 0, ban_note = '' WHERE app_id = ? AND redeemed_by = ?"
        " AND banned = 1 AND hard_banned = 0", (member.app["id"], row["id"])).rowcount
    activity.audit(svc, member.app["id"], req.user, "update", "customer", row["id"],
                   operation="unban", customer_name=row["username"], keys_unbanned=count)
    return ok("User unbanned", customer={"id": row["id"], "banned": False, "keys_unbanned": count})


def reset_hwid(svc, req):
    member, row = _target(svc, req, "reset_hwids")
    force = req.body.get("force", False)
    if not isinstance(force, bool):
        raise ApiError(400, "force must be true or false.", "INVALID_FIELD")
    if not row["hwid"]:
        raise ApiError(400, "This user has no HWID bound.", "NO_HWID")
    app_id = member.app["id"]
    if not force:
        last = svc.db.execute(
            "SELECT MAX(created_at) FROM audit_logs WHERE app_id = ? AND resource_type = 'hwid'"
            " AND resource_id = ?", (app_id, str(row["id"]))).fetchone()[0]
        if last is not None and svc.now() - last < HWID_COOLDOWN:
            raise ApiError(429, "This HWID was reset less than a day ago. Use force to override.",
                           "HWID_RESET_COOLDOWN")
    svc.db.execute("UPDATE customers SET hwid = '', last_bound_at = NULL,"
                   " manual_reset_count = manual_reset_count + 1 WHERE id = ?", (row["id"],))
    activity.audit(svc, app_id, req.user, "update", "hwid", row["id"], operation="reset",
                   force=force, customer_name=row["username"])
    return ok("HWID reset")


def delete(svc, req):
    member, row = _target(svc, req, "can_delete_users")
    cascade = req.query.get("cascade_keys", "false")
    if cascade not in ("true", "false"):
        raise ApiError(400, "cascade_keys is true or false.", "INVALID_FIELD")
    app_id = member.app["id"]
    deleted = 0
    if cascade == "true":
        member.require("can_delete_keys")
        deleted = svc.db.execute("DELETE FROM license_keys WHERE app_id = ? AND redeemed_by = ?",
                                 (app_id, row["id"])).rowcount
    for kind in ("customer_variables", "customer_code", "customer_password"):
        for record_id, _ in _records(svc, app_id, kind, row["id"]):
            svc.db.execute("DELETE FROM app_records WHERE id = ?", (record_id,))
    svc.db.execute("DELETE FROM customers WHERE id = ?", (row["id"],))
    activity.audit(svc, app_id, req.user, "delete", "customer", row["id"],
                   customer_name=row["username"], keys_deleted=deleted)
    return ok("User and keys deleted" if cascade == "true" else "User deleted, keys detached",
              keys_deleted=deleted)


