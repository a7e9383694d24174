"""Restoring a backup into an application, as the Backup tab's restore steps drive it.

A restore is a job of the application (owner only):
- POST /restore/upload?session_token=T takes a backup document (as GET /backup writes it) as the
  raw body and answers 202 {"job_id"}. POST /restore/snapshots/<id>/restore (backup.py) opens the
  same kind of job on an automatic backup.
- GET /restore/<job id>: "uploading" then "reading" (each half of the backup controls'
  `job_seconds`), then "ready" with the "summary" of the document against the application, or
  "error" when the document cannot be read. Every answer carries "progress" {"phase", "percent"}.
- POST /restore/<job id>/check {"options"} answers at once what the import would do: the clashes
  with what the application has, how many of them still lack a choice, the projected counts, the
  problems and whether it may run.
- POST /restore/<job id>/run {"options"} starts the import when the check allows it; the job runs
  through its phases for `job_seconds` and then, in one transaction, saves an automatic backup of
  the application (kind "restore", under the job's id) and imports; "done" carries the report.
  With the backup controls' `fail_jobs` the run ends "error" with a fresh check, changing nothing.
- DELETE /restore/<job id> forgets the job (409 while its import runs).
One job of an application uploads, reads or imports at a time; rollbacks wait for it too.

Controls (loopback): POST /__devservice/restore {"limits": {"users": n, "keys": n}} sets the plan
limits that an import must not pass (null: no limit).
"""

import json
import secrets
import sys
import traceback
from datetime import datetime

from . import backup
from .framing import ApiError, Response, ok
from .store import dumps, loads

TABLES = """
CREATE TABLE IF NOT EXISTS restore_jobs (
  job_id TEXT PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  source TEXT NOT NULL,                     -- upload | snapshot
  snapshot_id TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,                     -- reading | ready | running | done | error
  doc TEXT NOT NULL,
  summary TEXT,                             -- set once the document has been read
  started REAL NOT NULL,
  ends_at REAL NOT NULL,                    -- end of the reading, then of the import
  options TEXT NOT NULL DEFAULT '{}',
  fail INTEGER NOT NULL DEFAULT 0,
  report TEXT,
  check_result TEXT,
  error TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS restore_controls (name TEXT PRIMARY KEY, value TEXT NOT NULL);
"""
FORMAT = "velmora-backup"
ROLES = ("admin", "moderator", "member", "guest")
USER_CHOICES = ("skip", "rename", "overwrite", "merge")
ITEM_CHOICES = ("skip", "overwrite")
LISTED = 50
BANNED = ("banned", "hard_banned")
# Configuration parts: key, label, record kind.
PARTS = (("variables", "Global variables", "variable"),
         ("data_variables", "Data variables", "data_variable"),
         ("file_proxies", "File proxies", "file_proxy"),
         ("blacklist", "Blacklist", "blacklist"))
FORUM_KINDS = (("categories", "forum_category"), ("threads", "forum_thread"),
               ("posts", "forum_post"))
CUSTOMER_FIELDS = ("username", "email", "role", "status", "ban_reason", "note", "email_verified",
                   "ip", "hwid", "hwid_enabled", "last_bound_at", "reset_count",
                   "manual_reset_count", "created_at", "last_login")
KEY_FIELDS = ("key", "notes", "generation_hash", "created_at", "subscription_types",
              "grant_duration_unit", "grant_duration_value", "upgrade_only",
              "upgrade_requirement_mode", "upgrade_required_subscriptions", "redeemed_by",
              "redeemed_at", "expires_at", "banned", "hard_banned", "ban_note", "replaced_by_key")


class Unreadable(Exception):
    """The document parses but its content cannot be imported; the text says why."""


def register(router):
    base = "/api/applications/{app_id}/restore"
    router.add("POST", base + "/upload", upload, auth=True)
    router.add("POST", base + "/{job_id}/check", check_job, auth=True)
    router.add("POST", base + "/{job_id}/run", run_job, auth=True)
    router.add("DELETE", base + "/{job_id}", delete_job, auth=True)
    router.add("POST", "/__devservice/restore", set_controls, admin=True)


def tables(svc):
    for statement in TABLES.split(";"):
        if statement.strip():
            svc.db.execute(statement)


def control(svc, name, default):
    tables(svc)
    row = svc.db.execute("SELECT value FROM restore_controls WHERE name = ?", (name,)).fetchone()
    return loads(row["value"], default) if row else default


def set_controls(svc, req):
    tables(svc)
    if "limits" in req.body:
        svc.db.execute("INSERT OR REPLACE INTO restore_controls (name, value) VALUES (?, ?)",
                       ("limits", dumps(req.body["limits"] or {})))
    return ok()


def accepted(job_id):
    return Response(202, json.dumps({"success": True, "job_id": job_id}).encode(),
                    "application/json; charset=utf-8")


def job_seconds(svc):
    value = backup.control(svc, "job_seconds", backup.JOB_SECONDS)
    return float(value) if isinstance(value, (int, float)) else backup.JOB_SECONDS


# Jobs -------------------------------------------------------------------------------------------

def busy(svc, app_id):
    """A restore job of the application is uploading, reading or importing."""
    tables(svc)
    for job in svc.db.execute("SELECT * FROM restore_jobs WHERE app_id = ? AND status IN"
                              " ('reading', 'running')", (app_id,)).fetchall():
        advance(svc, job)
    return svc.db.execute("SELECT 1 FROM restore_jobs WHERE app_id = ? AND status IN"
                          " ('reading', 'running')", (app_id,)).fetchone() is not None


def refuse_if_busy(svc, app_id):
    rollback = svc.db.execute("SELECT 1 FROM backup_jobs WHERE app_id = ? AND status = 'running'",
                              (app_id,)).fetchone()
    if rollback or busy(svc, app_id):
        raise ApiError(409, "Another restore or rollback is running for this app.", "JOB_RUNNING")


