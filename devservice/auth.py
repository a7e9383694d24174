"""Signing in and out, sessions, the terms, registration, e-mail verification and password reset.

Sessions: a random token handed out once; the database keeps its SHA-256 digest. A session lasts
`session_hours`, or `remember_days` when "remember me" was ticked. A session opened while the
account owes the current terms may only accept them, be validated or sign out.
"""

import hmac

from . import captcha, limits, users
from .clock import iso
from .framing import ApiError, ok
from .security import burn_password_time, check_password, digest, hash_password, new_code, new_token

CODE_LIFETIME = 15 * 60
CODE_ATTEMPTS = 5
LOGIN_WINDOW = 15 * 60
RESEND_LIMIT, RESEND_WINDOW = 5, 3600
RESET_LIMIT, RESET_WINDOW = 3, 15 * 60


def register(router):
    router.add("POST", "/api/login", login)
    router.add("POST", "/api/validate-session", validate_session)
    router.add("POST", "/api/accept-terms", accept_terms, auth=True, terms_ok=True)
    router.add("POST", "/api/logout", logout, auth=True, terms_ok=True)
    router.add("POST", "/api/logout-all", logout_all, auth=True, terms_ok=True)
    router.add("POST", "/api/register", register_account)
    router.add("POST", "/api/register/verify", verify_email)
    router.add("POST", "/api/register/resend", resend_code)
    router.add("POST", "/api/password-reset/request", request_reset)
    router.add("POST", "/api/password-reset/confirm", confirm_reset)


# Sessions

def create_session(svc, user, remember, req):
    """Opens a session for the account and returns its token."""
    token = new_token()
    now = svc.now()
    lifetime = svc.config.remember_days * 86400 if remember else svc.config.session_hours * 3600
    pending = user["terms_version"] < svc.config.terms_version
    svc.db.execute(
        "INSERT INTO sessions (token_hash, user_id, created_at, expires_at, remember, terms_pending,"
        " ip) VALUES (?, ?, ?, ?, ?, ?, ?)",
        (digest(token), user["id"], now, now + lifetime, int(remember), int(pending), req.client_ip))
    svc.db.execute("UPDATE users SET last_login = ? WHERE id = ?", (now, user["id"]))
    return token


def authenticate(svc, req, terms_ok):
    """Finds the request's session and account, or answers 401 (403 while the terms are owed)."""
    token = req.session_token()
    if not token:
        raise ApiError(401, "Authentication required.", "AUTH_REQUIRED")
    session = svc.db.execute("SELECT * FROM sessions WHERE token_hash = ?",
                             (digest(token),)).fetchone()
    if session is None:
        raise ApiError(401, "Your session is no longer valid.", "INVALID_SESSION")
    if session["expires_at"] <= svc.now():
        svc.db.execute("DELETE FROM sessions WHERE id = ?", (session["id"],))
        raise ApiError(401, "Your session has expired.", "SESSION_EXPIRED")
    user = users.by_id(svc.db, session["user_id"])
    suspended = users.suspension(user)
    if suspended:
        raise ApiError(401, suspended[1], suspended[0])
    if session["terms_pending"] and not terms_ok:
        raise ApiError(403, "Please accept the updated Terms of Service to continue.",
                       "TERMS_REQUIRED", terms_acceptance_required=True)
    req.session, req.user = session, user


def validate_session(svc, req):
    try:
        authenticate(svc, req, terms_ok=True)
    except ApiError as error:
        error.extra["valid"] = False
        raise
    return ok(valid=True, user=users.record(req.user), expires_at=iso(req.session["expires_at"]),
              terms_acceptance_required=bool(req.session["terms_pending"]))


def logout(svc, req):
    svc.db.execute("DELETE FROM sessions WHERE id = ?", (req.session["id"],))
    return ok("Signed out.")


def logout_all(svc, req):
    revoked = svc.db.execute("DELETE FROM sessions WHERE user_id = ?", (req.user["id"],)).rowcount
    return ok("Signed out on all devices.", sessions_revoked=revoked)


def accept_terms(svc, req):
    user_id = req.user["id"]
    svc.db.execute("UPDATE users SET terms_version = ? WHERE id = ?",
                   (svc.config.terms_version, user_id))
    svc.db.execute("UPDATE sessions SET terms_pending = 0 WHERE user_id = ?", (user_id,))
    return ok("Thanks for accepting the updated Terms of Service.",
              user=users.record(users.by_id(svc.db, user_id)))


