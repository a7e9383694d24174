"""The two logs as the dashboard reads them: the audit log (changes made from the dashboard) and
the app log (events of the application's client API), each whole and newest first; the client
filters and pages them itself.

The audit log is open to the owner and to collaborators with "view_recent_activity" or
"manage_audit_logs"; the app log to those with "can_view_recent_app_activity" or
"can_view_app_logs".
"""

from .clock import iso
from .framing import ok
from .permissions import membership
from .store import loads

AUDIT_VIEW = ("view_recent_activity", "manage_audit_logs")
APP_VIEW = ("can_view_recent_app_activity", "can_view_app_logs")


def register(router):
    router.add("GET", "/api/applications/{app_id}/audit-logs", audit_logs, auth=True)
    router.add("GET", "/api/applications/{app_id}/app-logs", app_logs, auth=True)


def audit_logs(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*AUDIT_VIEW)
    rows = svc.db.execute("SELECT * FROM audit_logs WHERE app_id = ? ORDER BY created_at DESC, id DESC",
                          (member.app["id"],))
    return ok(logs=[{"id": r["id"], "action": r["action"], "resource_type": r["resource_type"],
                     "resource_id": identifier(r["resource_id"]), "username": r["username"],
                     "details": loads(r["details"], {}), "timestamp": iso(r["created_at"])}
                    for r in rows])


def app_logs(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require(*APP_VIEW)
    rows = svc.db.execute("SELECT * FROM app_logs WHERE app_id = ? ORDER BY created_at DESC, id DESC",
                          (member.app["id"],))
    return ok(logs=[{"id": r["id"], "event_type": r["event_type"],
                     "details": loads(r["details"], {}), "timestamp": iso(r["created_at"])}
                    for r in rows])


def identifier(text):
    """Numeric identifiers travel as JSON numbers, as everywhere else; others (a key generation's
    hash, a variable's name) as text."""
    return int(text) if text.isascii() and text.isdigit() and len(text) < 19 else text
