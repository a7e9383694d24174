"""Passwords, session tokens and one-time codes.

Passwords are stored as "pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>"; tokens and codes only as
their SHA-256 digests, so the database never holds a usable secret.
"""

import hashlib
import hmac
import secrets

PASSWORD_SCHEME = "pbkdf2_sha256"
DEFAULT_ITERATIONS = 600_000


def hash_password(password, iterations):
    salt = secrets.token_bytes(16)
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, iterations)
    return "%s$%d$%s$%s" % (PASSWORD_SCHEME, iterations, salt.hex(), digest.hex())


def check_password(password, stored):
    """True when the password matches the stored hash; never raises on a damaged record."""
    try:
        scheme, iterations, salt, expected = stored.split("$")
        if scheme != PASSWORD_SCHEME:
            return False
        digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), bytes.fromhex(salt),
                                     int(iterations))
    except (AttributeError, ValueError):
        return False
    return hmac.compare_digest(digest.hex(), expected)


def burn_password_time(password, iterations):
    """Spends the time of one password check, so unknown accounts answer as slowly as known ones."""
    hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), b"\0" * 16, iterations)


def new_token():
    return secrets.token_urlsafe(32)


def digest(secret):
    return hashlib.sha256(secret.encode("utf-8")).hexdigest()


def new_code():
    """A six-digit code for e-mail verification and password reset."""
    return "%06d" % secrets.randbelow(1_000_000)
