"""The application's subscription types as the dashboard's Subscriptions tab reads and changes them:
create, rename, tag and public id, what uses a type, delete with move or remove, the bulk assign and
remove operations, and the subscription bonus rules of the application's API settings.

Rules, as the service keeps them:
- Reading a type's usage needs "can_view_subscription_types" or "can_edit_subscription_types";
  every change to the types needs "can_edit_subscription_types".
- The bulk operations need "can_manage_subscription_ops"; a collaborator with key prefixes reaches
  only the keys that start with one of them.
- The API settings (and so the bonus rules) are the owner's alone.
- Keys, variables and file proxies refer to a type by name, customers and bonus rules by id; a
  rename or delete carries every reference along.
- A type's hash, tag and public id are kept beside the type (kind "subscription_meta"), and the
  dashboard's application data lists them with the type; the older shape of that list, the bare
  names, is served after POST /__devservice/subscriptions-shape {"shape": "names"}.
- A type is named in a path by its id, or by its exact name (what a client holding only the names
  sends).
"""

import re
import secrets
from datetime import datetime

from . import activity
from .framing import ApiError, ok
from .keys import check_types, prefix_clause
from .permissions import membership
from .store import dumps, loads

NAME_MAX = 64
TAG_MAX = 64
PUBLIC_ID_MAX = 64
PUBLIC_ID = re.compile(r"^[A-Za-z0-9_.-]+$")
MINUTES_MAX = 100 * 366 * 1440
VIEW = ("can_view_subscription_types", "can_edit_subscription_types")
EDIT = "can_edit_subscription_types"
OPS = "can_manage_subscription_ops"
PATTERNS = ("contains", "starts", "ends")
RECORD_KINDS = (("variable", "variables"), ("file_proxy", "files"))
RULE_KEY = "subscription_bonus_rules"
SHAPES = ("records", "names")
SHAPE_TABLE = ("CREATE TABLE IF NOT EXISTS subscription_list_shape"
               " (id INTEGER PRIMARY KEY CHECK (id = 1), shape TEXT)")


def register(router):
    base = "/api/applications/{app_id}/subscriptions"
    router.add("POST", base, create_type, auth=True)
    router.add("POST", base + "/{sub_id}/rename", rename_type, auth=True)
    router.add("POST", base + "/{sub_id}/tag", set_tag, auth=True)
    router.add("POST", base + "/{sub_id}/public-id", set_public_id, auth=True)
    router.add("GET", base + "/{sub_id}/usage", usage, auth=True)
    router.add("DELETE", base + "/{sub_id}", delete_type, auth=True)
    for verb in ("assign", "remove"):
        for how in ("all", "conditional", "by-key-pattern", "by-hash"):
            router.add("POST", "/api/apps/{app_id}/subscriptions/%s/%s" % (verb, how),
                       bulk_handler(verb, how), auth=True)
    router.add("GET", "/api/applications/{app_id}/app-api-settings", get_settings, auth=True)
    router.add("POST", "/api/applications/{app_id}/app-api-settings", save_settings, auth=True)
    router.add("POST", "/__devservice/subscriptions-shape", set_shape, admin=True)


# The dashboard's list ------------------------------------------------------------------------------

def set_shape(svc, req):
    value = req.body.get("shape")
    if value not in SHAPES:
        raise ApiError(400, "shape is one of records, names.", "BAD_SETTING")
    svc.db.execute(SHAPE_TABLE)
    svc.db.execute("INSERT OR REPLACE INTO subscription_list_shape (id, shape) VALUES (1, ?)",
                   (value,))
    return ok(shape=value)


def listed(svc, types):
    """The application data's "subscriptions": the type records with their hash, tag and public
    id, or only their names in the older shape."""
    svc.db.execute(SHAPE_TABLE)
    row = svc.db.execute("SELECT shape FROM subscription_list_shape WHERE id = 1").fetchone()
    if row is not None and row[0] == "names":
        return [t["name"] for t in types]
    return [dict(t, **extras(svc, t["id"])) for t in types]


# Types and their extras -------------------------------------------------------------------------------

