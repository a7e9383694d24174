"""Backups: the raw backup of chosen sections, the automatic backups before restores, their raw
download, and rollbacks and restores from them as polled jobs, all for the owner alone."""

import json
import time

from devservice.tests.support import ServiceTest

NEBULA, ORBIT = 1, 4   # demo owns Nebula Launcher; on Orbit Sync demo is a collaborator
APP = "/api/applications/%d"


class Backup(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")
        self.control({"job_seconds": 0.2})

    def control(self, body):
        self.assertEqual(self.client.admin("POST", "backup", body).status, 200)

    def call(self, method, path, body=None, app=NEBULA, **kw):
        return self.client.request(method, APP % app + path, body, token=self.token, **kw)

    def raw(self, path, query=None, app=NEBULA):
        """A raw transfer as the desktop client makes it: the token in the query alone."""
        return self.client.get(APP % app + path, token=self.token, carriers=("query",),
                               query=query)

    def snapshots(self):
        reply = self.call("GET", "/restore/snapshots")
        self.assertEqual(reply.status, 200, reply)
        return reply.json

    def count(self, table):
        return self.svc.db.execute("SELECT COUNT(*) FROM %s WHERE app_id = ?" % table,
                                   (NEBULA,)).fetchone()[0]

    def wait_job(self, job_id, statuses=("done", "failed", "ready")):
        for _ in range(100):
            reply = self.call("GET", "/restore/" + job_id)
            self.assertEqual(reply.status, 200, reply)
            job = reply.json["job"]
            if job["status"] in statuses:
                return job
            time.sleep(0.05)
        self.fail("the job never ended")

    def test_backup_holds_the_chosen_sections_only(self):
        reply = self.raw("/backup", {"sections": "keys,forum"})
        self.assertEqual(reply.status, 200, reply)
        doc = json.loads(reply.body)
        self.assertEqual(doc["sections"], ["keys", "forum"])
        self.assertEqual(len(doc["keys"]), self.count("license_keys"))
        self.assertIn("forum", doc)
        for absent in ("users", "config", "logs"):
            self.assertNotIn(absent, doc)
        full = json.loads(self.raw("/backup", {"sections": ",".join(
            ("users", "keys", "config", "forum", "logs"))}).body)
        self.assertEqual(len(full["users"]), self.count("customers"))
        self.assertTrue(full["logs"]["audit_logs"])

    def test_backup_refuses_bad_sections_others_and_no_session(self):
        cases = [({"sections": ""}, NEBULA, 400, "NO_SECTIONS"),
                 ({"sections": "keys,secrets"}, NEBULA, 400, "BAD_SECTION"),
                 ({"sections": "keys"}, ORBIT, 403, "OWNER_ONLY")]
        for query, app, status, code in cases:
            with self.subTest(query=query, app=app):
                reply = self.raw("/backup", query, app=app)
                self.assertEqual(reply.status, status, reply)
                self.assertEqual(reply.json["error_code"], code)
        reply = self.client.get(APP % NEBULA + "/backup", query={"sections": "keys"})
        self.assertEqual(reply.status, 401, reply)

    def test_padding_makes_a_large_valid_document(self):
        self.control({"padding_mb": {str(NEBULA): 3}})
        reply = self.raw("/backup", {"sections": "users"})
        self.assertGreaterEqual(len(reply.body), 3 * 1048576)
        doc = json.loads(reply.body)
        self.assertTrue(doc["archive"])
        self.assertEqual(len(doc["users"]), self.count("customers"))

    def test_snapshots_are_listed_newest_first_until_they_expire(self):
        listing = self.snapshots()
        self.assertEqual(listing["keep_days"], 7)
        kinds = [s["kind"] for s in listing["snapshots"]]
        self.assertEqual(kinds, ["rollback", "restore", "restore"])
        taken = [s["taken_at"] for s in listing["snapshots"]]
        self.assertEqual(taken, sorted(taken, reverse=True))
        first = listing["snapshots"][0]
        self.assertIn("rolled_back_to", first)
        self.assertEqual(listing["snapshots"][1]["restored_from"], {"app_name": ""})
        self.assertEqual(listing["snapshots"][2]["restored_from"]["app_name"],
                         "Nebula Launcher (staging)")
        self.assertGreater(first["size"], 0)
        self.assertEqual(self.call("GET", "/restore/snapshots", app=ORBIT).status, 403)
        self.client.admin("POST", "clock", {"advance": 8 * 86400})
        self.assertEqual(self.snapshots()["snapshots"], [])

    def test_snapshot_download_is_a_backup_document(self):
        oldest = self.snapshots()["snapshots"][-1]
        reply = self.raw("/restore/%s/snapshot" % oldest["job_id"])
        self.assertEqual(reply.status, 200, reply)
        doc = json.loads(reply.body)
        self.assertEqual(doc["format"], "velmora-backup")
        self.assertLess(len(doc["keys"]), self.count("license_keys"))
        missing = self.raw("/restore/nope/snapshot")
        self.assertEqual(missing.status, 404)
        self.assertTrue(missing.json["message"])

    def test_rollback_puts_keys_back_and_saves_the_state_before(self):
        oldest = self.snapshots()["snapshots"][-1]
        path = "/restore/snapshots/%s/rollback" % oldest["job_id"]
        self.assertEqual(self.call("POST", path, {"confirm": "rollback"}).json["error_code"],
                         "CONFIRM_REQUIRED")
        keys_before = self.count("license_keys")
        self.control({"job_seconds": 0.5})
        self.hold_clock()  # the job runs until the clock goes on
        started = self.call("POST", path, {"confirm": "ROLLBACK"})
        self.assertEqual(started.status, 202, started)
        job_id = started.json["job_id"]
        self.assertEqual(self.call("GET", "/restore/" + job_id).json["job"]["status"], "running")
        self.assertEqual(self.call("POST", path, {"confirm": "ROLLBACK"}).status, 409)
        self.release_clock()
        job = self.wait_job(job_id)
        self.assertEqual(job["status"], "done")
        self.assertLess(self.count("license_keys"), keys_before)
        self.assertEqual(job["report"]["keys"], self.count("license_keys"))
        listing = self.snapshots()["snapshots"]
        self.assertEqual(len(listing), 4)
        self.assertEqual(listing[0]["job_id"], job_id)
        self.assertEqual(listing[0]["rolled_back_to"], oldest["taken_at"])
        # Rolling back to the copy taken before the rollback undoes it.
        undo = self.call("POST", "/restore/snapshots/%s/rollback" % job_id, {"confirm": "ROLLBACK"})
        self.assertEqual(self.wait_job(undo.json["job_id"])["status"], "done")
        self.assertEqual(self.count("license_keys"), keys_before)

    def test_failed_jobs_and_restores_from_a_copy(self):
        newest = self.snapshots()["snapshots"][0]["job_id"]
        self.control({"fail_jobs": True})
        keys_before = self.count("license_keys")
        started = self.call("POST", "/restore/snapshots/%s/rollback" % newest,
                            {"confirm": "ROLLBACK"})
        job = self.wait_job(started.json["job_id"])
        self.assertEqual(job["status"], "failed")
        self.assertTrue(job["error"])
        self.assertEqual(self.count("license_keys"), keys_before)
        self.control({"fail_jobs": False})
        restore = self.call("POST", "/restore/snapshots/%s/restore" % newest, {})
        self.assertEqual(restore.status, 202, restore)
        self.assertEqual(self.wait_job(restore.json["job_id"])["status"], "ready")
        self.assertEqual(self.call("GET", "/restore/unknown").status, 404)
