"""The two logs of an application: the audit log (changes made from the dashboard) and the app log
(events the application's client API records)."""

from .store import dumps


def audit(svc, app_id, user, action, resource_type, resource_id="", at=None, **details):
    svc.db.execute(
        "INSERT INTO audit_logs (app_id, action, resource_type, resource_id, username, details,"
        " created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        (app_id, action, resource_type, str(resource_id), user["username"], dumps(details),
         svc.now() if at is None else at))


def app_event(svc, app_id, event_type, at, **details):
    svc.db.execute("INSERT INTO app_logs (app_id, event_type, details, created_at) VALUES (?, ?, ?, ?)",
                   (app_id, event_type, dumps(details), at))
