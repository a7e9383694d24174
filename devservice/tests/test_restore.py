"""Restores: the upload and reading of a backup, the summary, the check of the options against
the application, the import with its automatic backup and report, failures and deletion.

The demo case: a backup of Nebula Launcher restored into Pixel Forge, which the demo data gives
three accounts with Nebula's names (one in another letter case, one with the same e-mail too), two
with Nebula's e-mails under other names, 60 of Nebula's keys, and the same variables and files."""

import json
import time

from devservice.tests.support import ServiceTest

NEBULA, PIXEL, ORBIT = 1, 2, 4
APP = "/api/applications/%d"
ALL = ("variables", "data_variables", "file_proxies", "blacklist")


def options(users=True, keys=True, forum=False, config=ALL, filters=None, expiry=None,
            hwid="keep", subscriptions=None, roles=None, variables=None, conflicts=None):
    """The options object as the client sends it; the arguments change parts of it."""
    out = {
        "include": {"users": users, "keys": keys, "forum": forum,
                    "config": {part: part in config for part in ALL}},
        "filters": dict({"keys": "all", "users": "all", "banned": "keep",
                         "skip_expired_keys": False, "skip_expired_users": False},
                        **(filters or {})),
        "expiry": dict({"mode": "exact", "new_days": None, "drop_expired_grants": False},
                       **(expiry or {})),
        "hwid": hwid,
        "mappings": {"subscriptions": subscriptions or {}, "roles": roles or {},
                     "variables": variables or {}},
        "conflicts": {kind: {"default": None, "rows": {}} for kind in ("users", "keys", "config")},
    }
    for kind, (default, rows) in (conflicts or {}).items():
        out["conflicts"][kind] = {"default": default, "rows": rows}
    return out


RESOLVED = {"users": ("skip", {}), "keys": ("skip", {}), "config": ("skip", {})}


