"""Backups, automatic pre-restore backups and rollbacks, as the dashboard's Backup tab uses them.

Rules, as the service keeps them:
- Everything here is the application owner's alone; collaborators get 403 "OWNER_ONLY".
- GET /backup?sections=<comma list> answers the raw backup document of the chosen sections
  (users, keys, config, forum, logs; at least one, no unknown one). The desktop client sends its
  session token in the query of this raw transfer.
- Before every restore and rollback the service saves the application (users and keys) as an
  automatic backup, kept for `KEEP_DAYS` days; GET /restore/snapshots lists the live ones, newest
  first, and GET /restore/<job id>/snapshot answers one as a raw backup document.
- POST /restore/snapshots/<id>/rollback with {"confirm": "ROLLBACK"} starts a rollback job; one job
  runs per application at a time. POST /restore/snapshots/<id>/restore opens a restore job on the
  copy. Jobs run for a few seconds and are polled with GET /restore/<job id>; a rollback puts users
  and keys back exactly as the copy holds them when it ends.

Controls (loopback): POST /__devservice/backup {"job_seconds": float, "padding_mb": {app_id: n},
"fail_jobs": bool} sets how long jobs run, pads an application's backups with n MiB of log
entries (to test large downloads) and makes the next jobs end as failed.
"""

import json
import secrets

from . import restore
from .clock import iso
from .framing import ApiError, Response, ok
from .permissions import membership
from .store import dumps, loads

SECTIONS = ("users", "keys", "config", "forum", "logs")
KEEP_DAYS = 7
JOB_SECONDS = 3.0
TABLES = """
CREATE TABLE IF NOT EXISTS backup_snapshots (
  job_id TEXT PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,                       -- restore | rollback
  restored_from TEXT NOT NULL DEFAULT '',   -- the name of the application whose backup came in
  rolled_back_to INTEGER,
  taken_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  data TEXT NOT NULL                        -- {"users": [...], "keys": [...], "subscriptions": [...]}
);
CREATE TABLE IF NOT EXISTS backup_jobs (
  job_id TEXT PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,                       -- restore | rollback
  snapshot_id TEXT NOT NULL,
  status TEXT NOT NULL,                     -- running | done | ready | failed
  ends_at REAL NOT NULL,
  fail INTEGER NOT NULL DEFAULT 0,
  report TEXT NOT NULL DEFAULT '{}',
  error TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS backup_controls (name TEXT PRIMARY KEY, value TEXT NOT NULL);
"""


def register(router):
    base = "/api/applications/{app_id}"
    router.add("GET", base + "/backup", download_backup, auth=True)
    router.add("GET", base + "/restore/snapshots", list_snapshots, auth=True)
    router.add("POST", base + "/restore/snapshots/{job_id}/rollback", start_rollback, auth=True)
    router.add("POST", base + "/restore/snapshots/{job_id}/restore", start_restore, auth=True)
    router.add("GET", base + "/restore/{job_id}/snapshot", download_snapshot, auth=True)
    router.add("GET", base + "/restore/{job_id}", get_job, auth=True)
    router.add("POST", "/__devservice/backup", set_controls, admin=True)


def tables(svc):
    for statement in TABLES.split(";"):
        if statement.strip():
            svc.db.execute(statement)


def control(svc, name, default):
    tables(svc)
    row = svc.db.execute("SELECT value FROM backup_controls WHERE name = ?", (name,)).fetchone()
    return loads(row["value"], default) if row else default


