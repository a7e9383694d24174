"""The application's keys as the dashboard's Keys tab reads and changes them.

Rules, as the service keeps them:
- Reading needs "can_view_keys" (or any key right that shows keys); every change needs its own
  right. A collaborator with key prefixes sees and touches only keys that start with one of them
  (letter case counts), and other keys answer 404 like missing ones.
- Notes and subscriptions are shown only to those allowed to see them.
- A collaborator without "unlimited_tokens" spends tokens per subscription type granted: one per
  key, from "subscription_tokens", or from "upgrade_tokens" for upgrade-only keys.
- A key in a path is its numeric id or its text.
- A key keeps the subscription type names it is given, also ones the application does not (or no
  longer) define.
"""

import re
import secrets

from . import activity
from .clock import iso
from .framing import ApiError, ok
from .permissions import membership
from .store import dumps, loads

PAGE_LIMIT_MAX = 100
COUNT_MAX = 1000
IMPORT_MAX = 10000
NOTE_MAX = 1000
KEY_MIN, KEY_MAX = 4, 128
EXPIRING_DAYS = 7
UNITS = {"lifetime": 0, "minutes": 60, "hours": 3600, "days": 86400, "weeks": 604800,
         "months": 2592000, "years": 31536000}
CASES = ("mixed", "uppercase", "lowercase")
FILTERS = ("all", "assigned", "unassigned", "expiring")
ALPHABET = {"mixed": "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789",
            "uppercase": "ABCDEFGHJKLMNPQRSTUVWXYZ23456789",
            "lowercase": "abcdefghijkmnpqrstuvwxyz23456789"}
SEPARATORS = re.compile(r"[\s,;]+")
VIEW = ("can_view_keys", "can_generate_keys", "can_ban_keys", "can_delete_keys",
        "can_edit_key_notes", "can_edit_key_subscriptions", "can_edit_key_upgrade")


def register(router):
    base = "/api/applications/{app_id}/keys"
    router.add("GET", base, list_keys, auth=True)
    router.add("POST", base, create_keys, auth=True)
    router.add("PUT", base + "/{key_id}/notes", set_notes, auth=True)
    router.add("PUT", base + "/{key_id}", edit_key, auth=True)
    router.add("DELETE", base + "/{key_id}", delete_key, auth=True)
    router.add("POST", base + "/{key_id}/ban", ban_key, auth=True)
    router.add("DELETE", base + "/{key_id}/ban", unban_key, auth=True)
    router.add("POST", base + "/{key_id}/ban-replace", ban_replace_key, auth=True)
    router.add("POST", "/api/apps/{app_id}/keys/delete-by-hash", delete_by_hash, auth=True)


# Reading ------------------------------------------------------------------------------------------

def visible(member, text):
    return member.is_owner or not member.key_prefixes or \
        any(text.startswith(p) for p in member.key_prefixes)


def prefix_clause(member):
    """SQL and parameters that keep a collaborator to their prefixes."""
    if member.is_owner or not member.key_prefixes:
        return "", []
    return (" AND (" + " OR ".join("substr(k.key, 1, ?) = ?" for _ in member.key_prefixes) + ")",
            [v for p in member.key_prefixes for v in (len(p), p)])


SELECT = ("SELECT k.*, c.username AS redeemer, u.username AS creator FROM license_keys k"
          " LEFT JOIN customers c ON c.id = k.redeemed_by LEFT JOIN users u ON u.id = k.created_by")