class Restore(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")
        self.control("backup", {"job_seconds": 0.2})

    # helpers
    def control(self, area, body):
        self.assertEqual(self.client.admin("POST", area, body).status, 200)

    def call(self, method, path, body=None, app=PIXEL):
        return self.client.request(method, APP % app + path, body, token=self.token)

    def backup_of(self, app=NEBULA, sections="users,keys,config,forum"):
        reply = self.client.get(APP % app + "/backup", token=self.token, carriers=("query",),
                                query={"sections": sections})
        self.assertEqual(reply.status, 200, reply)
        return json.loads(reply.body)

    def upload(self, doc, app=PIXEL, token=True):
        raw = doc if isinstance(doc, bytes) else json.dumps(doc).encode()
        return self.client.request("POST", APP % app + "/restore/upload", token=None,
                                   query={"session_token": self.token} if token else None,
                                   raw=raw, headers={"Content-Type": "application/json"})

    def look(self, job_id, app=PIXEL):
        reply = self.call("GET", "/restore/" + job_id, app=app)
        self.assertEqual(reply.status, 200, reply)
        return reply.json["job"]

    def poll(self, job_id, app=PIXEL, until=("ready", "done", "error")):
        """Every answer of the job until it reaches one of `until`."""
        seen = []
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            seen.append(self.look(job_id, app))
            if seen[-1]["status"] in until:
                return seen
            time.sleep(0.02)
        self.fail("the job never ended: %r" % seen[-1])

    def poll_from_held(self, job_id, app=PIXEL, until=("ready", "done", "error")):
        """The job's answers from a look on the held clock on, the clock going on after it."""
        held = self.look(job_id, app)
        self.release_clock()
        return [held] + self.poll(job_id, app, until)

    def ready_job(self, doc=None, app=PIXEL):
        started = self.upload(doc if doc is not None else self.backup_of(), app)
        self.assertEqual(started.status, 202, started)
        job = self.poll(started.json["job_id"], app)[-1]
        self.assertEqual(job["status"], "ready", job)
        return started.json["job_id"], job["summary"]

    def check(self, job_id, opts, app=PIXEL):
        reply = self.call("POST", "/restore/%s/check" % job_id, {"options": opts}, app=app)
        self.assertEqual(reply.status, 200, reply)
        return reply.json["check"]

    def run_import(self, job_id, opts, app=PIXEL):
        reply = self.call("POST", "/restore/%s/run" % job_id, {"options": opts}, app=app)
        self.assertEqual(reply.status, 202, reply)
        return self.poll(job_id, app, until=("done", "error"))

    def count(self, table, app=PIXEL):
        return self.svc.db.execute("SELECT COUNT(*) FROM %s WHERE app_id = ?" % table,
                                   (app,)).fetchone()[0]

    def customer(self, username, app=PIXEL):
        return self.svc.db.execute("SELECT * FROM customers WHERE app_id = ? AND username = ?",
                                   (app, username)).fetchone()

    def nebula_users(self, limit=5):
        return [r["username"] for r in self.svc.db.execute(
            "SELECT username FROM customers WHERE app_id = ? AND status = 'active' ORDER BY id"
            " LIMIT ?", (NEBULA, limit))]

    # tests
    def test_upload_answers_202_and_reads_to_ready_with_the_summary(self):
        self.control("backup", {"job_seconds": 1.0})
        self.hold_clock()  # the job moves only with the clock: one look in each phase
        started = self.upload(self.backup_of())
        self.assertEqual(started.status, 202, started)
        self.assertEqual(set(started.json), {"success", "job_id"})
        int(started.json["job_id"], 16)
        first = self.look(started.json["job_id"])
        self.client.admin("POST", "clock", {"advance": 0.5})
        answers = [first] + self.poll_from_held(started.json["job_id"])
        statuses = [a["status"] for a in answers]
        self.assertEqual(statuses[0], "uploading")
        self.assertIn("reading", statuses)
        order = {"uploading": 0, "reading": 1, "ready": 2}
        self.assertEqual(statuses, sorted(statuses, key=order.get))
        for answer in answers:
            self.assertIn(answer["progress"]["phase"], ("uploading", "reading", "ready"))
            self.assertTrue(0 <= answer["progress"]["percent"] <= 100)
        summary = answers[-1]["summary"]
        self.assertEqual(summary["backup"]["app_name"], "Nebula Launcher")
        self.assertIs(summary["backup"]["same_app"], False)
        self.assertEqual(summary["backup"]["sections"], ["users", "keys", "config", "forum"])
        self.assertEqual(summary["users"]["total"], self.count("customers", NEBULA))
        self.assertEqual(summary["keys"]["total"], self.count("license_keys", NEBULA))
        self.assertEqual(summary["keys"]["used"] + summary["keys"]["unused"],
                         summary["keys"]["total"])
        self.assertEqual(summary["target"], {"users": self.count("customers"),
                                             "keys": self.count("license_keys")})
        self.assertEqual(list(summary["config"]), list(ALL))
        self.assertEqual(summary["config"]["variables"],
                         {"label": "Global variables", "items": 4, "existing_count": 4})
        self.assertEqual(summary["config"]["blacklist"]["existing_count"], 0)
        self.assertEqual(summary["forum"], {"categories": 0, "threads": 0, "replies": 0,
                                            "target": {"threads": 0}})
        self.assertEqual([s["name"] for s in summary["subscriptions"]["file"]],
                         ["basic", "pro", "lifetime", "beta"])
        self.assertEqual(summary["subscriptions"]["target"], ["basic", "pro", "lifetime"])
        self.assertEqual({r["role"] for r in summary["roles"]["file"]},
                         {"member", "guest", "moderator"})
        self.assertEqual(sum(r["users"] for r in summary["roles"]["file"]),
                         summary["users"]["total"])
        self.assertEqual(summary["variables"]["target"], ["theme", "max_devices", "newsletter"])
        self.assertGreater(summary["variables"]["file"][0]["users"], 0)
        # A backup without its forum section has no forum in the summary.
        _, plain = self.ready_job(self.backup_of(sections="users,keys"))
        self.assertNotIn("forum", plain)
        self.assertEqual(plain["config"], {})

    def test_uploads_that_are_refused(self):
        doc = self.backup_of(sections="keys")
        cases = [(b"not json at all", PIXEL, True, 400),
                 (json.dumps({"format": "other", "keys": []}).encode(), PIXEL, True, 400),
                 (b"[1, 2]", PIXEL, True, 400),
                 (json.dumps(doc).encode(), PIXEL, False, 401),
                 (json.dumps(doc).encode(), ORBIT, True, 403)]
        for body, app, token, status in cases:
            with self.subTest(body=body[:20], app=app, token=token):
                reply = self.upload(body, app, token)
                self.assertEqual(reply.status, status, reply)
                self.assertIs(reply.json["success"], False)
                self.assertTrue(reply.json["message"])
        self.control("backup", {"job_seconds": 5})
        self.hold_clock()  # the first upload is still being read when the second comes
        self.assertEqual(self.upload(doc).status, 202)
        busy = self.upload(doc)
        self.assertFailure(busy, 409, "JOB_RUNNING")

    def test_a_document_that_cannot_be_read_ends_in_error(self):
        for damage in ({"users": "everyone"}, {"keys": [1, 2]}, {"sections": "users"},
                       {"keys": [{"id": 1, "key": "K-1", "redeemed_by": {"id": 2}}]},
                       {"forum": {"threads": [{"id": 1}], "posts": [{"thread_id": [1]}]},
                        "sections": ["users", "forum"]}):
            with self.subTest(damage=damage):
                doc = dict(self.backup_of(sections="users,keys"), **damage)
                started = self.upload(doc)
                self.assertEqual(started.status, 202, started)
                job = self.poll(started.json["job_id"])[-1]
                self.assertEqual(job["status"], "error")
                self.assertTrue(job["error"])
                self.assertNotIn("summary", job)
                refused = self.call("POST", "/restore/%s/check" % started.json["job_id"],
                                    {"options": options()})
                self.assertEqual(refused.status, 409, refused)

    def test_check_reports_conflicts_problems_and_readiness(self):
        job_id, _ = self.ready_job()
        omar, vera, vera2, hana, lena = self.nebula_users()
        first = self.check(job_id, options())
        self.assertEqual(first["conflict_counts"], {"users": 5, "keys": 60, "config": 7})
        self.assertEqual(first["unresolved"], first["conflict_counts"])
        self.assertEqual(len(first["conflicts"]["keys"]), 50)
        users = {c["username"]: c for c in first["conflicts"]["users"]}
        self.assertEqual(users[omar]["reason"], "username")
        self.assertEqual(users[vera]["existing"]["username"], vera.capitalize())
        self.assertEqual((users[hana]["reason"], users[hana]["existing"]["username"]),
                         ("email", "pf_" + hana))
        self.assertEqual({c["part"] for c in first["conflicts"]["config"]},
                         {"variables", "data_variables", "file_proxies"})
        self.assertIs(first["ready"], False)
        self.assertEqual(first["problems"], [])
        for key in ("projected", "renamed", "emails_cleared"):
            self.assertIn(key, first)

        key_rows = {c["key"].lower(): "overwrite" for c in first["conflicts"]["keys"]}
        cases = [
            # name, options, unresolved, first problem (prefix) or None, ready
            ("all resolved", options(conflicts=RESOLVED), {"users": 0, "keys": 0, "config": 0},
             None, True),
            ("rows count, keyed by case", options(conflicts={
                "users": (None, {vera.upper(): "merge", omar: "rename"}),
                "keys": (None, key_rows), "config": ("overwrite", {})}),
             {"users": 3, "keys": 10, "config": 0}, None, False),
            ("nothing selected", options(users=False, keys=False, config=()),
             {"users": 0, "keys": 0, "config": 0}, "Nothing would be imported.", False),
            ("missing mapping target", options(conflicts=RESOLVED, subscriptions={
                "beta": {"action": "map", "target": "gold"}}),
             {"users": 0, "keys": 0, "config": 0}, 'Subscription "beta" maps to "gold"', False),
            ("several targets, none picked", options(conflicts=RESOLVED, subscriptions={
                "beta": {"action": "map", "targets": []}}),
             {"users": 0, "keys": 0, "config": 0}, 'Pick at least one subscription', False),
            ("variable to a missing target", options(conflicts=RESOLVED, variables={
                "theme": {"action": "map", "target": "colour"}}),
             {"users": 0, "keys": 0, "config": 0}, 'User variable "theme" maps to', False),
            ("no such role", options(conflicts=RESOLVED, roles={"guest": "owner"}),
             {"users": 0, "keys": 0, "config": 0}, 'Role "guest"', False),
            ("new duration below one day", options(conflicts=RESOLVED, expiry={
                "mode": "new", "new_days": 0}),
             {"users": 0, "keys": 0, "config": 0}, "The new duration", False),
            ("new duration lifetime", options(conflicts=RESOLVED, expiry={
                "mode": "new", "new_days": None}),
             {"users": 0, "keys": 0, "config": 0}, None, True),
        ]
        for name, opts, unresolved, problem, ready in cases:
            with self.subTest(name):
                result = self.check(job_id, opts)
                self.assertEqual(result["unresolved"], unresolved)
                if problem is None:
                    self.assertEqual(result["problems"], [])
                else:
                    self.assertTrue(result["problems"][0].startswith(problem), result["problems"])
                self.assertIs(result["ready"], ready)

        self.control("restore", {"limits": {"users": 300}})
        limited = self.check(job_id, options(conflicts=RESOLVED))
        self.assertTrue(limited["problems"][0].startswith("Limit reached"), limited["problems"])
        self.assertIs(limited["ready"], False)
        self.assertEqual(self.check(job_id, options(keys=False, users=False, conflicts=RESOLVED))
                         ["problems"], [])
        self.control("restore", {"limits": None})

    def test_filters_and_choices_change_the_projection(self):
        job_id, summary = self.ready_job()
        omar = self.nebula_users()[0]
        base = self.check(job_id, options(conflicts=RESOLVED))["projected"]
        users_total = summary["users"]["total"]
        self.assertEqual(base["users"]["add"] + base["users"]["skipped"]["kept existing"],
                         users_total)
        self.assertEqual(base["subscriptions_created"], ["beta"])
        self.assertEqual(base["variables_created"], [])
        self.assertEqual(base["config"]["variables"], {"add": 0, "overwrite": 0,
                                                       "skipped": {"kept this app's": 4}})
        self.assertEqual(base["config"]["blacklist"]["add"], 12)

        banned = self.check(job_id, options(conflicts=RESOLVED, filters={"banned": "skip"}))
        self.assertEqual(banned["projected"]["users"]["skipped"]["banned"],
                         summary["users"]["banned"])
        self.assertEqual(banned["projected"]["keys"]["skipped"]["banned"],
                         summary["keys"]["banned"])
        with_keys = self.check(job_id, options(conflicts=RESOLVED, filters={"users": "with_keys"}))
        self.assertEqual(with_keys["projected"]["users"]["skipped"]["without keys"],
                         users_total - summary["users"]["with_keys"])
        used_only = self.check(job_id, options(conflicts=RESOLVED, filters={"keys": "used"}))
        self.assertEqual(used_only["projected"]["keys"]["skipped"]["unused"],
                         summary["keys"]["unused"])
        no_users = self.check(job_id, options(users=False, conflicts=RESOLVED))
        self.assertEqual(no_users["projected"]["keys"]["skipped"]["user not imported"],
                         summary["keys"]["used"])
        dropped = self.check(job_id, options(conflicts=RESOLVED, subscriptions={
            "beta": {"action": "drop"}}))
        self.assertEqual(dropped["projected"]["subscriptions_created"], [])

        renamed = self.check(job_id, options(conflicts={
            "users": ("skip", {omar: "rename"}), "keys": ("overwrite", {}),
            "config": ("overwrite", {})}))
        self.assertEqual(renamed["renamed"], [{"from": omar, "to": omar + "_2"}])
        self.assertEqual(renamed["emails_cleared"], [omar + "_2"])
        projected = renamed["projected"]
        self.assertEqual((projected["users"]["add"], projected["users"]["renamed"]),
                         (base["users"]["add"] + 1, 1))
        self.assertEqual(projected["keys"]["overwrite"], 60)
        self.assertEqual(projected["config"]["variables"]["overwrite"], 4)

    def test_run_imports_what_the_report_says(self):
        job_id, _ = self.ready_job()
        omar, vera, vera2, hana, lena = self.nebula_users()
        nebula_vera2 = self.customer(vera2, NEBULA)
        keys = [r["key"] for r in self.svc.db.execute(
            "SELECT key FROM license_keys WHERE app_id = ? ORDER BY id LIMIT 60", (NEBULA,))]
        opts = options(
            hwid="reset", expiry={"mode": "new", "new_days": 30},
            filters={"banned": "unban"},
            conflicts={"users": (None, {omar: "rename", vera: "overwrite", vera2: "merge",
                                        hana: "skip", lena: "overwrite"}),
                       "keys": ("overwrite", {keys[0]: "skip"}),
                       "config": ("overwrite", {"variables:download_url": "skip"})})
        check = self.check(job_id, opts)
        self.assertIs(check["ready"], True, check)
        before = {t: self.count(t) for t in ("customers", "license_keys")}
        pixel_url = self.variable("download_url")
        self.hold_clock()  # the first look finds the import running
        run = self.call("POST", "/restore/%s/run" % job_id, {"options": opts})
        self.assertEqual(run.status, 202, run)
        answers = self.poll_from_held(job_id, until=("done", "error"))
        done = answers[-1]
        self.assertEqual(done["status"], "done", done)
        running = [a for a in answers if a["status"] == "running"]
        self.assertTrue(running)
        phases = ["starting", "snapshot", "checking", "users", "keys", "config"]
        for answer in running:
            self.assertIn(answer["progress"]["phase"], phases)
        percents = [a["progress"]["percent"] for a in running]
        self.assertEqual(percents, sorted(percents))
        report = done["report"]
        self.assertEqual(report["projected"], check["projected"])
        self.assertIsNone(report["forum"])
        self.assertGreater(report["duration_seconds"], 0)
        users = report["projected"]["users"]
        self.assertEqual((users["renamed"], users["overwrite"], users["merge"]), (1, 2, 1))
        self.assertEqual(users["skipped"], {"kept existing": 1})
        self.assertEqual(self.count("customers"), before["customers"] + users["add"])
        self.assertEqual(self.count("license_keys"),
                         before["license_keys"] + report["projected"]["keys"]["add"])
        self.assertEqual(report["projected"]["keys"]["overwrite"], 59)

        renamed = self.customer(omar + "_2")
        self.assertEqual((renamed["email"], renamed["hwid"]), ("", ""))
        self.assertIsNotNone(self.customer(omar))          # the existing account stays
        self.assertIsNone(self.customer(vera.capitalize()))  # replaced by the backup's
        self.assertEqual(self.customer(vera)["email"], self.customer(vera, NEBULA)["email"])
        self.assertIsNone(self.customer("pf_" + lena))
        self.assertEqual(self.customer(lena)["email"], self.customer(lena, NEBULA)["email"])
        self.assertIsNotNone(self.customer("pf_" + hana))
        self.assertIsNone(self.customer(hana))
        # The merged account keeps its own details and gets the backup's subscriptions.
        merged = self.customer(vera2)
        self.assertTrue(merged["email"].startswith("pf."))
        held = self.svc.db.execute(
            "SELECT t.name, s.expires_at FROM customer_subscriptions s JOIN subscription_types t"
            " ON t.id = s.subscription_type_id WHERE s.customer_id = ?", (merged["id"],)).fetchall()
        wanted = {r["name"] for r in self.svc.db.execute(
            "SELECT t.name FROM customer_subscriptions s JOIN subscription_types t ON"
            " t.id = s.subscription_type_id WHERE s.customer_id = ?", (nebula_vera2["id"],))}
        self.assertEqual({r["name"] for r in held}, wanted)
        # New duration: every imported subscription ends 30 days from now.
        now = self.svc.now()
        for row in held:
            self.assertAlmostEqual(row["expires_at"], now + 30 * 86400, delta=60)
        # Unbanned and HWIDs reset on every imported account.
        names = {r["username"] for r in self.svc.db.execute(
            "SELECT username FROM customers WHERE app_id = ?", (NEBULA,))} | {omar + "_2"}
        imported = [r for r in self.svc.db.execute(
            "SELECT username, status, hwid FROM customers WHERE app_id = ?", (PIXEL,))
            if r["username"] in names]
        self.assertEqual(len(imported), users["add"] + users["overwrite"] + users["merge"] + 1)
        self.assertEqual({(r["status"], r["hwid"]) for r in imported}, {("active", "")})
        self.assertEqual(self.svc.db.execute(
            "SELECT COUNT(*) FROM subscription_types WHERE app_id = ? AND name = 'beta'",
            (PIXEL,)).fetchone()[0], 1)
        # Keys: the skipped one is as it was, the others are the backup's copies.
        self.assertIsNone(self.key(keys[0])["redeemed_by"])
        source = self.svc.db.execute("SELECT * FROM license_keys WHERE app_id = ? AND key = ?",
                                     (NEBULA, keys[1])).fetchone()
        copy = self.key(keys[1])
        self.assertEqual((copy["banned"], copy["notes"]), (0, source["notes"]))
        self.assertEqual(copy["subscription_types"], source["subscription_types"])
        if source["redeemed_by"] is not None:
            owner = self.svc.db.execute("SELECT username FROM customers WHERE id = ?",
                                        (copy["redeemed_by"],)).fetchone()["username"]
            self.assertIn(owner, (self.customer_name(source["redeemed_by"]),
                                  self.customer_name(source["redeemed_by"]) + "_2"))
        # Configuration: overwritten except the skipped row.
        self.assertEqual(self.variable("download_url"), pixel_url)
        self.assertEqual(self.count_records("blacklist"), 8 + 12)

        # The application as it was before is kept under the job's id.
        snapshot = self.client.get(APP % PIXEL + "/restore/%s/snapshot" % job_id,
                                   token=self.token, carriers=("query",))
        self.assertEqual(snapshot.status, 200, snapshot)
        saved = json.loads(snapshot.body)
        self.assertEqual(len(saved["users"]), before["customers"])
        self.assertEqual(len(saved["keys"]), before["license_keys"])
        self.assertNotIn(omar + "_2", {u["username"] for u in saved["users"]})
        listed = self.call("GET", "/restore/snapshots").json["snapshots"][0]
        self.assertEqual((listed["job_id"], listed["kind"], listed["restored_from"]),
                         (job_id, "restore", {"app_name": "Nebula Launcher"}))
        # A finished job can be checked no more.
        self.assertEqual(self.call("POST", "/restore/%s/run" % job_id, {"options": opts}).status,
                         409)

    def key(self, text):
        return self.svc.db.execute("SELECT * FROM license_keys WHERE app_id = ? AND key = ?",
                                   (PIXEL, text)).fetchone()

    def customer_name(self, customer_id):
        return self.svc.db.execute("SELECT username FROM customers WHERE id = ?",
                                   (customer_id,)).fetchone()["username"]

    def variable(self, name):
        for row in self.svc.db.execute("SELECT data FROM app_records WHERE app_id = ? AND"
                                       " kind = 'variable'", (PIXEL,)):
            data = json.loads(row["data"])
            if data["name"] == name:
                return data["value"]
        return None

    def count_records(self, kind):
        return self.svc.db.execute("SELECT COUNT(*) FROM app_records WHERE app_id = ? AND"
                                   " kind = ?", (PIXEL, kind)).fetchone()[0]

    def test_run_refused_while_not_ready_and_failed_runs_change_nothing(self):
        job_id, _ = self.ready_job(self.backup_of(sections="users,keys"))
        refused = self.call("POST", "/restore/%s/run" % job_id, {"options": options()})
        body = self.assertFailure(refused, 400, "NOT_READY")
        self.assertEqual(body["check"]["unresolved"]["keys"], 60)
        self.control("backup", {"fail_jobs": True})
        before = {t: self.count(t) for t in ("customers", "license_keys")}
        snapshots = len(self.call("GET", "/restore/snapshots").json["snapshots"])
        failed = self.run_import(job_id, options(conflicts=RESOLVED))[-1]
        self.assertEqual(failed["status"], "error")
        self.assertTrue(failed["error"])
        self.assertIs(failed["check"]["ready"], True)
        self.assertEqual({t: self.count(t) for t in before}, before)
        self.assertEqual(len(self.call("GET", "/restore/snapshots").json["snapshots"]), snapshots)
        # The same job can run again once the fault is gone.
        self.control("backup", {"fail_jobs": False})
        self.assertEqual(self.run_import(job_id, options(conflicts=RESOLVED))[-1]["status"],
                         "done")
        self.assertGreater(self.count("customers"), before["customers"])

    def test_delete_and_unknown_jobs(self):
        job_id, _ = self.ready_job(self.backup_of(sections="keys"))
        self.assertEqual(self.call("DELETE", "/restore/" + job_id).json, {"success": True})
        for method, path in (("GET", ""), ("POST", "/check"), ("POST", "/run"), ("DELETE", "")):
            for job in (job_id, "nope", "1' OR '1'='1"):
                with self.subTest(method=method, path=path, job=job):
                    reply = self.call(method, "/restore/%s%s" % (job.replace(" ", "%20"), path),
                                      {"options": {}} if method == "POST" else None)
                    self.assertEqual(reply.status, 404, reply)
        # A running import can't be deleted; another upload meanwhile is refused.
        job_id, _ = self.ready_job(self.backup_of(sections="keys"))
        self.control("backup", {"job_seconds": 3})
        self.hold_clock()  # the import runs until the clock goes on
        started = self.call("POST", "/restore/%s/run" % job_id,
                            {"options": options(users=False, conflicts=RESOLVED)})
        self.assertEqual(started.status, 202, started)
        self.assertFailure(self.call("DELETE", "/restore/" + job_id), 409, "JOB_RUNNING")
        self.assertFailure(self.upload(self.backup_of(sections="keys")), 409, "JOB_RUNNING")
        self.release_clock()
        self.assertEqual(self.poll(job_id, until=("done", "error"))[-1]["status"], "done")
        self.assertEqual(self.call("DELETE", "/restore/" + job_id).status, 200)

    def test_restore_job_from_an_automatic_backup(self):
        self.control("backup", {"job_seconds": 1.0})
        newest = self.call("GET", "/restore/snapshots", app=NEBULA).json["snapshots"][1]
        self.hold_clock()  # the first look finds the copy being read
        started = self.call("POST", "/restore/snapshots/%s/restore" % newest["job_id"], {},
                            app=NEBULA)
        self.assertEqual(started.status, 202, started)
        answers = self.poll_from_held(started.json["job_id"], NEBULA)
        self.assertEqual(answers[0]["status"], "reading")
        summary = answers[-1]["summary"]
        self.assertEqual(answers[-1]["status"], "ready")
        self.assertIs(summary["backup"]["same_app"], True)
        self.assertEqual(summary["backup"]["sections"], ["users", "keys"])
        self.assertEqual(summary["backup"]["created_at"], newest["taken_at"])
        self.assertEqual(summary["users"]["total"], self.count("customers", NEBULA))
        self.assertEqual(summary["subscriptions"]["target"], ["basic", "pro", "lifetime", "beta"])
        self.assertEqual([s["name"] for s in summary["subscriptions"]["file"]],
                         ["basic", "pro", "lifetime", "beta"])
        job_id = started.json["job_id"]
        check = self.check(job_id, options(config=()), app=NEBULA)
        self.assertEqual(check["conflict_counts"]["users"], summary["users"]["total"])
        self.assertEqual(check["projected"]["subscriptions_created"], [])
        # Put one deleted account back from the copy.
        gone = self.svc.db.execute("SELECT id, username FROM customers WHERE app_id = ?"
                                   " ORDER BY id LIMIT 1", (NEBULA,)).fetchone()
        self.assertEqual(self.call("DELETE", "/customers/%d" % gone["id"], app=NEBULA).status, 200)
        done = self.run_import(job_id, options(keys=False, config=(), conflicts=RESOLVED),
                               NEBULA)[-1]
        self.assertEqual(done["status"], "done", done)
        self.assertEqual(done["report"]["projected"]["users"]["add"], 1)
        self.assertIsNotNone(self.customer(gone["username"], NEBULA))


class Dates(ServiceTest):
    """Expiry modes, expired grants and HWID locks on a small backup of two users and keys."""

    demo = True
    DAY = 86400

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")
        # The dates are compared to the second: the clock stands still and the jobs take no time.
        self.client.admin("POST", "backup", {"job_seconds": 0})
        self.hold_clock()

    def document(self):
        now = self.svc.now()
        made = now - 10 * self.DAY
        return {
            "format": "velmora-backup", "version": 1, "app": {"id": 99, "name": "Elsewhere"},
            "created_at": made, "sections": ["users", "keys"],
            "subscription_types": [{"id": 7, "name": "gold"}, {"id": 8, "name": "basic"}],
            "users": [
                {"id": 1, "username": "zed_one", "email": "zed1@example.org", "status": "active",
                 "role": "vip", "hwid": "AAAA-BBBB", "created_at": made},
                {"id": 2, "username": "zed_two", "email": "zed2@example.org",
                 "status": "banned", "role": "admin", "hwid": "CCCC", "created_at": made}],
            "subscriptions": [
                {"customer_id": 1, "subscription_type_id": 7, "expires_at": now + 5 * self.DAY},
                {"customer_id": 1, "subscription_type_id": 8, "expires_at": now - self.DAY},
                {"customer_id": 2, "subscription_type_id": 8, "expires_at": None}],
            "keys": [
                {"id": 1, "key": "ZED-USED-1", "redeemed_by": 1, "expires_at": now + 5 * self.DAY,
                 "subscription_types": '["gold"]', "created_at": made},
                {"id": 2, "key": "ZED-OLD-2", "redeemed_by": 2, "expires_at": now - self.DAY,
                 "subscription_types": '["basic"]', "created_at": made, "banned": 1}],
            "user_variables": [{"customer_id": 1, "variables": [{"name": "theme",
                                                                 "value": "light"}]}],
            "user_passwords": [{"customer_id": 1, "hash": "pbkdf2_sha256$1000$c2FsdA$aGFzaA"}],
        }

    def restore(self, opts):
        reply = self.client.request("POST", APP % PIXEL + "/restore/upload",
                                    query={"session_token": self.token},
                                    raw=json.dumps(self.document()).encode(),
                                    headers={"Content-Type": "application/json"})
        self.assertEqual(reply.status, 202, reply)
        job_id = reply.json["job_id"]
        path = APP % PIXEL + "/restore/" + job_id
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            job = self.client.get(path, token=self.token).json["job"]
            if job["status"] == "ready":
                break
            time.sleep(0.02)
        run = self.client.post(path + "/run", {"options": opts}, token=self.token)
        self.assertEqual(run.status, 202, run)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            job = self.client.get(path, token=self.token).json["job"]
            if job["status"] != "running":
                break
            time.sleep(0.02)
        self.assertEqual(job["status"], "done", job)
        return job["report"]["projected"]

    def grants(self, username):
        return {r["name"]: r["expires_at"] for r in self.svc.db.execute(
            "SELECT t.name, s.expires_at FROM customer_subscriptions s JOIN subscription_types t"
            " ON t.id = s.subscription_type_id JOIN customers c ON c.id = s.customer_id"
            " WHERE c.app_id = ? AND c.username = ?", (PIXEL, username))}

    def test_expiry_modes_grants_hwid_and_bans(self):
        now = self.svc.now()
        day = self.DAY
        cases = [
            # name, options, zed_one's grants, ZED-USED-1's expiry, hwid, zed_two's status
            ("exact", options(config=()), {"gold": now + 5 * day, "basic": now - day},
             now + 5 * day, "AAAA-BBBB", "banned"),
            ("remaining, expired dropped, reset, unban",
             options(config=(), expiry={"mode": "remaining", "drop_expired_grants": True},
                     hwid="reset", filters={"banned": "unban"}),
             {"gold": now + 15 * day, "basic": now + 9 * day}, now + 15 * day, "", "active"),
            ("new duration", options(config=(), expiry={"mode": "new", "new_days": 3}),
             {"gold": now + 3 * day, "basic": now + 3 * day}, now + 3 * day, "AAAA-BBBB",
             "banned"),
            ("new lifetime, dropped expired", options(config=(), expiry={
                "mode": "new", "new_days": None, "drop_expired_grants": True}),
             {"gold": None, "basic": None}, None, "AAAA-BBBB", "banned"),
            ("exact, expired dropped", options(config=(), expiry={"drop_expired_grants": True}),
             {"gold": now + 5 * day}, now + 5 * day, "AAAA-BBBB", "banned"),
        ]
        for name, opts, grants, key_expiry, hwid, status in cases:
            with self.subTest(name):
                self.svc.db.execute("DELETE FROM app_records WHERE kind IN ('customer_variables',"
                                    " 'customer_password')"
                                    " AND json_extract(data, '$.customer_id') IN (SELECT id FROM"
                                    " customers WHERE username LIKE 'zed%')")
                self.svc.db.execute("DELETE FROM customers WHERE username LIKE 'zed%'")
                self.svc.db.execute("DELETE FROM license_keys WHERE key LIKE 'ZED-%'")
                self.svc.db.execute("DELETE FROM subscription_types WHERE name = 'gold'")
                projected = self.restore(opts)
                self.assertEqual(projected["users"]["add"], 2)
                self.assertEqual(projected["subscriptions_created"], ["gold"])
                got = self.grants("zed_one")
                self.assertEqual(set(got), set(grants))
                for sub, expected in grants.items():
                    if expected is None:
                        self.assertIsNone(got[sub])
                    else:
                        self.assertEqual(got[sub], expected, sub)
                key = self.svc.db.execute("SELECT * FROM license_keys WHERE app_id = ? AND"
                                          " key = 'ZED-USED-1'", (PIXEL,)).fetchone()
                if key_expiry is None:
                    self.assertIsNone(key["expires_at"])
                else:
                    self.assertEqual(key["expires_at"], key_expiry)
                one = self.svc.db.execute("SELECT * FROM customers WHERE app_id = ? AND"
                                          " username = 'zed_one'", (PIXEL,)).fetchone()
                self.assertEqual((one["hwid"], one["role"]), (hwid, "member"))
                self.assertEqual(key["redeemed_by"], one["id"])
                two = self.svc.db.execute("SELECT * FROM customers WHERE app_id = ? AND"
                                          " username = 'zed_two'", (PIXEL,)).fetchone()
                self.assertEqual((two["status"], two["role"]), (status, "admin"))
                theme = [json.loads(r["data"]) for r in self.svc.db.execute(
                    "SELECT data FROM app_records WHERE app_id = ? AND kind ="
                    " 'customer_variables' AND json_extract(data, '$.customer_id') = ?",
                    (PIXEL, one["id"]))]
                self.assertEqual(theme, [{"customer_id": one["id"], "variables": [
                    {"name": "theme", "value": "light"}]}])
                digests = [json.loads(r["data"]) for r in self.svc.db.execute(
                    "SELECT data FROM app_records WHERE app_id = ? AND kind = 'customer_password'"
                    " AND json_extract(data, '$.customer_id') IN (?, ?)",
                    (PIXEL, one["id"], two["id"]))]
                self.assertEqual(digests, [{"customer_id": one["id"],
                                            "hash": "pbkdf2_sha256$1000$c2FsdA$aGFzaA"}])

    def test_skipping_expired_users_and_keys(self):
        document = self.document()
        document["subscriptions"][0]["expires_at"] = self.svc.now() - self.DAY
        self.document = lambda: document
        projected = self.restore(options(config=(), filters={
            "skip_expired_users": True, "skip_expired_keys": True}))
        self.assertEqual(projected["users"]["skipped"], {"expired": 1})
        self.assertEqual(projected["keys"]["skipped"], {"user not imported": 1, "expired": 1})
        self.assertEqual((projected["users"]["add"], projected["keys"]["add"]), (1, 0))