def find_type(svc, app_id, sub_id):
    text = str(sub_id)
    row = None
    if text.isascii() and text.isdigit() and len(text) < 19:
        row = svc.db.execute("SELECT * FROM subscription_types WHERE app_id = ? AND id = ?",
                             (app_id, int(text))).fetchone()
    if row is None:
        row = svc.db.execute("SELECT * FROM subscription_types WHERE app_id = ? AND name = ?",
                             (app_id, text)).fetchone()
    if row is None:
        raise ApiError(404, "Subscription not found.", "SUBSCRIPTION_NOT_FOUND")
    return row


def meta(svc, type_id):
    """(record id or None, {"hash", "tag", "public_id"}) of the type."""
    for row in svc.db.execute("SELECT id, data FROM app_records WHERE kind = 'subscription_meta'"):
        data = loads(row["data"], {})
        if data.get("type_id") == type_id:
            return row["id"], data
    return None, {"type_id": type_id, "hash": "", "tag": "", "public_id": ""}


def save_meta(svc, app_id, type_id, **changes):
    record_id, data = meta(svc, type_id)
    data.update(changes)
    if not data.get("hash"):
        data["hash"] = secrets.token_hex(8)
    if record_id is None:
        svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                       " VALUES (?, 'subscription_meta', ?, ?)", (app_id, dumps(data), svc.now()))
    else:
        svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(data), record_id))


def extras(svc, type_id):
    """What the dashboard's list shows of a type beyond its row: hash, tag and public id."""
    _, data = meta(svc, type_id)
    return {"hash": data.get("hash", ""), "tag": data.get("tag", ""),
            "public_id": data.get("public_id", "")}


def record(svc, row):
    out = {"id": row["id"], "name": row["name"], "display_name": row["display_name"],
           "level": row["level"]}
    out.update(extras(svc, row["id"]))
    return out


def text_field(body, name, limit, required=False):
    value = body.get(name, "")
    if value is None:
        value = ""
    if not isinstance(value, str):
        raise ApiError(400, "%s must be text." % name, "INVALID_FIELDS")
    value = value.strip()
    if required and not value:
        raise ApiError(400, "Subscription name is required.", "NAME_REQUIRED")
    if len(value) > limit or any(ord(ch) < 32 for ch in value):
        raise ApiError(400, "%s must be at most %d printable characters." % (name, limit),
                       "INVALID_FIELDS")
    return value


def check_name_free(svc, app_id, name, except_id=None):
    row = svc.db.execute("SELECT id FROM subscription_types WHERE app_id = ? AND name = ?"
                         " COLLATE NOCASE", (app_id, name)).fetchone()
    if row is not None and row["id"] != except_id:
        raise ApiError(409, "A subscription with this name already exists.", "DUPLICATE_NAME")


def check_public_id(svc, app_id, public_id, except_id=None):
    if not public_id:
        return
    if not PUBLIC_ID.match(public_id):
        raise ApiError(400, "Public ID may hold letters, digits, '.', '_' and '-' only.",
                       "INVALID_PUBLIC_ID")
    for row in svc.db.execute("SELECT id FROM subscription_types WHERE app_id = ?", (app_id,)):
        if row["id"] != except_id and extras(svc, row["id"])["public_id"] == public_id:
            raise ApiError(409, "Another subscription already uses this public ID.",
                           "PUBLIC_ID_TAKEN")