def record(svc, member, row):
    now = svc.now()
    banned = bool(row["banned"] or row["hard_banned"])
    out = {
        "id": row["id"], "key": row["key"], "banned": banned, "hard_banned": bool(row["hard_banned"]),
        "moderation": {"banned": banned, "ban_note": row["ban_note"] if banned else ""},
        "is_expired": row["expires_at"] is not None and row["expires_at"] <= now,
        "redeemed_by": row["redeemed_by"], "redeemed_by_username": row["redeemer"] or "",
        "redeemed_at": iso(row["redeemed_at"]), "expires_at": iso(row["expires_at"]),
        "created_at": iso(row["created_at"]), "generation_hash": row["generation_hash"],
        "created_by": row["created_by"], "created_by_username": row["creator"] or "",
        "grant_duration_unit": row["grant_duration_unit"],
        "grant_duration_value": row["grant_duration_value"],
        "ban_note": row["ban_note"], "replaced_by_key": row["replaced_by_key"],
    }
    if member.can_any("can_view_key_upgrade", "can_edit_key_upgrade"):
        out.update(upgrade_only=bool(row["upgrade_only"]),
                   upgrade_requirement_mode=row["upgrade_requirement_mode"],
                   upgrade_required_subscriptions=loads(row["upgrade_required_subscriptions"], []))
    if member.can_any("can_view_key_subscriptions", "can_edit_key_subscriptions"):
        out["subscription_types"] = loads(row["subscription_types"], [])
    if member.can_any("can_view_key_notes", "can_edit_key_notes"):
        out["notes"] = row["notes"]
    return out


def whole_number(text, name, low, high):
    if not (text.isascii() and text.isdigit()) or not low <= int(text) <= high:
        raise ApiError(400, "%s must be a whole number from %d to %d." % (name, low, high),
                       "INVALID_" + name.upper())
    return int(text)


