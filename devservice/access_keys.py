"""The application's access-key system: site integrations, key policies, the keys issued to website
visitors, their activity, and bans of IP addresses and hardware IDs.

Rules, as the service keeps them:
- Reading any of it needs "can_view_access_keys" or "can_edit_access_keys"; every change needs
  "can_edit_access_keys".
- An integration's Turnstile secret is stored and never returned ("has_turnstile_secret" tells
  whether one is held); saving an empty secret keeps the one held.
- A policy belongs to one of the application's integrations; its subscription ids must be the
  application's subscription types. Saving with "revoke_existing" revokes the policy's active keys.
- Deleting a policy revokes its keys; an integration that policies still use cannot be deleted.
- A ban is of an IP or a hardware fingerprint, given as the raw value or through an issued key's
  fingerprint; it revokes the matching active keys of its scope.

Everything lives in app_records rows, one kind per list.
"""

import hashlib
import random
import re
from datetime import datetime, timezone

from .clock import iso
from .framing import ApiError, ok
from .permissions import membership
from .store import dumps, loads

INTEGRATION, POLICY, ISSUED, EVENT, BAN = (
    "access_key_integration", "access_key_policy", "access_key_issued", "access_key_event",
    "access_key_ban")
VIEW = ("can_view_access_keys", "can_edit_access_keys")
EDIT = ("can_edit_access_keys",)
USAGE_MODES = ("reusable", "single")
REFRESH_MODES = ("replace", "parallel")
STATUSES = ("active", "issuance_paused", "disabled")
BAN_KINDS = ("ip", "hwid")
TTL_MIN, TTL_MAX = 60, 30 * 86400
COOLDOWN_MAX = 86400
LIST_LIMIT_MAX = 200
EVENTS_SHOWN = 100
TEXT_MAX = 200
HOSTNAME = re.compile(r"^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                      r"(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$")
ORIGIN = re.compile(r"^https?://[A-Za-z0-9.-]+(:[0-9]{1,5})?$")
SLUG = re.compile(r"^[a-z0-9][a-z0-9-]{0,63}$")
PREFIX = re.compile(r"^[A-Za-z0-9]{1,12}$")


def register(router):
    base = "/api/applications/{app_id}"
    router.add("GET", base + "/access-key-integrations", list_integrations, auth=True)
    router.add("POST", base + "/access-key-integrations", save_integration, auth=True)
    router.add("DELETE", base + "/access-key-integrations/{item_id}", delete_integration, auth=True)
    router.add("GET", base + "/access-key-policies", list_policies, auth=True)
    router.add("POST", base + "/access-key-policies", save_policy, auth=True)
    router.add("DELETE", base + "/access-key-policies/{item_id}", delete_policy, auth=True)
    router.add("GET", base + "/access-keys", list_issued, auth=True)
    router.add("POST", base + "/access-keys/revoke", revoke, auth=True)
    router.add("GET", base + "/access-key-activity", activity, auth=True)
    router.add("GET", base + "/access-key-bans", list_bans, auth=True)
    router.add("POST", base + "/access-key-bans", create_ban, auth=True)
    router.add("DELETE", base + "/access-key-bans/{item_id}", delete_ban, auth=True)


# Storage ------------------------------------------------------------------------------------------

def rows(svc, app_id, kind):
    found = svc.db.execute("SELECT * FROM app_records WHERE app_id = ? AND kind = ? ORDER BY id",
                           (app_id, kind)).fetchall()
    return [(r["id"], loads(r["data"], {})) for r in found]


def insert(svc, app_id, kind, data):
    return svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                          " VALUES (?, ?, ?, ?)", (app_id, kind, dumps(data), svc.now())).lastrowid


def update(svc, record_id, data):
    svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(data), record_id))


def find(svc, app_id, kind, item_id, message, code):
    """The record of an id given as a number or its text; 404 when the application has none."""
    text = str(item_id)
    if isinstance(item_id, bool) or not (text.isascii() and text.isdigit()) or len(text) > 18:
        raise ApiError(404, message, code)
    row = svc.db.execute("SELECT * FROM app_records WHERE id = ? AND app_id = ? AND kind = ?",
                         (int(text), app_id, kind)).fetchone()
    if row is None:
        raise ApiError(404, message, code)
    return row["id"], loads(row["data"], {})


def event(svc, app_id, event_type, fingerprint="", policy_id=None, **data):
    insert(svc, app_id, EVENT, {"event_type": event_type, "fingerprint": fingerprint,
                                "policy_id": policy_id, "data": data, "created_at": svc.now()})