def open_job(svc, app, doc, snapshot_id=""):
    """A new job reading `doc`; answers 202 with its id."""
    tables(svc)
    refuse_if_busy(svc, app["id"])
    job_id = secrets.token_hex(8)
    now = svc.clock.now()
    svc.db.execute("INSERT INTO restore_jobs (job_id, app_id, source, snapshot_id, status, doc,"
                   " started, ends_at) VALUES (?, ?, ?, ?, 'reading', ?, ?, ?)",
                   (job_id, app["id"], "snapshot" if snapshot_id else "upload", snapshot_id,
                    dumps(doc), now, now + job_seconds(svc)))
    return accepted(job_id)


def upload(svc, req):
    app = backup.owner_app(svc, req)
    doc = req.body
    if not req.raw_body or not isinstance(doc, dict) or doc.get("format") != FORMAT:
        raise ApiError(400, "This file is not a Velmora backup.", "NOT_A_BACKUP")
    return open_job(svc, app, doc)


def find_job(svc, req):
    app = backup.owner_app(svc, req)
    tables(svc)
    job = svc.db.execute("SELECT * FROM restore_jobs WHERE app_id = ? AND job_id = ?",
                         (app["id"], req.params["job_id"])).fetchone()
    if job is None:
        raise ApiError(404, "No such job.", "JOB_NOT_FOUND")
    return app, advance(svc, job)


def reload(svc, job_id):
    return svc.db.execute("SELECT * FROM restore_jobs WHERE job_id = ?", (job_id,)).fetchone()


def advance(svc, job):
    """Ends the reading or the import of a job whose time has come; answers the current row."""
    if job["status"] not in ("reading", "running") or svc.clock.now() < job["ends_at"]:
        return job
    app = svc.db.execute("SELECT * FROM applications WHERE id = ?", (job["app_id"],)).fetchone()
    doc = loads(job["doc"], {})
    if job["status"] == "reading":
        try:
            summary = summarise(svc, app, read(svc, app, doc))
        except Unreadable as error:
            svc.db.execute("UPDATE restore_jobs SET status = 'error', error = ? WHERE job_id = ?",
                           (str(error), job["job_id"]))
        except (TypeError, ValueError, AttributeError, KeyError):   # damage read() missed
            svc.db.execute("UPDATE restore_jobs SET status = 'error', error = ? WHERE job_id = ?",
                           ("The backup's content is damaged and can't be read.", job["job_id"]))
        else:
            svc.db.execute("UPDATE restore_jobs SET status = 'ready', summary = ? WHERE job_id = ?",
                           (dumps(summary), job["job_id"]))
        return reload(svc, job["job_id"])
    # The import is all or nothing: a failure half-way takes back what it wrote.
    svc.db.execute("SAVEPOINT restore_import")
    try:
        finish_import(svc, app, job, doc)
    except Exception:   # noqa: BLE001 - the job must end, and say so, whatever went wrong
        traceback.print_exc(file=sys.stderr)
        svc.db.execute("ROLLBACK TO restore_import")
        svc.db.execute("UPDATE restore_jobs SET status = 'error', error = ? WHERE job_id = ?",
                       ("The import failed and nothing was changed.", job["job_id"]))
    svc.db.execute("RELEASE restore_import")
    return reload(svc, job["job_id"])


def finish_import(svc, app, job, doc):
    options = loads(job["options"], {})
    source = read(svc, app, doc)
    plan = Plan(svc, app, source, options)
    if job["fail"] or not plan.ready:
        error = ("The import failed and nothing was changed." if job["fail"] else
                 "The app changed since the check; nothing was imported. Check the choices again.")
        svc.db.execute("UPDATE restore_jobs SET status = 'error', error = ?, check_result = ?"
                       " WHERE job_id = ?", (error, dumps(plan.result()), job["job_id"]))
        return
    backup.save_snapshot(svc, app["id"], "restore", restored_from=source["app_name"],
                         job_id=job["job_id"])
    plan.apply()
    report = {"projected": plan.projected(),
              "forum": ({"threads": source["forum"]["threads_count"],
                         "replies": source["forum"]["replies_count"]} if plan.forum else None),
              "duration_seconds": round(max(svc.clock.now() - job["started"], 0.0), 3)}
    svc.db.execute("UPDATE restore_jobs SET status = 'done', report = ? WHERE job_id = ?",
                   (dumps(report), job["job_id"]))


def progress(svc, job):
    status = job["status"]
    if status not in ("reading", "running"):
        return {"phase": status, "percent": 100}
    total = max(job["ends_at"] - job["started"], 1e-9)
    share = min(max((svc.clock.now() - job["started"]) / total, 0.0), 0.99)
    if status == "reading":
        phases = ["uploading", "reading"] if job["source"] == "upload" else ["reading"]
    else:
        phases = ["starting", "snapshot", "checking", "users", "keys", "config"]
        if loads(job["options"], {}).get("include", {}).get("forum") is True:
            phases.append("forum")
    phase = phases[min(int(share * len(phases)), len(phases) - 1)]
    return {"phase": phase, "percent": int(share * 100)}


def get_job(svc, req):
    """GET /restore/<job id> for restore jobs (backup.py answers for its rollback jobs)."""
    _, job = find_job(svc, req)
    shown = job["status"]
    prog = progress(svc, job)
    if shown == "reading":
        shown = prog["phase"]   # "uploading" first, then "reading"
    out = {"id": job["job_id"], "kind": "restore", "status": shown, "progress": prog}
    if job["summary"] is not None:
        out["summary"] = loads(job["summary"], {})
    if job["status"] == "done":
        out["report"] = loads(job["report"], {})
    if job["status"] == "error":
        out["error"] = job["error"]
        if job["check_result"] is not None:
            out["check"] = loads(job["check_result"], {})
    return ok(job=out)


