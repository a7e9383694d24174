"""The dashboard's application data ("/manage"): the application, the user's role and permissions,
the counters and the lists the tabs read, each list only for a user allowed to see it.

The owner's permissions come as every catalogue flag set; a collaborator's as stored, coarse
manage_* keys included (the client expands them). The big lists (keys, customers) are paged by
their own routes; this payload carries their counts.
"""

from .applications import app_record
from .clock import iso
from .customers import HWID_COOLDOWN
from .framing import ok
from .permissions import membership, owner_flags
from .store import loads
from .subscriptions import listed as listed_subscriptions

# list in "data": (app_records kind, permissions of which any one shows it)
RECORD_LISTS = {
    "variables": ("variable", ("can_view_variables", "can_edit_variables")),
    "user_variable_definitions": ("user_variable_definition",
                                  ("can_view_user_var_defs", "can_edit_user_var_defs",
                                   "can_view_user_variables", "can_edit_user_variables")),
    "data_variables": ("data_variable", ("can_view_data_variables", "can_edit_data_variables")),
    "file_proxies": ("file_proxy", ("can_view_file_proxies", "can_edit_file_proxies")),
}
HWID_VIEW = ("can_view_hwid", "can_edit_hwid", "can_reset_all_hwids", "reset_hwids")
BLACKLIST_VIEW = ("can_view_blacklist", "can_edit_blacklist")


def register(router):
    router.add("GET", "/api/applications/{app_id}/manage", manage, auth=True)


def manage(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    return ok(application=app_record(svc, member),
              user_role={"is_owner": member.is_owner, "role": member.role},
              permissions=owner_flags() if member.is_owner else member.stored,
              data=app_data(svc, member))


def app_data(svc, member):
    app_id = member.app["id"]
    data = counters(svc, app_id)
    data["subscriptions"] = listed_subscriptions(svc, subscription_types(svc, app_id))
    for name, (kind, needs) in RECORD_LISTS.items():
        if member.can_any(*needs):
            data[name] = records(svc, app_id, kind)
    if member.can_any(*HWID_VIEW):
        data["hwid"] = {"customers": hwid_customers(svc, app_id)}
    if member.can_any(*BLACKLIST_VIEW):
        data["blacklist"] = {"entries": records(svc, app_id, "blacklist")}
    return data


def counters(svc, app_id):
    row = svc.db.execute(
        "SELECT (SELECT COUNT(*) FROM license_keys WHERE app_id = :app),"
        " (SELECT COUNT(*) FROM customers WHERE app_id = :app),"
        " (SELECT COUNT(*) FROM license_keys WHERE app_id = :app AND redeemed_by IS NOT NULL),"
        " (SELECT COUNT(*) FROM customer_subscriptions WHERE app_id = :app"
        "    AND (expires_at IS NULL OR expires_at > :now))",
        {"app": app_id, "now": svc.now()}).fetchone()
    return {"keys_count": row[0], "customers_count": row[1], "keys_redeemed_count": row[2],
            "active_subscriptions_count": row[3]}


def subscription_types(svc, app_id):
    rows = svc.db.execute(
        "SELECT t.*, (SELECT COUNT(*) FROM customer_subscriptions s"
        "   WHERE s.subscription_type_id = t.id) AS user_count"
        " FROM subscription_types t WHERE app_id = ? ORDER BY level, id", (app_id,))
    return [{"id": r["id"], "name": r["name"], "display_name": r["display_name"],
             "level": r["level"], "description": r["description"], "user_count": r["user_count"],
             "created_at": iso(r["created_at"])} for r in rows]


def records(svc, app_id, kind):
    rows = svc.db.execute("SELECT * FROM app_records WHERE app_id = ? AND kind = ? ORDER BY id",
                          (app_id, kind))
    result = []
    for row in rows:
        record = {"id": row["id"]}
        record.update(loads(row["data"], {}))
        record.setdefault("created_at", iso(row["created_at"]))
        result.append(record)
    return result


def hwid_customers(svc, app_id):
    rows = svc.db.execute("SELECT * FROM customers WHERE app_id = ? ORDER BY id", (app_id,))
    # A binding reset within the cooldown is reset again only with "force" (customers.py).
    recent = {r[0] for r in svc.db.execute(
        "SELECT resource_id FROM audit_logs WHERE app_id = ? AND resource_type = 'hwid'"
        " AND created_at > ?", (app_id, svc.now() - HWID_COOLDOWN))}
    return [{"id": r["id"], "username": r["username"], "email": r["email"],
             "state": {"status": "bound" if r["hwid"] else "unbound",
                       "enabled": bool(r["hwid_enabled"]), "current": r["hwid"],
                       "last_bound_at": iso(r["last_bound_at"]), "reset_count": r["reset_count"],
                       "manual_reset_count": r["manual_reset_count"],
                       "can_reset": bool(r["hwid"]) and str(r["id"]) not in recent}}
            for r in rows]
