"""The customer portal as the Portal tab runs it: who may use the portal and its footer links, the
OAuth sign-in providers offered to customers, and the Discord integration with its role mappings
and the sync of every member's roles.

Rules, as the service keeps them:
- Portal settings live under "/api/admin/applications/{owner}/{app}/portal-settings" ({owner} must
  be the owner's user id, else 404). GET needs "can_view_portal" or "can_edit_portal" and answers
  404 until the settings were first saved; POST needs "can_edit_portal": three booleans and six
  link texts, each empty or an http(s) address.
- OAuth: "/api/applications/{owner}/{app}/oauth-config". GET (view or edit oauth) lists the
  providers and, per provider, "enabled", "client_id" and "has_secret": a stored client secret
  never travels back. PUT (edit oauth) takes one member per provider it changes; an empty
  "client_secret" keeps the stored one; enabling needs a client id and a secret (typed or stored);
  an unknown provider is refused.
- Discord, under "/api/applications/{app}": "discord-config" (GET for view or edit discord roles;
  POST and DELETE for edit) keeps the guild, the bot token (reported as "has_bot_token" only, kept
  when the save carries none) and three sync switches; DELETE removes the mappings too.
  "discord-roles" lists the guild's assignable roles once a guild and token are set.
  "discord-role-mappings" adds (POST; one mapping per Discord role, a second one replaces it) and
  removes (DELETE ?role_id=) mappings. "discord-sync-all" syncs every customer: the answer comes
  when the run ends, a few seconds later, while GET "discord-config" reports "sync_in_progress"
  and "sync_progress" {"processed", "total"}; a second start meanwhile answers 409 "A sync is
  already in progress". Customers without a linked Discord account are skipped.
- "/api/apps/{app}/subscription-types" lists the application's subscription types by name.

Controls (loopback): POST /__devservice/portal {"sync_seconds": float, "roles": [..] | null}
sets how long a sync runs and replaces the roles every guild reports (null: the built-in ones).
"""

import re
import time

from .framing import ApiError, Response, json_response, ok
from .permissions import membership
from .store import dumps, loads

SETTINGS = "portal_settings"
OAUTH = "portal_oauth"
DISCORD = "discord_config"
MAPPINGS = "discord_mapping"
SYNC = "discord_sync"
SWITCHES = ("tickets_enabled", "require_login", "require_membership")
LINKS = ("discord_link", "twitter_link", "youtube_link", "twitch_link", "github_link",
         "website_link")
PROVIDERS = (("google", "Google"), ("discord", "Discord"), ("github", "GitHub"),
             ("twitter", "Twitter / X"), ("twitch", "Twitch"))
SYNC_SWITCHES = ("sync_on_link", "sync_on_subscription_change", "remove_roles_on_expire")
SYNC_SECONDS = 4.0
ROLES = [{"id": "1180000000000000001", "name": "Supporter"},
         {"id": "1180000000000000002", "name": "Pro Member"},
         {"id": "1180000000000000003", "name": "Beta Tester"},
         {"id": "1180000000000000004", "name": "Moderator"}]
FORUM_ROLES = ("admin", "moderator", "member")
SNOWFLAKE = re.compile(r"^[0-9]{17,20}$")
CONTROLS = "CREATE TABLE IF NOT EXISTS portal_controls (name TEXT PRIMARY KEY, value TEXT)"


def register(router):
    admin = "/api/admin/applications/{owner}/{app_id}"
    router.add("GET", admin + "/portal-settings", read_settings, auth=True)
    router.add("POST", admin + "/portal-settings", save_settings, auth=True)
    oauth = "/api/applications/{owner}/{app_id}/oauth-config"
    router.add("GET", oauth, read_oauth, auth=True)
    router.add("PUT", oauth, save_oauth, auth=True)
    app = "/api/applications/{app_id}"
    router.add("GET", app + "/discord-config", read_discord, auth=True)
    router.add("POST", app + "/discord-config", save_discord, auth=True)
    router.add("DELETE", app + "/discord-config", delete_discord, auth=True)
    router.add("GET", app + "/discord-roles", discord_roles, auth=True)
    router.add("POST", app + "/discord-role-mappings", add_mapping, auth=True)
    router.add("DELETE", app + "/discord-role-mappings", remove_mapping, auth=True)
    router.add("POST", app + "/discord-sync-all", sync_all, auth=True)
    router.add("GET", "/api/apps/{app_id}/subscription-types", subscription_types, auth=True)
    router.add("POST", "/__devservice/portal", set_controls, admin=True)


# ---- storage -------------------------------------------------------------------------------------