def read_job(svc, req):
    """The job, its application and its read document, for a check or a run."""
    app, job = find_job(svc, req)
    if job["summary"] is None:
        if job["status"] == "reading":
            raise ApiError(409, "The backup is still being read.", "JOB_NOT_READY")
        raise ApiError(409, "This backup couldn't be read.", "JOB_FAILED")
    if job["status"] == "running":
        raise ApiError(409, "The import is already running.", "JOB_RUNNING")
    if job["status"] == "done":
        raise ApiError(409, "This backup has already been imported.", "JOB_DONE")
    options = req.body.get("options", {})
    if not isinstance(options, dict):
        raise ApiError(400, "options must be an object.", "INVALID_OPTIONS")
    return app, job, read(svc, app, loads(job["doc"], {})), options


def check_job(svc, req):
    app, _, source, options = read_job(svc, req)
    return ok(check=Plan(svc, app, source, options).result())


def run_job(svc, req):
    app, job, source, options = read_job(svc, req)
    plan = Plan(svc, app, source, options)
    if not plan.ready:
        raise ApiError(400, "The import can't run yet: %s" % (
            plan.problems[0] if plan.problems else "some conflicts still need a choice."),
            "NOT_READY", check=plan.result())
    rollback = svc.db.execute("SELECT 1 FROM backup_jobs WHERE app_id = ? AND status = 'running'",
                              (app["id"],)).fetchone()
    if rollback or busy(svc, app["id"]):
        raise ApiError(409, "Another restore or rollback is running for this app.", "JOB_RUNNING")
    now = svc.clock.now()
    svc.db.execute("UPDATE restore_jobs SET status = 'running', options = ?, started = ?,"
                   " ends_at = ?, fail = ?, error = '', check_result = NULL WHERE job_id = ?",
                   (dumps(options), now, now + job_seconds(svc),
                    int(bool(backup.control(svc, "fail_jobs", False))), job["job_id"]))
    return Response(202, json.dumps({"success": True}).encode(), "application/json; charset=utf-8")


def delete_job(svc, req):
    _, job = find_job(svc, req)
    if job["status"] == "running":
        raise ApiError(409, "The import is running and can't be cancelled.", "JOB_RUNNING")
    svc.db.execute("DELETE FROM restore_jobs WHERE job_id = ?", (job["job_id"],))
    return ok()


# Reading a backup document --------------------------------------------------------------------

def epoch_of(value):
    if isinstance(value, bool):
        return None
    if isinstance(value, (int, float)):
        return int(value)
    if isinstance(value, str) and value:
        try:
            return int(datetime.fromisoformat(value.replace("Z", "+00:00")).timestamp())
        except ValueError:
            return None
    return None


def is_id(value):
    return isinstance(value, int) and not isinstance(value, bool)


def list_of(doc, name, what):
    value = doc.get(name, [])
    if value is None:
        return []
    if not isinstance(value, list) or not all(isinstance(v, dict) for v in value):
        raise Unreadable("The backup's %s are damaged: \"%s\" is not a list of entries."
                         % (what, name))
    return value


def item_key(part, data):
    if part == "blacklist":
        kind = str(data.get("type", "ip"))
        value = data.get("ip") if kind == "ip" else data.get("value")
        return "%s:%s" % (kind, str(value if value is not None else "").lower())
    return str(data.get("name", ""))


def forum_counts(forum):
    posts = {}
    for post in forum.get("posts", []):
        posts[post.get("thread_id")] = posts.get(post.get("thread_id"), 0) + 1
    replies = 0
    for thread in forum.get("threads", []):
        if posts:
            replies += max(posts.get(thread.get("id"), 0) - 1, 0)
        elif isinstance(thread.get("reply_count"), int):
            replies += max(thread["reply_count"], 0)
    return len(forum.get("threads", [])), replies


def read(svc, app, doc):
    """The document in the shape the summary and the import use; Unreadable when it can't be."""
    if not isinstance(doc, dict):
        raise Unreadable("The backup is not a JSON object.")
    sections = doc.get("sections")
    if not isinstance(sections, list) or not all(isinstance(s, str) for s in sections):
        raise Unreadable("The backup's list of sections is damaged.")
    source_app = doc.get("app") if isinstance(doc.get("app"), dict) else {}
    users = list_of(doc, "users", "users")
    grants = list_of(doc, "subscriptions", "subscriptions")
    keys = list_of(doc, "keys", "keys")
    config = doc.get("config", {})
    if config is None:
        config = {}
    if not isinstance(config, dict):
        raise Unreadable("The backup's configuration is damaged.")
    records = list_of(config, "records", "configuration records")
    types = list_of(doc, "subscription_types", "subscription types") + \
        list_of(config, "subscription_types", "subscription types")
    type_names = {t.get("id"): str(t.get("name")) for t in types
                  if t.get("name") and is_id(t.get("id"))}
    same_app = source_app.get("id") == app["id"]
    if same_app:
        for row in svc.db.execute("SELECT id, name FROM subscription_types WHERE app_id = ?",
                                  (app["id"],)):
            type_names.setdefault(row["id"], row["name"])
    for entry in users + keys:
        if not is_id(entry.get("id")):
            raise Unreadable("The backup's users or keys are damaged: an entry has no id.")
    for key in keys:
        if key.get("redeemed_by") is not None and not is_id(key["redeemed_by"]):
            raise Unreadable("The backup's keys are damaged: a key's user is not an id.")
    grants = [g for g in grants if is_id(g.get("customer_id"))]
    for user in users:
        if not isinstance(user.get("username"), str) or not user["username"].strip():
            raise Unreadable("The backup holds a user without a name.")
    for key in keys:
        if not isinstance(key.get("key"), str) or not key["key"].strip():
            raise Unreadable("The backup holds a key without its text.")
    user_subs = {}
    for grant in grants:
        type_id = grant.get("subscription_type_id")
        name = type_names.get(type_id if is_id(type_id) else None, "subscription_%s" % type_id)
        user_subs.setdefault(grant.get("customer_id"), []).append(
            {"name": name, "expires_at": epoch_of(grant.get("expires_at"))})
    key_subs = {}
    for key in keys:
        names = key.get("subscription_types", [])
        if isinstance(names, str):
            names = loads(names, [])
        key_subs[key["id"]] = [str(n) for n in names] if isinstance(names, list) else []
    values = [r for r in list_of(doc, "user_variables", "user variables")]
    values += [r.get("data") for r in records if r.get("kind") == "customer_variables"
               and isinstance(r.get("data"), dict)]
    user_vars = {}
    for record in values:
        items = record.get("variables") if isinstance(record.get("variables"), list) else []
        for item in items:
            if isinstance(item, dict) and isinstance(item.get("name"), str) and \
                    is_id(record.get("customer_id")):
                user_vars.setdefault(record.get("customer_id"), []).append(item)
    passwords = {}
    for record in list_of(doc, "user_passwords", "user passwords") + [
            r.get("data") for r in records if r.get("kind") == "customer_password"
            and isinstance(r.get("data"), dict)]:
        if isinstance(record.get("hash"), str) and is_id(record.get("customer_id")):
            passwords[record.get("customer_id")] = record["hash"]
    definitions = [r.get("data") for r in records if r.get("kind") == "user_variable_definition"
                   and isinstance(r.get("data"), dict)]
    parts = {}
    if "config" in sections and "config" in doc:
        for part, _, kind in PARTS:
            items = [r.get("data") for r in records
                     if r.get("kind") == kind and isinstance(r.get("data"), dict)]
            if items:
                parts[part] = items
    forum = None
    if "forum" in sections and isinstance(doc.get("forum"), dict):
        forum = {name: [x for x in doc["forum"].get(name, []) if isinstance(x, dict)]
                 if isinstance(doc["forum"].get(name, []), list) else []
                 for name, _ in FORUM_KINDS}
        forum["threads_count"], forum["replies_count"] = forum_counts(forum)
    return {"sections": sections, "app_name": str(source_app.get("name") or ""),
            "same_app": same_app, "created_at": doc.get("created_at", ""),
            "created_epoch": epoch_of(doc.get("created_at")), "users": users, "keys": keys,
            "user_subs": user_subs, "key_subs": key_subs, "user_vars": user_vars,
            "passwords": passwords,
            "sub_types": {t.get("name"): t for t in types if t.get("name")},
            "definitions": definitions, "parts": parts, "forum": forum}


