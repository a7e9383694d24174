"""External-provider sign-in, linking and unlinking, through the stand-in provider's redirects."""

from urllib.parse import urlencode

from devservice.tests.support import DONE, NEWCOMER, ServiceTest, oauth, query_of

LINKED_DEMO = {"subject": "1001", "email": "demo@velmora.dev", "username": "demo-dev"}
ALICE = {"subject": "2002", "email": "alice@example.com", "username": "alice-codes"}


class ProviderSignIn(ServiceTest):
    demo = True

    def user_of(self, token):
        reply = self.client.post("/api/validate-session", token=token, carriers=("body",))
        return reply.json["user"]["username"]

    def test_provider_list(self):
        providers = self.client.get("/api/oauth/admin/providers").json["providers"]
        self.assertEqual([(p["name"], p["enabled"]) for p in providers],
                         [("github", True), ("google", True), ("discord", False)])

    def test_outcomes_of_a_sign_in(self):
        self.assertEqual(self.user_of(oauth(self.client, "github", LINKED_DEMO)["oauth_session"]),
                         "demo")
        fresh = oauth(self.client, "github", NEWCOMER)
        self.assertEqual(self.user_of(fresh["oauth_session"]), "newcomer")
        cases = [
            ({"refuse": "access_denied"}, "access_denied"),
            ({"provider": "discord"}, "Sign-in with discord is not available."),
            ({"provider": "nosuch"}, "Sign-in with nosuch is not available."),
            ({"action": "register"}, "Unknown sign-in action."),
        ]
        for options, error in cases:
            with self.subTest(options=options):
                provider = options.pop("provider", "github")
                result = oauth(self.client, provider, **options)
                self.assertEqual(result["oauth_error"], error)
                self.assertNotIn("oauth_session", result)

    def test_existing_email_requires_linking_with_the_password(self):
        result = oauth(self.client, "google", ALICE)
        self.assertEqual((result["oauth_link_required"], result["email"], result["provider"]),
                         ("true", "alice@example.com", "google"))
        link = {"link_token": result["link_token"]}
        wrong = self.client.post("/api/oauth/admin/link", dict(link, password="nope"))
        self.assertFailure(wrong, 401, "INVALID_CREDENTIALS")
        done = self.client.post("/api/oauth/admin/link", dict(link, password="alice-password"))
        self.assertEqual(self.user_of(done.json["session_token"]), "alice")
        again = self.client.post("/api/oauth/admin/link", dict(link, password="alice-password"))
        self.assertFailure(again, 400, "INVALID_LINK_TOKEN")
        self.assertEqual(self.user_of(oauth(self.client, "google", ALICE)["oauth_session"]),
                         "alice")

    def test_link_tokens_stop_after_five_wrong_passwords(self):
        token = oauth(self.client, "github", ALICE)["link_token"]
        for left in (4, 3, 2, 1, 0):
            reply = self.client.post("/api/oauth/admin/link",
                                     {"link_token": token, "password": "nope"})
            self.assertEqual(reply.json["attempts_remaining"], left)
        reply = self.client.post("/api/oauth/admin/link",
                                 {"link_token": token, "password": "alice-password"})
        self.assertFailure(reply, 400, "INVALID_LINK_TOKEN")

    def test_link_is_refused_once_another_account_took_the_identity(self):
        token = oauth(self.client, "google", ALICE)["link_token"]
        demo = self.client.login("demo")
        self.assertEqual(oauth(self.client, "google", ALICE, action="link", token=demo),
                         {"provider": "google", "linked": "true"})
        reply = self.client.post("/api/oauth/admin/link",
                                 {"link_token": token, "password": "alice-password"})
        self.assertFailure(reply, 409, "ALREADY_LINKED")
        again = self.client.post("/api/oauth/admin/link",
                                 {"link_token": token, "password": "alice-password"})
        self.assertFailure(again, 400, "INVALID_LINK_TOKEN")
        self.assertEqual(self.user_of(oauth(self.client, "google", ALICE)["oauth_session"]),
                         "demo")

    def test_suspended_accounts_are_not_signed_in(self):
        self.client.admin("PATCH", "users/demo", {"status": "banned"})
        self.assertIn("banned", oauth(self.client, "github", LINKED_DEMO)["oauth_error"])

    def test_redirect_target_and_state_are_checked(self):
        reply = self.client.get("/api/oauth/admin/github/authorize?" + urlencode(
            {"action": "login", "redirect_uri": "https://evil.example/steal"}))
        self.assertFailure(reply, 400, "INVALID_REDIRECT")
        start = self.client.get("/api/oauth/admin/github/authorize?" + urlencode(
            {"action": "login", "redirect_uri": DONE}))
        state = query_of(start.headers["location"])["state"]
        consent = self.client.get("/__fake_oauth/github/approve?" + urlencode(
            dict(NEWCOMER, state=state))).headers["location"]
        first = self.client.get(consent).headers["location"]
        replay = self.client.get(consent).headers["location"]
        self.assertIn("oauth_session", query_of(first))
        self.assertIn("expired", query_of(replay)["oauth_error"])
        forged = self.client.get("/api/oauth/admin/github/callback?state=made-up&code=x")
        self.assertIn("expired", query_of(forged.headers["location"])["oauth_error"])

    def test_provider_page_offers_identities_deny_and_failure(self):
        page = self.client.get("/__fake_oauth/github/authorize?state=abc").body.decode()
        for text in ("alice@example.com", "Deny access", "Make the provider fail",
                     "state=abc"):
            self.assertIn(text, page)


class Linking(ServiceTest):
    demo = True

    def status(self, token):
        return self.client.get("/api/oauth/admin/status", token=token).json

    def test_link_a_provider_to_the_signed_in_account(self):
        token = self.client.login("demo")
        result = oauth(self.client, "google", {"subject": "g-77", "email": "demo.g@example.com",
                                               "username": "demo-g"}, action="link", token=token)
        self.assertEqual(result, {"provider": "google", "linked": "true"})
        links = self.status(token)["links"]
        self.assertEqual([l["provider"] for l in links], ["github", "google"])
        self.assertEqual(links[1]["provider_email"], "demo.g@example.com")

    def test_link_refusals(self):
        alice = self.client.login("alice")
        demo = self.client.login("demo")
        cases = [(alice, LINKED_DEMO, "github", "already linked to another user"),
                 (demo, ALICE, "github", "already linked to another GitHub account"),
                 (None, ALICE, "github", "Authentication required.")]
        for token, identity, provider, error in cases:
            with self.subTest(error=error):
                result = oauth(self.client, provider, identity, action="link", token=token)
                self.assertIn(error, result["oauth_error"])

    def test_unlink_rules(self):
        demo = self.client.login("demo")
        self.assertFailure(self.client.post("/api/oauth/admin/unlink", {"provider": "google"},
                                            token=demo), 404, "NOT_LINKED")
        self.assertIs(self.status(demo)["can_unlink"], True)
        self.assertEqual(self.client.post("/api/oauth/admin/unlink", {"provider": "github"},
                                          token=demo).status, 200)
        self.assertEqual(self.status(demo)["links"], [])
        provider_only = oauth(self.client, "github", NEWCOMER)["oauth_session"]
        self.assertIs(self.status(provider_only)["can_unlink"], False)
        self.assertFailure(self.client.post("/api/oauth/admin/unlink", {"provider": "github"},
                                            token=provider_only), 400, "CANNOT_UNLINK")
