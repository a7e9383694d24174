"""The application list and its writes, with ownership and collaborator permissions enforced.

Demo data: demo owns 1 Nebula Launcher, 2 Pixel Forge, 3 Atlas CLI; alice owns 4 Orbit Sync (demo
may not see its keys), bob owns 5 Quartz Toolkit (demo may see and regenerate its keys).
"""

from devservice.applications import KEYS
from devservice.tests.support import ServiceTest

NEBULA, PIXEL, ATLAS, ORBIT, QUARTZ = 1, 2, 3, 4, 5


class ApplicationList(ServiceTest):
    demo = True

    def setUp(self):
        super().setUp()
        self.demo_token = self.client.login("demo")

    def apps(self, token):
        return {a["id"]: a for a in self.client.get("/api/applications", token=token)
                .json["applications"]}

    def test_owned_and_shared_applications_with_visible_keys_only(self):
        apps = self.apps(self.demo_token)
        self.assertEqual(sorted(apps), [NEBULA, PIXEL, ATLAS, ORBIT, QUARTZ])
        cases = [(NEBULA, True, True), (ATLAS, True, True), (ORBIT, False, False),
                 (QUARTZ, False, True)]
        for app_id, owner, sees_keys in cases:
            with self.subTest(app=apps[app_id]["name"]):
                app = apps[app_id]
                self.assertEqual((app["is_owner"], app["is_collaborator"]), (owner, not owner))
                for field in KEYS:
                    self.assertEqual(field in app, sees_keys, field)
        self.assertEqual(apps[ATLAS]["portal_key"], "", "a key not generated yet")
        self.assertEqual(apps[ATLAS]["status"], "paused")

    def test_create(self):
        cases = [("   ", 400, "MISSING_FIELDS"), ("n" * 65, 400, "INVALID_NAME"),
                 ("nebula launcher", 409, "APP_EXISTS")]
        for name, status, code in cases:
            with self.subTest(name=name[:10]):
                reply = self.client.post("/api/applications", {"app_name": name},
                                         token=self.demo_token)
                self.assertFailure(reply, status, code)
        created = self.client.post("/api/applications", {"app_name": "  Comet  "},
                                   token=self.demo_token).json["application"]
        self.assertEqual(created["name"], "Comet")
        listed = self.apps(self.demo_token)[created["id"]]
        self.assertTrue(all(listed[field] for field in KEYS))
        self.assertEqual(listed["customers_count"], 0)

    def test_delete_is_for_the_owner_only(self):
        bob = self.client.login("bob")
        cases = [(self.demo_token, ORBIT, 403, "OWNER_ONLY"),
                 (bob, PIXEL, 404, "APP_NOT_FOUND"),
                 (self.demo_token, 999, 404, "APP_NOT_FOUND")]
        for token, app_id, status, code in cases:
            with self.subTest(app=app_id):
                reply = self.client.delete("/api/applications/%d" % app_id, token=token)
                self.assertFailure(reply, status, code)
        self.assertIn(ORBIT, self.apps(self.demo_token))
        self.assertEqual(self.client.delete("/api/applications/%d" % PIXEL,
                                            token=self.demo_token).status, 200)
        self.assertNotIn(PIXEL, self.apps(self.demo_token))

    def test_image_is_for_the_owner_only(self):
        url = "https://images.example.com/app.png"
        cases = [(str(QUARTZ), url, 403, "OWNER_ONLY"),
                 (str(NEBULA), "data:image/png;base64,AAAA", 400, "INVALID_URL"),
                 ("", url, 400, "MISSING_FIELDS")]
        for app_id, image, status, code in cases:
            with self.subTest(app=app_id, image=image[:20]):
                reply = self.client.post("/api/applications/image",
                                         {"application_id": app_id, "image_url": image},
                                         token=self.demo_token)
                self.assertFailure(reply, status, code)
        for app_id in (str(NEBULA), NEBULA):
            self.client.post("/api/applications/image", {"application_id": app_id,
                                                         "image_url": url}, token=self.demo_token)
            self.assertEqual(self.apps(self.demo_token)[NEBULA]["image_url"], url)

    def test_key_regeneration_follows_the_permissions(self):
        alice = self.client.login("alice")
        cases = [(NEBULA, 200), (QUARTZ, 200), (ORBIT, 403)]
        for app_id, status in cases:
            for field, (suffix, _, _, _) in KEYS.items():
                with self.subTest(app=app_id, key=field):
                    before = self.key_as_owner(app_id, field, alice)
                    reply = self.client.post("/api/applications/%d/%s" % (app_id, suffix),
                                             token=self.demo_token)
                    self.assertEqual(reply.status, status, reply)
                    after = self.key_as_owner(app_id, field, alice)
                    if status == 200:
                        self.assertNotEqual(after, before)
                        self.assertEqual(reply.json[field], after)
                    else:
                        self.assertEqual(after, before)

    def key_as_owner(self, app_id, field, alice):
        if app_id == ORBIT:
            return self.apps(alice)[ORBIT][field]
        owner = self.demo_token if app_id == NEBULA else self.client.login("bob")
        return self.apps(owner)[app_id][field]