def editor(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(EDIT)
    return member, member.app["id"]


def create_type(svc, req):
    member, app_id = editor(svc, req)
    name = text_field(req.body, "name", NAME_MAX, required=True)
    tag = text_field(req.body, "tag", TAG_MAX)
    public_id = text_field(req.body, "public_id", PUBLIC_ID_MAX)
    check_name_free(svc, app_id, name)
    check_public_id(svc, app_id, public_id)
    level = svc.db.execute("SELECT COALESCE(MAX(level), 0) + 1 FROM subscription_types"
                           " WHERE app_id = ?", (app_id,)).fetchone()[0]
    type_id = svc.db.execute(
        "INSERT INTO subscription_types (app_id, name, display_name, level, created_at)"
        " VALUES (?, ?, ?, ?, ?)", (app_id, name, name, level, svc.now())).lastrowid
    save_meta(svc, app_id, type_id, tag=tag, public_id=public_id)
    activity.audit(svc, app_id, req.user, "create", "subscription", type_id, name=name)
    return ok("Subscription created", subscription=record(svc, find_type(svc, app_id, type_id)))


def rename_type(svc, req):
    member, app_id = editor(svc, req)
    row = find_type(svc, app_id, req.params["sub_id"])
    name = text_field(req.body, "name", NAME_MAX, required=True)
    check_name_free(svc, app_id, name, except_id=row["id"])
    svc.db.execute("UPDATE subscription_types SET name = ? WHERE id = ?", (name, row["id"]))
    replace_name(svc, app_id, row["name"], [name])
    activity.audit(svc, app_id, req.user, "update", "subscription", row["id"], old_name=row["name"],
                   name=name)
    return ok("Subscription renamed", subscription=record(svc, find_type(svc, app_id, row["id"])))


def set_tag(svc, req):
    member, app_id = editor(svc, req)
    row = find_type(svc, app_id, req.params["sub_id"])
    if "tag" not in req.body:
        raise ApiError(400, "tag is required.", "INVALID_FIELDS")
    save_meta(svc, app_id, row["id"], tag=text_field(req.body, "tag", TAG_MAX))
    return ok("Tag updated", subscription=record(svc, row))


def set_public_id(svc, req):
    member, app_id = editor(svc, req)
    row = find_type(svc, app_id, req.params["sub_id"])
    if "public_id" not in req.body:
        raise ApiError(400, "public_id is required.", "INVALID_FIELDS")
    public_id = text_field(req.body, "public_id", PUBLIC_ID_MAX)
    check_public_id(svc, app_id, public_id, except_id=row["id"])
    save_meta(svc, app_id, row["id"], public_id=public_id)
    return ok("Subscription updated", subscription=record(svc, row))


# References ----------------------------------------------------------------------------------------

def swap(names, old, new):
    """The list with old replaced by new (a list, possibly empty), without duplicates."""
    if old not in names:
        return names
    out = []
    for name in names:
        for item in (new if name == old else [name]):
            if item not in out:
                out.append(item)
    return out


def replace_name(svc, app_id, old, new):
    """Every reference by name to old now names the types of new (none: removed). The counts of
    keys and of records, by kind, that changed."""
    changed = {"keys": 0, "variables": 0, "files": 0, "collaborators": 0}
    for row in svc.db.execute("SELECT id, subscription_types, upgrade_required_subscriptions"
                              " FROM license_keys WHERE app_id = ?", (app_id,)).fetchall():
        types = loads(row["subscription_types"], [])
        required = loads(row["upgrade_required_subscriptions"], [])
        if old in types or old in required:
            svc.db.execute("UPDATE license_keys SET subscription_types = ?,"
                           " upgrade_required_subscriptions = ? WHERE id = ?",
                           (dumps(swap(types, old, new)), dumps(swap(required, old, new)),
                            row["id"]))
            changed["keys"] += 1
    for kind, count in RECORD_KINDS:
        for row in svc.db.execute("SELECT id, data FROM app_records WHERE app_id = ? AND kind = ?",
                                  (app_id, kind)).fetchall():
            data = loads(row["data"], {})
            allowed = data.get("allowed_subscriptions")
            if isinstance(allowed, list) and old in allowed:
                data["allowed_subscriptions"] = swap(allowed, old, new)
                svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?",
                               (dumps(data), row["id"]))
                changed[count] += 1
    for row in svc.db.execute("SELECT id, permissions FROM collaborators WHERE app_id = ?",
                              (app_id,)).fetchall():
        flags = loads(row["permissions"], {})
        touched = False
        for pool in ("subscription_tokens", "upgrade_tokens"):
            tokens = flags.get(pool) if isinstance(flags, dict) else None
            if isinstance(tokens, dict) and old in tokens:
                left = tokens.pop(old)
                for name in new:
                    tokens[name] = tokens.get(name, 0) + left
                touched = True
        if touched:
            svc.db.execute("UPDATE collaborators SET permissions = ? WHERE id = ?",
                           (dumps(flags), row["id"]))
            changed["collaborators"] += 1
    return changed