# Password sign-in

def _captcha_needed(svc, bucket):
    mode = svc.config.captcha_mode
    if mode == "adaptive":
        return limits.count(svc, bucket, LOGIN_WINDOW) >= svc.config.captcha_failures
    return mode == "always"


def _check_captcha(svc, req, required):
    """A token that was sent is always checked and spent; a missing one fails only when required."""
    token = req.text("cf_turnstile_response")
    if not token:
        if required:
            raise ApiError(400, "Please complete the security check.", "CAPTCHA_REQUIRED",
                           captcha_required=True)
        return
    if not captcha.redeem(svc, token):
        raise ApiError(400, "The security check failed. Please try again.", "CAPTCHA_FAILED",
                       captcha_required=True)


def login_bucket(user, name):
    """Failed sign-ins count per account, whichever of its names was typed."""
    return "login-user:%d" % user["id"] if user is not None else "login:" + name.lower()


def login(svc, req):
    ip_bucket = "login-ip:" + req.client_ip
    wait = limits.retry_after(svc, ip_bucket, svc.config.login_limit, LOGIN_WINDOW)
    if wait:
        raise ApiError(429, "Too many sign-in attempts. Please wait and try again.", "RATE_LIMITED",
                       headers={"Retry-After": str(wait)})
    name = req.text("username_or_email")
    password = req.text("password", trim=False)
    if not name or not password:
        raise ApiError(400, "Enter your username/email and password.", "MISSING_FIELDS")
    user = users.by_login(svc.db, name)
    bucket = login_bucket(user, name)
    _check_captcha(svc, req, _captcha_needed(svc, bucket))
    if user is None or user["password_hash"] is None:
        burn_password_time(password, svc.config.pbkdf2_iterations)
    if user is None or not check_password(password, user["password_hash"]):
        limits.hit(svc, ip_bucket)
        limits.hit(svc, bucket)
        raise ApiError(401, "Invalid username/email or password.", "INVALID_CREDENTIALS",
                       captcha_required=_captcha_needed(svc, bucket))
    limits.clear(svc, bucket)
    suspended = users.suspension(user)
    if suspended:
        raise ApiError(403, suspended[1], suspended[0])
    if not user["email_verified"]:
        raise ApiError(403, "Please verify your email address before signing in.",
                       "EMAIL_NOT_VERIFIED", email=user["email"], username=user["username"])
    token = create_session(svc, user, req.flag("remember_me"), req)
    user = users.by_id(svc.db, user["id"])
    return ok("Signed in.", session_token=token, user=users.record(user), captcha_required=False,
              terms_acceptance_required=user["terms_version"] < svc.config.terms_version)


# One-time codes (verification and reset)

def _code_digest(svc, code):
    return hmac.new(svc.secret, code.encode("utf-8"), "sha256").hexdigest()


def issue_code(svc, user, purpose):
    """A fresh code for the account (replacing an older one), mailed; returned for test mode."""
    code = new_code()
    svc.db.execute(
        "INSERT OR REPLACE INTO codes (user_id, purpose, code_hash, expires_at, attempts_left)"
        " VALUES (?, ?, ?, ?, ?)",
        (user["id"], purpose, _code_digest(svc, code), svc.now() + CODE_LIFETIME, CODE_ATTEMPTS))
    svc.outbox.send(user["email"], purpose, code, iso(svc.now()))
    return code


def _debug(svc, code):
    return {"debug_code": code} if svc.config.test_mode else {}


def spend_code(svc, user, purpose, code):
    """Checks a code; a wrong one costs an attempt. The code is gone once it has been used."""
    row = svc.db.execute("SELECT * FROM codes WHERE user_id = ? AND purpose = ?",
                         (user["id"], purpose)).fetchone()
    if row is None:
        raise ApiError(400, "Invalid or expired code. Request a new one.", "INVALID_CODE")
    if row["expires_at"] <= svc.now():
        svc.db.execute("DELETE FROM codes WHERE user_id = ? AND purpose = ?", (user["id"], purpose))
        raise ApiError(400, "This code has expired. Request a new one.", "CODE_EXPIRED")
    if row["attempts_left"] <= 0:
        raise ApiError(400, "Too many incorrect attempts. Request a new code.", "TOO_MANY_ATTEMPTS",
                       attempts_remaining=0)
    if not hmac.compare_digest(_code_digest(svc, code), row["code_hash"]):
        left = row["attempts_left"] - 1
        svc.db.execute("UPDATE codes SET attempts_left = ? WHERE user_id = ? AND purpose = ?",
                       (left, user["id"], purpose))
        message = "Incorrect code." if left else "Too many incorrect attempts. Request a new code."
        raise ApiError(400, message, "INVALID_CODE", attempts_remaining=left)
    svc.db.execute("DELETE FROM codes WHERE user_id = ? AND purpose = ?", (user["id"], purpose))