def member_of(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    owner = req.params.get("owner")
    if owner is not None and owner != str(member.app["owner_user_id"]):
        raise ApiError(404, "Application not found.", "APP_NOT_FOUND")
    return member


def records(svc, app_id, kind):
    return [(row["id"], loads(row["data"], {})) for row in svc.db.execute(
        "SELECT id, data FROM app_records WHERE app_id = ? AND kind = ? ORDER BY id",
        (app_id, kind))]


def single(svc, app_id, kind):
    found = records(svc, app_id, kind)
    return found[0][1] if found else None


def put_single(svc, app_id, kind, data):
    found = records(svc, app_id, kind)
    if found:
        svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(data), found[0][0]))
    else:
        svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                       " VALUES (?, ?, ?, ?)", (app_id, kind, dumps(data), svc.now()))


def drop(svc, app_id, kind):
    svc.db.execute("DELETE FROM app_records WHERE app_id = ? AND kind = ?", (app_id, kind))


def control(svc, name, default):
    svc.db.execute(CONTROLS)
    row = svc.db.execute("SELECT value FROM portal_controls WHERE name = ?", (name,)).fetchone()
    return loads(row["value"], default) if row else default


def set_controls(svc, req):
    svc.db.execute(CONTROLS)
    for name in ("sync_seconds", "roles"):
        if name in req.body:
            svc.db.execute("INSERT OR REPLACE INTO portal_controls (name, value) VALUES (?, ?)",
                           (name, dumps(req.body[name])))
    return ok()


def flag(body, key, default):
    value = body.get(key, default)
    if not isinstance(value, bool):
        raise ApiError(400, "%s must be true or false." % key, "VALIDATION_ERROR")
    return value


def text(body, key, limit):
    value = body.get(key, "")
    if value is None:
        value = ""
    if not isinstance(value, str):
        raise ApiError(400, "%s must be text." % key, "VALIDATION_ERROR")
    if len(value) > limit:
        raise ApiError(400, "%s is too long." % key, "VALIDATION_ERROR")
    return value


# ---- portal settings -----------------------------------------------------------------------------

def read_settings(svc, req):
    member = member_of(svc, req)
    member.require("can_view_portal", "can_edit_portal")
    settings = single(svc, member.app["id"], SETTINGS)
    if settings is None:
        raise ApiError(404, "Portal settings have not been configured.", "SETTINGS_NOT_FOUND")
    return ok(settings=settings)


