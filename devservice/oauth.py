"""Sign-in with external providers, account linking, and a stand-in provider.

Flow: the client's popup opens /api/oauth/admin/<provider>/authorize?action=login|link&redirect_uri=
/__desktop_oauth_done. The service remembers the request under a random state and sends the popup to
the stand-in provider's page (/__fake_oauth/<provider>/authorize), where one picks an identity, denies,
or makes the provider fail. The provider returns to /api/oauth/admin/<provider>/callback, and the
service ends by sending the popup to /__desktop_oauth_done with the outcome in the query:
oauth_session (a new session), oauth_link_required + link_token + email (an account with that e-mail
exists; its password links it once), or oauth_error. The only redirect target accepted is
/__desktop_oauth_done. These routes answer failures in the "error"/"code" form.
"""

import html
import re
from urllib.parse import urlencode

from . import auth, users
from .clock import iso
from .framing import ApiError, Response, ok, redirect
from .security import check_password, digest, new_token
from .store import dumps, loads

DONE_PATH = "/__desktop_oauth_done"
STATE_LIFETIME = 600
CODE_LIFETIME = 300
LINK_LIFETIME = 600
LINK_ATTEMPTS = 5

PROVIDERS = {  # name: (display name, enabled)
    "github": ("GitHub", True),
    "google": ("Google", True),
    "discord": ("Discord", False),
}

# Identities the stand-in provider offers on its page; any other can be typed in.
IDENTITIES = (
    {"subject": "1001", "email": "demo@velmora.dev", "username": "demo-dev"},
    {"subject": "2002", "email": "alice@example.com", "username": "alice-codes"},
    {"subject": "3003", "email": "newcomer@example.com", "username": "newcomer"},
)


def register(router):
    router.add("GET", "/api/oauth/admin/providers", providers, legacy=True)
    router.add("GET", "/api/oauth/admin/status", status, auth=True, legacy=True)
    router.add("POST", "/api/oauth/admin/unlink", unlink, auth=True, legacy=True)
    router.add("POST", "/api/oauth/admin/link", link_account, legacy=True)
    router.add("GET", "/api/oauth/admin/{provider}/authorize", authorize, legacy=True)
    router.add("GET", "/api/oauth/admin/{provider}/callback", callback, legacy=True)
    router.add("GET", "/__fake_oauth/{provider}/authorize", provider_page)
    router.add("GET", "/__fake_oauth/{provider}/approve", provider_approve)
    router.add("GET", DONE_PATH, done_page)


# One-time grants: authorize states, provider codes, link tokens

def put_grant(svc, kind, data, lifetime, attempts=0):
    secret = new_token()
    svc.db.execute("INSERT INTO oauth_grants (secret_hash, kind, data, expires_at, attempts_left)"
                   " VALUES (?, ?, ?, ?, ?)",
                   (digest(secret), kind, dumps(data), svc.now() + lifetime, attempts))
    return secret


def find_grant(svc, kind, secret):
    """The live grant's row, or None; an expired grant is removed."""
    if not secret:
        return None
    row = svc.db.execute("SELECT * FROM oauth_grants WHERE secret_hash = ? AND kind = ?",
                         (digest(secret), kind)).fetchone()
    if row is not None and row["expires_at"] <= svc.now():
        drop_grant(svc, row)
        return None
    return row


def drop_grant(svc, row):
    svc.db.execute("DELETE FROM oauth_grants WHERE secret_hash = ?", (row["secret_hash"],))


def take_grant(svc, kind, secret):
    """The grant's data, used up; None when there is no live grant."""
    row = find_grant(svc, kind, secret)
    if row is None:
        return None
    drop_grant(svc, row)
    return loads(row["data"], {})


# Provider list, status, unlink

def display_name(provider):
    return PROVIDERS.get(provider, (provider,))[0]


def providers(svc, req):
    return ok(providers=[{"name": name, "display_name": shown, "enabled": enabled}
                         for name, (shown, enabled) in PROVIDERS.items()])