def fingerprint_of(value):
    return hashlib.sha256(value.encode("utf-8")).hexdigest()[:24]


# Validation ---------------------------------------------------------------------------------------

def text(body, name, *, required=False, pattern=None, message=None, code=None, default=""):
    value = body.get(name, default)
    if value is None:
        value = default
    if not isinstance(value, str) or len(value) > TEXT_MAX:
        raise ApiError(400, "%s must be text of at most %d characters." % (name, TEXT_MAX),
                       "INVALID_" + name.upper())
    value = value.strip()
    if required and not value:
        raise ApiError(400, message or "%s is required." % name.capitalize(),
                       code or "INVALID_" + name.upper())
    if value and pattern is not None and not pattern.match(value):
        raise ApiError(400, message, code or "INVALID_" + name.upper())
    return value


def whole(body, name, low, high, default):
    value = body.get(name, default)
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value != int(value) \
            or not low <= value <= high:
        raise ApiError(400, "%s must be a whole number from %d to %d." % (name, low, high),
                       "INVALID_" + name.upper())
    return int(value)


def choice(body, name, allowed):
    value = body.get(name, allowed[0])
    if value not in allowed:
        raise ApiError(400, "%s must be one of: %s." % (name, ", ".join(allowed)),
                       "INVALID_" + name.upper())
    return value


# Integrations -------------------------------------------------------------------------------------

def integration_record(record_id, data):
    return {"id": record_id, "name": data.get("name", ""), "hostname": data.get("hostname", ""),
            "origin": data.get("origin", ""),
            "turnstile_enabled": bool(data.get("turnstile_enabled", True)),
            "turnstile_site_key": data.get("turnstile_site_key", ""),
            "has_turnstile_secret": bool(data.get("turnstile_secret"))}


