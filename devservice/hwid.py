"""The application's hardware-ID lock policy and the reset of every customer's binding.

The policy lives in one app_records row of the kind "hwid_settings" per application; an
application that never saved one reads the defaults (lock on, no cooldown, no automatic reset).
Reading takes can_view_hwid or can_edit_hwid, saving can_edit_hwid, resetting every binding
can_reset_all_hwids. One customer's reset is customers.py's.
"""

from . import activity
from .clock import iso
from .framing import ApiError, ok
from .permissions import membership
from .store import dumps, loads

KIND = "hwid_settings"
VIEW = ("can_view_hwid", "can_edit_hwid")
MAX_SECONDS = 366 * 86400
DEFAULTS = {"enabled": True, "manual_reset_cooldown_seconds": 0, "auto_reset_enabled": False,
            "auto_reset_interval_seconds": 0}


def register(router):
    base = "/api/applications/{app_id}"
    router.add("GET", base + "/hwid-settings", read, auth=True)
    router.add("POST", base + "/hwid-settings", save, auth=True)
    router.add("POST", base + "/hwid/reset-all", reset_all, auth=True)


def _row(svc, app_id):
    return svc.db.execute("SELECT * FROM app_records WHERE app_id = ? AND kind = ?",
                          (app_id, KIND)).fetchone()


def stored(svc, app_id):
    """The policy as answered: the saved fields over the defaults, with who changed it last."""
    row = _row(svc, app_id)
    settings = dict(DEFAULTS)
    if row is not None:
        settings.update(loads(row["data"], {}))
        settings["updated_at"] = iso(row["created_at"])
    return settings


def read(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*VIEW)
    return ok(settings=stored(svc, member.app["id"]))


def _flag(settings, name):
    value = settings.get(name, DEFAULTS[name])
    if not isinstance(value, bool):
        raise ApiError(400, "%s must be true or false." % name, "INVALID_FIELD", field=name)
    return value


def _seconds(settings, name):
    value = settings.get(name, 0)
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= MAX_SECONDS:
        raise ApiError(400, "%s must be a whole number of seconds from 0 to %d." %
                       (name, MAX_SECONDS), "INVALID_FIELD", field=name)
    return value


def save(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_edit_hwid")
    settings = req.body.get("settings")
    if not isinstance(settings, dict):
        raise ApiError(400, "settings must be an object.", "INVALID_FIELD", field="settings")
    policy = {"enabled": _flag(settings, "enabled"),
              "manual_reset_cooldown_seconds": _seconds(settings, "manual_reset_cooldown_seconds"),
              "auto_reset_enabled": _flag(settings, "auto_reset_enabled"),
              "auto_reset_interval_seconds": _seconds(settings, "auto_reset_interval_seconds")}
    if policy["auto_reset_enabled"] and policy["auto_reset_interval_seconds"] < 3600:
        raise ApiError(400, "The automatic reset interval must be at least one hour.",
                       "INVALID_INTERVAL", field="auto_reset_interval_seconds")
    if not policy["auto_reset_enabled"]:
        policy["auto_reset_interval_seconds"] = 0
    write(svc, member.app["id"], policy, req.user)
    activity.audit(svc, member.app["id"], req.user, "update", "hwid_settings", member.app["id"],
                   changes=policy)
    return ok("HWID settings saved", settings=stored(svc, member.app["id"]))


def write(svc, app_id, policy, user, at=None):
    data = dict(policy, updated_by_email=user["email"], updated_by=user["username"])
    row = _row(svc, app_id)
    when = svc.now() if at is None else at
    if row is None:
        svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at) VALUES (?, ?, ?, ?)",
                       (app_id, KIND, dumps(data), when))
    else:
        svc.db.execute("UPDATE app_records SET data = ?, created_at = ? WHERE id = ?",
                       (dumps(data), when, row["id"]))


def reset_all(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("can_reset_all_hwids")
    app_id = member.app["id"]
    count = svc.db.execute("UPDATE customers SET hwid = '', last_bound_at = NULL,"
                           " reset_count = reset_count + 1 WHERE app_id = ? AND hwid != ''",
                           (app_id,)).rowcount
    activity.audit(svc, app_id, req.user, "update", "hwid", "all", operation="reset_all",
                   reset_count=count)
    return ok("Reset %d HWIDs" % count, reset_count=count)


def seed_demo(svc, app_id, owner, at):
    """A saved policy for the demo application, so the tab shows who set it."""
    write(svc, app_id, {"enabled": True, "manual_reset_cooldown_seconds": 86400,
                        "auto_reset_enabled": True, "auto_reset_interval_seconds": 30 * 86400},
          owner, at)
