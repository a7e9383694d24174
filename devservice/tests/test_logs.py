"""The audit and app logs: their entry shapes, their order, and who may read them."""

from devservice.tests.support import ServiceTest

NEBULA, ORBIT = 1, 4


class Logs(ServiceTest):
    demo = True

    def logs(self, kind, app_id, user="demo"):
        token = self.client.login(user)
        return self.client.get("/api/applications/%s/%s" % (app_id, kind), token=token)

    def grant(self, username, permissions):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "role": "support", "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)

    def test_owner_reads_both_logs_whole_and_newest_first(self):
        for kind, table in (("audit-logs", "audit_logs"), ("app-logs", "app_logs")):
            with self.subTest(kind=kind):
                reply = self.logs(kind, NEBULA)
                self.assertEqual(reply.status, 200, reply)
                logs = reply.json["logs"]
                held = self.svc.db.execute(
                    "SELECT COUNT(*) FROM %s WHERE app_id = ?" % table, (NEBULA,)).fetchone()[0]
                self.assertEqual(len(logs), held)
                self.assertGreater(len(logs), 5, "a year of demo history")
                times = [entry["timestamp"] for entry in logs]
                self.assertEqual(times, sorted(times, reverse=True))
                self.assertRegex(times[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")

    def test_entries_carry_what_the_dashboard_reads(self):
        audit = self.logs("audit-logs", NEBULA).json["logs"]
        self.assertEqual({"create", "update"}, {e["action"] for e in audit} & {"create", "update"})
        for entry in audit:
            self.assertLessEqual({"id", "action", "resource_type", "resource_id", "username",
                                  "details", "timestamp"}, set(entry))
            self.assertIsInstance(entry["details"], dict)
        keys = [e for e in audit if e["resource_type"] == "key" and e["action"] == "create"]
        self.assertTrue(keys)
        self.assertTrue(all(isinstance(e["details"]["count"], int) for e in keys))
        self.assertTrue(all(isinstance(e["resource_id"], str) for e in keys), "a generation hash")
        collaborator = next(e for e in audit if e["resource_type"] == "collaborator")
        self.assertIsInstance(collaborator["resource_id"], int)
        self.assertIn(collaborator["details"]["collaborator_name"], ("alice", "bob"))

        app = self.logs("app-logs", NEBULA).json["logs"]
        events = {e["event_type"] for e in app}
        self.assertLessEqual({"account_created", "key_redeemed"}, events)
        registered = next(e for e in app if e["event_type"] == "account_created")
        self.assertIsInstance(registered["details"]["username"], str)
        self.assertIsInstance(registered["details"]["had_key"], bool)

    def test_each_log_opens_to_its_own_rights(self):
        cases = [
            # (stored permissions of bob on Nebula, may read audit, may read app log)
            ({}, False, False),
            ({"view_recent_activity": True}, True, False),
            ({"manage_audit_logs": True}, True, False),
            ({"can_view_recent_app_activity": True}, False, True),
            ({"can_view_app_logs": True}, False, True),
            ({"view_recent_activity": "true", "can_view_app_logs": 1}, False, False),
            ({"manage_audit_logs": True, "can_view_app_logs": True}, True, True),
        ]
        for permissions, audit, app in cases:
            self.grant("bob", permissions)
            for kind, allowed in (("audit-logs", audit), ("app-logs", app)):
                with self.subTest(permissions=permissions, kind=kind):
                    reply = self.logs(kind, NEBULA, "bob")
                    if allowed:
                        self.assertEqual(reply.status, 200, reply)
                        self.assertIsInstance(reply.json["logs"], list)
                    else:
                        self.assertFailure(reply, 403, "FORBIDDEN")

    def test_logs_belong_to_their_application(self):
        nebula = {e["id"] for e in self.logs("audit-logs", NEBULA).json["logs"]}
        orbit = {e["id"] for e in self.logs("audit-logs", ORBIT).json["logs"]}
        self.assertTrue(orbit)
        self.assertFalse(nebula & orbit)
        # alice owns Orbit Sync; bob is no member of it
        self.assertFailure(self.logs("app-logs", ORBIT, "bob"), 404, "APP_NOT_FOUND")
        self.assertFailure(self.client.get("/api/applications/1/app-logs"), 401, "AUTH_REQUIRED")