def list_keys(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    page = whole_number(req.query.get("page", "1"), "page", 1, 10 ** 9)
    limit = whole_number(req.query.get("limit", "25"), "limit", 1, PAGE_LIMIT_MAX)
    flt = req.query.get("filter", "all")
    if flt not in FILTERS:
        raise ApiError(400, "Unknown filter.", "INVALID_FILTER")
    where, params = " WHERE k.app_id = ?", [member.app["id"]]
    clause, extra = prefix_clause(member)
    where += clause
    params += extra
    search = req.query.get("search", "").strip()
    if search:
        like = "%" + search.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_") + "%"
        where += (" AND (k.key LIKE ? ESCAPE '\\' OR k.generation_hash LIKE ? ESCAPE '\\'"
                  " OR c.username LIKE ? ESCAPE '\\')")
        params += [like, like, like]
    now = svc.now()
    if flt == "assigned":
        where += " AND k.redeemed_by IS NOT NULL"
    elif flt == "unassigned":
        where += " AND k.redeemed_by IS NULL"
    elif flt == "expiring":
        where += " AND k.expires_at > ? AND k.expires_at <= ?"
        params += [now, now + EXPIRING_DAYS * 86400]
    total = svc.db.execute("SELECT COUNT(*) FROM license_keys k LEFT JOIN customers c"
                           " ON c.id = k.redeemed_by" + where, params).fetchone()[0]
    rows = svc.db.execute(SELECT + where + " ORDER BY k.created_at DESC, k.id DESC LIMIT ? OFFSET ?",
                          params + [limit, (page - 1) * limit]).fetchall()
    return ok(keys=[record(svc, member, r) for r in rows], total=total, page=page,
              pages=max(1, (total + limit - 1) // limit))


def find_key(svc, member, key_id):
    app_id = member.app["id"]
    if key_id.isascii() and key_id.isdigit() and len(key_id) < 19:
        row = svc.db.execute(SELECT + " WHERE k.app_id = ? AND k.id = ?",
                             (app_id, int(key_id))).fetchone()
    else:
        row = svc.db.execute(SELECT + " WHERE k.app_id = ? AND k.key = ?", (app_id, key_id)).fetchone()
    if row is None or not visible(member, row["key"]):
        raise ApiError(404, "Key not found.", "KEY_NOT_FOUND")
    return row


# Grants -------------------------------------------------------------------------------------------

def string_list(body, name):
    value = body.get(name, [])
    if value is None:
        return []
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise ApiError(400, "%s must be a list of names." % name, "INVALID_FIELDS")
    return value


def check_types(svc, app_id, names):
    known = {r[0] for r in svc.db.execute("SELECT name FROM subscription_types WHERE app_id = ?",
                                          (app_id,))}
    unknown = [n for n in names if n not in known]
    if unknown:
        raise ApiError(400, "Unknown subscription type: %s." % ", ".join(unknown),
                       "UNKNOWN_SUBSCRIPTION", unknown=unknown)


def int_field(body, name, default=0):
    value = body.get(name, default)
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value != int(value) \
            or value < 0 or value > 10 ** 12:
        raise ApiError(400, "%s must be a whole number of 0 or more." % name, "INVALID_DURATION")
    return int(value)


def read_grant(svc, member, body):
    """The grant of a generate or import request, checked."""
    unit = body.get("duration_type", body.get("grant_duration_unit", "lifetime"))
    if unit not in UNITS:
        raise ApiError(400, "Unknown duration unit.", "INVALID_DURATION")
    value = int_field(body, "grant_duration_value", int_field(body, "duration_value", 0)) or 0
    if unit == "lifetime":
        value = 0
    types = string_list(body, "subscription_types")
    required = string_list(body, "upgrade_required_subscriptions")
    mode = body.get("upgrade_requirement_mode", "any")
    if mode not in ("any", "all"):
        raise ApiError(400, "Requirement mode must be any or all.", "INVALID_FIELDS")
    notes = body.get("notes", "")
    if not isinstance(notes, str) or len(notes) > NOTE_MAX:
        raise ApiError(400, "Notes must be text of at most %d characters." % NOTE_MAX,
                       "INVALID_NOTE")
    upgrade = body.get("upgrade_only") is True
    return {"unit": unit, "value": value, "types": types, "upgrade": upgrade,
            "required": required if upgrade else [], "mode": mode, "notes": notes.strip()}


def spend_tokens(svc, member, user, grant, count):
    """Takes count tokens for every type granted, or refuses without taking any."""
    if member.is_owner or member.stored.get("unlimited_tokens") is True or not grant["types"]:
        return
    pool = "upgrade_tokens" if grant["upgrade"] else "subscription_tokens"
    tokens = member.stored.get(pool)
    tokens = dict(tokens) if isinstance(tokens, dict) else {}
    for name in grant["types"]:
        left = tokens.get(name, 0)
        left = left if isinstance(left, int) and not isinstance(left, bool) else 0
        if left < count:
            raise ApiError(403, "Not enough tokens for %s: %d left, %d needed." % (name, left, count),
                           "INSUFFICIENT_TOKENS", subscription=name, available=left)
        tokens[name] = left - count
    stored = dict(member.stored, **{pool: tokens})
    svc.db.execute("UPDATE collaborators SET permissions = ? WHERE app_id = ? AND user_id = ?",
                   (dumps(stored), member.app["id"], user["id"]))


def insert_key(svc, member, user, text, grant, generation, now):
    return svc.db.execute(
        "INSERT INTO license_keys (app_id, key, notes, generation_hash, created_by, created_at,"
        " subscription_types, grant_duration_unit, grant_duration_value, upgrade_only,"
        " upgrade_requirement_mode, upgrade_required_subscriptions)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        (member.app["id"], text, grant["notes"], generation, user["id"], now, dumps(grant["types"]),
         grant["unit"], grant["value"], int(grant["upgrade"]), grant["mode"],
         dumps(grant["required"]))).lastrowid


def existing_upper(svc, app_id):
    return {r[0].upper() for r in svc.db.execute("SELECT key FROM license_keys WHERE app_id = ?",
                                                 (app_id,))}


def random_key(pattern, case, taken):
    alphabet = ALPHABET[case]
    for _ in range(50):
        text = "".join(secrets.choice(alphabet) if ch == "*" else ch for ch in pattern)
        if text.upper() not in taken:
            return text
    raise ApiError(409, "The pattern has too few free keys left.", "PATTERN_EXHAUSTED")


# Generate and import -------------------------------------------------------------------------------

def create_keys(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_generate_keys")
    grant = read_grant(svc, member, req.body)
    if "imported_keys" in req.body:
        return import_keys(svc, req, member, grant)
    count = req.body.get("key_count", 1)
    if isinstance(count, bool) or not isinstance(count, (int, float)) or count != int(count) \
            or not 1 <= count <= COUNT_MAX:
        raise ApiError(400, "Count must be from 1 to %d." % COUNT_MAX, "INVALID_COUNT")
    count = int(count)
    pattern = req.body.get("key_pattern", "****-****-****-****")
    case = req.body.get("key_case", "mixed")
    if case not in CASES:
        raise ApiError(400, "Unknown key case.", "INVALID_CASE")
    if not isinstance(pattern, str) or any(ch.isspace() or ord(ch) < 32 for ch in pattern) \
            or pattern.count("*") < 4:
        raise ApiError(400, "The pattern needs at least 4 * and no spaces.", "INVALID_PATTERN")
    if not visible(member, pattern):
        pattern = member.key_prefixes[0] + "-" + pattern
    if len(pattern) > KEY_MAX:
        raise ApiError(400, "Keys are at most %d characters." % KEY_MAX, "INVALID_PATTERN")
    spend_tokens(svc, member, req.user, grant, count)
    taken = existing_upper(svc, member.app["id"])
    generation = secrets.token_hex(6)
    now = svc.now()
    made = []
    for _ in range(count):
        text = random_key(pattern, case, taken)
        taken.add(text.upper())
        made.append(insert_key(svc, member, req.user, text, grant, generation, now))
    activity.audit(svc, member.app["id"], req.user, "create", "key", generation, count=count)
    return ok("Generated %d key%s" % (count, "" if count == 1 else "s"),
              keys=rows_by_id(svc, member, made), generation_hash=generation)


def rows_by_id(svc, member, ids):
    marks = ",".join("?" * len(ids))
    rows = svc.db.execute(SELECT + " WHERE k.id IN (%s) ORDER BY k.id" % marks, ids) if ids else []
    return [record(svc, member, r) for r in rows]


def import_keys(svc, req, member, grant):
    text = req.body["imported_keys"]
    if not isinstance(text, str):
        raise ApiError(400, "imported_keys must be text.", "INVALID_FIELDS")
    tokens = [t for t in SEPARATORS.split(text) if t]
    if len(tokens) > IMPORT_MAX:
        raise ApiError(400, "At most %d keys per import." % IMPORT_MAX, "TOO_MANY_KEYS")
    existing = existing_upper(svc, member.app["id"])
    report = {"new": [], "conflicts": [], "prefix_mismatch": [], "invalid": [], "duplicates": []}
    seen = set()
    for token in tokens:
        upper = token.upper()
        if upper in seen:
            if token not in report["duplicates"]:
                report["duplicates"].append(token)
            continue
        seen.add(upper)
        if not KEY_MIN <= len(token) <= KEY_MAX:
            report["invalid"].append(token)
        elif upper in existing:
            report["conflicts"].append(token)
        elif not visible(member, token):
            report["prefix_mismatch"].append(token)
        else:
            report["new"].append(token)
    if req.body.get("dry_run") is True:
        return ok(dry_run=True, import_report=report)
    if not report["new"]:
        raise ApiError(400, "No new keys to import.", "NOTHING_TO_IMPORT", import_report=report)
    spend_tokens(svc, member, req.user, grant, len(report["new"]))
    generation = secrets.token_hex(6)
    now = svc.now()
    made = [insert_key(svc, member, req.user, t, grant, generation, now) for t in report["new"]]
    activity.audit(svc, member.app["id"], req.user, "create", "key", generation,
                   count=len(made), imported=True)
    return ok("Imported %d key%s" % (len(made), "" if len(made) == 1 else "s"),
              keys=rows_by_id(svc, member, made), import_report=report, generation_hash=generation)


# One key ------------------------------------------------------------------------------------------

def set_notes(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_key_notes")
    row = find_key(svc, member, req.params["key_id"])
    notes = req.body.get("notes")
    if not isinstance(notes, str) or len(notes) > NOTE_MAX:
        raise ApiError(400, "Notes must be text of at most %d characters." % NOTE_MAX,
                       "INVALID_NOTE")
    svc.db.execute("UPDATE license_keys SET notes = ? WHERE id = ?", (notes.strip(), row["id"]))
    activity.audit(svc, member.app["id"], req.user, "update", "key", row["id"], field="notes")
    return ok("Note updated")


def edit_key(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_key_subscriptions", "can_edit_key_upgrade")
    row = find_key(svc, member, req.params["key_id"])
    if row["redeemed_by"] is not None:
        raise ApiError(409, "A redeemed key cannot be edited.", "KEY_REDEEMED")
    body = req.body
    unit = body.get("grant_duration_unit", row["grant_duration_unit"]) or "lifetime"
    if unit not in UNITS:
        raise ApiError(400, "Unknown duration unit.", "INVALID_DURATION")
    value = int_field(body, "grant_duration_value", row["grant_duration_value"])
    value = 0 if value is None or unit == "lifetime" else value
    types = string_list(body, "subscription_types") if "subscription_types" in body \
        else loads(row["subscription_types"], [])
    upgrade = body.get("upgrade_only", bool(row["upgrade_only"])) is True
    mode = body.get("upgrade_requirement_mode", row["upgrade_requirement_mode"])
    if mode not in ("any", "all"):
        raise ApiError(400, "Requirement mode must be any or all.", "INVALID_FIELDS")
    required = string_list(body, "upgrade_required_subscriptions") \
        if "upgrade_required_subscriptions" in body else loads(row["upgrade_required_subscriptions"], [])
    required = required if upgrade else []
    old_types = loads(row["subscription_types"], [])
    old_required = loads(row["upgrade_required_subscriptions"], [])
    if (types != old_types or unit != row["grant_duration_unit"]
            or value != row["grant_duration_value"]):
        member.require("can_edit_key_subscriptions")
    if (upgrade != bool(row["upgrade_only"]) or required != old_required
            or mode != row["upgrade_requirement_mode"]):
        member.require("can_edit_key_upgrade")
    svc.db.execute(
        "UPDATE license_keys SET subscription_types = ?, grant_duration_unit = ?,"
        " grant_duration_value = ?, upgrade_only = ?, upgrade_requirement_mode = ?,"
        " upgrade_required_subscriptions = ? WHERE id = ?",
        (dumps(types), unit, value, int(upgrade), mode, dumps(required), row["id"]))
    activity.audit(svc, member.app["id"], req.user, "update", "key", row["id"], field="grant")
    return ok("Key updated", key=record(svc, member, find_key(svc, member, str(row["id"]))))


def delete_key(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_delete_keys")
    row = find_key(svc, member, req.params["key_id"])
    svc.db.execute("DELETE FROM license_keys WHERE id = ?", (row["id"],))
    activity.audit(svc, member.app["id"], req.user, "delete", "key", row["id"])
    return ok("Key deleted")


def ban_note(body):
    note = body.get("note", "")
    if not isinstance(note, str) or len(note) > NOTE_MAX:
        raise ApiError(400, "The note must be text of at most %d characters." % NOTE_MAX,
                       "INVALID_NOTE")
    return note.strip()


def ban_customer(svc, row, note):
    if row["redeemed_by"] is None:
        return None
    svc.db.execute("UPDATE customers SET status = 'banned', ban_reason = ? WHERE id = ?",
                   (note or "Key banned", row["redeemed_by"]))
    return {"id": row["redeemed_by"], "username": row["redeemer"] or ""}


def ban_target(svc, req, right):
    """The member, the key to ban (not banned yet) and the trimmed note."""
    member = membership(svc, req.params["app_id"], req.user)
    member.require(right)
    row = find_key(svc, member, req.params["key_id"])
    if row["banned"] or row["hard_banned"]:
        raise ApiError(409, "This key is already banned.", "ALREADY_BANNED")
    return member, row, ban_note(req.body)


def ban_key(svc, req):
    member, row, note = ban_target(svc, req, "can_ban_keys")
    svc.db.execute("UPDATE license_keys SET banned = 1, ban_note = ? WHERE id = ?",
                   (note, row["id"]))
    customer = ban_customer(svc, row, note)
    activity.audit(svc, member.app["id"], req.user, "update", "key", row["id"], change="ban")
    return ok("Key banned", banned_customer=customer)


def ban_replace_key(svc, req):
    member, row, note = ban_target(svc, req, "can_ban_replace_keys")
    grant = {"unit": row["grant_duration_unit"], "value": row["grant_duration_value"],
             "types": loads(row["subscription_types"], []), "upgrade": bool(row["upgrade_only"]),
             "mode": row["upgrade_requirement_mode"],
             "required": loads(row["upgrade_required_subscriptions"], []), "notes": row["notes"]}
    taken = existing_upper(svc, member.app["id"])
    pattern = replacement_pattern(row["key"])
    if pattern.count("*") < 4:
        pattern = "****-****-****-****"
    text = random_key(pattern, "uppercase", taken)
    new_id = insert_key(svc, member, req.user, text, grant, row["generation_hash"], svc.now())
    svc.db.execute("UPDATE license_keys SET banned = 1, hard_banned = 1, ban_note = ?,"
                   " replaced_by_key = ? WHERE id = ?", (note, text, row["id"]))
    customer = ban_customer(svc, row, note)
    activity.audit(svc, member.app["id"], req.user, "update", "key", row["id"],
                   change="ban-replace", replacement=new_id)
    return ok("Key hard-banned & replacement generated", replacement_key={"id": new_id, "key": text},
              banned_customer=customer)


def replacement_pattern(text):
    """The old key's shape: its groups as random text, a leading prefix group (capital letters,
    of another length than the rest) kept."""
    groups = text.split("-")
    keep = len(groups) > 1 and groups[0].isalpha() and groups[0].isupper() and \
        len(groups[0]) <= 6 and all(len(g) != len(groups[0]) for g in groups[1:])
    return "-".join(g if i == 0 and keep else "*" * len(g) for i, g in enumerate(groups))


def unban_key(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_ban_keys")
    row = find_key(svc, member, req.params["key_id"])
    if not (row["banned"] or row["hard_banned"]):
        raise ApiError(409, "This key is not banned.", "NOT_BANNED")
    if row["hard_banned"]:
        member.require("can_unban_hard_banned_keys")
    svc.db.execute("UPDATE license_keys SET banned = 0, hard_banned = 0, ban_note = '' WHERE id = ?",
                   (row["id"],))
    customer = None
    if row["redeemed_by"] is not None:
        banned = svc.db.execute("SELECT status FROM customers WHERE id = ?",
                                (row["redeemed_by"],)).fetchone()
        if banned is not None and banned["status"] == "banned":
            svc.db.execute("UPDATE customers SET status = 'active', ban_reason = '' WHERE id = ?",
                           (row["redeemed_by"],))
            customer = {"id": row["redeemed_by"], "username": row["redeemer"] or ""}
    activity.audit(svc, member.app["id"], req.user, "update", "key", row["id"], change="unban")
    return ok("Key unbanned", unbanned_customer=customer)


def delete_by_hash(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_manage_key_operations")
    generation = req.body.get("generation_hash")
    if not isinstance(generation, str) or not generation.strip():
        raise ApiError(400, "A generation hash is required.", "MISSING_FIELDS")
    only_unredeemed = req.body.get("only_unredeemed") is True
    clause, extra = prefix_clause(member)
    sql = "DELETE FROM license_keys WHERE id IN (SELECT k.id FROM license_keys k" \
          " WHERE k.app_id = ? AND k.generation_hash = ?" + clause + \
          (" AND k.redeemed_by IS NULL" if only_unredeemed else "") + ")"
    deleted = svc.db.execute(sql, [member.app["id"], generation.strip()] + extra).rowcount
    activity.audit(svc, member.app["id"], req.user, "delete", "key", generation.strip(),
                   count=deleted)
    return ok("Deleted %d key%s" % (deleted, "" if deleted == 1 else "s"), deleted_count=deleted)
