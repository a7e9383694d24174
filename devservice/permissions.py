"""Who may do what in an application: the owner everything, a collaborator what their flags grant.

Collaborator flags are stored as the service always kept them: granular can_* keys, older manage_*
keys, the token options, "key_prefixes" and the token counts. The coarse keys grant the granular ones
by the same rules the client applies; a granular key present in the set, even false, blocks its rule.
A flag grants only when it is the JSON true.
"""

from .framing import ApiError
from .store import loads

CATALOGUE = (
    # Key management
    "can_view_keys", "can_generate_keys", "can_delete_keys", "can_ban_replace_keys", "can_ban_keys",
    "can_unban_hard_banned_keys", "can_view_key_subscriptions", "can_edit_key_subscriptions",
    "can_view_key_notes", "can_edit_key_notes", "can_view_key_upgrade", "can_edit_key_upgrade",
    "can_manage_key_operations", "can_export_keys",
    # User management
    "can_view_users", "can_edit_user_profile", "can_view_user_role", "can_edit_user_role",
    "can_reset_user_password", "can_view_user_variables", "can_edit_user_variables",
    "can_ban_users", "can_delete_users", "reset_hwids", "can_view_user_subscriptions",
    "can_edit_user_subscriptions", "can_view_user_verification", "can_edit_user_verification",
    "can_resend_user_verification", "can_view_user_codes", "can_export_users",
    # Subscriptions
    "can_view_subscription_types", "can_edit_subscription_types", "can_manage_subscription_ops",
    # Variables
    "can_view_variables", "can_edit_variables", "can_view_user_var_defs", "can_edit_user_var_defs",
    "can_view_data_variables", "can_edit_data_variables",
    # Security
    "can_view_hwid", "can_edit_hwid", "can_reset_all_hwids", "can_view_blacklist",
    "can_edit_blacklist",
    # Files and chat
    "can_view_file_proxies", "can_edit_file_proxies", "can_view_file_security",
    "can_edit_file_security", "can_view_chat", "can_edit_chat",
    # Admin
    "can_view_responses", "can_edit_responses", "view_stats", "view_recent_activity",
    "manage_audit_logs", "can_view_recent_app_activity", "can_view_app_logs",
    "can_view_collaborators", "can_edit_collaborators",
    # Forum settings
    "can_view_banner", "can_edit_banner", "can_view_forum_roles", "can_edit_forum_roles",
    "can_view_portal", "can_edit_portal", "can_view_badges", "can_edit_badges", "can_view_oauth",
    "can_edit_oauth", "can_view_discord_roles", "can_edit_discord_roles",
    # Access keys
    "can_view_access_keys", "can_edit_access_keys",
    # E-mail verification
    "can_view_email_verification", "can_edit_email_verification", "can_edit_selfban_blacklist",
    # Secret keys
    "can_view_secret_keys", "can_regenerate_secret_keys",
    # Token options
    "unlimited_tokens",
)

RULES = (
    (("can_view_user_subscriptions", "can_edit_user_subscriptions"),
     ("manage_subscriptions", "manage_user_subscriptions")),
    (("can_view_subscription_types", "can_edit_subscription_types"),
     ("manage_subscriptions", "manage_subscription_types")),
    (("can_view_variables", "can_edit_variables"), ("manage_variables",)),
    (("can_view_user_var_defs", "can_edit_user_var_defs"), ("manage_variables",)),
    (("can_view_data_variables", "can_edit_data_variables"), ("manage_data_variables",)),
    (("can_view_blacklist", "can_edit_blacklist"), ("manage_blacklist",)),
    (("can_view_hwid", "can_edit_hwid"), ("manage_hwid",)),
    (("can_view_file_proxies", "can_edit_file_proxies"), ("manage_file_proxies",)),
    (("can_view_chat", "can_edit_chat"), ("manage_chat",)),
    (("can_view_responses", "can_edit_responses"), ("manage_responses",)),
    (("can_view_collaborators", "can_edit_collaborators"), ("manage_managers",)),
)


def lenient(value):
    """A source flag read as the client reads it: true, a non-zero number, "true" or "1"."""
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return value != 0
    return value in ("true", "1")


def normalise(flags):
    """A copy of the flags with the coarse keys expanded."""
    result = dict(flags) if isinstance(flags, dict) else {}
    for targets, sources in RULES:
        if any(t in result for t in targets):
            continue
        if any(lenient(result.get(s)) for s in sources):
            for target in targets:
                result[target] = True
    return result


def owner_flags():
    return {key: True for key in CATALOGUE}


class Membership:
    """The signed-in user's standing in one application."""

    def __init__(self, app, collaborator):
        self.app = app
        self.is_owner = collaborator is None
        self.role = "owner" if self.is_owner else collaborator["role"]
        stored = {} if self.is_owner else loads(collaborator["permissions"], {})
        if not isinstance(stored, dict):
            stored = {}
        self.stored = stored
        self.flags = owner_flags() if self.is_owner else normalise(stored)
        prefixes = stored.get("key_prefixes")
        if not isinstance(prefixes, list) and isinstance(stored.get("key_prefix"), str):
            prefixes = [stored["key_prefix"]]
        self.key_prefixes = [p for p in (prefixes or []) if isinstance(p, str) and p]

    def can(self, key):
        return self.is_owner or self.flags.get(key) is True

    def can_any(self, *keys):
        return any(self.can(key) for key in keys)

    def require(self, *keys):
        """403 unless one of the keys is granted."""
        if not self.can_any(*keys):
            raise ApiError(403, "You do not have permission to do this.", "FORBIDDEN",
                           required=list(keys))

    def require_owner(self):
        if not self.is_owner:
            raise ApiError(403, "Only the application owner can do this.", "OWNER_ONLY")


def membership(svc, app_id, user):
    """The user's standing in the application, or 404 when it does not exist for them (an
    application someone else owns and does not share is indistinguishable from a missing one)."""
    text = str(app_id)
    # isdigit alone also passes digits such as "²" that int() refuses; SQLite holds 64 bits.
    if not (text.isascii() and text.isdigit()) or int(text) >= 2 ** 63:
        raise ApiError(404, "Application not found.", "APP_NOT_FOUND")
    app = svc.db.execute("SELECT * FROM applications WHERE id = ?", (int(text),)).fetchone()
    if app is None:
        raise ApiError(404, "Application not found.", "APP_NOT_FOUND")
    if app["owner_user_id"] == user["id"]:
        return Membership(app, None)
    collaborator = svc.db.execute("SELECT * FROM collaborators WHERE app_id = ? AND user_id = ?",
                                  (app["id"], user["id"])).fetchone()
    if collaborator is None:
        raise ApiError(404, "Application not found.", "APP_NOT_FOUND")
    return Membership(app, collaborator)
