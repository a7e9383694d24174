"""The application's community forum as the Forum tab runs it: the welcome banner, the end users
who hold a forum role, the badge definitions with the badge system switch, the badges each
customer holds, and the recalculation of achievement badges.

Rules, as the service keeps them:
- The forum's administrative routes live under "/api/admin/applications/{owner}/{app}" and also
  under "/api/applications/{app}". Under the first, {owner} must be the application owner's user
  id; any other owner answers 404, as a missing application does.
- Banner: GET needs "can_view_banner" or "can_edit_banner"; a banner never saved answers 404.
  POST needs "can_edit_banner"; "title", "subtitle" and "image_url" are texts (missing = empty),
  the image address empty or http(s).
- Roles: "users-with-roles" lists customers whose forum role is not "member" (needs
  "can_view_forum_roles" or "can_edit_forum_roles"); POST "users/{id}/role" sets "admin",
  "moderator" or "member" (needs "can_edit_forum_roles"; "member" removes the special role).
- "search-users?q=" finds customers whose name contains q (at least 2 characters, at most 25
  answers), for "can_edit_forum_roles" or "can_edit_badges".
- Badges: GET "/badges" for "can_view_badges" or "can_edit_badges"; POST "/badges" needs
  "can_edit_badges" and stores the list whole, members the service does not know included; every
  definition needs a unique non-empty "id", a "name" and a "type" of "manual" or "achievement".
  Never-saved applications read the built-in definitions with the system on.
- "users/{id}" gives the customer with the badges they hold (view or edit badges); POST
  "/customers/{id}/badges" awards a defined badge and DELETE ".../badges/{badge_id}" removes a
  held one (edit badges). Awarding a badge already held is refused (409).
- "recalculate-badges" (edit badges) awards every enabled achievement badge to the customers who
  meet its criteria ("account_age_days" n: registered at least n days ago; "logins" any: has
  signed in), and answers "users_updated" and "badges_awarded". It takes a while on large
  user bases.
"""

import re
import time

from . import activity
from .framing import ApiError, ok
from .permissions import membership
from .store import dumps, loads

BANNER = "forum_banner"
ROLE = "forum_role"
BADGES = "forum_badges"
HELD = "customer_badge"
ROLES = ("admin", "moderator", "member")
TYPES = ("manual", "achievement")
DAY = 86400
# Seconds of work per customer a recalculation takes, and the most it takes.
RECALC_PER_CUSTOMER = 0.002
RECALC_MOST = 1.5

DEFAULT_BADGES = [
    {"id": "early_adopter", "name": "Early Adopter", "description": "Joined during the first year",
     "icon": "fa-seedling", "color": "#10b981", "type": "achievement", "enabled": True,
     "criteria": {"type": "account_age_days", "value": 365}},
    {"id": "veteran", "name": "Veteran", "description": "Member for 90 days", "icon": "fa-shield",
     "color": "#6366f1", "type": "achievement", "enabled": True,
     "criteria": {"type": "account_age_days", "value": 90}},
    {"id": "active", "name": "Active", "description": "Has signed in", "icon": "fa-bolt",
     "color": "#f59e0b", "type": "achievement", "enabled": True,
     "criteria": {"type": "logins", "value": 1}},
]


def register(router):
    for base in ("/api/admin/applications/{owner}/{app_id}", "/api/applications/{app_id}"):
        router.add("GET", base + "/banner", read_banner, auth=True)
        router.add("POST", base + "/banner", save_banner, auth=True)
        router.add("GET", base + "/users-with-roles", users_with_roles, auth=True)
        router.add("POST", base + "/users/{customer_id}/role", set_role, auth=True)
        router.add("GET", base + "/search-users", search_users, auth=True)
        router.add("GET", base + "/users/{customer_id}", read_user, auth=True)
        router.add("POST", base + "/recalculate-badges", recalculate, auth=True)
    app = "/api/applications/{app_id}"
    router.add("GET", app + "/badges", read_badges, auth=True)
    router.add("POST", app + "/badges", save_badges, auth=True)
    router.add("POST", app + "/customers/{customer_id}/badges", award, auth=True)
    router.add("DELETE", app + "/customers/{customer_id}/badges/{badge_id}", remove_award,
               auth=True)


# ---- storage -------------------------------------------------------------------------------------

