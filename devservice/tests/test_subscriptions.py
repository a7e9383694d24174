"""Subscription types: create, rename with every reference carried along, tag and public id, usage
counts, delete with move or remove, the bulk operations, the bonus rules, and who may do each."""

from devservice.store import loads
from devservice.tests.support import ServiceTest

NEBULA = 1
BASE = "/api/applications/%d" % NEBULA
OPS = "/api/apps/%d/subscriptions" % NEBULA


class Subscriptions(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.tokens = {}

    def call(self, method, path, body=None, user="demo", base=BASE):
        if user not in self.tokens:
            self.tokens[user] = self.client.login(user)
        return self.client.request(method, base + path, body, token=self.tokens[user])

    def grant(self, permissions, username="bob"):
        reply = self.client.admin("POST", "collaborators", {
            "app_id": NEBULA, "username": username, "role": "support", "permissions": permissions})
        self.assertEqual(reply.status, 200, reply)

    def type_id(self, name):
        return self.svc.db.execute("SELECT id FROM subscription_types WHERE app_id = ? AND name = ?",
                                   (NEBULA, name)).fetchone()[0]

    def customers_with(self, name):
        return {r[0] for r in self.svc.db.execute(
            "SELECT s.customer_id FROM customer_subscriptions s JOIN subscription_types t"
            " ON t.id = s.subscription_type_id WHERE t.app_id = ? AND t.name = ?", (NEBULA, name))}

    def keys_with(self, name):
        return {r[0] for r in self.svc.db.execute(
            "SELECT id, subscription_types FROM license_keys WHERE app_id = ?", (NEBULA,))
            if name in loads(r[1], [])}

    def beta_expiries(self, customers):
        return {r[1] for r in self.svc.db.execute(
            "SELECT s.customer_id, s.expires_at FROM customer_subscriptions s JOIN"
            " subscription_types t ON t.id = s.subscription_type_id WHERE t.app_id = ?"
            " AND t.name = 'beta'", (NEBULA,)) if r[0] in customers}

    # Types -----------------------------------------------------------------------------------------

    def test_create_checks_its_fields(self):
        cases = [
            ({"name": "  "}, 400, "NAME_REQUIRED"),
            ({"name": "PRO"}, 409, "DUPLICATE_NAME"),  # names differ only in case
            ({"name": "Gold", "public_id": "has space"}, 400, "INVALID_PUBLIC_ID"),
            ({"name": "Gold", "public_id": "pro_plan"}, 409, "PUBLIC_ID_TAKEN"),
            ({"name": "x" * 65}, 400, "INVALID_FIELDS"),
            ({"name": 5}, 400, "INVALID_FIELDS"),
        ]
        for body, status, code in cases:
            with self.subTest(body=body):
                reply = self.call("POST", "/subscriptions", body)
                self.assertEqual(reply.status, status, reply)
                self.assertEqual(reply.json["error_code"], code)
        reply = self.call("POST", "/subscriptions", {"name": " Gold ", "tag": "VIP+"})
        self.assertEqual(reply.status, 200, reply)
        made = reply.json["subscription"]
        self.assertEqual((made["name"], made["tag"], made["public_id"]), ("Gold", "VIP+", ""))
        self.assertEqual(len(made["hash"]), 16)

    def test_rename_carries_keys_variables_and_token_pools_along(self):
        users, keys = self.customers_with("pro"), self.keys_with("pro")
        self.assertTrue(users and keys)
        self.grant({"can_view_keys": True, "subscription_tokens": {"pro": 4, "basic": 1}})
        pro = self.type_id("pro")
        reply = self.call("POST", "/subscriptions/%d/rename" % pro, {"name": "Pro Plus"})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(self.customers_with("Pro Plus"), users)
        self.assertEqual(self.keys_with("Pro Plus"), keys)
        self.assertEqual(self.keys_with("pro"), set())
        variables = [loads(r[0]) for r in self.svc.db.execute(
            "SELECT data FROM app_records WHERE app_id = ? AND kind = 'variable'", (NEBULA,))]
        self.assertIn(["Pro Plus"], [v.get("allowed_subscriptions") for v in variables])
        bob = self.svc.db.execute("SELECT c.permissions FROM collaborators c JOIN users u"
                                  " ON u.id = c.user_id WHERE u.username = 'bob' AND app_id = ?",
                                  (NEBULA,)).fetchone()[0]
        self.assertEqual(loads(bob)["subscription_tokens"], {"basic": 1, "Pro Plus": 4})
        self.assertEqual(self.call("POST", "/subscriptions/%d/rename" % pro,
                                   {"name": "basic"}).status, 409)

    def test_tag_and_public_id_can_be_cleared(self):
        pro = self.type_id("pro")
        for path, member in (("tag", "tag"), ("public-id", "public_id")):
            with self.subTest(path):
                reply = self.call("POST", "/subscriptions/%d/%s" % (pro, path), {member: ""})
                self.assertEqual(reply.status, 200, reply)
                self.assertEqual(reply.json["subscription"][member], "")
                self.assertEqual(self.call("POST", "/subscriptions/%d/%s" % (pro, path),
                                           {}).status, 400)

    def test_missing_types_and_other_applications_types_answer_404(self):
        other = self.svc.db.execute("SELECT id FROM subscription_types WHERE app_id = 4"
                                    " LIMIT 1").fetchone()[0]
        for path in ("/subscriptions/999999/usage", "/subscriptions/%d/usage" % other,
                     "/subscriptions/Pro/usage", "/subscriptions/%20pro/usage"):
            with self.subTest(path):
                self.assertEqual(self.call("GET", path).status, 404)
        # A client that holds only the names names the type by its exact name.
        by_name = self.call("GET", "/subscriptions/pro/usage").json["usage"]
        by_id = self.call("GET", "/subscriptions/%d/usage" % self.type_id("pro")).json["usage"]
        self.assertEqual(by_name, by_id)

    def test_the_dashboard_lists_types_with_their_extras_or_by_name(self):
        types = self.call("GET", "/manage").json["data"]["subscriptions"]
        pro = [t for t in types if t["name"] == "pro"][0]
        self.assertEqual((pro["tag"], pro["public_id"], len(pro["hash"])), ("PRO", "pro_plan", 16))
        self.assertEqual(self.call("POST", "/subscriptions/%d/tag" % pro["id"],
                                   {"tag": "Gold"}).status, 200)
        again = self.call("GET", "/manage").json["data"]["subscriptions"]
        self.assertEqual([t["tag"] for t in again if t["id"] == pro["id"]], ["Gold"])
        self.assertEqual(self.client.admin("POST", "subscriptions-shape", {"shape": "names"}).status,
                         200)
        names = self.call("GET", "/manage").json["data"]["subscriptions"]
        self.assertEqual(names, [t["name"] for t in types])
        self.assertEqual(self.client.admin("POST", "subscriptions-shape",
                                           {"shape": "other"}).status, 400)

    # Usage and delete ------------------------------------------------------------------------------

    def test_usage_counts_every_kind_that_refers_to_the_type(self):
        pro = self.type_id("pro")
        usage = self.call("GET", "/subscriptions/%d/usage" % pro).json["usage"]
        self.assertEqual(usage["users"], len(self.customers_with("pro")))
        self.assertEqual(usage["keys"], len(self.keys_with("pro")))
        self.assertEqual(usage["variables"], 1)
        self.assertEqual(usage["bonus_rules"], 1)  # the demo rule gives Beta to Pro users
        self.assertEqual(self.call("POST", "/subscriptions", {"name": "Unused"}).status, 200)
        unused = self.call("GET", "/subscriptions/%d/usage" % self.type_id("Unused")).json
        self.assertEqual(set(unused["usage"].values()), {0})

    def test_delete_with_move_keeps_the_longer_subscription(self):
        pro, basic = self.type_id("pro"), self.type_id("basic")
        both = self.svc.db.execute(
            "SELECT a.customer_id FROM customer_subscriptions a JOIN customer_subscriptions b"
            " ON a.customer_id = b.customer_id WHERE a.subscription_type_id = ?"
            " AND b.subscription_type_id = ? LIMIT 1", (pro, basic)).fetchone()
        users, keys = self.customers_with("pro"), self.keys_with("pro")
        self.assertEqual(self.call("DELETE", "/subscriptions/%d" % pro,
                                   {"action": "move", "targets": []}).status, 400)
        self.assertEqual(self.call("DELETE", "/subscriptions/%d" % pro,
                                   {"action": "move", "targets": [str(pro)]}).status, 400)
        if both:
            self.svc.db.execute("UPDATE customer_subscriptions SET expires_at = NULL"
                                " WHERE customer_id = ? AND subscription_type_id = ?",
                                (both[0], pro))
        reply = self.call("DELETE", "/subscriptions/%d" % pro,
                          {"action": "move", "targets": [str(basic)]})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(reply.json["updated"]["users"], len(users))
        self.assertEqual(reply.json["updated"]["keys"], len(keys))
        self.assertLessEqual(users, self.customers_with("basic"))
        self.assertLessEqual(keys, self.keys_with("basic"))
        if both:
            kept = self.svc.db.execute("SELECT expires_at FROM customer_subscriptions WHERE"
                                       " customer_id = ? AND subscription_type_id = ?",
                                       (both[0], basic)).fetchone()[0]
            self.assertIsNone(kept, "the lifetime one outlasts")
        rules = self.call("GET", "/app-api-settings").json["settings"]["subscription_bonus_rules"]
        self.assertEqual(rules[0]["if_subscriptions"], [str(basic)])

    def test_delete_with_remove_takes_it_from_everyone(self):
        lifetime = self.type_id("lifetime")
        keys = self.keys_with("lifetime")
        reply = self.call("DELETE", "/subscriptions/%d" % lifetime,
                          {"action": "remove", "targets": []})
        self.assertEqual(reply.status, 200, reply)
        self.assertEqual(reply.json["updated"].get("keys", 0), len(keys))
        self.assertEqual(self.keys_with("lifetime"), set())
        self.assertEqual(self.svc.db.execute("SELECT COUNT(*) FROM customer_subscriptions WHERE"
                                             " subscription_type_id = ?",
                                             (lifetime,)).fetchone()[0], 0)

    # Bulk operations -------------------------------------------------------------------------------

    def test_bulk_operations_refuse_what_the_form_refuses(self):
        cases = [
            ("/assign/all", {"targets": {"users": False, "keys": False}, "subscriptions": ["pro"]},
             "INVALID_TARGETS"),
            ("/assign/all", {"targets": {"users": True}, "subscriptions": []},
             "INVALID_SUBSCRIPTIONS"),
            ("/assign/all", {"targets": {"users": True}, "subscriptions": ["gold"]},
             "UNKNOWN_SUBSCRIPTION"),
            ("/assign/all", {"targets": {"users": True}, "subscriptions": ["pro"], "minutes": -1},
             "INVALID_DURATION"),
            ("/assign/conditional", {"targets": {"users": True}, "match": {"subscriptions": []},
                                     "assign": {"subscriptions": ["pro"]}},
             "INVALID_SUBSCRIPTIONS"),
            ("/remove/by-key-pattern", {"targets": {"keys": True}, "subscriptions": ["pro"],
                                        "pattern": {"type": "contains", "value": "  "}},
             "INVALID_PATTERN"),
            ("/remove/by-hash", {"targets": {"keys": True}, "subscriptions": ["pro"],
                                 "generation_hash": ""}, "INVALID_HASH"),
        ]
        for path, body, code in cases:
            with self.subTest(path=path, code=code):
                reply = self.call("POST", path, body, base=OPS)
                self.assertEqual(reply.status, 400, reply)
                self.assertEqual(reply.json["error_code"], code)

    def test_conditional_assignment_reaches_only_matching_users_and_keys(self):
        body = {"targets": {"users": True, "keys": True}, "match": {"subscriptions": ["lifetime"]},
                "assign": {"subscriptions": ["beta"], "minutes": 60}}
        # The same grant again on a held clock changes nothing; a second later it runs a second
        # longer, so every grant the first one gave is extended.
        for later in (0, 1):
            with self.subTest(seconds_between=later):
                self.client.admin("POST", "reset", {"demo": True})
                self.tokens.clear()
                beta = self.customers_with("beta")
                lifetime_users = self.customers_with("lifetime")
                lifetime_keys = self.keys_with("lifetime")
                beta_keys = self.keys_with("beta")
                self.hold_clock()
                reply = self.call("POST", "/assign/conditional", body, base=OPS)
                self.assertEqual(reply.status, 200, reply)
                self.assertEqual(self.customers_with("beta"), beta | lifetime_users)
                granted = lifetime_users - beta
                self.assertEqual(reply.json["users_updated"], len(granted))
                self.assertEqual(reply.json["keys_updated"], len(lifetime_keys - beta_keys))
                self.assertLessEqual(lifetime_keys, self.keys_with("beta"))
                ends = self.svc.now() + 3600
                self.assertEqual(self.beta_expiries(granted), {ends})
                self.client.admin("POST", "clock", {"advance": later})
                again = self.call("POST", "/assign/conditional", body, base=OPS)
                self.assertEqual(again.status, 200, again)
                self.assertEqual(
                    (again.json["users_updated"], again.json["keys_updated"],
                     again.json.get("message")),
                    (len(granted), 0, None) if later else (0, 0, "No matching users or keys."))
                self.assertEqual(self.beta_expiries(granted), {ends + later})

    def test_key_pattern_is_exact_about_case_and_wildcards(self):
        self.svc.db.execute("UPDATE license_keys SET subscription_types = '[]' WHERE app_id = ?",
                            (NEBULA,))
        some = self.svc.db.execute("SELECT key FROM license_keys WHERE app_id = ? ORDER BY id"
                                   " LIMIT 1", (NEBULA,)).fetchone()[0]
        for value, expected in ((some[-6:], 1), (some[-6:].lower() + "x", 0), ("%", 0),
                                ("_", 0)):
            with self.subTest(value=value):
                reply = self.call("POST", "/assign/by-key-pattern", {
                    "targets": {"users": False, "keys": True}, "subscriptions": ["pro"],
                    "minutes": None, "pattern": {"type": "ends", "value": value}}, base=OPS)
                self.assertEqual(reply.status, 200, reply)
                self.assertEqual(reply.json["keys_updated"], expected)

    # Bonus rules -----------------------------------------------------------------------------------

    def test_bonus_rules_keep_members_the_client_does_not_send(self):
        stored = self.call("GET", "/app-api-settings").json["settings"]
        rule = stored["subscription_bonus_rules"][0]
        self.svc.db.execute("UPDATE app_records SET data = json_set(data,"
                            " '$.subscription_bonus_rules[0].priority', 7) WHERE kind ="
                            " 'api_settings' AND app_id = ?", (NEBULA,))
        sent = {k: rule[k] for k in ("id", "name", "enabled", "match", "if_subscriptions",
                                     "grant_subscriptions", "ends_at")}
        sent["name"] = "Renamed"
        new = {"name": "New", "enabled": True, "match": "all", "if_subscriptions": [],
               "grant_subscriptions": [str(self.type_id("basic"))],
               "ends_at": "2026-12-31T22:59:00.000Z"}
        reply = self.call("POST", "/app-api-settings",
                          {"settings": {"subscription_bonus_rules": [sent, new]}})
        self.assertEqual(reply.status, 200, reply)
        rules = reply.json["settings"]["subscription_bonus_rules"]
        self.assertEqual((rules[0]["name"], rules[0]["priority"]), ("Renamed", 7))
        self.assertTrue(rules[1]["id"])
        for bad in ({"ends_at": "soon"}, {"match": "most"}, {"grant_subscriptions": ["999999"]}):
            with self.subTest(bad=bad):
                reply = self.call("POST", "/app-api-settings",
                                  {"settings": {"subscription_bonus_rules": [dict(new, **bad)]}})
                self.assertEqual(reply.status, 400, reply)

    # Rights ----------------------------------------------------------------------------------------

    def test_collaborators_need_the_right_of_each_request(self):
        pro = self.type_id("pro")
        self.grant({"can_view_subscription_types": True})
        self.assertEqual(self.call("GET", "/subscriptions/%d/usage" % pro, user="bob").status, 200)
        refused = [
            ("POST", "/subscriptions", {"name": "Gold"}, BASE),
            ("POST", "/subscriptions/%d/rename" % pro, {"name": "Gold"}, BASE),
            ("DELETE", "/subscriptions/%d" % pro, {"action": "remove", "targets": []}, BASE),
            ("POST", "/assign/all", {"targets": {"users": True}, "subscriptions": ["pro"]}, OPS),
            ("GET", "/app-api-settings", None, BASE),
        ]
        for method, path, body, base in refused:
            with self.subTest(path=path):
                self.assertEqual(self.call(method, path, body, user="bob", base=base).status, 403)
        self.grant({"manage_subscriptions": True, "can_manage_subscription_ops": True})
        self.assertEqual(self.call("POST", "/subscriptions", {"name": "Gold"}, user="bob").status,
                         200)
        self.assertEqual(self.call("POST", "/assign/all", {
            "targets": {"users": True}, "subscriptions": ["Gold"]}, user="bob", base=OPS).status,
            200)
        self.assertEqual(self.call("POST", "/app-api-settings", {"settings": {}},
                                   user="bob").status, 403)