def rule_refs(rule, type_id):
    ids = [str(v) for v in rule.get("if_subscriptions", []) + rule.get("grant_subscriptions", [])]
    return str(type_id) in ids


def usage_counts(svc, app_id, row):
    name = row["name"]
    counts = {"users": svc.db.execute(
        "SELECT COUNT(DISTINCT customer_id) FROM customer_subscriptions"
        " WHERE subscription_type_id = ?", (row["id"],)).fetchone()[0], "keys": 0}
    for key in svc.db.execute("SELECT subscription_types, upgrade_required_subscriptions"
                              " FROM license_keys WHERE app_id = ?", (app_id,)):
        if name in loads(key[0], []) or name in loads(key[1], []):
            counts["keys"] += 1
    for kind, count in RECORD_KINDS:
        counts[count] = sum(
            1 for r in svc.db.execute("SELECT data FROM app_records WHERE app_id = ? AND kind = ?",
                                      (app_id, kind))
            if name in (loads(r[0], {}).get("allowed_subscriptions") or []))
    counts["collaborators"] = sum(
        1 for r in svc.db.execute("SELECT permissions FROM collaborators WHERE app_id = ?",
                                  (app_id,))
        if any(name in (loads(r[0], {}).get(pool) or {})
               for pool in ("subscription_tokens", "upgrade_tokens")))
    counts["bonus_rules"] = sum(1 for rule in settings_of(svc, app_id)[1].get(RULE_KEY, [])
                                if isinstance(rule, dict) and rule_refs(rule, row["id"]))
    return counts


def usage(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    row = find_type(svc, member.app["id"], req.params["sub_id"])
    return ok(usage=usage_counts(svc, member.app["id"], row))


def delete_type(svc, req):
    member, app_id = editor(svc, req)
    row = find_type(svc, app_id, req.params["sub_id"])
    action = req.body.get("action", "remove")
    if action not in ("move", "remove"):
        raise ApiError(400, "Action must be move or remove.", "INVALID_ACTION")
    raw = req.body.get("targets", [])
    if not isinstance(raw, list) or not all(isinstance(t, (str, int)) and not isinstance(t, bool)
                                            for t in raw):
        raise ApiError(400, "targets must be a list of subscription ids.", "INVALID_TARGETS")
    targets = []
    if action == "move":
        if not raw:
            raise ApiError(400, "Choose at least one subscription to move them to.",
                           "INVALID_TARGETS")
        for target in raw:
            found = find_type(svc, app_id, target)
            if found["id"] == row["id"]:
                raise ApiError(400, "A subscription cannot be moved to itself.", "INVALID_TARGETS")
            if found["id"] not in [t["id"] for t in targets]:
                targets.append(found)
    updated = {"users": move_customers(svc, row["id"], [t["id"] for t in targets])}
    updated.update(replace_name(svc, app_id, row["name"], [t["name"] for t in targets]))
    updated["bonus_rules"] = replace_rule_id(svc, app_id, row["id"], [t["id"] for t in targets])
    record_id, _ = meta(svc, row["id"])
    if record_id is not None:
        svc.db.execute("DELETE FROM app_records WHERE id = ?", (record_id,))
    svc.db.execute("DELETE FROM subscription_types WHERE id = ?", (row["id"],))
    activity.audit(svc, app_id, req.user, "delete", "subscription", row["id"], name=row["name"],
                   references=action)
    return ok("Subscription deleted", updated={k: v for k, v in updated.items() if v})


def longer(a, b):
    """The later of two expiries; None (lifetime) outlasts any time."""
    return None if a is None or b is None else max(a, b)


def grant_customer(svc, app_id, customer_id, type_id, expires_at):
    """Gives the customer the type; one who has it keeps whichever runs longer. True on a change."""
    have = svc.db.execute("SELECT id, expires_at FROM customer_subscriptions WHERE customer_id = ?"
                          " AND subscription_type_id = ?", (customer_id, type_id)).fetchone()
    if have is None:
        svc.db.execute("INSERT INTO customer_subscriptions (app_id, customer_id,"
                       " subscription_type_id, expires_at, created_at) VALUES (?, ?, ?, ?, ?)",
                       (app_id, customer_id, type_id, expires_at, svc.now()))
        return True
    keep = longer(have["expires_at"], expires_at)
    if keep == have["expires_at"]:
        return False
    svc.db.execute("UPDATE customer_subscriptions SET expires_at = ? WHERE id = ?",
                   (keep, have["id"]))
    return True


def move_customers(svc, type_id, target_ids):
    rows = svc.db.execute("SELECT * FROM customer_subscriptions WHERE subscription_type_id = ?",
                          (type_id,)).fetchall()
    for row in rows:
        for target in target_ids:
            grant_customer(svc, row["app_id"], row["customer_id"], target, row["expires_at"])
    svc.db.execute("DELETE FROM customer_subscriptions WHERE subscription_type_id = ?", (type_id,))
    return len({row["customer_id"] for row in rows})


# Bulk operations ------------------------------------------------------------------------------------

def bulk_handler(verb, how):
    def handler(svc, req):
        return bulk(svc, req, verb, how)
    return handler


def names_field(svc, app_id, body, name, message):
    value = body.get(name) if isinstance(body, dict) else None
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value) or not value:
        raise ApiError(400, message, "INVALID_SUBSCRIPTIONS")
    check_types(svc, app_id, value)
    return value


