"""The signed-in account: profile picture, username, password change, clean-up and deletion."""

from . import limits, users
from .fields import check_image_url
from .framing import ApiError, ok
from .security import check_password, hash_password

PASSWORD_LIMIT, PASSWORD_WINDOW = 5, 15 * 60


def register(router):
    router.add("GET", "/api/profile/picture", get_picture, auth=True)
    router.add("POST", "/api/profile/picture", set_picture, auth=True)
    router.add("POST", "/api/profile/username", set_username, auth=True)
    router.add("POST", "/api/profile/change-password", change_password, auth=True)
    router.add("POST", "/api/account/cleanup-databases", cleanup_databases, auth=True)
    router.add("DELETE", "/api/account/delete", delete_account, auth=True)


def get_picture(svc, req):
    return ok(picture_url=req.user["picture_url"])


def set_picture(svc, req):
    url = req.text("picture_url")
    check_image_url(url)
    svc.db.execute("UPDATE users SET picture_url = ? WHERE id = ?", (url, req.user["id"]))
    return ok("Profile picture updated." if url else "Profile picture removed.", picture_url=url)


def set_username(svc, req):
    name = req.text("username")
    users.check_username(name)
    if name == req.user["username"]:
        raise ApiError(400, "That is already your username.", "UNCHANGED")
    users.check_free(svc.db, name, "", except_id=req.user["id"])
    svc.db.execute("UPDATE users SET username = ? WHERE id = ?", (name, req.user["id"]))
    return ok("Username updated.", user=users.record(users.by_id(svc.db, req.user["id"])))


def change_password(svc, req):
    user = req.user
    bucket = "password:%d" % user["id"]
    wait = limits.retry_after(svc, bucket, PASSWORD_LIMIT, PASSWORD_WINDOW)
    if wait:
        raise ApiError(429, "Too many attempts. Please wait and try again.", "RATE_LIMITED",
                       headers={"Retry-After": str(wait)})
    current = req.text("current_password", trim=False)
    new = req.text("new_password", trim=False)
    if user["password_hash"] is None:
        raise ApiError(400, "Your account has no password yet. Use password reset to set one.",
                       "NO_PASSWORD")
    if not check_password(current, user["password_hash"]):
        limits.hit(svc, bucket)
        raise ApiError(401, "Current password is incorrect.", "INVALID_PASSWORD")
    users.check_new_password(new)
    if new == current:
        raise ApiError(400, "Choose a password different from the current one.", "SAME_PASSWORD")
    limits.clear(svc, bucket)
    svc.db.execute("UPDATE users SET password_hash = ? WHERE id = ?",
                   (hash_password(new, svc.config.pbkdf2_iterations), user["id"]))
    revoked = svc.db.execute("DELETE FROM sessions WHERE user_id = ? AND id != ?",
                             (user["id"], req.session["id"])).rowcount
    return ok("Password updated.", sessions_revoked=revoked)


def cleanup_databases(svc, req):
    deleted = svc.db.execute("DELETE FROM app_databases WHERE owner_user_id = ? AND app_id IS NULL",
                             (req.user["id"],)).rowcount
    return ok("Removed %d unused database(s)." % deleted, deleted_count=deleted)


def delete_account(svc, req):
    expected = "delete " + req.user["username"]
    if req.text("confirmation", trim=False) != expected:
        raise ApiError(400, 'Type "%s" to confirm.' % expected, "CONFIRMATION_MISMATCH")
    svc.db.execute("DELETE FROM users WHERE id = ?", (req.user["id"],))
    return ok("Account deleted.")
