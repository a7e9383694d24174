"""The application list of the home screen: list, create, delete, image and the four keys.

The owner sees and regenerates every key; a collaborator sees them only with "can_view_secret_keys"
and regenerates them only with "can_regenerate_secret_keys"; keys a user may not see are left out
of every answer. Only the owner deletes an application or changes its image.
"""

import secrets

from . import activity
from .clock import iso
from .fields import check_image_url
from .framing import ApiError, ok
from .permissions import membership

NAME_MAX = 64
APPS_PER_ACCOUNT = 25

# field: (path suffix of its regeneration, name in messages, prefix, random bytes)
KEYS = {
    "api_key": ("regenerate-key", "Admin key", "vk_", 24),
    "portal_key": ("portal-key/regenerate", "Portal key", "vp_", 16),
    "encryption_key": ("regenerate-encryption-key", "Encryption key", "", 32),
    "secret_key": ("regenerate-secret-key", "Secret key", "vs_", 32),
}


def key_value(field, random_bytes=secrets.token_bytes):
    _, _, prefix, size = KEYS[field]
    return prefix + random_bytes(size).hex()


def register(router):
    router.add("GET", "/api/applications", list_apps, auth=True)
    router.add("POST", "/api/applications", create_app, auth=True)
    router.add("POST", "/api/applications/image", set_image, auth=True)
    router.add("DELETE", "/api/applications/{app_id}", delete_app, auth=True)
    for field, (suffix, _, _, _) in KEYS.items():
        router.add("POST", "/api/applications/{app_id}/" + suffix, regenerator(field), auth=True)


def app_record(svc, member):
    """One element of the application list, as the signed-in user may see it."""
    app = member.app
    owner = svc.db.execute("SELECT username FROM users WHERE id = ?",
                           (app["owner_user_id"],)).fetchone()
    counts = svc.db.execute(
        "SELECT (SELECT COUNT(*) FROM license_keys WHERE app_id = :id),"
        " (SELECT COUNT(*) FROM customers WHERE app_id = :id)", {"id": app["id"]}).fetchone()
    record = {
        "id": app["id"],
        "name": app["name"],
        "image_url": app["image_url"],
        "status": app["status"],
        "created_at": iso(app["created_at"]),
        "owner_user_id": app["owner_user_id"],
        "owner_username": owner["username"],
        "is_owner": member.is_owner,
        "is_collaborator": not member.is_owner,
        "role": member.role,
        "permissions": member.flags,
        "keys_count": counts[0],
        "customers_count": counts[1],
    }
    if member.can("can_view_secret_keys"):
        record.update({field: app[field] for field in KEYS})
    return record


def list_apps(svc, req):
    user_id = req.user["id"]
    rows = svc.db.execute(
        "SELECT id FROM applications WHERE owner_user_id = ?"
        " UNION ALL SELECT app_id FROM collaborators WHERE user_id = ?", (user_id, user_id))
    apps = [app_record(svc, membership(svc, row[0], req.user)) for row in rows.fetchall()]
    return ok(applications=apps)


def create_app(svc, req):
    name = req.text("app_name")
    if not name:
        raise ApiError(400, "Application name is required.", "MISSING_FIELDS")
    if len(name) > NAME_MAX:
        raise ApiError(400, "Application names are at most 64 characters.", "INVALID_NAME")
    user_id = req.user["id"]
    owned = svc.db.execute("SELECT name FROM applications WHERE owner_user_id = ?",
                           (user_id,)).fetchall()
    if any(row["name"].lower() == name.lower() for row in owned):
        raise ApiError(409, "You already have an application with this name.", "APP_EXISTS")
    if len(owned) >= APPS_PER_ACCOUNT:
        raise ApiError(403, "You have reached the limit of 25 applications.", "APP_LIMIT")
    now = svc.now()
    app_id = svc.db.execute(
        "INSERT INTO applications (owner_user_id, name, api_key, portal_key, encryption_key,"
        " secret_key, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        (user_id, name, key_value("api_key"), key_value("portal_key"),
         key_value("encryption_key"), key_value("secret_key"), now)).lastrowid
    svc.db.execute("INSERT INTO app_databases (owner_user_id, app_id, name, created_at)"
                   " VALUES (?, ?, ?, ?)", (user_id, app_id, "app_%d" % app_id, now))
    svc.db.execute("INSERT INTO subscription_types (app_id, name, display_name, level, created_at)"
                   " VALUES (?, 'default', 'Default', 1, ?)", (app_id, now))
    activity.audit(svc, app_id, req.user, "create", "application", app_id)
    return ok("Application created.", application=app_record(svc, membership(svc, app_id, req.user)))


def delete_app(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require_owner()
    svc.db.execute("DELETE FROM applications WHERE id = ?", (member.app["id"],))
    return ok("Application deleted.")


def set_image(svc, req):
    raw = req.body.get("application_id")
    app_id = str(raw) if isinstance(raw, (str, int)) and not isinstance(raw, bool) else ""
    if not app_id:
        raise ApiError(400, "application_id is required.", "MISSING_FIELDS")
    member = membership(svc, app_id, req.user)
    member.require_owner()
    url = req.text("image_url")
    check_image_url(url)
    svc.db.execute("UPDATE applications SET image_url = ? WHERE id = ?", (url, member.app["id"]))
    activity.audit(svc, member.app["id"], req.user, "update", "application", member.app["id"],
                   changes={"image_url": url})
    return ok("Application image updated.", image_url=url)


def regenerator(field):
    label = KEYS[field][1]

    def regenerate(svc, req):
        member = membership(svc, req.params["app_id"], req.user)
        member.require("can_regenerate_secret_keys")
        value = key_value(field)
        svc.db.execute("UPDATE applications SET %s = ? WHERE id = ?" % field,
                       (value, member.app["id"]))
        activity.audit(svc, member.app["id"], req.user, "update", "application", member.app["id"],
                       operation="regenerate_" + field)
        shown = {field: value} if member.can("can_view_secret_keys") else {}
        return ok(label + " regenerated.", **shown)

    return regenerate