def minutes_field(body):
    minutes = body.get("minutes") if isinstance(body, dict) else None
    if minutes is None:
        return None
    if isinstance(minutes, bool) or not isinstance(minutes, (int, float)) \
            or minutes != int(minutes) or not 0 <= minutes <= MINUTES_MAX:
        raise ApiError(400, "Invalid duration", "INVALID_DURATION")
    return int(minutes)


def bulk(svc, req, verb, how):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(OPS)
    app_id = member.app["id"]
    body = req.body
    targets = body.get("targets")
    if not isinstance(targets, dict) or not (targets.get("users") is True
                                             or targets.get("keys") is True):
        raise ApiError(400, "Select at least one target", "INVALID_TARGETS")
    inner = body.get(verb, body) if how == "conditional" else body
    names = names_field(svc, app_id, inner, "subscriptions", "Select at least one subscription")
    minutes = minutes_field(inner) if verb == "assign" else None
    key_where, key_args = prefix_clause(member)
    if how == "conditional":
        match = names_field(svc, app_id, body.get("match"), "subscriptions",
                            "Select at least one match subscription")
    elif how == "by-key-pattern":
        pattern = body.get("pattern")
        kind = pattern.get("type") if isinstance(pattern, dict) else None
        value = pattern.get("value") if isinstance(pattern, dict) else None
        if kind not in PATTERNS or not isinstance(value, str) or not value.strip():
            raise ApiError(400, "Enter a pattern value", "INVALID_PATTERN")
        value = value.strip()
        escaped = value.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")
        like = {"contains": "%" + escaped + "%", "starts": escaped + "%",
                "ends": "%" + escaped}[kind]
        # LIKE ignores case; the instr/substr checks keep the match exact.
        exact = {"contains": "instr(k.key, ?) > 0", "starts": "substr(k.key, 1, length(?)) = ?",
                 "ends": "substr(k.key, -length(?)) = ?"}[kind]
        key_where += " AND k.key LIKE ? ESCAPE '\\' AND " + exact
        key_args += [like] + ([value] if kind == "contains" else [value, value])
    elif how == "by-hash":
        hash_value = body.get("generation_hash")
        if not isinstance(hash_value, str) or not hash_value.strip():
            raise ApiError(400, "Enter a generation hash", "INVALID_HASH")
        key_where += " AND k.generation_hash = ?"
        key_args.append(hash_value.strip())
    keys = svc.db.execute("SELECT k.* FROM license_keys k WHERE k.app_id = ?" + key_where,
                          [app_id] + key_args).fetchall()
    if how == "conditional":
        keys = [k for k in keys if set(match) & set(loads(k["subscription_types"], []))]
    users_updated = keys_updated = 0
    type_ids = {r["name"]: r["id"] for r in svc.db.execute(
        "SELECT id, name FROM subscription_types WHERE app_id = ?", (app_id,))}
    if targets.get("users") is True:
        customers = select_customers(svc, app_id, how, keys,
                                     match if how == "conditional" else None, type_ids)
        expires = None if minutes is None else svc.now() + minutes * 60
        for customer_id in customers:
            changed = False
            for name in names:
                if verb == "assign":
                    changed = grant_customer(svc, app_id, customer_id, type_ids[name],
                                             expires) or changed
                else:
                    changed = svc.db.execute(
                        "DELETE FROM customer_subscriptions WHERE customer_id = ?"
                        " AND subscription_type_id = ?",
                        (customer_id, type_ids[name])).rowcount > 0 or changed
            users_updated += int(changed)
    if targets.get("keys") is True:
        for key in keys:
            types = loads(key["subscription_types"], [])
            new = types + [n for n in names if n not in types] if verb == "assign" \
                else [t for t in types if t not in names]
            if new != types:
                svc.db.execute("UPDATE license_keys SET subscription_types = ? WHERE id = ?",
                               (dumps(new), key["id"]))
                keys_updated += 1
    activity.audit(svc, app_id, req.user, verb, "subscription", "", operation=how,
                   subscriptions=names, users_updated=users_updated, keys_updated=keys_updated)
    message = None if users_updated or keys_updated else "No matching users or keys."
    return ok(message, users_updated=users_updated, keys_updated=keys_updated)