def member_of(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    owner = req.params.get("owner")
    if owner is not None and owner != str(member.app["owner_user_id"]):
        raise ApiError(404, "Application not found.", "APP_NOT_FOUND")
    return member


def rows(svc, app_id, kind):
    return [(row["id"], loads(row["data"], {})) for row in svc.db.execute(
        "SELECT id, data FROM app_records WHERE app_id = ? AND kind = ? ORDER BY id",
        (app_id, kind))]


def insert(svc, app_id, kind, data):
    svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at) VALUES (?, ?, ?, ?)",
                   (app_id, kind, dumps(data), svc.now()))


def put_single(svc, app_id, kind, data):
    found = rows(svc, app_id, kind)
    if found:
        svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(data), found[0][0]))
    else:
        insert(svc, app_id, kind, data)


def customer(svc, app_id, text):
    if not (text.isascii() and text.isdigit()) or int(text) >= 2 ** 63:
        raise ApiError(404, "User not found.", "USER_NOT_FOUND")
    row = svc.db.execute("SELECT * FROM customers WHERE app_id = ? AND id = ?",
                         (app_id, int(text))).fetchone()
    if row is None:
        raise ApiError(404, "User not found.", "USER_NOT_FOUND")
    return row


def roles_of(svc, app_id):
    return {data.get("customer_id"): (row_id, data.get("role", "member"))
            for row_id, data in rows(svc, app_id, ROLE)}


def text_field(body, key, limit):
    value = body.get(key, "")
    if value is None:
        value = ""
    if not isinstance(value, str):
        raise ApiError(400, "%s must be text." % key, "VALIDATION_ERROR")
    if len(value) > limit:
        raise ApiError(400, "%s is too long." % key, "VALIDATION_ERROR")
    return value


# ---- banner --------------------------------------------------------------------------------------

def read_banner(svc, req):
    member = member_of(svc, req)
    member.require("can_view_banner", "can_edit_banner")
    found = rows(svc, member.app["id"], BANNER)
    if not found:
        raise ApiError(404, "No banner has been set.", "BANNER_NOT_FOUND")
    return ok(banner=found[0][1])


