"""Exports of an application's keys and users, as CSV or JSON downloads, and the export scope.

The owner exports everything. A collaborator exports keys with "can_export_keys" and users with
"can_export_users", and only under their key prefixes: the keys that start with one, and the users
who redeemed such a key; without a prefix there is nothing they may export. Columns the user may not
see (key notes, key subscriptions, HWIDs, user subscriptions) are left out.
"""

import csv
import io
import json

from .clock import iso
from .framing import ApiError, Response, ok
from .permissions import membership
from .store import loads

NO_PREFIX = ("Exports need a key prefix on your collaborator account. Ask the application owner to "
             "set one.")
NOT_ALLOWED = "Your collaborator account may not export data."
FORMULA_START = ("=", "+", "-", "@", "\t", "\r")


def register(router):
    router.add("GET", "/api/applications/{app_id}/export/scope", scope, auth=True)
    router.add("GET", "/api/applications/{app_id}/export/keys", export_keys, auth=True)
    router.add("GET", "/api/applications/{app_id}/export/users", export_users, auth=True)


def scope(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    if member.is_owner:
        return ok(keys=True, users=True, all=True, key_prefixes=[], reason="")
    may_keys, may_users = member.can("can_export_keys"), member.can("can_export_users")
    has_prefix = bool(member.key_prefixes)
    reason = ""
    if not (may_keys or may_users):
        reason = NOT_ALLOWED
    elif not has_prefix:
        reason = NO_PREFIX
    return ok(keys=may_keys and has_prefix, users=may_users and has_prefix, all=False,
              key_prefixes=member.key_prefixes, reason=reason)


def _allowed(member, permission):
    """The key prefixes the export is limited to (None: everything), or 403."""
    if member.is_owner:
        return None
    if not member.can(permission):
        raise ApiError(403, NOT_ALLOWED, "FORBIDDEN")
    if not member.key_prefixes:
        raise ApiError(403, NO_PREFIX, "NO_KEY_PREFIX")
    return member.key_prefixes


def _format(req):
    fmt = req.query.get("format", "csv")
    if fmt not in ("csv", "json"):
        raise ApiError(400, "format is csv or json.", "INVALID_FORMAT")
    return fmt


def _prefix_clause(prefixes, column):
    """SQL matching a column that starts with one of the prefixes (letter case counts), and its
    arguments."""
    if prefixes is None:
        return "1", []
    args = []
    for prefix in prefixes:
        args += [len(prefix), prefix]
    return "(" + " OR ".join("substr(%s, 1, ?) = ?" % column for _ in prefixes) + ")", args


def key_status(row, now):
    if row["hard_banned"]:
        return "hard_banned"
    if row["banned"]:
        return "banned"
    if row["expires_at"] is not None and row["expires_at"] <= now:
        return "expired"
    return "redeemed" if row["redeemed_by"] is not None else "unused"


def export_keys(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    fmt = _format(req)
    clause, args = _prefix_clause(_allowed(member, "can_export_keys"), "k.key")
    rows = svc.db.execute(
        "SELECT k.*, c.username AS redeemed_by_username FROM license_keys k"
        " LEFT JOIN customers c ON c.id = k.redeemed_by"
        " WHERE k.app_id = ? AND " + clause + " ORDER BY k.id", [member.app["id"]] + args)
    now = svc.now()
    columns = ["id", "key", "status", "created_at", "expires_at", "redeemed_by_username",
               "redeemed_at", "generation_hash"]
    columns += [c for c, p in (("subscription_types", "can_view_key_subscriptions"),
                               ("notes", "can_view_key_notes")) if member.can(p)]
    items = []
    for row in rows:
        item = {"id": row["id"], "key": row["key"], "status": key_status(row, now),
                "created_at": iso(row["created_at"]), "expires_at": iso(row["expires_at"]),
                "redeemed_by_username": row["redeemed_by_username"] or "",
                "redeemed_at": iso(row["redeemed_at"]), "generation_hash": row["generation_hash"]}
        if member.can("can_view_key_subscriptions"):
            item["subscription_types"] = loads(row["subscription_types"], [])
        if member.can("can_view_key_notes"):
            item["notes"] = row["notes"]
        items.append(item)
    return _download(svc, member, "keys", fmt, columns, items)


def export_users(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    fmt = _format(req)
    clause, args = _prefix_clause(_allowed(member, "can_export_users"), "k.key")
    scope_sql = "" if member.is_owner else (
        " AND c.id IN (SELECT k.redeemed_by FROM license_keys k WHERE k.app_id = c.app_id AND "
        + clause + ")")
    rows = svc.db.execute("SELECT c.* FROM customers c WHERE c.app_id = ?" + scope_sql
                          + " ORDER BY c.id", [member.app["id"]] + (args if scope_sql else []))
    columns = ["id", "username", "email", "role", "status", "created_at", "last_login"]
    columns += [c for c, p in (("hwid", "can_view_hwid"),
                               ("subscriptions", "can_view_user_subscriptions")) if member.can(p)]
    items = []
    for row in rows:
        item = {"id": row["id"], "username": row["username"], "email": row["email"],
                "role": row["role"], "status": row["status"], "created_at": iso(row["created_at"]),
                "last_login": iso(row["last_login"])}
        if member.can("can_view_hwid"):
            item["hwid"] = row["hwid"]
        if member.can("can_view_user_subscriptions"):
            item["subscriptions"] = _subscription_names(svc, row["id"])
        items.append(item)
    return _download(svc, member, "users", fmt, columns, items)


def _subscription_names(svc, customer_id):
    rows = svc.db.execute(
        "SELECT t.name FROM customer_subscriptions s JOIN subscription_types t"
        " ON t.id = s.subscription_type_id WHERE s.customer_id = ? ORDER BY t.level", (customer_id,))
    return [r[0] for r in rows]


def _download(svc, member, what, fmt, columns, items):
    app = member.app
    filename = "%s-%s.%s" % (_safe_name(app["name"]), what, fmt)
    headers = {"Content-Disposition": 'attachment; filename="%s"' % filename}
    if fmt == "json":
        document = {"type": "application-" + what, "app_id": app["id"],
                    "exported_at": iso(svc.now()), what: items}
        body = json.dumps(document, ensure_ascii=False, indent=2).encode("utf-8")
        return Response(200, body, "application/json; charset=utf-8", headers)
    return Response(200, to_csv(columns, items).encode("utf-8"), "text/csv; charset=utf-8",
                    headers)


def to_csv(columns, items):
    """CSV with a header row; lists are joined with "|"; a cell that a spreadsheet would run as a
    formula is prefixed with an apostrophe."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(columns)
    for item in items:
        writer.writerow([_cell(item.get(column)) for column in columns])
    return out.getvalue()


def _cell(value):
    if value is None:
        return ""
    if isinstance(value, list):
        value = "|".join(str(v) for v in value)
    text = str(value)
    return "'" + text if text.startswith(FORMULA_START) else text


def _safe_name(name):
    return "".join(ch if ch.isalnum() or ch in "-_" else "_" for ch in name) or "application"