def list_integrations(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    return ok(integrations=[integration_record(i, d)
                            for i, d in rows(svc, member.app["id"], INTEGRATION)])


def save_integration(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*EDIT)
    app_id, body = member.app["id"], req.body
    existing = None
    if body.get("id") not in (None, ""):
        existing = find(svc, app_id, INTEGRATION, body["id"], "Site integration not found.",
                        "INTEGRATION_NOT_FOUND")
    data = {
        "name": text(body, "name", required=True, message="Name is required.",
                     code="INVALID_NAME"),
        "hostname": text(body, "hostname", required=True, pattern=HOSTNAME,
                         message="Hostname must be a bare host name such as example.com.",
                         code="INVALID_HOSTNAME"),
        "origin": text(body, "origin", required=True, pattern=ORIGIN,
                       message="Origin must look like https://example.com.",
                       code="INVALID_ORIGIN"),
    }
    enabled = body.get("turnstile_enabled", True)
    if not isinstance(enabled, bool):
        raise ApiError(400, "turnstile_enabled must be true or false.", "INVALID_TURNSTILE")
    data["turnstile_enabled"] = enabled
    data["turnstile_site_key"] = text(body, "turnstile_site_key")
    secret = body.get("turnstile_secret", "")
    if not isinstance(secret, str) or len(secret) > TEXT_MAX:
        raise ApiError(400, "turnstile_secret must be text.", "INVALID_TURNSTILE")
    held = existing[1].get("turnstile_secret", "") if existing else ""
    data["turnstile_secret"] = secret.strip() or held
    if existing:
        update(svc, existing[0], data)
        record_id = existing[0]
    else:
        record_id = insert(svc, app_id, INTEGRATION, data)
    return ok("Site integration saved", integration=integration_record(record_id, data))


def delete_integration(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*EDIT)
    app_id = member.app["id"]
    record_id, _ = find(svc, app_id, INTEGRATION, req.params["item_id"],
                        "Site integration not found.", "INTEGRATION_NOT_FOUND")
    if any(str(p.get("integration_id")) == str(record_id) for _, p in rows(svc, app_id, POLICY)):
        raise ApiError(409, "Delete the policies of this integration first.", "INTEGRATION_IN_USE")
    svc.db.execute("DELETE FROM app_records WHERE id = ?", (record_id,))
    return ok("Site integration deleted")


# Policies -----------------------------------------------------------------------------------------

def policy_record(svc, app, record_id, data):
    out = {"id": record_id}
    out.update({k: v for k, v in data.items()})
    base = getattr(svc, "public_url", "") or ""
    out["policy_api_url"] = "%s/api/access-keys/%d/%s" % (base, app["id"], data.get("slug", ""))
    return out


def list_policies(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    return ok(policies=[policy_record(svc, member.app, i, d)
                        for i, d in rows(svc, member.app["id"], POLICY)])


def revoke_where(svc, app_id, reason, match):
    """Revokes the active issued keys that match; returns how many."""
    now, count = svc.now(), 0
    for record_id, key in rows(svc, app_id, ISSUED):
        if key.get("revoked_at") is None and match(key):
            key["revoked_at"] = now
            key["revoke_reason"] = reason
            update(svc, record_id, key)
            event(svc, app_id, "key_revoked", key.get("fingerprint", ""), key.get("policy_id"),
                  status="revoked", result=reason)
            count += 1
    return count


def save_policy(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*EDIT)
    app_id, body = member.app["id"], req.body
    existing = None
    if body.get("id") not in (None, ""):
        existing = find(svc, app_id, POLICY, body["id"], "Key policy not found.",
                        "POLICY_NOT_FOUND")
    integration, _ = find(svc, app_id, INTEGRATION, body.get("integration_id", ""),
                          "Choose one of the application's site integrations.",
                          "INTEGRATION_NOT_FOUND")
    subs = body.get("subscription_ids", [])
    known = {str(r[0]) for r in svc.db.execute("SELECT id FROM subscription_types WHERE app_id = ?",
                                               (app_id,))}
    if not isinstance(subs, list) or any(str(s) not in known for s in subs):
        raise ApiError(400, "Unknown subscription type.", "INVALID_SUBSCRIPTION_IDS")
    slug = text(body, "slug", required=True, pattern=SLUG,
                message="Slug may hold lower-case letters, digits and dashes.",
                code="INVALID_SLUG")
    for other_id, other in rows(svc, app_id, POLICY):
        if other.get("slug") == slug and (existing is None or other_id != existing[0]):
            raise ApiError(409, "Another policy already uses this slug.", "SLUG_TAKEN")
    data = {
        "name": text(body, "name", required=True, message="Name is required.",
                     code="INVALID_NAME"),
        "slug": slug,
        "integration_id": integration,
        "subscription_ids": [str(s) for s in subs],
        "ttl_seconds": whole(body, "ttl_seconds", TTL_MIN, TTL_MAX, 14400),
        "cooldown_seconds": whole(body, "cooldown_seconds", 0, COOLDOWN_MAX, 300),
        "usage_mode": choice(body, "usage_mode", USAGE_MODES),
        "refresh_mode": choice(body, "refresh_mode", REFRESH_MODES),
        "status": choice(body, "status", STATUSES),
        "prefix": text(body, "prefix", required=True, pattern=PREFIX,
                       message="Key prefix may hold 1 to 12 letters and digits.",
                       code="INVALID_PREFIX"),
        "version": existing[1].get("version", 1) + 1 if existing else 1,
    }
    if existing:
        update(svc, existing[0], data)
        record_id = existing[0]
    else:
        record_id = insert(svc, app_id, POLICY, data)
    revoked = 0
    if body.get("revoke_existing") is True and existing:
        revoked = revoke_where(svc, app_id, "policy_saved",
                               lambda k: str(k.get("policy_id")) == str(record_id))
    return ok("Access key policy saved", policy=policy_record(svc, member.app, record_id, data),
              revoked=revoked)


def delete_policy(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*EDIT)
    app_id = member.app["id"]
    record_id, _ = find(svc, app_id, POLICY, req.params["item_id"], "Key policy not found.",
                        "POLICY_NOT_FOUND")
    revoked = revoke_where(svc, app_id, "policy_deleted",
                           lambda k: str(k.get("policy_id")) == str(record_id))
    svc.db.execute("DELETE FROM app_records WHERE id = ?", (record_id,))
    return ok("Policy deleted", revoked=revoked)


# Issued keys --------------------------------------------------------------------------------------

def issued_record(data):
    out = dict(data)
    out.pop("key", None)
    for name in ("issued_at", "expires_at", "used_at", "revoked_at"):
        out[name] = iso(data.get(name))
    return out


def list_issued(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    limit_text = req.query.get("limit", "50")
    if not (limit_text.isascii() and limit_text.isdigit()) or \
            not 1 <= int(limit_text) <= LIST_LIMIT_MAX:
        raise ApiError(400, "limit must be a whole number from 1 to %d." % LIST_LIMIT_MAX,
                       "INVALID_LIMIT")
    policy = req.query.get("policy_id", "")
    keys = [d for _, d in rows(svc, member.app["id"], ISSUED)
            if not policy or str(d.get("policy_id")) == policy]
    keys.sort(key=lambda d: d.get("issued_at") or 0, reverse=True)
    return ok(items=[issued_record(d) for d in keys[:int(limit_text)]], total=len(keys))


def revoke(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*EDIT)
    app_id, body = member.app["id"], req.body
    reason = text(body, "reason") or "admin"
    fingerprint, policy = body.get("fingerprint"), body.get("policy_id")
    if isinstance(fingerprint, str) and fingerprint:
        if not any(d.get("fingerprint") == fingerprint for _, d in rows(svc, app_id, ISSUED)):
            raise ApiError(404, "Access key not found.", "ACCESS_KEY_NOT_FOUND")
        count = revoke_where(svc, app_id, reason, lambda k: k.get("fingerprint") == fingerprint)
    elif policy not in (None, ""):
        record_id, _ = find(svc, app_id, POLICY, policy, "Key policy not found.",
                            "POLICY_NOT_FOUND")
        count = revoke_where(svc, app_id, reason,
                             lambda k: str(k.get("policy_id")) == str(record_id))
    else:
        raise ApiError(400, "Name a key fingerprint or a policy.", "INVALID_REVOKE")
    return ok("Revoked %d key%s" % (count, "" if count == 1 else "s"), revoked=count)


# Activity and bans --------------------------------------------------------------------------------

def active_ban_rows(svc, app_id):
    now = svc.now()
    return [(i, d) for i, d in rows(svc, app_id, BAN)
            if d.get("expires_at") is None or d["expires_at"] > now]


def activity(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    app_id, now = member.app["id"], svc.now()
    keys = [d for _, d in rows(svc, app_id, ISSUED)]
    live = [k for k in keys if k.get("revoked_at") is None and (k.get("expires_at") or 0) > now]
    stats = {"issued_total": len(keys), "active_keys": len(live),
             "revoked_keys": sum(1 for k in keys if k.get("revoked_at") is not None),
             "validations": sum(int(k.get("validation_count", 0)) for k in keys),
             "active_bans": len(active_ban_rows(svc, app_id))}
    events = [d for _, d in rows(svc, app_id, EVENT)]
    events.sort(key=lambda d: d.get("created_at") or 0, reverse=True)
    shown = []
    for e in events[:EVENTS_SHOWN]:
        item = dict(e)
        item["created_at"] = iso(e.get("created_at"))
        shown.append(item)
    return ok(stats=stats, events=shown)


def ban_record(record_id, data):
    out = {"id": record_id}
    out.update(data)
    out["created_at"] = iso(data.get("created_at"))
    out["expires_at"] = iso(data.get("expires_at"))
    return out


def list_bans(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    return ok(bans=[ban_record(i, d) for i, d in active_ban_rows(svc, member.app["id"])])


def parse_expiry(value, now):
    if value is None:
        return None
    if not isinstance(value, str):
        raise ApiError(400, "expires_at must be an ISO 8601 time.", "INVALID_EXPIRES_AT")
    try:
        moment = datetime.fromisoformat(value.replace("Z", "+00:00"))
    except ValueError:
        raise ApiError(400, "expires_at must be an ISO 8601 time.", "INVALID_EXPIRES_AT")
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=timezone.utc)
    epoch = int(moment.timestamp())
    if epoch <= now:
        raise ApiError(400, "The expiry must be in the future.", "INVALID_EXPIRES_AT")
    return epoch


def create_ban(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*EDIT)
    app_id, body, now = member.app["id"], req.body, svc.now()
    kind = choice(body, "kind", BAN_KINDS)
    member_name = "ip_fingerprint" if kind == "ip" else "hwid_fingerprint"
    key_fp = body.get("fingerprint")
    if isinstance(key_fp, str) and key_fp:
        key = next((d for _, d in rows(svc, app_id, ISSUED) if d.get("fingerprint") == key_fp),
                   None)
        if key is None:
            raise ApiError(404, "Access key not found.", "ACCESS_KEY_NOT_FOUND")
        target = key.get(member_name) or ""
        if not target:
            raise ApiError(400, "That key carries no %s." % ("IP" if kind == "ip" else "HWID"),
                           "NOTHING_TO_BAN")
    else:
        value = text(body, "value", required=True, message="Enter the IP address or HWID to ban.",
                     code="INVALID_VALUE")
        target = fingerprint_of(value)
    policy = body.get("policy_id")
    if policy not in (None, ""):
        policy, _ = find(svc, app_id, POLICY, policy, "Key policy not found.", "POLICY_NOT_FOUND")
    else:
        policy = None
    expires = parse_expiry(body.get("expires_at"), now)
    if any(d.get("kind") == kind and d.get("fingerprint") == target and d.get("policy_id") == policy
           for _, d in active_ban_rows(svc, app_id)):
        raise ApiError(409, "This identity is already banned.", "ALREADY_BANNED")
    data = {"kind": kind, "fingerprint": target, "policy_id": policy,
            "reason": text(body, "reason"), "created_at": now, "expires_at": expires}
    record_id = insert(svc, app_id, BAN, data)
    revoked = revoke_where(svc, app_id, "banned", lambda k: k.get(member_name) == target and (
        policy is None or str(k.get("policy_id")) == str(policy)))
    event(svc, app_id, "ban_created", target, policy, status=kind, result="banned")
    return ok("Ban created", ban=ban_record(record_id, data), revoked=revoked)


def delete_ban(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*EDIT)
    record_id, _ = find(svc, member.app["id"], BAN, req.params["item_id"], "Ban not found.",
                        "BAN_NOT_FOUND")
    svc.db.execute("DELETE FROM app_records WHERE id = ?", (record_id,))
    return ok("Ban removed")


# Demo data ----------------------------------------------------------------------------------------

def seed_demo(svc, app_id, seed=9115):
    """Two integrations, three policies, issued keys with events and two bans, with a generator of
    its own so the rest of the demo data stays as it was."""
    rng = random.Random(seed)
    now = svc.now()
    site = insert(svc, app_id, INTEGRATION, {
        "name": "Nebula website", "hostname": "nebula.example.com",
        "origin": "https://nebula.example.com", "turnstile_enabled": True,
        "turnstile_site_key": "0x4AAAAAAANebulaSite", "turnstile_secret": "0x4AAAAAAANebulaSecret"})
    insert(svc, app_id, INTEGRATION, {
        "name": "", "hostname": "beta.nebula.example.com",
        "origin": "https://beta.nebula.example.com", "turnstile_enabled": False,
        "turnstile_site_key": "", "turnstile_secret": ""})
    subs = [str(r[0]) for r in svc.db.execute(
        "SELECT id FROM subscription_types WHERE app_id = ? ORDER BY level, id", (app_id,))]
    policies = []
    for name, slug, status, usage, ttl in (
            ("Website access", "website-access", "active", "reusable", 14400),
            ("Trial download", "trial-download", "issuance_paused", "single", 3600),
            ("Beta testers", "beta-testers", "active", "reusable", 86400)):
        policies.append(insert(svc, app_id, POLICY, {
            "name": name, "slug": slug, "integration_id": site, "subscription_ids": subs[:2],
            "ttl_seconds": ttl, "cooldown_seconds": 300, "usage_mode": usage,
            "refresh_mode": "replace", "status": status, "prefix": "AK", "version": 1}))
    for n in range(36):
        policy = policies[n % len(policies)]
        issued = now - rng.randrange(60, 7 * 86400)
        key = {"fingerprint": "%016x" % rng.getrandbits(64), "policy_id": policy,
               "issued_at": issued, "expires_at": issued + rng.choice((3600, 14400, 86400)),
               "used_at": issued + 30 if n % 4 == 0 else None,
               "revoked_at": issued + 60 if n % 9 == 5 else None,
               "ip_fingerprint": fingerprint_of("203.0.113.%d" % rng.randrange(1, 255)),
               "hwid_fingerprint": fingerprint_of("HW%d" % n) if n % 3 else "",
               "validation_count": rng.randrange(0, 40)}
        insert(svc, app_id, ISSUED, key)
        insert(svc, app_id, EVENT, {"event_type": "key_issued", "fingerprint": key["fingerprint"],
                                    "policy_id": policy, "created_at": issued,
                                    "data": {"status": "issued", "result": "ok"}})
    insert(svc, app_id, BAN, {"kind": "ip", "fingerprint": fingerprint_of("203.0.113.66"),
                              "policy_id": None, "reason": "Scripted key requests",
                              "created_at": now - 3 * 86400, "expires_at": None})
    insert(svc, app_id, BAN, {"kind": "hwid", "fingerprint": fingerprint_of("HW-SHARED"),
                              "policy_id": policies[0], "reason": "Key sharing",
                              "created_at": now - 86400, "expires_at": now + 30 * 86400})
