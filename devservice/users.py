"""Developer accounts: look-up, creation, the rules of names and passwords, and the "user" record."""

import re

from .clock import iso
from .framing import ApiError
from .security import hash_password

USERNAME = re.compile(r"^[A-Za-z0-9_-]{3,32}$")
EMAIL = re.compile(r"^[^@\s]{1,64}@[^@\s]+\.[^@\s]+$")
PASSWORD_MIN = 6
PASSWORD_MAX = 256

SUSPENSIONS = {
    "frozen": ("ACCOUNT_FROZEN_BY_ADMIN",
               "Your account has been frozen by an administrator. Contact support@velmora.dev."),
    "banned": ("ACCOUNT_BANNED", "Your account has been banned for violating the Terms of Service."),
}


def by_login(db, login):
    """The account named by a user name or, when the text holds an at sign, an e-mail address."""
    column = "email" if "@" in login else "username"
    return db.execute("SELECT * FROM users WHERE %s = ?" % column, (login,)).fetchone()


def by_id(db, user_id):
    return db.execute("SELECT * FROM users WHERE id = ?", (user_id,)).fetchone()


def by_fields(db, body_email, body_username):
    """The account named by "email" and/or "username"; both must name the same one."""
    found = None
    for column, value in (("email", body_email), ("username", body_username)):
        if not value:
            continue
        row = db.execute("SELECT * FROM users WHERE %s = ?" % column, (value,)).fetchone()
        if row is None or (found is not None and found["id"] != row["id"]):
            return None
        found = row
    return found


def check_username(name):
    if not USERNAME.match(name):
        raise ApiError(400, "Usernames are 3-32 characters: letters, numbers, underscores and "
                       "hyphens.", "INVALID_USERNAME")


def check_email(email):
    if len(email) > 254 or not EMAIL.match(email):
        raise ApiError(400, "Enter a valid email address.", "INVALID_EMAIL")


def check_new_password(password):
    if len(password) < PASSWORD_MIN:
        raise ApiError(400, "Password must be at least 6 characters long.", "WEAK_PASSWORD")
    if len(password) > PASSWORD_MAX:
        raise ApiError(400, "Password must be at most 256 characters long.", "INVALID_PASSWORD")


def check_free(db, username, email, except_id=0):
    if username and db.execute("SELECT 1 FROM users WHERE username = ? AND id != ?",
                               (username, except_id)).fetchone():
        raise ApiError(409, "That username is already taken.", "USERNAME_TAKEN")
    if email and db.execute("SELECT 1 FROM users WHERE email = ? AND id != ?",
                            (email, except_id)).fetchone():
        raise ApiError(409, "An account with that email already exists.", "EMAIL_TAKEN")


def create(svc, username, email, password, *, verified, terms_version, created_at=None,
           status="active"):
    """A new account; password None makes an account that signs in through providers only."""
    stored = hash_password(password, svc.config.pbkdf2_iterations) if password is not None else None
    cursor = svc.db.execute(
        "INSERT INTO users (username, email, password_hash, email_verified, status, terms_version,"
        " created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        (username, email, stored, int(verified), status, terms_version,
         svc.now() if created_at is None else created_at))
    return by_id(svc.db, cursor.lastrowid)


def suspension(user):
    """(code, message) of a suspended account, or None for an active one."""
    return SUSPENSIONS.get(user["status"])


def record(user):
    """The "user" object of the answers."""
    return {
        "id": user["id"],
        "username": user["username"],
        "email": user["email"],
        "email_verified": bool(user["email_verified"]),
        "has_password": user["password_hash"] is not None,
        "picture_url": user["picture_url"],
        "created_at": iso(user["created_at"]),
        "last_login": iso(user["last_login"]),
    }