# What the application has ----------------------------------------------------------------------

def records_of(svc, app_id, kind):
    return [(row["id"], loads(row["data"], {})) for row in svc.db.execute(
        "SELECT id, data FROM app_records WHERE app_id = ? AND kind = ? ORDER BY id",
        (app_id, kind))]


def target_names(svc, app_id):
    subs = [r["name"] for r in svc.db.execute(
        "SELECT name FROM subscription_types WHERE app_id = ? ORDER BY id", (app_id,))]
    variables = [d.get("name") for _, d in records_of(svc, app_id, "user_variable_definition")
                 if isinstance(d, dict) and isinstance(d.get("name"), str)]
    return subs, variables


def existing_items(svc, app_id, part):
    kind = dict((p, k) for p, _, k in PARTS)[part]
    found = {}
    for record_id, data in records_of(svc, app_id, kind):
        if isinstance(data, dict):
            found.setdefault(item_key(part, data), record_id)
    return found


def summarise(svc, app, source):
    app_id = app["id"]
    users, keys = source["users"], source["keys"]
    holders = {k.get("redeemed_by") for k in keys if k.get("redeemed_by") is not None}
    count = lambda sql: svc.db.execute(sql, (app_id,)).fetchone()[0]  # noqa: E731
    subs_target, vars_target = target_names(svc, app_id)
    sub_order, sub_users, sub_keys = [], {}, {}
    for name in source["sub_types"]:
        sub_order.append(name)
    for user_id, grants in source["user_subs"].items():
        for name in {g["name"] for g in grants}:
            sub_users[name] = sub_users.get(name, 0) + 1
    for names in source["key_subs"].values():
        for name in set(names):
            sub_keys[name] = sub_keys.get(name, 0) + 1
    for name in sorted(set(sub_users) | set(sub_keys)):
        if name not in sub_order:
            sub_order.append(name)
    roles = {}
    for user in users:
        role = str(user.get("role") or "member")
        roles[role] = roles.get(role, 0) + 1
    var_users = {}
    for values in source["user_vars"].values():
        for name in {v["name"] for v in values}:
            var_users[name] = var_users.get(name, 0) + 1
    var_order = [d["name"] for d in source["definitions"] if isinstance(d.get("name"), str)]
    var_order += sorted(n for n in var_users if n not in var_order)
    config = {}
    for part, label, _ in PARTS:
        if part in source["parts"]:
            here = existing_items(svc, app_id, part)
            items = source["parts"][part]
            config[part] = {"label": label, "items": len(items),
                            "existing_count": sum(1 for d in items if item_key(part, d) in here)}
    summary = {
        "backup": {"app_name": source["app_name"], "created_at": source["created_at"],
                   "same_app": source["same_app"], "sections": source["sections"]},
        "users": {"total": len(users),
                  "banned": sum(1 for u in users if u.get("status") in BANNED),
                  "with_keys": sum(1 for u in users if u["id"] in holders)},
        "keys": {"total": len(keys),
                 "used": sum(1 for k in keys if k.get("redeemed_by") is not None),
                 "unused": sum(1 for k in keys if k.get("redeemed_by") is None),
                 "banned": sum(1 for k in keys if k.get("banned"))},
        "target": {"users": count("SELECT COUNT(*) FROM customers WHERE app_id = ?"),
                   "keys": count("SELECT COUNT(*) FROM license_keys WHERE app_id = ?")},
        "config": config,
        "subscriptions": {"file": [{"name": n, "users": sub_users.get(n, 0),
                                    "keys": sub_keys.get(n, 0)} for n in sub_order],
                          "target": subs_target},
        "roles": {"file": [{"role": r, "users": roles[r]} for r in sorted(roles)]},
        "variables": {"file": [{"name": n, "users": var_users.get(n, 0)} for n in var_order],
                      "target": vars_target},
    }
    if source["forum"] is not None:
        summary["forum"] = {"categories": len(source["forum"]["categories"]),
                            "threads": source["forum"]["threads_count"],
                            "replies": source["forum"]["replies_count"],
                            "target": {"threads": len(records_of(svc, app_id, "forum_thread"))}}
    return summary