def select_customers(svc, app_id, how, keys, match, type_ids):
    """The customers an operation reaches: the redeemers of the selected keys for the key
    operations, else everyone, or those with a match type."""
    if how in ("by-key-pattern", "by-hash"):
        pool = {k["redeemed_by"] for k in keys if k["redeemed_by"] is not None}
    else:
        pool = {r[0] for r in svc.db.execute("SELECT id FROM customers WHERE app_id = ?",
                                             (app_id,))}
    if match is not None:
        wanted = [type_ids[n] for n in match]
        having = {r[0] for r in svc.db.execute(
            "SELECT customer_id FROM customer_subscriptions WHERE app_id = ?"
            " AND subscription_type_id IN (%s)" % ",".join("?" * len(wanted)),
            [app_id] + wanted)}
        pool &= having
    return sorted(pool)


# API settings and bonus rules ----------------------------------------------------------------------

def settings_of(svc, app_id):
    row = svc.db.execute("SELECT id, data FROM app_records WHERE app_id = ? AND kind ="
                         " 'api_settings'", (app_id,)).fetchone()
    if row is None:
        return None, {RULE_KEY: []}
    data = loads(row["data"], {})
    return row["id"], data if isinstance(data, dict) else {}


def store_settings(svc, app_id, record_id, data):
    if record_id is None:
        svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                       " VALUES (?, 'api_settings', ?, ?)", (app_id, dumps(data), svc.now()))
    else:
        svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(data), record_id))


