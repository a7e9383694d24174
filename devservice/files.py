"""The application's file proxies as the dashboard's Files tab changes them (the list itself comes
with the application data, "/manage").

Rules, as the service keeps them:
- Adding, editing and deleting need "can_edit_file_proxies"; the security members
  (encrypted_route_only, decrypt/encrypt flags, ciphers and keys) also need
  "can_edit_file_security", and a request carrying them without it is refused whole.
- A proxy in a path is its numeric id or its hash.
- Stored keys never travel back: a proxy says "has_decrypt_key" / "has_encrypt_key". A key sent as
  text replaces the stored one, null removes it, and a missing member keeps it.
"""

import secrets

from . import activity
from .clock import iso
from .framing import ApiError, ok
from .permissions import membership
from .store import dumps, loads

KIND = "file_proxy"
CIPHERS = ("gcm", "cbc", "xor")
URL_MAX, NOTES_MAX, KEY_MAX = 2048, 1000, 512
SECURITY = ("encrypted_route_only", "decrypt_and_send", "decrypt_cipher", "decrypt_key",
            "encrypt_and_send", "encrypt_cipher", "encrypt_key")
KEYS_TABLE = """
CREATE TABLE IF NOT EXISTS file_proxy_keys (
  record_id INTEGER PRIMARY KEY REFERENCES app_records(id) ON DELETE CASCADE,
  decrypt_key TEXT,
  encrypt_key TEXT
)"""


def register(router):
    base = "/api/applications/{app_id}/file-proxies"
    router.add("POST", base, add_proxy, auth=True)
    router.add("PATCH", base + "/{proxy_id}", edit_proxy, auth=True)
    router.add("DELETE", base + "/{proxy_id}", delete_proxy, auth=True)


def keys_table(svc):
    svc.db.execute(KEYS_TABLE)


def stored_keys(svc, record_id):
    keys_table(svc)
    row = svc.db.execute("SELECT * FROM file_proxy_keys WHERE record_id = ?",
                         (record_id,)).fetchone()
    return (row["decrypt_key"], row["encrypt_key"]) if row else (None, None)


def public(record_id, data):
    """The proxy as the service shows it: no key, only whether one is set."""
    out = {"id": record_id}
    out.update({k: v for k, v in data.items() if k not in ("decrypt_key", "encrypt_key")})
    return out


# Validation --------------------------------------------------------------------------------------

def text(body, name, limit, required=False):
    value = body.get(name, "")
    if not isinstance(value, str):
        raise ApiError(400, "%s must be text." % name, "INVALID_FIELD", field=name)
    value = value.strip()
    if required and not value:
        raise ApiError(400, "URL is required.", "URL_REQUIRED", field=name)
    if len(value) > limit:
        raise ApiError(400, "%s is too long." % name, "INVALID_FIELD", field=name)
    return value


def names(body, name):
    value = body.get(name, [])
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise ApiError(400, "%s must be a list of names." % name, "INVALID_FIELD", field=name)
    return list(dict.fromkeys(v.strip() for v in value if v.strip()))


def flag(body, name, default):
    value = body.get(name, default)
    if not isinstance(value, bool):
        raise ApiError(400, "%s must be true or false." % name, "INVALID_FIELD", field=name)
    return value


def access(body, data, partial):
    if not partial or "url" in body:
        url = text(body, "url", URL_MAX, required=True)
        if not url.lower().startswith(("https://", "http://")):
            raise ApiError(400, "URL must start with http:// or https://.", "INVALID_URL",
                           field="url")
        data["url"] = url
    if not partial or "notes" in body:
        data["notes"] = text(body, "notes", NOTES_MAX)
    if not partial or "require_auth" in body:
        data["require_auth"] = flag(body, "require_auth", True)
    for name in ("allowed_roles", "allowed_subscriptions"):
        if not partial or name in body:
            data[name] = names(body, name)