def _links(svc, user_id):
    return svc.db.execute("SELECT * FROM oauth_links WHERE user_id = ? ORDER BY linked_at",
                          (user_id,)).fetchall()


def _can_unlink(user, links):
    return user["password_hash"] is not None or len(links) > 1


def status(svc, req):
    links = _links(svc, req.user["id"])
    return ok(links=[{"provider": r["provider"], "provider_email": r["provider_email"],
                      "provider_username": r["provider_username"], "linked_at": iso(r["linked_at"])}
                     for r in links],
              can_unlink=_can_unlink(req.user, links))


def unlink(svc, req):
    provider = req.text("provider")
    links = _links(svc, req.user["id"])
    if not any(r["provider"] == provider for r in links):
        raise ApiError(404, "No %s account is linked." % display_name(provider), "NOT_LINKED")
    if not _can_unlink(req.user, links):
        raise ApiError(400, "You must have a password or another linked account to unlink.",
                       "CANNOT_UNLINK")
    svc.db.execute("DELETE FROM oauth_links WHERE user_id = ? AND provider = ?",
                   (req.user["id"], provider))
    return ok("%s account unlinked." % display_name(provider))


# The popup's flow

def _done(**outcome):
    return redirect(DONE_PATH + "?" + urlencode(outcome))


def authorize(svc, req):
    provider = req.params["provider"]
    if req.query.get("redirect_uri") != DONE_PATH:
        raise ApiError(400, "redirect_uri is not allowed.", "INVALID_REDIRECT")
    if not PROVIDERS.get(provider, ("", False))[1]:
        return _done(oauth_error="Sign-in with %s is not available." % provider, provider=provider)
    action = req.query.get("action")
    if action not in ("login", "link"):
        return _done(oauth_error="Unknown sign-in action.", provider=provider)
    user_id = None
    if action == "link":
        try:
            auth.authenticate(svc, req, terms_ok=False)
        except ApiError as error:
            return _done(oauth_error=error.message, provider=provider)
        user_id = req.user["id"]
    state = put_grant(svc, "state", {"provider": provider, "action": action, "user_id": user_id},
                      STATE_LIFETIME)
    return redirect("/__fake_oauth/%s/authorize?%s" % (provider, urlencode(
        {"client_id": "devservice", "state": state, "scope": "identify email",
         "redirect_uri": "/api/oauth/admin/%s/callback" % provider})))


def callback(svc, req):
    provider = req.params["provider"]
    state = take_grant(svc, "state", req.query.get("state"))
    if state is None or state["provider"] != provider:
        return _done(oauth_error="The sign-in request expired. Please try again.",
                     provider=provider)
    if req.query.get("error"):
        return _done(oauth_error=req.query.get("error_description") or req.query["error"],
                     provider=provider)
    identity = take_grant(svc, "code", req.query.get("code"))
    if identity is None or identity.get("provider") != provider:
        return _done(oauth_error="The provider's answer could not be verified.", provider=provider)
    if state["action"] == "link":
        return _link_to_account(svc, provider, identity, state["user_id"])
    return _sign_in(svc, req, provider, identity)


def _identity_owner(svc, provider, identity):
    """The id of the account the provider identity is linked to, or None."""
    row = svc.db.execute("SELECT user_id FROM oauth_links WHERE provider = ? AND subject = ?",
                         (provider, identity["subject"])).fetchone()
    return row["user_id"] if row else None


def _has_link(svc, user_id, provider):
    return svc.db.execute("SELECT 1 FROM oauth_links WHERE user_id = ? AND provider = ?",
                          (user_id, provider)).fetchone() is not None


def _taken_message(provider):
    return "This %s account is already linked to another user." % display_name(provider)