def owner_app(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require_owner()
    tables(svc)
    return member.app


# The application's data -------------------------------------------------------------------------

def rows(svc, sql, args):
    return [dict(row) for row in svc.db.execute(sql, args)]


def capture(svc, app_id):
    """Users, their subscriptions and keys, as a rollback puts them back; with the names of the
    subscription types and the users' variables and password digests, so that a restore can read
    the copy alone."""
    return {
        "users": rows(svc, "SELECT * FROM customers WHERE app_id = ? ORDER BY id", (app_id,)),
        "subscriptions": rows(svc, "SELECT * FROM customer_subscriptions WHERE app_id = ?"
                              " ORDER BY id", (app_id,)),
        "keys": rows(svc, "SELECT * FROM license_keys WHERE app_id = ? ORDER BY id", (app_id,)),
        "subscription_types": rows(svc, "SELECT id, name FROM subscription_types WHERE app_id = ?"
                                   " ORDER BY id", (app_id,)),
        "user_variables": [loads(r["data"], {}) for r in rows(
            svc, "SELECT data FROM app_records WHERE app_id = ? AND kind = 'customer_variables'"
            " ORDER BY id", (app_id,))],
        "user_passwords": [loads(r["data"], {}) for r in rows(
            svc, "SELECT data FROM app_records WHERE app_id = ? AND kind = 'customer_password'"
            " ORDER BY id", (app_id,))],
    }


def put_back(svc, app_id, data):
    svc.db.execute("DELETE FROM license_keys WHERE app_id = ?", (app_id,))
    svc.db.execute("DELETE FROM customer_subscriptions WHERE app_id = ?", (app_id,))
    svc.db.execute("DELETE FROM customers WHERE app_id = ?", (app_id,))
    for table, items in (("customers", data.get("users", [])),
                         ("customer_subscriptions", data.get("subscriptions", [])),
                         ("license_keys", data.get("keys", []))):
        for item in items:
            names = list(item)
            svc.db.execute("INSERT INTO %s (%s) VALUES (%s)" % (
                table, ", ".join(names), ", ".join("?" * len(names))), [item[n] for n in names])


def document(svc, app, sections, data=None):
    """The backup document: the chosen sections of the application, or of a saved copy."""
    app_id = app["id"]
    doc = {"format": "velmora-backup", "version": 1, "created_at": iso(svc.now()),
           "app": {"id": app_id, "name": app["name"]}, "sections": list(sections)}
    current = data if data is not None else capture(svc, app_id)
    if "users" in sections:
        doc["users"] = current["users"]
        doc["subscriptions"] = current.get("subscriptions", [])
        doc["subscription_types"] = current.get("subscription_types", [])
        doc["user_variables"] = current.get("user_variables", [])
        doc["user_passwords"] = current.get("user_passwords", [])
    if "keys" in sections:
        doc["keys"] = current["keys"]
    if "config" in sections:
        doc["config"] = {
            "subscription_types": rows(svc, "SELECT * FROM subscription_types WHERE app_id = ?",
                                       (app_id,)),
            "records": [dict(r, data=loads(r["data"], {})) for r in rows(
                svc, "SELECT kind, data, created_at FROM app_records WHERE app_id = ?",
                (app_id,))],
        }
    if "forum" in sections:
        doc["forum"] = {"categories": [], "threads": [], "tickets": []}
        for name, kind in (("categories", "forum_category"), ("threads", "forum_thread"),
                           ("posts", "forum_post")):
            doc["forum"][name] = [loads(r["data"], {}) for r in rows(
                svc, "SELECT data FROM app_records WHERE app_id = ? AND kind = ? ORDER BY id",
                (app_id, kind))]
    if "logs" in sections:
        doc["logs"] = {
            "app_logs": rows(svc, "SELECT * FROM app_logs WHERE app_id = ? ORDER BY id",
                             (app_id,)),
            "audit_logs": rows(svc, "SELECT * FROM audit_logs WHERE app_id = ? ORDER BY id",
                               (app_id,)),
        }
    return doc


def encode(doc, padding_mb=0):
    """The document's bytes; padding adds generated log entries up to that many MiB."""
    body = json.dumps(doc, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    if padding_mb <= 0:
        return body
    target = int(padding_mb * 1048576)
    parts = [body[:-1], b',"archive":[']
    size, n = len(body), 0
    while size < target:
        entry = ('{"n":%d,"event":"key_redeemed","ip":"10.%d.%d.%d","details":"%s"}' % (
            n, n % 251, n // 251 % 251, n % 7, "x" * 180)).encode()
        parts.append((b"," if n else b"") + entry)
        size += len(entry) + 1
        n += 1
    parts.append(b"]}")
    return b"".join(parts)


def raw(body, name):
    return Response(200, body, "application/json; charset=utf-8",
                    {"Content-Disposition": 'attachment; filename="%s"' % name})


def download_backup(svc, req):
    app = owner_app(svc, req)
    chosen = [s for s in req.query.get("sections", "").split(",") if s]
    if not chosen:
        raise ApiError(400, "Choose at least one section.", "NO_SECTIONS")
    unknown = [s for s in chosen if s not in SECTIONS]
    if unknown:
        raise ApiError(400, "Unknown section: %s." % unknown[0], "BAD_SECTION")
    padding = control(svc, "padding_mb", {}).get(str(app["id"]), 0)
    return raw(encode(document(svc, app, [s for s in SECTIONS if s in chosen]), padding),
               "backup.json")


# Automatic backups ------------------------------------------------------------------------------

def save_snapshot(svc, app_id, kind, *, restored_from="", rolled_back_to=None, taken_at=None,
                  job_id=None, data=None):
    taken = svc.now() if taken_at is None else taken_at
    job_id = job_id or secrets.token_hex(8)
    svc.db.execute("INSERT INTO backup_snapshots (job_id, app_id, kind, restored_from,"
                   " rolled_back_to, taken_at, expires_at, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   (job_id, app_id, kind, restored_from, rolled_back_to, taken,
                    taken + KEEP_DAYS * 86400,
                    dumps(capture(svc, app_id) if data is None else data)))
    return job_id


def entry(row):
    out = {"job_id": row["job_id"], "kind": row["kind"], "taken_at": iso(row["taken_at"]),
           "expires_at": iso(row["expires_at"]), "size": len(row["data"])}
    if row["kind"] == "rollback":
        out["rolled_back_to"] = iso(row["rolled_back_to"])
    else:
        out["restored_from"] = {"app_name": row["restored_from"]}
    return out


def live_snapshot(svc, app_id, job_id):
    row = svc.db.execute("SELECT * FROM backup_snapshots WHERE app_id = ? AND job_id = ?"
                         " AND expires_at > ?", (app_id, job_id, svc.now())).fetchone()
    if row is None:
        raise ApiError(404, "This automatic backup has expired or does not exist.",
                       "SNAPSHOT_NOT_FOUND")
    return row


def list_snapshots(svc, req):
    app = owner_app(svc, req)
    found = svc.db.execute("SELECT * FROM backup_snapshots WHERE app_id = ? AND expires_at > ?"
                           " ORDER BY taken_at DESC, rowid DESC", (app["id"], svc.now()))
    return ok(snapshots=[entry(row) for row in found], keep_days=KEEP_DAYS)


def download_snapshot(svc, req):
    app = owner_app(svc, req)
    row = live_snapshot(svc, app["id"], req.params["job_id"])
    doc = document(svc, app, ("users", "keys"), loads(row["data"], {}))
    return raw(encode(doc), "pre-restore.json")


# Jobs -------------------------------------------------------------------------------------------

def new_job(svc, app_id, kind, snapshot_id):
    job_id = secrets.token_hex(8)
    svc.db.execute("INSERT INTO backup_jobs (job_id, app_id, kind, snapshot_id, status, ends_at,"
                   " fail) VALUES (?, ?, ?, ?, 'running', ?, ?)",
                   (job_id, app_id, kind, snapshot_id,
                    svc.clock.now() + control(svc, "job_seconds", JOB_SECONDS),
                    int(control(svc, "fail_jobs", False))))
    return job_id


def start_rollback(svc, req):
    app = owner_app(svc, req)
    if req.body.get("confirm") != "ROLLBACK":
        raise ApiError(400, "Type ROLLBACK to confirm.", "CONFIRM_REQUIRED")
    target = live_snapshot(svc, app["id"], req.params["job_id"])
    busy = svc.db.execute("SELECT 1 FROM backup_jobs WHERE app_id = ? AND status = 'running'",
                          (app["id"],)).fetchone()
    if busy or restore.busy(svc, app["id"]):
        raise ApiError(409, "Another restore or rollback is running for this app.", "JOB_RUNNING")
    job_id = new_job(svc, app["id"], "rollback", target["job_id"])
    # The state before the rollback is saved first, so the rollback can be undone the same way.
    save_snapshot(svc, app["id"], "rollback", rolled_back_to=target["taken_at"], job_id=job_id)
    return Response(202, json.dumps({"success": True, "job_id": job_id}).encode(),
                    "application/json; charset=utf-8")


def start_restore(svc, req):
    app = owner_app(svc, req)
    target = live_snapshot(svc, app["id"], req.params["job_id"])
    # The copy becomes a restore job like an uploaded backup, so the same steps follow.
    doc = document(svc, app, ("users", "keys"), loads(target["data"], {}))
    doc["created_at"] = iso(target["taken_at"])   # "remaining" expiry counts from the copy
    return restore.open_job(svc, app, doc, snapshot_id=target["job_id"])


def finish(svc, job):
    """Ends a job whose time has come."""
    if job["fail"]:
        svc.db.execute("UPDATE backup_jobs SET status = 'failed', error = ? WHERE job_id = ?",
                       ("The rollback failed and nothing was changed.", job["job_id"]))
        return
    target = svc.db.execute("SELECT * FROM backup_snapshots WHERE job_id = ?",
                            (job["snapshot_id"],)).fetchone()
    data = loads(target["data"], {}) if target else {}
    report = {"users": len(data.get("users", [])), "keys": len(data.get("keys", []))}
    if job["kind"] == "rollback":
        put_back(svc, job["app_id"], data)
        status = "done"
    else:
        status = "ready"   # the restore job waits for its options
    svc.db.execute("UPDATE backup_jobs SET status = ?, report = ? WHERE job_id = ?",
                   (status, dumps(report), job["job_id"]))


def get_job(svc, req):
    app = owner_app(svc, req)
    job = svc.db.execute("SELECT * FROM backup_jobs WHERE app_id = ? AND job_id = ?",
                         (app["id"], req.params["job_id"])).fetchone()
    if job is None:
        return restore.get_job(svc, req)
    if job["status"] == "running" and svc.clock.now() >= job["ends_at"]:
        finish(svc, job)
        job = svc.db.execute("SELECT * FROM backup_jobs WHERE job_id = ?",
                             (job["job_id"],)).fetchone()
    out = {"id": job["job_id"], "kind": job["kind"], "status": job["status"],
           "report": loads(job["report"], {}), "error": job["error"]}
    if job["kind"] == "restore":
        out["summary"] = out["report"]
    return ok(job=out)


def set_controls(svc, req):
    tables(svc)
    for name in ("job_seconds", "padding_mb", "fail_jobs"):
        if name in req.body:
            svc.db.execute("INSERT OR REPLACE INTO backup_controls (name, value) VALUES (?, ?)",
                           (name, dumps(req.body[name])))
    return ok()


def seed_demo(svc, app_id, rng):
    """Three automatic backups of the application: two before restores, one before a rollback."""
    tables(svc)
    now = svc.now()
    current = capture(svc, app_id)
    first = now - rng.randint(4, 5) * 86400 - rng.randint(0, 3600)
    # The oldest copy predates the newest keys, so rolling back to it visibly changes the app.
    newest = {k["id"] for k in sorted(current["keys"],
                                      key=lambda k: (k["created_at"], k["id"]))[-12:]}
    older = dict(current, keys=[k for k in current["keys"] if k["id"] not in newest])
    save_snapshot(svc, app_id, "restore", restored_from="Nebula Launcher (staging)",
                  taken_at=first, data=older)
    save_snapshot(svc, app_id, "restore", taken_at=now - 2 * 86400 - rng.randint(0, 3600),
                  data=current)
    save_snapshot(svc, app_id, "rollback", rolled_back_to=first,
                  taken_at=now - 86400 + rng.randint(0, 3600), data=current)