def save_settings(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_portal")
    settings = {key: flag(req.body, key, key == "tickets_enabled") for key in SWITCHES}
    for key in LINKS:
        link = text(req.body, key, 500)
        if link and not re.match(r"^https?://[^\s/]+", link):
            raise ApiError(400, "%s must be an http or https address." % key, "VALIDATION_ERROR")
        settings[key] = link
    put_single(svc, member.app["id"], SETTINGS, settings)
    return ok("Portal settings saved", settings=settings)


# ---- OAuth providers -----------------------------------------------------------------------------

def oauth_state(svc, app_id):
    stored = single(svc, app_id, OAUTH) or {}
    return {name: dict({"enabled": False, "client_id": "", "client_secret": ""},
                       **stored.get(name, {})) for name, _ in PROVIDERS}


def read_oauth(svc, req):
    member = member_of(svc, req)
    member.require("can_view_oauth", "can_edit_oauth")
    state = oauth_state(svc, member.app["id"])
    config = {name: {"enabled": entry["enabled"], "client_id": entry["client_id"],
                     "has_secret": bool(entry["client_secret"])} for name, entry in state.items()}
    return ok(providers=[{"name": n, "display_name": d} for n, d in PROVIDERS], config=config)


def save_oauth(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_oauth")
    state = oauth_state(svc, member.app["id"])
    for name, given in req.body.items():
        if name == "session_token":
            continue
        if name not in state:
            raise ApiError(400, "Unknown OAuth provider: %s" % name, "VALIDATION_ERROR")
        if not isinstance(given, dict):
            raise ApiError(400, "%s must be an object." % name, "VALIDATION_ERROR")
        entry = state[name]
        entry["enabled"] = flag(given, "enabled", False)
        entry["client_id"] = text(given, "client_id", 300).strip()
        secret = text(given, "client_secret", 500).strip()
        if secret:
            entry["client_secret"] = secret
        if entry["enabled"] and not (entry["client_id"] and entry["client_secret"]):
            raise ApiError(400, "%s needs a client ID and a client secret to be enabled."
                           % dict(PROVIDERS)[name], "VALIDATION_ERROR")
    put_single(svc, member.app["id"], OAUTH, state)
    return ok("OAuth settings saved")


# ---- Discord integration -------------------------------------------------------------------------

def discord_state(svc, app_id):
    stored = single(svc, app_id, DISCORD) or {}
    return dict({"guild_id": "", "guild_name": "", "bot_token": "", "sync_on_link": True,
                 "sync_on_subscription_change": True, "remove_roles_on_expire": True}, **stored)


def mappings(svc, app_id):
    return [data for _, data in records(svc, app_id, MAPPINGS)]


def running_sync(svc, app_id):
    sync = single(svc, app_id, SYNC)
    if sync is None or svc.clock.now() >= sync["ends_at"]:
        return None
    return sync


def read_discord(svc, req):
    member = member_of(svc, req)
    member.require("can_view_discord_roles", "can_edit_discord_roles")
    app_id = member.app["id"]
    state = discord_state(svc, app_id)
    config = {"guild_id": state["guild_id"], "guild_name": state["guild_name"],
              "has_bot_token": bool(state["bot_token"])}
    config.update({key: state[key] for key in SYNC_SWITCHES})
    sync = running_sync(svc, app_id)
    progress = {}
    if sync is not None:
        share = (svc.clock.now() - sync["started_at"]) / max(0.001, sync["seconds"])
        progress = {"processed": min(sync["total"], int(sync["total"] * share)),
                    "total": sync["total"]}
    return ok(config=config, mappings=mappings(svc, app_id), sync_in_progress=sync is not None,
              sync_progress=progress)


def save_discord(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_discord_roles")
    app_id = member.app["id"]
    state = discord_state(svc, app_id)
    guild = text(req.body, "guild_id", 32).strip()
    if guild and not SNOWFLAKE.match(guild):
        raise ApiError(400, "Guild ID must be a Discord server ID (17 to 20 digits).",
                       "VALIDATION_ERROR")
    token = text(req.body, "bot_token", 200).strip()
    if "bot_token" in req.body and not token:
        raise ApiError(400, "bot_token must not be blank; leave it out to keep the stored token.",
                       "VALIDATION_ERROR")
    state.update({key: flag(req.body, key, state[key]) for key in SYNC_SWITCHES})
    if guild != state["guild_id"]:
        state["guild_name"] = ""
    state["guild_id"] = guild
    if token:
        state["bot_token"] = token
    if state["guild_id"] and state["bot_token"]:
        state["guild_name"] = "Nebula Guild %s" % state["guild_id"][-4:]
    put_single(svc, app_id, DISCORD, state)
    return ok("Discord settings saved")


def delete_discord(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_discord_roles")
    app_id = member.app["id"]
    if single(svc, app_id, DISCORD) is None:
        raise ApiError(404, "No Discord integration is configured.", "DISCORD_NOT_FOUND")
    for kind in (DISCORD, MAPPINGS, SYNC):
        drop(svc, app_id, kind)
    return ok("Discord integration removed")


def connected(svc, app_id):
    state = discord_state(svc, app_id)
    if not (state["guild_id"] and state["bot_token"]):
        raise ApiError(400, "Save a guild ID and bot token first.", "DISCORD_NOT_CONFIGURED")
    return state


def discord_roles(svc, req):
    member = member_of(svc, req)
    member.require("can_view_discord_roles", "can_edit_discord_roles")
    connected(svc, member.app["id"])
    roles = control(svc, "roles", None)
    return ok(roles=ROLES if roles is None else roles)


def subscription_names(svc, app_id):
    return [row["name"] for row in svc.db.execute(
        "SELECT name FROM subscription_types WHERE app_id = ? ORDER BY level, id", (app_id,))]


def add_mapping(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_discord_roles")
    app_id = member.app["id"]
    connected(svc, app_id)
    conditions = req.body.get("conditions")
    if not isinstance(conditions, list) or not conditions:
        raise ApiError(400, "Select at least one condition.", "VALIDATION_ERROR")
    names = subscription_names(svc, app_id)
    for condition in conditions:
        kind = condition.get("type") if isinstance(condition, dict) else None
        name = condition.get("name") if isinstance(condition, dict) else None
        if kind == "role" and name in FORUM_ROLES:
            continue
        if kind == "subscription" and name in names:
            continue
        raise ApiError(400, "Unknown condition: %s" % (name,), "VALIDATION_ERROR")
    logic = req.body.get("condition_type", "all")
    if logic not in ("all", "any"):
        raise ApiError(400, "condition_type must be all or any.", "VALIDATION_ERROR")
    role_id = str(req.body.get("discord_role_id", "")).strip()
    if not role_id.isdigit():
        raise ApiError(400, "Select a Discord role.", "VALIDATION_ERROR")
    mapping = {"conditions": [{"type": c["type"], "name": c["name"]} for c in conditions],
               "condition_type": logic, "discord_role_id": role_id,
               "discord_role_name": text(req.body, "discord_role_name", 100)}
    svc.db.execute("DELETE FROM app_records WHERE app_id = ? AND kind = ?"
                   " AND json_extract(data, '$.discord_role_id') = ?", (app_id, MAPPINGS, role_id))
    svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at) VALUES (?, ?, ?, ?)",
                   (app_id, MAPPINGS, dumps(mapping), svc.now()))
    return ok("Role mapping added", mapping=mapping)


def remove_mapping(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_discord_roles")
    app_id = member.app["id"]
    role_id = req.query.get("role_id", "")
    gone = svc.db.execute("DELETE FROM app_records WHERE app_id = ? AND kind = ?"
                          " AND json_extract(data, '$.discord_role_id') = ?",
                          (app_id, MAPPINGS, role_id)).rowcount
    if not gone:
        raise ApiError(404, "No mapping for that role.", "MAPPING_NOT_FOUND")
    return ok("Role mapping removed")


class SyncAnswer(Response):
    """The answer of a sync run, sent when the run ends. The transport reads the body after the
    service has let go of its lock, so other requests (polls among them) go on meanwhile."""

    def __init__(self, svc, ends_at, result):
        super().__init__(200, b"", "application/json; charset=utf-8")
        self._svc, self._ends_at, self._result, self._body = svc, ends_at, result, None

    @property
    def body(self):
        if self._body is None:
            while self._svc.clock.now() < self._ends_at and not self._svc.stopping.is_set():
                time.sleep(0.05)
            self._body = json_response(200, ok("Discord roles synced", **self._result)).body
        return self._body

    @body.setter
    def body(self, value):
        self._body = value or None


def sync_all(svc, req):
    member = member_of(svc, req)
    member.require("can_edit_discord_roles")
    app_id = member.app["id"]
    connected(svc, app_id)
    if running_sync(svc, app_id) is not None:
        raise ApiError(409, "A sync is already in progress", "SYNC_IN_PROGRESS")
    customers = [row["id"] for row in svc.db.execute(
        "SELECT id FROM customers WHERE app_id = ?", (app_id,))]
    # Customers who never linked a Discord account are passed over.
    skipped = sum(1 for c in customers if c % 5 == 0)
    result = {"total": len(customers), "synced": len(customers) - skipped, "skipped": skipped,
              "failed": 0}
    seconds = float(control(svc, "sync_seconds", SYNC_SECONDS))
    started = svc.clock.now()
    put_single(svc, app_id, SYNC, {"started_at": started, "ends_at": started + seconds,
                                   "seconds": seconds, "total": len(customers)})
    return SyncAnswer(svc, started + seconds, result)


def subscription_types(svc, req):
    member = member_of(svc, req)
    member.require("can_view_discord_roles", "can_edit_discord_roles",
                   "can_view_subscription_types", "can_edit_subscription_types")
    return ok(types=[{"name": name} for name in subscription_names(svc, member.app["id"])])


# ---- demo data -----------------------------------------------------------------------------------

def seed_demo(svc, rng):
    """Nebula Launcher's portal: saved settings with a few links, Google sign-in switched on, and
    a connected Discord server with two mappings."""
    found = svc.db.execute("SELECT id FROM applications WHERE name = 'Nebula Launcher'").fetchone()
    if found is None:
        return
    app_id = found["id"]
    put_single(svc, app_id, SETTINGS, {
        "tickets_enabled": True, "require_login": False, "require_membership": False,
        "discord_link": "https://discord.gg/nebula", "twitter_link": "",
        "youtube_link": "https://www.youtube.com/@nebulalauncher", "twitch_link": "",
        "github_link": "https://github.com/nebula-launcher", "website_link": "https://nebula.example"})
    put_single(svc, app_id, OAUTH, {
        "google": {"enabled": True, "client_id": "%d-nebula.apps.googleusercontent.com"
                   % rng.randrange(10 ** 11, 10 ** 12), "client_secret": "GOCSPX-demo-secret"}})
    guild = str(rng.randrange(10 ** 17, 10 ** 18))
    put_single(svc, app_id, DISCORD, {
        "guild_id": guild, "guild_name": "Nebula Guild %s" % guild[-4:],
        "bot_token": "demo-bot-token", "sync_on_link": True, "sync_on_subscription_change": True,
        "remove_roles_on_expire": False})
    subs = subscription_names(svc, app_id)
    demo = [{"conditions": [{"type": "subscription", "name": subs[-1] if subs else "premium"}],
             "condition_type": "all", "discord_role_id": ROLES[1]["id"],
             "discord_role_name": ROLES[1]["name"]},
            {"conditions": [{"type": "role", "name": "moderator"},
                            {"type": "role", "name": "admin"}],
             "condition_type": "any", "discord_role_id": ROLES[3]["id"],
             "discord_role_name": ROLES[3]["name"]},
            # The older form: one subscription and no conditions, saved without the role's name.
            {"conditions": [], "subscription_name": subs[0] if subs else "basic",
             "condition_type": "all", "discord_role_id": ROLES[rng.randrange(2, 3)]["id"],
             "discord_role_name": ""}]
    for mapping in demo:
        svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                       " VALUES (?, ?, ?, ?)", (app_id, MAPPINGS, dumps(mapping), svc.now()))
