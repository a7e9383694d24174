"""The application's API switches and the owner's maintenance actions, as the Settings tab reads
and runs them.

Rules, as the service keeps them:
- The switches live in the application's API settings record beside the subscription bonus rules
  (subscriptions.py keeps the rules). "require_email_verification" is on until it is saved off;
  the other two are off until saved on.
- Reading the switches needs "can_view_email_verification", "can_edit_email_verification" or
  "can_edit_selfban_blacklist"; a collaborator reads only the three switches, never the rest of
  the record.
- A save may carry every switch; a switch whose value changes needs its own right:
  "require_email_verification" "can_edit_email_verification", "blacklist_ip_on_selfban"
  "can_edit_selfban_blacklist", "require_encryption" the owner. Anything else in the record is the
  owner's (subscriptions.save_settings).
- The three maintenance actions are the owner's alone:
  keys/refresh-orphaned  keys still marked redeemed by a customer who has been deleted become
                         unredeemed again; portal sign-in links of deleted customers are removed
  refresh-user-roles     guest customers who hold a redeemed, unbanned, unexpired key become members
  forum/recalculate-stats  thread reply counts and category thread and post counts are counted
                         again from the forum's records
"""

from . import activity, subscriptions
from .framing import ApiError, ok
from .permissions import membership
from .store import dumps, loads

# switch, the right that changes it (None: the owner only), its value before any save
SWITCHES = (
    ("require_email_verification", "can_edit_email_verification", True),
    ("require_encryption", None, False),
    ("blacklist_ip_on_selfban", "can_edit_selfban_blacklist", False),
)
READ = ("can_view_email_verification", "can_edit_email_verification", "can_edit_selfban_blacklist")
EDIT = ("can_edit_email_verification", "can_edit_selfban_blacklist")
OAUTH_LINK_KIND = "customer_oauth_link"


def register(router):
    base = "/api/applications/{app_id}"
    router.add("GET", base + "/app-api-settings", read_settings, auth=True)
    router.add("POST", base + "/app-api-settings", save_settings, auth=True)
    router.add("POST", base + "/keys/refresh-orphaned", refresh_orphaned, auth=True)
    router.add("POST", base + "/refresh-user-roles", refresh_roles, auth=True)
    router.add("POST", base + "/forum/recalculate-stats", recalculate_forum, auth=True)


# ---- API switches --------------------------------------------------------------------------------

def switches(data):
    """The three switches of a stored record, with their values before any save."""
    out = {}
    for key, _, default in SWITCHES:
        value = data.get(key, default)
        out[key] = value if isinstance(value, bool) else default
    return out


def shown(member, data):
    if not member.is_owner:
        return switches(data)
    return dict(data, **switches(data))


def read_settings(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*READ)
    return ok(settings=shown(member, subscriptions.settings_of(svc, member.app["id"])[1]))


def save_settings(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    sent = req.body.get("settings")
    if not isinstance(sent, dict):
        raise ApiError(400, "settings must be an object.", "INVALID_SETTINGS")
    member.require(*EDIT)
    app_id = member.app["id"]
    record_id, data = subscriptions.settings_of(svc, app_id)
    current = switches(data)
    for key, right, _ in SWITCHES:
        if key not in sent:
            continue
        if not isinstance(sent[key], bool):
            raise ApiError(400, "%s must be true or false." % key, "INVALID_SETTINGS")
        allowed = member.is_owner or (right is not None and member.can(right))
        if sent[key] != current[key] and not allowed:
            raise ApiError(403, "You do not have permission to change %s." % key, "FORBIDDEN",
                           required=[right] if right else ["owner"])
    if any(key not in current for key in sent):
        # The bonus rules and whatever else the record holds: the owner's alone.
        return subscriptions.save_settings(svc, req)
    data.update(sent)
    subscriptions.store_settings(svc, app_id, record_id, data)
    activity.audit(svc, app_id, req.user, "update", "api_settings", "", keys=sorted(sent))
    return ok("Settings saved", settings=shown(member, data))


# ---- maintenance ---------------------------------------------------------------------------------

def owner_app_id(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require_owner()
    return member.app["id"]


def refresh_orphaned(svc, req):
    app_id = owner_app_id(svc, req)
    customers = "SELECT id FROM customers WHERE app_id = :app"
    refreshed = svc.db.execute(
        "UPDATE license_keys SET redeemed_by = NULL, redeemed_at = NULL, expires_at = NULL"
        " WHERE app_id = :app AND redeemed_at IS NOT NULL"
        " AND (redeemed_by IS NULL OR redeemed_by NOT IN (" + customers + "))",
        {"app": app_id}).rowcount
    known = {row[0] for row in svc.db.execute(customers, {"app": app_id})}
    removed = 0
    for row in svc.db.execute("SELECT id, data FROM app_records WHERE app_id = ? AND kind = ?",
                              (app_id, OAUTH_LINK_KIND)).fetchall():
        if loads(row["data"], {}).get("customer_id") not in known:
            svc.db.execute("DELETE FROM app_records WHERE id = ?", (row["id"],))
            removed += 1
    activity.audit(svc, app_id, req.user, "update", "maintenance", "refresh-orphaned",
                   refreshed_count=refreshed, orphaned_oauth_links_removed=removed)
    return ok("Orphaned data cleaned up", refreshed_count=refreshed,
              orphaned_oauth_links_removed=removed)


def refresh_roles(svc, req):
    app_id = owner_app_id(svc, req)
    updated = svc.db.execute(
        "UPDATE customers SET role = 'member' WHERE app_id = :app AND lower(role) = 'guest'"
        " AND id IN (SELECT redeemed_by FROM license_keys WHERE app_id = :app"
        " AND redeemed_by IS NOT NULL AND banned = 0"
        " AND (expires_at IS NULL OR expires_at > :now))",
        {"app": app_id, "now": svc.now()}).rowcount
    activity.audit(svc, app_id, req.user, "update", "maintenance", "refresh-user-roles",
                   updated_count=updated)
    message = ("Upgraded %d guest user(s) to member" % updated if updated
               else "No guest users needed an upgrade")
    return ok(message, updated_count=updated)


def recalculate_forum(svc, req):
    """Counts from the forum's records: kind "forum_category" ({id, thread_count, post_count}),
    "forum_thread" ({id, category_id, reply_count}) and "forum_post" ({thread_id})."""
    app_id = owner_app_id(svc, req)

    def records(kind):
        return [(row["id"], loads(row["data"], {})) for row in svc.db.execute(
            "SELECT id, data FROM app_records WHERE app_id = ? AND kind = ?", (app_id, kind))]

    posts = {}
    for _, post in records("forum_post"):
        posts[post.get("thread_id")] = posts.get(post.get("thread_id"), 0) + 1
    threads, per_category = records("forum_thread"), {}
    for row_id, thread in threads:
        count = posts.get(thread.get("id"), 0)
        thread["reply_count"] = max(count - 1, 0)
        svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(thread), row_id))
        totals = per_category.setdefault(thread.get("category_id"), [0, 0])
        totals[0] += 1
        totals[1] += count
    categories = records("forum_category")
    for row_id, category in categories:
        category["thread_count"], category["post_count"] = per_category.get(category.get("id"),
                                                                            [0, 0])
        svc.db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(category), row_id))
    activity.audit(svc, app_id, req.user, "update", "maintenance", "forum-recalculate-stats",
                   threads=len(threads), categories=len(categories))
    return ok("Recalculated %d thread(s) in %d categor%s" % (
        len(threads), len(categories), "y" if len(categories) == 1 else "ies"),
        threads=len(threads), categories=len(categories))