# Registration and verification

def register_account(svc, req):
    username, email = req.text("username"), req.text("email")
    password = req.text("password", trim=False)
    if not username or not email:
        raise ApiError(400, "Username and email are required.", "MISSING_FIELDS")
    users.check_username(username)
    users.check_email(email)
    users.check_new_password(password)
    if not req.flag("accept_terms"):
        raise ApiError(400, "You must accept the Terms of Service to register.", "TERMS_NOT_ACCEPTED")
    _check_captcha(svc, req, svc.config.captcha_mode != "off")
    users.check_free(svc.db, username, email)
    user = users.create(svc, username, email, password, verified=False,
                        terms_version=svc.config.terms_version)
    code = issue_code(svc, user, "verify")
    return ok("Account created! Check your email for the verification code.",
              attempts_remaining=CODE_ATTEMPTS, **_debug(svc, code))


def verify_email(svc, req):
    code = req.text("code")
    if not code:
        raise ApiError(400, "Verification code is required.", "MISSING_FIELDS")
    user = users.by_fields(svc.db, req.text("email"), req.text("username"))
    if user is None:
        raise ApiError(400, "Invalid or expired code. Request a new one.", "INVALID_CODE")
    if user["email_verified"]:
        raise ApiError(400, "This email address is already verified.", "ALREADY_VERIFIED")
    spend_code(svc, user, "verify", code)
    svc.db.execute("UPDATE users SET email_verified = 1 WHERE id = ?", (user["id"],))
    return ok("Email verified. You can now sign in.")


def resend_code(svc, req):
    user = users.by_fields(svc.db, req.text("email"), req.text("username"))
    if user is None or user["email_verified"]:
        return ok("If the account exists and is not verified yet, a new code was sent.")
    bucket = "resend:%d" % user["id"]
    wait = limits.retry_after(svc, bucket, RESEND_LIMIT, RESEND_WINDOW)
    if wait:
        raise ApiError(429, "Too many codes requested. Please wait and try again.", "RATE_LIMITED",
                       headers={"Retry-After": str(wait)}, resend_count=RESEND_LIMIT)
    limits.hit(svc, bucket)
    code = issue_code(svc, user, "verify")
    return ok("A new code was sent.", resend_count=limits.count(svc, bucket, RESEND_WINDOW),
              attempts_remaining=CODE_ATTEMPTS, **_debug(svc, code))


# Password reset

def _reset_target(req):
    email, username = req.text("email"), req.text("username")
    if not email and not username:
        raise ApiError(400, "Enter your username or email.", "MISSING_FIELDS")
    return email, username


def request_reset(svc, req):
    email, username = _reset_target(req)
    bucket = "reset:" + (email or username).lower()
    wait = limits.retry_after(svc, bucket, RESET_LIMIT, RESET_WINDOW)
    if wait:
        raise ApiError(429, "Too many reset requests. Please wait and try again.", "RATE_LIMITED",
                       headers={"Retry-After": str(wait)})
    limits.hit(svc, bucket)
    user = users.by_fields(svc.db, email, username)
    extra = {}
    if user is not None and users.suspension(user) is None:
        extra = _debug(svc, issue_code(svc, user, "reset"))
    return ok("If the account exists, a reset code has been sent.", **extra)


def confirm_reset(svc, req):
    email, username = _reset_target(req)
    code, password = req.text("code"), req.text("new_password", trim=False)
    users.check_new_password(password)
    user = users.by_fields(svc.db, email, username)
    if user is None or not code:
        raise ApiError(400, "Invalid or expired code. Request a new one.", "INVALID_CODE")
    spend_code(svc, user, "reset", code)
    svc.db.execute("UPDATE users SET password_hash = ? WHERE id = ?",
                   (hash_password(password, svc.config.pbkdf2_iterations), user["id"]))
    svc.db.execute("DELETE FROM sessions WHERE user_id = ?", (user["id"],))
    limits.clear(svc, login_bucket(user, ""))
    return ok("Password updated. You can now sign in.")