# The plan: what an import with given options does ---------------------------------------------

def _bool(value, default=False):
    return value if isinstance(value, bool) else default


def _text(value, allowed, default):
    return value if value in allowed else default


def _choices(conflicts, kind, allowed, fold=str):
    """The kind's "Apply to all" choice and its row choices; rows are keyed by lower-case user
    names, upper-case keys and "part:key" for configuration items."""
    block = conflicts.get(kind) if isinstance(conflicts.get(kind), dict) else {}
    default = block.get("default") if block.get("default") in allowed else None
    rows = block.get("rows") if isinstance(block.get("rows"), dict) else {}
    return default, {fold(str(k)): v for k, v in rows.items() if v in allowed}


def bump(counter, reason, n=1):
    counter[reason] = counter.get(reason, 0) + n


class Plan:
    """Every decision of an import: computed for a check, and again, fresh, when the import runs,
    which then carries it out as planned."""

    def __init__(self, svc, app, source, options):
        self.svc, self.app, self.source = svc, app, source
        self.app_id = app["id"]
        self.now = svc.now()
        self.problems, self.blocking = [], []
        self.read_options(options)
        self.conflicts = {"users": [], "keys": [], "config": []}
        self.unresolved = {"users": 0, "keys": 0, "config": 0}
        self.users_out = {"add": 0, "renamed": 0, "overwrite": 0, "merge": 0, "skipped": {}}
        self.keys_out = {"add": 0, "overwrite": 0, "skipped": {}}
        self.config_out = {}
        self.renamed, self.emails_cleared = [], []
        self.user_actions, self.key_actions, self.config_actions = [], [], []
        self.user_target = {}      # backup user id -> ("new", index) or ("existing", customer id)
        self.subs_used, self.vars_used = set(), set()
        self.map_subscriptions()
        self.map_roles()
        self.map_variables()
        self.plan_users()
        self.plan_keys()
        self.plan_config()
        self.forum = self.include_forum and source["forum"] is not None
        self.subscriptions_created = [n for n in self.created_subs if n in self.subs_used]
        self.variables_created = [n for n in self.created_vars if n in self.vars_used]
        self.find_problems()
        self.ready = not self.problems and not any(self.unresolved.values())

    # options
    def read_options(self, options):
        include = options.get("include") if isinstance(options.get("include"), dict) else {}
        self.include_users = _bool(include.get("users"))
        self.include_keys = _bool(include.get("keys"))
        self.include_forum = _bool(include.get("forum"))
        config = include.get("config") if isinstance(include.get("config"), dict) else {}
        self.include_parts = [p for p, _, _ in PARTS
                              if config.get(p) is True and p in self.source["parts"]]
        filters = options.get("filters") if isinstance(options.get("filters"), dict) else {}
        self.keys_filter = _text(filters.get("keys"), ("all", "used", "unused"), "all")
        self.users_filter = _text(filters.get("users"), ("all", "with_keys"), "all")
        self.banned_mode = _text(filters.get("banned"), ("keep", "skip", "unban"), "keep")
        self.skip_expired_keys = _bool(filters.get("skip_expired_keys"))
        self.skip_expired_users = _bool(filters.get("skip_expired_users"))
        expiry = options.get("expiry") if isinstance(options.get("expiry"), dict) else {}
        self.expiry_mode = _text(expiry.get("mode"), ("exact", "remaining", "new"), "exact")
        self.new_days = expiry.get("new_days")
        self.drop_expired = _bool(expiry.get("drop_expired_grants"))
        if self.expiry_mode == "new" and self.new_days is not None and (
                isinstance(self.new_days, bool) or not isinstance(self.new_days, int)
                or self.new_days < 1):
            self.blocking.append("The new duration must be a whole number of days, at least 1"
                                 " (or empty for lifetime).")
        self.hwid_reset = options.get("hwid") == "reset"
        mappings = options.get("mappings") if isinstance(options.get("mappings"), dict) else {}
        self.sub_options = mappings.get("subscriptions") \
            if isinstance(mappings.get("subscriptions"), dict) else {}
        self.role_options = mappings.get("roles") if isinstance(mappings.get("roles"), dict) else {}
        self.var_options = mappings.get("variables") \
            if isinstance(mappings.get("variables"), dict) else {}
        conflicts = options.get("conflicts") if isinstance(options.get("conflicts"), dict) else {}
        self.user_choice = _choices(conflicts, "users", USER_CHOICES, str.lower)
        self.key_choice = _choices(conflicts, "keys", ITEM_CHOICES, str.upper)
        self.config_choice = _choices(conflicts, "config", ITEM_CHOICES)

    # mappings
    def map_names(self, names, targets, chosen, what, allow_multi):
        """Backup name -> list of target names ([] drops it); the names to create."""
        by_lower = {t.lower(): t for t in targets}
        mapping, created = {}, []
        for name in names:
            choice = chosen.get(name)
            action = choice.get("action") if isinstance(choice, dict) else None
            if action is None:   # no choice sent: the same name, else a new one
                action = "map" if name.lower() in by_lower else "create"
                choice = {"target": by_lower.get(name.lower())}
            if action == "map" and allow_multi and "targets" in choice:
                picked = choice.get("targets")
                if not isinstance(picked, list) or not picked:
                    self.blocking.append('Pick at least one subscription for "%s".' % name)
                    picked = []
                missing = [t for t in picked if t not in targets]
                for t in missing:
                    self.blocking.append('%s "%s" maps to "%s", which this app doesn\'t have.'
                                         % (what, name, t))
                mapping[name] = [t for t in picked if t in targets]
            elif action == "map":
                target = choice.get("target")
                if target not in targets:
                    self.blocking.append('%s "%s" maps to "%s", which this app doesn\'t have.'
                                         % (what, name, target))
                    mapping[name] = []
                else:
                    mapping[name] = [target]
            elif action == "create":
                if name.lower() in by_lower:   # already here in another letter case: use it
                    mapping[name] = [by_lower[name.lower()]]
                else:
                    mapping[name] = [name]
                    created.append(name)
            elif action == "drop":
                mapping[name] = []
            else:
                self.blocking.append('Choose what happens to %s "%s".' % (what.lower(), name))
                mapping[name] = []
        return mapping, created

    def map_subscriptions(self):
        targets, _ = target_names(self.svc, self.app_id)
        names = list(self.source["sub_types"])
        for grants in self.source["user_subs"].values():
            names += [g["name"] for g in grants]
        for subs in self.source["key_subs"].values():
            names += subs
        names = list(dict.fromkeys(names))
        self.sub_map, self.created_subs = self.map_names(names, targets, self.sub_options,
                                                         "Subscription", True)

    def map_roles(self):
        self.role_map = {}
        for user in self.source["users"]:
            role = str(user.get("role") or "member")
            chosen = self.role_options.get(role)
            if chosen in (None, ""):
                chosen = role if role in ROLES else "member"
            elif chosen not in ROLES:
                self.blocking.append('Role "%s" maps to "%s", which is not a role.'
                                     % (role, chosen))
                chosen = "member"
            self.role_map[role] = chosen

    def map_variables(self):
        _, targets = target_names(self.svc, self.app_id)
        names = [d["name"] for d in self.source["definitions"] if isinstance(d.get("name"), str)]
        for values in self.source["user_vars"].values():
            names += [v["name"] for v in values]
        names = list(dict.fromkeys(names))
        self.var_map, self.created_vars = self.map_names(names, targets, self.var_options,
                                                         "User variable", False)

    # dates
    def expiry(self, value):
        if self.expiry_mode == "remaining" and value is not None and \
                self.source["created_epoch"] is not None:
            return value + max(self.now - self.source["created_epoch"], 0)
        if self.expiry_mode == "new":
            return None if not isinstance(self.new_days, int) or isinstance(self.new_days, bool) \
                else self.now + self.new_days * 86400
        return value

    def grants_of(self, user):
        out = {}
        for grant in self.source["user_subs"].get(user["id"], []):
            expires = self.expiry(grant["expires_at"])
            if self.drop_expired and expires is not None and expires < self.now:
                continue
            for name in self.sub_map.get(grant["name"], []):
                self.subs_used.add(grant["name"])
                if name not in out or out[name] is not None and (
                        expires is None or expires > out[name]):
                    out[name] = expires
        return out

    def variables_of(self, user):
        out = {}
        for item in self.source["user_vars"].get(user["id"], []):
            for name in self.var_map.get(item["name"], []):
                self.vars_used.add(item["name"])
                out[name] = item.get("value")
        return out

    # users
    def plan_users(self):
        if not self.include_users:
            return
        rows = self.svc.db.execute("SELECT id, username, email FROM customers WHERE app_id = ?"
                                   " ORDER BY id", (self.app_id,)).fetchall()
        by_name = {r["username"].lower(): r for r in rows}
        by_email = {}
        for r in rows:
            if r["email"]:
                by_email.setdefault(r["email"].lower(), r)
        names = set(by_name)
        emails = set(by_email)
        holders = {k.get("redeemed_by") for k in self.source["keys"]
                   if k.get("redeemed_by") is not None}
        default, row_choices = self.user_choice
        seen = set()
        for user in self.source["users"]:
            skipped = self.user_skip_reason(user, holders)
            lower = user["username"].lower()
            if skipped is None and lower in seen:
                skipped = "twice in the backup"
            if skipped:
                bump(self.users_out["skipped"], skipped)
                continue
            seen.add(lower)
            email = str(user.get("email") or "")
            existing, reason = by_name.get(lower), "username"
            if existing is None and email:
                existing, reason = by_email.get(email.lower()), "email"
            if existing is None and lower in names:   # the new name of a renamed user
                bump(self.users_out["skipped"], "name taken by a renamed user")
                continue
            if existing is None:
                if email.lower() in emails:
                    email = ""
                    self.emails_cleared.append(user["username"])
                self.add_user(user, user["username"], email, names, emails)
                continue
            self.conflicts["users"].append({"username": user["username"], "reason": reason,
                                            "existing": {"username": existing["username"]}})
            choice = row_choices.get(lower) or default
            if choice is None:
                self.unresolved["users"] += 1
            elif choice == "skip":
                bump(self.users_out["skipped"], "kept existing")
            elif choice == "rename":
                base, n = user["username"], 2
                while ("%s_%d" % (base, n)).lower() in names:
                    n += 1
                new_name = "%s_%d" % (base, n)
                if email and email.lower() in emails:
                    email = ""
                    self.emails_cleared.append(new_name)
                self.renamed.append({"from": user["username"], "to": new_name})
                self.users_out["renamed"] += 1
                self.add_user(user, new_name, email, names, emails)
            elif choice == "overwrite":
                own = email and by_email.get(email.lower()) is not None and \
                    by_email[email.lower()]["id"] == existing["id"]
                if email and not own and email.lower() in emails:
                    email = ""
                    self.emails_cleared.append(user["username"])
                names.add(lower)
                if email:
                    emails.add(email.lower())
                self.users_out["overwrite"] += 1
                self.user_target[user["id"]] = ("existing", existing["id"])
                self.user_actions.append(("overwrite", user, existing["id"], email,
                                          self.grants_of(user), self.variables_of(user)))
            else:   # merge: the existing account gets the subscriptions (and the keys)
                self.users_out["merge"] += 1
                self.user_target[user["id"]] = ("existing", existing["id"])
                self.user_actions.append(("merge", user, existing["id"], None,
                                          self.grants_of(user), {}))

    def user_skip_reason(self, user, holders):
        if user.get("status") in BANNED and self.banned_mode == "skip":
            return "banned"
        if self.users_filter == "with_keys" and user["id"] not in holders:
            return "without keys"
        if self.skip_expired_users:
            grants = self.source["user_subs"].get(user["id"], [])
            if grants and all(g["expires_at"] is not None and g["expires_at"] < self.now
                              for g in grants):
                return "expired"
        return None

    def add_user(self, user, name, email, names, emails):
        names.add(name.lower())
        if email:
            emails.add(email.lower())
        self.users_out["add"] += 1
        self.user_target[user["id"]] = ("new", user["id"])
        self.user_actions.append(("add", user, name, email, self.grants_of(user),
                                  self.variables_of(user)))

    # keys
    def plan_keys(self):
        if not self.include_keys:
            return
        here = {r["key"].upper(): r["id"] for r in self.svc.db.execute(
            "SELECT id, key FROM license_keys WHERE app_id = ?", (self.app_id,))}
        default, row_choices = self.key_choice
        seen = set()
        for key in self.source["keys"]:
            used = key.get("redeemed_by") is not None
            upper = key["key"].upper()
            expires = epoch_of(key.get("expires_at"))
            if self.keys_filter == "used" and not used:
                reason = "unused"
            elif self.keys_filter == "unused" and used:
                reason = "used"
            elif key.get("banned") and self.banned_mode == "skip":
                reason = "banned"
            elif self.skip_expired_keys and expires is not None and expires < self.now:
                reason = "expired"
            elif used and key["redeemed_by"] not in self.user_target:
                reason = "user not imported"
            elif upper in seen:
                reason = "twice in the backup"
            else:
                reason = None
            if reason:
                bump(self.keys_out["skipped"], reason)
                continue
            seen.add(upper)
            if upper not in here:
                self.keys_out["add"] += 1
                self.key_actions.append(("add", key, None))
                continue
            self.conflicts["keys"].append({"key": key["key"]})
            choice = row_choices.get(upper) or default
            if choice is None:
                self.unresolved["keys"] += 1
            elif choice == "skip":
                bump(self.keys_out["skipped"], "kept existing")
            else:
                self.keys_out["overwrite"] += 1
                self.key_actions.append(("overwrite", key, here[upper]))
        for _, key, _ in self.key_actions:
            for name in self.source["key_subs"].get(key["id"], []):
                if self.sub_map.get(name):
                    self.subs_used.add(name)

    # configuration
    def plan_config(self):
        default, row_choices = self.config_choice
        for part in self.include_parts:
            out = {"add": 0, "overwrite": 0, "skipped": {}}
            self.config_out[part] = out
            here = existing_items(self.svc, self.app_id, part)
            seen = set()
            for data in self.source["parts"][part]:
                key = item_key(part, data)
                if key in seen or not key:
                    bump(out["skipped"], "twice in the backup" if key else "unnamed")
                    continue
                seen.add(key)
                if key not in here:
                    out["add"] += 1
                    self.config_actions.append(("add", part, data, None))
                elif part == "blacklist":
                    bump(out["skipped"], "already here")
                else:
                    label = str(data.get("name", key))
                    self.conflicts["config"].append({"part": part, "key": key, "label": label})
                    choice = row_choices.get("%s:%s" % (part, key)) or default
                    if choice is None:
                        self.unresolved["config"] += 1
                    elif choice == "skip":
                        bump(out["skipped"], "kept this app's")
                    else:
                        out["overwrite"] += 1
                        self.config_actions.append(("overwrite", part, data, here[key]))

    # problems
    def find_problems(self):
        self.problems = list(dict.fromkeys(self.blocking))
        limits = control(self.svc, "limits", {})
        limits = limits if isinstance(limits, dict) else {}
        for what, table, added in (("users", "customers", self.users_out["add"]),
                                   ("keys", "license_keys", self.keys_out["add"])):
            limit = limits.get(what)
            if isinstance(limit, int) and not isinstance(limit, bool) and added:
                have = self.svc.db.execute("SELECT COUNT(*) FROM %s WHERE app_id = ?" % table,
                                           (self.app_id,)).fetchone()[0]
                if have + added > limit:
                    self.problems.append(
                        "Limit reached: this app's plan allows %d %s; the import would bring it"
                        " to %d." % (limit, what, have + added))
        changes = (self.users_out["add"] + self.users_out["overwrite"] + self.users_out["merge"]
                   + self.keys_out["add"] + self.keys_out["overwrite"] + len(self.config_actions)
                   + int(self.forum))
        if not changes and not any(self.unresolved.values()):
            self.problems.append("Nothing would be imported.")

    def projected(self):
        return {"users": self.users_out, "keys": self.keys_out,
                "subscriptions_created": self.subscriptions_created,
                "variables_created": self.variables_created,
                "config": self.config_out, "forum": self.forum}

    def result(self):
        return {"conflict_counts": {k: len(v) for k, v in self.conflicts.items()},
                "conflicts": {k: v[:LISTED] for k, v in self.conflicts.items()},
                "unresolved": dict(self.unresolved), "projected": self.projected(),
                "renamed": self.renamed, "emails_cleared": self.emails_cleared,
                "problems": self.problems, "ready": self.ready}

    # carrying it out
    def apply(self):
        db = self.svc.db
        types = self.create_subscriptions()
        self.create_variables()
        customer_ids = {}
        for action, user, detail, email, grants, values in self.user_actions:
            role = self.role_map.get(str(user.get("role") or "member"), "member")
            if action == "merge":
                customer_ids[user["id"]] = detail
                self.give_grants(detail, grants, types, merge=True)
                continue
            fields = self.customer_fields(user, role, email)
            if action == "overwrite":
                fields["username"] = user["username"]
                db.execute("UPDATE customers SET %s WHERE id = ?" % ", ".join(
                    "%s = ?" % f for f in fields), list(fields.values()) + [detail])
                db.execute("DELETE FROM customer_subscriptions WHERE customer_id = ?", (detail,))
                db.execute("DELETE FROM app_records WHERE app_id = ? AND kind IN"
                           " ('customer_variables', 'customer_password', 'customer_code')"
                           " AND json_extract(data, '$.customer_id') = ?", (self.app_id, detail))
                customer_id = detail
            else:
                fields["username"] = detail
                fields["app_id"] = self.app_id
                customer_id = db.execute("INSERT INTO customers (%s) VALUES (%s)" % (
                    ", ".join(fields), ", ".join("?" * len(fields))),
                    list(fields.values())).lastrowid
            customer_ids[user["id"]] = customer_id
            self.give_grants(customer_id, grants, types)
            digest = self.source["passwords"].get(user["id"])
            if digest:   # accounts keep their passwords
                db.execute("INSERT INTO app_records (app_id, kind, data, created_at) VALUES"
                           " (?, 'customer_password', ?, ?)", (self.app_id, dumps(
                               {"customer_id": customer_id, "hash": digest}), self.now))
            if values:
                db.execute("INSERT INTO app_records (app_id, kind, data, created_at) VALUES"
                           " (?, 'customer_variables', ?, ?)", (self.app_id, dumps(
                               {"customer_id": customer_id, "variables": [
                                   {"name": n, "value": v} for n, v in values.items()]}),
                               self.now))
        for action, key, key_id in self.key_actions:
            fields = self.key_fields(key, customer_ids)
            if action == "overwrite":
                del fields["key"]   # the key keeps its text as this app writes it
                db.execute("UPDATE license_keys SET %s WHERE id = ?" % ", ".join(
                    "%s = ?" % f for f in fields), list(fields.values()) + [key_id])
            else:
                fields["app_id"] = self.app_id
                db.execute("INSERT INTO license_keys (%s) VALUES (%s)" % (
                    ", ".join(fields), ", ".join("?" * len(fields))), list(fields.values()))
        kinds = dict((p, k) for p, _, k in PARTS)
        for action, part, data, record_id in self.config_actions:
            if action == "overwrite":
                db.execute("UPDATE app_records SET data = ? WHERE id = ?", (dumps(data), record_id))
            else:
                db.execute("INSERT INTO app_records (app_id, kind, data, created_at) VALUES"
                           " (?, ?, ?, ?)", (self.app_id, kinds[part], dumps(data), self.now))
        if self.forum:
            for name, kind in FORUM_KINDS:
                db.execute("DELETE FROM app_records WHERE app_id = ? AND kind = ?",
                           (self.app_id, kind))
                for data in self.source["forum"][name]:
                    db.execute("INSERT INTO app_records (app_id, kind, data, created_at) VALUES"
                               " (?, ?, ?, ?)", (self.app_id, kind, dumps(data), self.now))

    def create_subscriptions(self):
        for name in self.subscriptions_created:
            shown = self.source["sub_types"].get(name, {})
            level = shown.get("level") if isinstance(shown.get("level"), int) else 1
            self.svc.db.execute(
                "INSERT INTO subscription_types (app_id, name, display_name, level, description,"
                " created_at) VALUES (?, ?, ?, ?, ?, ?)",
                (self.app_id, name, str(shown.get("display_name") or name), level,
                 str(shown.get("description") or ""), self.now))
        return {r["name"]: r["id"] for r in self.svc.db.execute(
            "SELECT id, name FROM subscription_types WHERE app_id = ? ORDER BY id DESC",
            (self.app_id,))}

    def create_variables(self):
        defaults = {d.get("name"): d.get("default_value", "") for d in self.source["definitions"]}
        for name in self.variables_created:
            self.svc.db.execute("INSERT INTO app_records (app_id, kind, data, created_at) VALUES"
                                " (?, 'user_variable_definition', ?, ?)",
                                (self.app_id, dumps({"name": name,
                                                     "default_value": defaults.get(name, "")}),
                                 self.now))

    def give_grants(self, customer_id, grants, types, merge=False):
        db = self.svc.db
        for name, expires in grants.items():
            type_id = types.get(name)
            if type_id is None:
                continue
            held = db.execute("SELECT id, expires_at FROM customer_subscriptions WHERE"
                              " customer_id = ? AND subscription_type_id = ?",
                              (customer_id, type_id)).fetchone() if merge else None
            if held is None:
                db.execute("INSERT INTO customer_subscriptions (app_id, customer_id,"
                           " subscription_type_id, expires_at, created_at) VALUES (?, ?, ?, ?, ?)",
                           (self.app_id, customer_id, type_id, expires, self.now))
            elif held["expires_at"] is not None and (
                    expires is None or expires > held["expires_at"]):
                db.execute("UPDATE customer_subscriptions SET expires_at = ? WHERE id = ?",
                           (expires, held["id"]))

    def customer_fields(self, user, role, email):
        fields = {}
        for name in CUSTOMER_FIELDS:
            if name in user and name != "username":
                fields[name] = user[name]
        fields["email"] = email
        fields["role"] = role
        fields.setdefault("created_at", self.now)
        fields["created_at"] = epoch_of(fields["created_at"]) or self.now
        fields["status"] = str(fields.get("status") or "active")
        if self.banned_mode == "unban" and fields["status"] in BANNED:
            fields["status"], fields["ban_reason"] = "active", ""
        if self.hwid_reset:
            fields["hwid"], fields["last_bound_at"] = "", None
        for name, value in list(fields.items()):
            if isinstance(value, (dict, list)):
                fields[name] = dumps(value)
        return fields

    def key_fields(self, key, customer_ids):
        fields = {name: key[name] for name in KEY_FIELDS if name in key}
        fields["key"] = key["key"]
        names = []
        for name in self.source["key_subs"].get(key["id"], []):
            names += [n for n in self.sub_map.get(name, []) if n not in names]
        fields["subscription_types"] = dumps(names)
        fields["created_at"] = epoch_of(fields.get("created_at")) or self.now
        used = key.get("redeemed_by") is not None
        fields["redeemed_by"] = customer_ids.get(key.get("redeemed_by")) if used else None
        fields["expires_at"] = self.expiry(epoch_of(key.get("expires_at"))) if used else \
            epoch_of(key.get("expires_at"))
        if self.banned_mode == "unban" and key.get("banned"):
            fields["banned"], fields["hard_banned"], fields["ban_note"] = 0, 0, ""
        for name, value in list(fields.items()):
            if isinstance(value, (dict, list)):
                fields[name] = dumps(value)
        return fields