def owner_app(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require_owner()
    return member.app["id"]


def get_settings(svc, req):
    return ok(settings=settings_of(svc, owner_app(svc, req))[1])


def iso_time(value):
    try:
        datetime.fromisoformat(value.replace("Z", "+00:00"))
        return True
    except ValueError:
        return False


def read_rule(svc, app_id, rule, known):
    """A sent rule checked; members the client did not send are kept from the stored rule."""
    if not isinstance(rule, dict):
        raise ApiError(400, "Each bonus rule must be an object.", "INVALID_RULES")
    rule_id = rule.get("id")
    if rule_id is not None and not isinstance(rule_id, str):
        rule_id = str(rule_id)
    out = dict(known.get(rule_id, {})) if rule_id else {}
    out.update(rule)
    out["id"] = rule_id or "rule_" + secrets.token_hex(6)
    if not isinstance(out.get("name", ""), str):
        raise ApiError(400, "A rule's name must be text.", "INVALID_RULES")
    if out.get("match", "any") not in ("any", "all"):
        raise ApiError(400, "A rule's match must be any or all.", "INVALID_RULES")
    ids = {str(r[0]) for r in svc.db.execute("SELECT id FROM subscription_types WHERE app_id = ?",
                                             (app_id,))}
    for member in ("if_subscriptions", "grant_subscriptions"):
        values = out.get(member, [])
        if not isinstance(values, list) or not all(isinstance(v, (str, int)) for v in values):
            raise ApiError(400, "%s must be a list of subscription ids." % member, "INVALID_RULES")
        if any(str(v) not in ids for v in values):
            raise ApiError(400, "A rule names a subscription that does not exist.",
                           "UNKNOWN_SUBSCRIPTION")
        out[member] = [str(v) for v in values]
    ends = out.get("ends_at")
    if ends is not None and not (isinstance(ends, str) and iso_time(ends)):
        raise ApiError(400, "ends_at must be an ISO 8601 time or null.", "INVALID_RULES")
    return out


def save_settings(svc, req):
    app_id = owner_app(svc, req)
    sent = req.body.get("settings")
    if not isinstance(sent, dict):
        raise ApiError(400, "settings must be an object.", "INVALID_SETTINGS")
    record_id, data = settings_of(svc, app_id)
    if RULE_KEY in sent:
        rules = sent[RULE_KEY]
        if not isinstance(rules, list):
            raise ApiError(400, "%s must be a list." % RULE_KEY, "INVALID_RULES")
        known = {r.get("id"): r for r in data.get(RULE_KEY, []) if isinstance(r, dict)}
        sent = dict(sent, **{RULE_KEY: [read_rule(svc, app_id, r, known) for r in rules]})
    data.update(sent)
    store_settings(svc, app_id, record_id, data)
    activity.audit(svc, app_id, req.user, "update", "api_settings", "", keys=sorted(sent))
    return ok("Settings saved", settings=data)


def replace_rule_id(svc, app_id, old_id, new_ids):
    record_id, data = settings_of(svc, app_id)
    changed = 0
    for rule in data.get(RULE_KEY, []):
        if not isinstance(rule, dict) or not rule_refs(rule, old_id):
            continue
        for member in ("if_subscriptions", "grant_subscriptions"):
            rule[member] = swap([str(v) for v in rule.get(member, [])], str(old_id),
                                [str(n) for n in new_ids])
        changed += 1
    if changed:
        store_settings(svc, app_id, record_id, data)
    return changed


# Demo data --------------------------------------------------------------------------------------

def seed_demo(svc, rng):
    """Hashes for every type, tags and public ids for some, and one bonus rule per application that
    has a "pro" and a "beta" type; from the caller's own generator."""
    for row in svc.db.execute("SELECT * FROM subscription_types ORDER BY id").fetchall():
        tag = {"pro": "PRO", "lifetime": "VIP"}.get(row["name"], "")
        public_id = row["name"] + "_plan" if row["name"] != "beta" else ""
        svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                       " VALUES (?, 'subscription_meta', ?, ?)",
                       (row["app_id"], dumps({"type_id": row["id"],
                                              "hash": "%016x" % rng.getrandbits(64),
                                              "tag": tag, "public_id": public_id}),
                        row["created_at"]))
    for app in svc.db.execute("SELECT id FROM applications ORDER BY id").fetchall():
        ids = {r["name"]: str(r["id"]) for r in svc.db.execute(
            "SELECT id, name FROM subscription_types WHERE app_id = ?", (app["id"],))}
        if "pro" in ids and "beta" in ids:
            store_settings(svc, app["id"], None, {RULE_KEY: [{
                "id": "rule_%06x" % rng.getrandbits(24), "name": "Beta for Pro users",
                "enabled": True, "match": "any", "if_subscriptions": [ids["pro"]],
                "grant_subscriptions": [ids["beta"]], "ends_at": None}]})