def save_banner(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_banner")
    banner = {"title": text_field(req.body, "title", 200),
              "subtitle": text_field(req.body, "subtitle", 500),
              "image_url": text_field(req.body, "image_url", 2000)}
    url = banner["image_url"]
    if url and not re.match(r"^https?://[^\s]+$", url):
        raise ApiError(400, "The image URL must be an http or https address.", "INVALID_URL")
    put_single(svc, member.app["id"], BANNER, banner)
    activity.audit(svc, member.app["id"], req.user, "update", "forum_banner", "")
    return ok("Banner saved", banner=banner)


# ---- roles and user search -----------------------------------------------------------------------

def user_row(row, role):
    return {"id": row["id"], "username": row["username"], "role": role}


def users_with_roles(svc, req):
    member = member_of(svc, req)
    member.require("can_view_forum_roles", "can_edit_forum_roles")
    app_id = member.app["id"]
    out = []
    for customer_id, (_, role) in roles_of(svc, app_id).items():
        if role == "member":
            continue
        row = svc.db.execute("SELECT * FROM customers WHERE app_id = ? AND id = ?",
                             (app_id, customer_id)).fetchone()
        if row is not None:
            out.append(user_row(row, role))
    return ok(users=out)


def set_role(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_forum_roles")
    app_id = member.app["id"]
    row = customer(svc, app_id, req.params["customer_id"])
    role = req.body.get("role")
    if role not in ROLES:
        raise ApiError(400, "role must be admin, moderator or member.", "INVALID_ROLE")
    held = roles_of(svc, app_id).get(row["id"])
    if held is not None:
        svc.db.execute("DELETE FROM app_records WHERE id = ?", (held[0],))
    if role != "member":
        insert(svc, app_id, ROLE, {"customer_id": row["id"], "role": role})
    activity.audit(svc, app_id, req.user, "update", "forum_role", row["id"], role=role)
    return ok("Role updated", user=user_row(row, role))


def search_users(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_forum_roles", "can_edit_badges")
    query = req.query.get("q", "").strip()
    if len(query) < 2:
        raise ApiError(400, "Type at least 2 characters.", "QUERY_TOO_SHORT")
    app_id = member.app["id"]
    roles = roles_of(svc, app_id)
    escaped = query.lower().replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")
    found = svc.db.execute(
        "SELECT * FROM customers WHERE app_id = ? AND lower(username) LIKE ? ESCAPE '\\'"
        " ORDER BY username LIMIT 25", (app_id, "%" + escaped + "%")).fetchall()
    return ok(users=[user_row(r, roles.get(r["id"], (0, "member"))[1]) for r in found])


# ---- badges --------------------------------------------------------------------------------------

def badge_config(svc, app_id):
    found = rows(svc, app_id, BADGES)
    if not found:
        return {"badges": [dict(b) for b in DEFAULT_BADGES], "badge_system_enabled": True}
    return found[0][1]


def read_badges(svc, req):
    member = member_of(svc, req)
    member.require("can_view_badges", "can_edit_badges")
    config = badge_config(svc, member.app["id"])
    return ok(badges=config["badges"], badge_system_enabled=config["badge_system_enabled"])


def save_badges(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_badges")
    badges = req.body.get("badges")
    enabled = req.body.get("badge_system_enabled", True)
    if not isinstance(badges, list):
        raise ApiError(400, "badges must be a list.", "VALIDATION_ERROR")
    if not isinstance(enabled, bool):
        raise ApiError(400, "badge_system_enabled must be true or false.", "VALIDATION_ERROR")
    seen = set()
    for badge in badges:
        if not isinstance(badge, dict):
            raise ApiError(400, "Each badge must be an object.", "VALIDATION_ERROR")
        badge_id = str(badge.get("id", "")).strip()
        if not badge_id or not str(badge.get("name", "")).strip():
            raise ApiError(400, "Each badge needs an id and a name.", "VALIDATION_ERROR")
        if badge_id in seen:
            raise ApiError(400, "Duplicate badge id: %s" % badge_id, "DUPLICATE_BADGE")
        if badge.get("type") not in TYPES:
            raise ApiError(400, "Badge type must be manual or achievement.", "VALIDATION_ERROR")
        seen.add(badge_id)
    config = {"badges": badges, "badge_system_enabled": enabled}
    put_single(svc, member.app["id"], BADGES, config)
    activity.audit(svc, member.app["id"], req.user, "update", "forum_badges", "",
                   count=len(badges))
    return ok("Badges saved", **config)


def held_by(svc, app_id, customer_id):
    return [(row_id, data) for row_id, data in rows(svc, app_id, HELD)
            if data.get("customer_id") == customer_id]


def held_badges(svc, app_id, customer_id):
    defined = {str(b.get("id")): b for b in badge_config(svc, app_id)["badges"]}
    out = []
    for _, data in held_by(svc, app_id, customer_id):
        badge = defined.get(data.get("badge_id"), {})
        out.append({"id": data.get("badge_id"), "name": badge.get("name", data.get("badge_id")),
                    "color": badge.get("color", ""), "awarded_at": data.get("awarded_at")})
    return out


def read_user(svc, req):
    member = member_of(svc, req)
    member.require("can_view_badges", "can_edit_badges")
    app_id = member.app["id"]
    row = customer(svc, app_id, req.params["customer_id"])
    role = roles_of(svc, app_id).get(row["id"], (0, "member"))[1]
    return ok(customer=dict(user_row(row, role), badges=held_badges(svc, app_id, row["id"])))


def award(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_badges")
    app_id = member.app["id"]
    row = customer(svc, app_id, req.params["customer_id"])
    badge_id = req.body.get("badge_id")
    badge_id = str(badge_id) if isinstance(badge_id, (str, int)) else ""
    defined = {str(b.get("id")) for b in badge_config(svc, app_id)["badges"]}
    if badge_id not in defined:
        raise ApiError(404, "Badge not found.", "BADGE_NOT_FOUND")
    if any(d.get("badge_id") == badge_id for _, d in held_by(svc, app_id, row["id"])):
        raise ApiError(409, "The user already has this badge.", "BADGE_ALREADY_AWARDED")
    insert(svc, app_id, HELD, {"customer_id": row["id"], "badge_id": badge_id,
                               "awarded_at": svc.now()})
    activity.audit(svc, app_id, req.user, "create", "customer_badge", row["id"], badge=badge_id)
    return ok("Badge awarded", badges=held_badges(svc, app_id, row["id"]))


def remove_award(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_badges")
    app_id = member.app["id"]
    row = customer(svc, app_id, req.params["customer_id"])
    found = [row_id for row_id, d in held_by(svc, app_id, row["id"])
             if d.get("badge_id") == req.params["badge_id"]]
    if not found:
        raise ApiError(404, "The user does not have this badge.", "BADGE_NOT_HELD")
    for row_id in found:
        svc.db.execute("DELETE FROM app_records WHERE id = ?", (row_id,))
    activity.audit(svc, app_id, req.user, "delete", "customer_badge", row["id"],
                   badge=req.params["badge_id"])
    return ok("Badge removed")


def earned(criteria, row, now):
    kind, value = criteria.get("type"), criteria.get("value")
    if kind == "account_age_days" and isinstance(value, (int, float)):
        return now - row["created_at"] >= value * DAY
    if kind == "logins":
        return row["last_login"] is not None
    return False


def recalculate(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_badges")
    app_id = member.app["id"]
    config = badge_config(svc, app_id)
    customers = svc.db.execute("SELECT * FROM customers WHERE app_id = ?", (app_id,)).fetchall()
    time.sleep(min(RECALC_MOST, RECALC_PER_CUSTOMER * len(customers)))
    rules = [b for b in config["badges"] if b.get("type") == "achievement"
             and b.get("enabled", True) is not False and isinstance(b.get("criteria"), dict)]
    held = {(d.get("customer_id"), d.get("badge_id")) for _, d in rows(svc, app_id, HELD)}
    users, awarded, now = set(), 0, svc.now()
    if config["badge_system_enabled"]:
        for row in customers:
            for badge in rules:
                key = (row["id"], str(badge.get("id")))
                if key in held or not earned(badge["criteria"], row, now):
                    continue
                insert(svc, app_id, HELD, {"customer_id": row["id"], "badge_id": key[1],
                                           "awarded_at": now})
                held.add(key)
                users.add(row["id"])
                awarded += 1
    activity.audit(svc, app_id, req.user, "update", "forum_badges", "recalculate",
                   users_updated=len(users), badges_awarded=awarded)
    return ok("Badges recalculated", users_updated=len(users), badges_awarded=awarded)


# ---- demo data -----------------------------------------------------------------------------------

def seed_demo(svc, rng):
    """Nebula Launcher's forum: a banner, a handful of staff, its own badge list with a manual
    badge or two, and a few awards."""
    found = svc.db.execute("SELECT id FROM applications WHERE name = 'Nebula Launcher'").fetchone()
    if found is None:
        return
    app_id = found["id"]
    put_single(svc, app_id, BANNER, {
        "title": "Nebula Community", "subtitle": "Tips, launch profiles and release news",
        "image_url": "https://cdn.example.com/nebula/banner.png"})
    people = [r["id"] for r in svc.db.execute(
        "SELECT id FROM customers WHERE app_id = ? ORDER BY id", (app_id,))]
    if not people:
        return
    staff = rng.sample(people, min(7, len(people)))
    for n, customer_id in enumerate(staff):
        insert(svc, app_id, ROLE, {"customer_id": customer_id,
                                   "role": "admin" if n < 2 else "moderator"})
    badges = [dict(b) for b in DEFAULT_BADGES] + [
        {"id": "bug_hunter", "name": "Bug Hunter", "description": "Reported a confirmed bug",
         "icon": "fa-bug", "color": "#ef4444", "type": "manual", "enabled": True},
        {"id": "helper", "name": "Helper", "description": "", "icon": "fa-hands-helping",
         "color": "#0ea5e9", "type": "manual"},
        {"id": "beta_tester", "name": "Beta Tester", "description": "Tested the 2.0 beta",
         "icon": "fa-flask", "color": "#a855f7", "type": "manual", "enabled": False},
    ]
    put_single(svc, app_id, BADGES, {"badges": badges, "badge_system_enabled": True})
    for customer_id in rng.sample(people, min(12, len(people))):
        insert(svc, app_id, HELD, {"customer_id": customer_id,
                                   "badge_id": rng.choice(("bug_hunter", "helper")),
                                   "awarded_at": svc.now() - rng.randrange(DAY, 90 * DAY)})