def _link_to_account(svc, provider, identity, user_id):
    owner = _identity_owner(svc, provider, identity)
    if owner is not None and owner != user_id:
        return _done(oauth_error=_taken_message(provider), provider=provider)
    if owner is None and _has_link(svc, user_id, provider):
        return _done(oauth_error="Your account is already linked to another %s account."
                     % display_name(provider), provider=provider)
    if owner is None:
        _insert_link(svc, user_id, provider, identity)
    return _done(provider=provider, linked="true")


def _sign_in(svc, req, provider, identity):
    owner = _identity_owner(svc, provider, identity)
    if owner is not None:
        user = users.by_id(svc.db, owner)
    else:
        existing = svc.db.execute("SELECT * FROM users WHERE email = ?",
                                  (identity["email"],)).fetchone()
        if existing is not None:
            token = put_grant(svc, "link", {"user_id": existing["id"], "provider": provider,
                                            "identity": identity}, LINK_LIFETIME, LINK_ATTEMPTS)
            return _done(oauth_link_required="true", link_token=token, provider=provider,
                         email=identity["email"])
        user = _new_account(svc, provider, identity)
    suspended = users.suspension(user)
    if suspended:
        return _done(oauth_error=suspended[1], provider=provider)
    return _done(oauth_session=auth.create_session(svc, user, True, req), provider=provider)


def _new_account(svc, provider, identity):
    """An account for a provider identity with no account yet: verified e-mail, no password."""
    base = re.sub(r"[^A-Za-z0-9_-]", "", identity.get("username", ""))[:28] or provider + "-user"
    base = base if len(base) >= 3 else base + "-user"
    name, n = base, 1
    while svc.db.execute("SELECT 1 FROM users WHERE username = ?", (name,)).fetchone():
        n += 1
        name = "%s-%d" % (base, n)
    user = users.create(svc, name, identity["email"], None, verified=True,
                        terms_version=svc.config.terms_version)
    _insert_link(svc, user["id"], provider, identity)
    return user


def _insert_link(svc, user_id, provider, identity):
    svc.db.execute("INSERT INTO oauth_links (user_id, provider, subject, provider_email,"
                   " provider_username, linked_at) VALUES (?, ?, ?, ?, ?, ?)",
                   (user_id, provider, identity["subject"], identity.get("email", ""),
                    identity.get("username", ""), svc.now()))


def link_account(svc, req):
    """Links a provider identity to the existing account with its e-mail, given that account's
    password, and signs in."""
    row = find_grant(svc, "link", req.text("link_token"))
    if row is None:
        raise ApiError(400, "This link request has expired. Sign in with the provider again.",
                       "INVALID_LINK_TOKEN")
    grant = loads(row["data"], {})
    user = users.by_id(svc.db, grant["user_id"])
    if user is None:
        drop_grant(svc, row)
        raise ApiError(400, "This link request has expired. Sign in with the provider again.",
                       "INVALID_LINK_TOKEN")
    if not check_password(req.text("password", trim=False), user["password_hash"]):
        left = row["attempts_left"] - 1
        if left <= 0:
            drop_grant(svc, row)
        else:
            svc.db.execute("UPDATE oauth_grants SET attempts_left = ? WHERE secret_hash = ?",
                           (left, row["secret_hash"]))
        raise ApiError(401, "Incorrect password.", "INVALID_CREDENTIALS", attempts_remaining=left)
    drop_grant(svc, row)
    suspended = users.suspension(user)
    if suspended:
        raise ApiError(403, suspended[1], suspended[0])
    provider, identity = grant["provider"], grant["identity"]
    # Someone else may have linked the identity since the provider sent the popup here.
    if _identity_owner(svc, provider, identity) not in (None, user["id"]):
        raise ApiError(409, _taken_message(provider), "ALREADY_LINKED")
    if not _has_link(svc, user["id"], provider):
        _insert_link(svc, user["id"], provider, identity)
    svc.db.execute("UPDATE users SET email_verified = 1 WHERE id = ?", (user["id"],))
    token = auth.create_session(svc, user, True, req)
    return ok("Your %s account is now linked." % display_name(provider), session_token=token,
              user=users.record(users.by_id(svc.db, user["id"])))