def security(member, body, data, keys):
    """Applies the security members; keys is [decrypt, encrypt] and is changed in place."""
    sent = [name for name in SECURITY if name in body]
    if not sent:
        return
    member.require("can_edit_file_security")
    for name in ("encrypted_route_only", "decrypt_and_send", "encrypt_and_send"):
        if name in body:
            data[name] = flag(body, name, False)
    for name in ("decrypt_cipher", "encrypt_cipher"):
        if name in body:
            if body[name] not in CIPHERS:
                raise ApiError(400, "%s is one of gcm, cbc, xor." % name, "INVALID_CIPHER",
                               field=name)
            data[name] = body[name]
    for i, name in enumerate(("decrypt_key", "encrypt_key")):
        if name not in body:
            continue
        value = body[name]
        if value is not None and (not isinstance(value, str) or len(value) > KEY_MAX):
            raise ApiError(400, "%s must be text or null." % name, "INVALID_FIELD", field=name)
        keys[i] = value.strip() or None if isinstance(value, str) else None


def save(svc, record_id, data, keys):
    data.pop("decrypt_key", None)
    data.pop("encrypt_key", None)
    data["has_decrypt_key"] = bool(keys[0])
    data["has_encrypt_key"] = bool(keys[1])
    svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(data), record_id))
    keys_table(svc)
    svc.db.execute("INSERT OR REPLACE INTO file_proxy_keys (record_id, decrypt_key, encrypt_key)"
                   " VALUES (?, ?, ?)", (record_id, keys[0], keys[1]))


def seed_demo(svc, app_id):
    """Moves the keys of the seeded proxies out of their records (every application), and gives
    the first proxy of app_id notes, roles and a stored decryption key."""
    rows = svc.db.execute("SELECT id, app_id, data FROM app_records WHERE kind = ? ORDER BY id",
                          (KIND,)).fetchall()
    first = True
    for row in rows:
        data = loads(row["data"], {})
        keys = [data.get("decrypt_key") or None, data.get("encrypt_key") or None]
        if row["app_id"] == app_id and first:
            first = False
            data.update({"notes": "Signed installer, stored encrypted on the CDN",
                         "allowed_roles": ["member", "reseller"], "decrypt_and_send": True,
                         "decrypt_cipher": "cbc"})
            keys[0] = "demo-installer-key"
        save(svc, row["id"], data, keys)


# Handlers ----------------------------------------------------------------------------------------

def add_proxy(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_file_proxies")
    data = {"hash": secrets.token_hex(8), "download_count": 0, "encrypted_route_only": False,
            "decrypt_and_send": False, "decrypt_cipher": "gcm", "encrypt_and_send": False,
            "encrypt_cipher": "gcm"}
    access(req.body, data, partial=False)
    keys = [None, None]
    security(member, req.body, data, keys)
    now = svc.now()
    record_id = svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                               " VALUES (?, ?, ?, ?)",
                               (member.app["id"], KIND, "{}", now)).lastrowid
    save(svc, record_id, data, keys)
    activity.audit(svc, member.app["id"], req.user, "create", "file_proxy", record_id, at=now,
                   url=data["url"])
    return ok("File proxy added.", file_proxy=dict(public(record_id, data), created_at=iso(now)))


def find(svc, member, proxy_id):
    rows = svc.db.execute("SELECT * FROM app_records WHERE app_id = ? AND kind = ? ORDER BY id",
                          (member.app["id"], KIND)).fetchall()
    for row in rows:
        data = loads(row["data"], {})
        if not isinstance(data, dict):
            data = {}
        if str(row["id"]) == proxy_id or (proxy_id and data.get("hash") == proxy_id):
            return row["id"], data
    raise ApiError(404, "File proxy not found.", "FILE_PROXY_NOT_FOUND")


def edit_proxy(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_file_proxies")
    record_id, data = find(svc, member, req.params["proxy_id"])
    access(req.body, data, partial=True)
    keys = list(stored_keys(svc, record_id))
    security(member, req.body, data, keys)
    save(svc, record_id, data, keys)
    activity.audit(svc, member.app["id"], req.user, "update", "file_proxy", record_id,
                   at=svc.now(), url=data.get("url", ""))
    return ok("File proxy updated.", file_proxy=public(record_id, data))


def delete_proxy(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_file_proxies")
    record_id, data = find(svc, member, req.params["proxy_id"])
    svc.db.execute("DELETE FROM app_records WHERE id = ?", (record_id,))
    activity.audit(svc, member.app["id"], req.user, "delete", "file_proxy", record_id,
                   at=svc.now(), url=data.get("url", ""))
    return ok("File proxy deleted.")
