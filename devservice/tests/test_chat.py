"""The chat: the snapshot and its limit, rooms and messages, mutes and purges, blocked patterns
keyed by id or by text, blocked roles, and the rights that gate reading and changing."""

from urllib.parse import quote

from devservice.tests.support import ServiceTest

NEBULA = 1
PIXEL = 2
BASE = "/api/applications/%d/chat"


class Chat(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.token = self.client.login("demo")

    def call(self, method, suffix="", body=None, query=None, token=None, app=NEBULA):
        return self.client.request(method, BASE % app + suffix, body, query=query,
                                   token=token or self.token)

    def snap(self, limit="75", app=NEBULA):
        reply = self.call("GET", query={"limit": limit}, app=app)
        self.assertEqual(reply.status, 200, reply)
        return reply.json

    def room(self, snapshot, ident):
        return next(r for r in snapshot["rooms"] if r["id"] == ident)

    def test_snapshot_is_bare_and_keeps_the_limit_per_room(self):
        body = self.snap("25")
        self.assertNotIn("chat", body)
        glob = self.room(body, "global")
        self.assertGreater(glob["message_count"], 500)
        self.assertEqual(len(glob["recent_messages"]), 25)
        times = [m["created_at"] for m in glob["recent_messages"]]
        self.assertEqual(times, sorted(times, reverse=True), "newest first")
        self.assertEqual(glob["latest_message_at"], times[0])
        self.assertEqual(len(glob["participants"]), 50)
        self.assertGreater(glob["participant_count"], 50)
        summary = body["summary"]
        self.assertEqual(summary["room_count"], len(body["rooms"]))
        self.assertEqual(summary["total_messages"], sum(r["message_count"] for r in body["rooms"]))
        self.assertTrue(any(isinstance(r["id"], int) for r in body["rooms"]))
        self.assertEqual(body["blocked_roles"], ["guest"])
        self.assertTrue(any("mute_reason" in m for m in body["muted_participants"]))
        self.assertTrue(any("id" not in p for p in body["blocked_patterns"]))
        self.assertTrue(any("key" not in p for r in body["rooms"] for p in r["participants"]),
                        "guests are named by their public id")
        self.assertEqual(len(self.room(self.snap("200"), "global")["recent_messages"]), 200)

    def test_the_limit_is_query_text_or_a_body_number(self):
        for limit in ("0", "abc", "-5", "1001", "7.5"):
            with self.subTest(limit=limit):
                self.assertFailure(self.call("GET", query={"limit": limit}), 400, "INVALID_LIMIT")
        for limit in ("150", 7.5, True, None):
            with self.subTest(limit=limit):
                reply = self.call("POST", "/rooms", {"name": "Room %r" % (limit,), "limit": limit})
                self.assertFailure(reply, 400, "INVALID_LIMIT")
        reply = self.call("POST", "/rooms", {"name": "Numbers", "limit": 150})
        self.assertEqual(reply.status, 200, reply)

    def test_rights(self):
        self.client.admin("POST", "collaborators", {"app_id": PIXEL, "username": "bob",
                                                    "permissions": {"can_view_chat": True}})
        viewer = self.client.login("bob")
        self.assertEqual(self.call("GET", token=viewer, app=PIXEL).status, 200)
        self.assertFailure(self.call("POST", "/rooms", {"name": "x", "limit": 75}, token=viewer,
                                     app=PIXEL), 403, "FORBIDDEN")
        # alice's coarse manage_chat grants both.
        manager = self.client.login("alice")
        self.assertEqual(self.call("POST", "/blocked-roles", {"role": "member", "limit": 75},
                                   token=manager, app=PIXEL).status, 200)
        # bob on Nebula Launcher has no chat rights.
        self.assertFailure(self.call("GET", token=viewer), 403, "FORBIDDEN")

    def test_rooms_are_created_deleted_and_global_stays(self):
        reply = self.call("POST", "/rooms", {"name": "  Beta testers ", "topic": "Nightlies",
                                             "limit": 50})
        self.assertEqual(reply.status, 200, reply)
        rid = reply.json["room_id"]
        created = self.room(reply.json["chat"], rid)
        self.assertEqual((created["name"], created["topic"]), ("Beta testers", "Nightlies"))
        self.assertFailure(self.call("POST", "/rooms", {"name": "beta TESTERS", "limit": 50}),
                           409, "ROOM_EXISTS")
        self.assertFailure(self.call("POST", "/rooms", {"name": "  ", "limit": 50}), 400,
                           "MISSING_FIELDS")
        self.assertFailure(self.call("DELETE", "/rooms/global"), 400, "GLOBAL_ROOM")
        gone = self.call("DELETE", "/rooms/%d" % rid, query={"limit": "50"})
        self.assertEqual(gone.status, 200, gone)
        self.assertFalse(any(r["id"] == rid for r in gone.json["chat"]["rooms"]))
        self.assertFailure(self.call("DELETE", "/rooms/%d" % rid), 404, "ROOM_NOT_FOUND")

    def test_clearing_a_room_and_deleting_one_message(self):
        before = self.snap()
        support = next(r for r in before["rooms"] if r["name"] == "Support")
        message = support["recent_messages"][0]["id"]
        one = self.call("DELETE", "/messages/%d" % message,
                        query={"room": str(support["id"]), "limit": "75"})
        self.assertEqual(one.status, 200, one)
        self.assertNotIn("chat", one.json, "the client loads the snapshot itself")
        self.assertFailure(self.call("DELETE", "/messages/%d" % message,
                                     query={"room": str(support["id"])}), 404, "MESSAGE_NOT_FOUND")
        cleared = self.call("DELETE", "/messages", query={"room": str(support["id"]),
                                                          "limit": "75"})
        self.assertEqual(cleared.json["removed_count"], support["message_count"] - 1)
        self.assertEqual(self.room(cleared.json["chat"], support["id"])["message_count"], 0)
        self.assertFailure(self.call("DELETE", "/messages"), 400, "MISSING_ROOM")

    def test_mute_unmute_and_purge(self):
        glob = self.room(self.snap(), "global")
        person = next(p for p in glob["participants"] if not p["muted"] and "key" in p)
        guest = next(p for p in glob["participants"] if "key" not in p and not p["muted"])
        reply = self.call("POST", "/participants/%s/mute" % person["key"],
                          {"limit": 75, "reason": " Spam ", "room": "global"})
        self.assertEqual(reply.status, 200, reply)
        entry = next(m for m in reply.json["chat"]["muted_participants"]
                     if m["key"] == person["key"])
        self.assertEqual((entry["reason"], entry["room"]), ("Spam", "global"))
        self.assertTrue(next(p for p in self.room(reply.json["chat"], "global")["participants"]
                             if p.get("key") == person["key"])["muted"])
        self.assertFailure(self.call("POST", "/participants/%s/mute" % person["key"],
                                     {"limit": 75, "room": "global"}), 409, "ALREADY_MUTED")
        self.assertFailure(self.call("POST", "/participants/nobody/mute", {"limit": 75}), 404,
                           "PARTICIPANT_NOT_FOUND")
        guest_key = quote(str(guest["public_id"]), safe="")
        self.assertEqual(self.call("POST", "/participants/%s/mute" % guest_key,
                                   {"limit": 75}).status, 200)
        self.assertEqual(self.call("DELETE", "/participants/%s/mute" % guest_key).status, 200)
        self.assertFailure(self.call("DELETE", "/participants/%s/mute" % guest_key), 404,
                           "NOT_MUTED")

        # A purge limited to one room leaves the participant's messages elsewhere.
        counts = {r["id"]: sum(1 for m in r["recent_messages"]
                               if m["participant_key"] == person["key"])
                  for r in self.snap("1000")["rooms"]}
        purged = self.call("DELETE", "/participants/%s/messages" % person["key"],
                           query={"limit": "1000", "room": "global"})
        self.assertEqual(purged.json["removed_count"], counts["global"])
        left = {r["id"]: sum(1 for m in r["recent_messages"]
                             if m["participant_key"] == person["key"])
                for r in purged.json["chat"]["rooms"]}
        self.assertEqual(left["global"], 0)
        self.assertEqual(sum(left.values()), sum(counts.values()) - counts["global"])
        everywhere = self.call("DELETE", "/participants/%s/messages" % person["key"],
                               query={"limit": "1000"})
        self.assertEqual(everywhere.json["removed_count"], sum(left.values()))

    def test_patterns_by_id_or_by_text(self):
        cases = [
            ({"pattern": "  ", "flags": "i", "active": True, "limit": 75}, "MISSING_FIELDS"),
            ({"pattern": "bad(", "flags": "i", "active": True, "limit": 75}, "INVALID_PATTERN"),
            ({"pattern": "ok", "flags": "ix", "active": True, "limit": 75}, "INVALID_FLAGS"),
            ({"pattern": "ok", "flags": "ii", "active": True, "limit": 75}, "INVALID_FLAGS"),
            ({"pattern": "ok", "flags": "i", "active": "false", "limit": 75}, "INVALID_FIELD"),
            ({"pattern": r"bad\s*word", "flags": "i", "active": True, "limit": 75},
             "PATTERN_EXISTS"),
        ]
        for body, code in cases:
            with self.subTest(body=body):
                self.assertEqual(self.call("POST", "/filters", body).json["error_code"], code)
        added = self.call("POST", "/filters", {"pattern": r"sell\w+", "flags": "i",
                                               "active": True, "limit": 75, "notes": "x"})
        self.assertEqual(added.status, 200, added)
        pid = added.json["pattern"]["id"]
        off = self.call("PATCH", "/filters/%d" % pid, {"active": False, "limit": 75})
        self.assertFalse(next(p for p in off.json["chat"]["blocked_patterns"]
                              if p.get("id") == pid)["active"])
        # The older pattern has no id and is addressed by its text.
        old = next(p for p in off.json["chat"]["blocked_patterns"] if "id" not in p)
        path = "/filters/" + quote(old["pattern"], safe="")
        edited = self.call("PATCH", path, {"pattern": old["pattern"], "flags": "", "active": False,
                                           "limit": 75, "notes": "Short links"})
        self.assertEqual(edited.status, 200, edited)
        self.assertEqual(self.call("DELETE", path, query={"limit": "75"}).status, 200)
        self.assertFailure(self.call("DELETE", path), 404, "FILTER_NOT_FOUND")

    def test_blocked_roles_answer_only_the_list(self):
        reply = self.call("POST", "/blocked-roles", {"role": "vip", "limit": 75})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(reply.json["blocked_roles"], ["guest", "vip"])
        self.assertNotIn("chat", reply.json)
        for role, code in (("vip", "ROLE_ALREADY_BLOCKED"), ("VIP", "INVALID_ROLE"),
                           ("", "INVALID_ROLE"), ("a b", "INVALID_ROLE")):
            with self.subTest(role=role):
                self.assertEqual(self.call("POST", "/blocked-roles",
                                           {"role": role, "limit": 75}).json["error_code"], code)
        gone = self.call("DELETE", "/blocked-roles/guest", query={"limit": "75"})
        self.assertEqual(gone.json["blocked_roles"], ["vip"])
        self.assertFailure(self.call("DELETE", "/blocked-roles/guest"), 404, "ROLE_NOT_BLOCKED")