# The stand-in provider

PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Sign in with {shown}</title>
<style>
body {{ font: 14px sans-serif; margin: 0; background: #f3f4f6; color: #1f2937; }}
main {{ max-width: 440px; margin: 0 auto; padding: 24px; }}
h1 {{ font-size: 22px; margin: 0 0 4px; }}
h2 {{ font-size: 14px; margin: 20px 0 6px; color: #4b5563; }}
p {{ margin: 0 0 16px; color: #4b5563; }}
a.account, button {{ display: block; width: 100%; box-sizing: border-box; margin: 8px 0;
  padding: 10px 14px; border-radius: 8px; border: 1px solid #d1d5db; background: #fff;
  color: #111827; text-decoration: none; font: inherit; text-align: left; cursor: pointer; }}
a.account small {{ display: block; color: #6b7280; }}
button {{ background: #111827; color: #fff; text-align: center; }}
input {{ display: block; width: 100%; box-sizing: border-box; margin: 4px 0 8px; padding: 8px;
  border: 1px solid #d1d5db; border-radius: 6px; font: inherit; }}
.other {{ display: flex; gap: 16px; margin-top: 20px; }}
.other a {{ color: #b91c1c; }}
</style>
</head>
<body>
<main>
<h1>Sign in with {shown}</h1>
<p>devservice stand-in of {shown}. Choose the account to continue to Velmora Authentication.</p>
{choices}
<h2>Another account</h2>
<form action="/__fake_oauth/{provider}/approve" method="get">
<input type="hidden" name="state" value="{state}">
<label>Account id<input name="subject" required></label>
<label>Email<input name="email" type="email" required></label>
<label>Username<input name="username"></label>
<button type="submit">Continue</button>
</form>
<div class="other">
<a id="deny" href="{deny}">Deny access</a>
<a id="fail" href="{fail}">Make the provider fail</a>
</div>
</main>
</body>
</html>
"""


def provider_page(svc, req):
    provider = req.params["provider"]
    if provider not in PROVIDERS:
        raise ApiError(404, "Unknown provider.", "NOT_FOUND")
    state = req.query.get("state", "")
    back = "/api/oauth/admin/%s/callback?" % provider
    choices = "\n".join(
        '<a class="account" href="%s">%s<small>%s</small></a>' % (
            html.escape("/__fake_oauth/%s/approve?%s" % (provider, urlencode(dict(identity,
                                                                                   state=state)))),
            html.escape(identity["username"]), html.escape(identity["email"]))
        for identity in IDENTITIES)
    page = PAGE.format(
        shown=html.escape(display_name(provider)), provider=html.escape(provider),
        state=html.escape(state), choices=choices,
        deny=html.escape(back + urlencode({"state": state, "error": "access_denied",
                                           "error_description": "Access was denied."})),
        fail=html.escape(back + urlencode({"state": state, "error": "server_error",
                                           "error_description": "The provider is unavailable."})))
    return Response(200, page.encode("utf-8"), "text/html; charset=utf-8")


def provider_approve(svc, req):
    """The provider's consent: hands the service a one-time code for the chosen identity."""
    provider = req.params["provider"]
    subject, email = req.query.get("subject", "").strip(), req.query.get("email", "").strip()
    if provider not in PROVIDERS or not subject or not users.EMAIL.match(email):
        raise ApiError(400, "An identity needs an account id and an email.", "BAD_IDENTITY")
    code = put_grant(svc, "code", {"provider": provider, "subject": subject, "email": email,
                                   "username": req.query.get("username", "").strip()},
                     CODE_LIFETIME)
    return redirect("/api/oauth/admin/%s/callback?%s" % (provider, urlencode(
        {"code": code, "state": req.query.get("state", "")})))


def done_page(svc, req):
    page = ("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Signed in"
            "</title></head><body><p>You can close this window.</p></body></html>")
    return Response(200, page.encode("utf-8"), "text/html; charset=utf-8")
