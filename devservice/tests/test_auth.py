"""Sign-in answers and codes, the captcha, the terms, sessions, registration and password reset."""

from devservice.tests.support import ServiceTest


def token_for(site_key, nonce="0123456789abcdef0123"):
    return "DEVSERVICE.%s.%s" % (site_key, nonce)


class SignIn(ServiceTest):
    demo = True
    settings = {"captcha_mode": "off"}

    def sign_in(self, login, password, **fields):
        return self.client.post("/api/login", dict({"username_or_email": login,
                                                    "password": password}, **fields))

    def test_answers_and_codes(self):
        cases = [
            ("demo", "wrong", 401, "INVALID_CREDENTIALS"),
            ("nobody", "whatever", 401, "INVALID_CREDENTIALS"),
            ("frozen", "wrong", 401, "INVALID_CREDENTIALS"),
            ("frozen", "frozen-password", 403, "ACCOUNT_FROZEN_BY_ADMIN"),
            ("banned", "banned-password", 403, "ACCOUNT_BANNED"),
            ("unverified", "unverified-password", 403, "EMAIL_NOT_VERIFIED"),
            ("", "demo-password", 400, "MISSING_FIELDS"),
            ("demo", "", 400, "MISSING_FIELDS"),
        ]
        for login, password, status, code in cases:
            with self.subTest(login=login, password=password):
                self.assertFailure(self.sign_in(login, password), status, code)

    def test_wrong_password_and_unknown_account_read_the_same(self):
        wrong = self.sign_in("demo", "wrong").json
        unknown = self.sign_in("nobody", "wrong").json
        self.assertEqual(wrong, unknown)

    def test_unverified_answer_names_the_account_either_way(self):
        for login in ("unverified", "unverified@example.com"):
            body = self.sign_in(login, "unverified-password").json
            self.assertEqual((body["email"], body["username"]),
                             ("unverified@example.com", "unverified"))

    def test_success_by_name_any_case_or_email(self):
        for login in ("demo", "DEMO", "demo@velmora.dev"):
            with self.subTest(login=login):
                body = self.sign_in(login, "demo-password", remember_me=True).json
                self.assertIs(body["success"], True)
                self.assertIs(body["terms_acceptance_required"], False)
                self.assertEqual(body["user"]["username"], "demo")
                check = self.client.post("/api/validate-session", token=body["session_token"],
                                         carriers=("body",))
                self.assertIs(check.json["valid"], True)

    def test_terms_required_session_may_only_accept_validate_or_leave(self):
        body = self.sign_in("terms", "terms-password").json
        self.assertIs(body["terms_acceptance_required"], True)
        token = body["session_token"]
        self.assertFailure(self.client.get("/api/applications", token=token), 403,
                           "TERMS_REQUIRED")
        check = self.client.post("/api/validate-session", token=token, carriers=("body",))
        self.assertIs(check.json["terms_acceptance_required"], True)
        accepted = self.client.post("/api/accept-terms", token=token, carriers=("body",))
        self.assertEqual(accepted.status, 200, accepted)
        self.assertEqual(self.client.get("/api/applications", token=token).status, 200)
        again = self.sign_in("terms", "terms-password").json
        self.assertIs(again["terms_acceptance_required"], False)

    def test_declining_the_terms_signs_the_session_out(self):
        token = self.sign_in("terms", "terms-password").json["session_token"]
        self.assertEqual(self.client.post("/api/logout", token=token, carriers=("body",)).status,
                         200)
        self.assertFailure(self.client.post("/api/accept-terms", token=token, carriers=("body",)),
                           401, "INVALID_SESSION")

    def test_a_session_of_a_suspended_account_stops_working(self):
        token = self.client.login("alice")
        self.client.admin("PATCH", "users/alice", {"status": "frozen"})
        self.assertFailure(self.client.get("/api/applications", token=token), 401,
                           "ACCOUNT_FROZEN_BY_ADMIN")

    def test_validate_session_refusal_says_not_valid(self):
        body = self.assertFailure(self.client.post("/api/validate-session", token="stale",
                                                   carriers=("body",)), 401, "INVALID_SESSION")
        self.assertIs(body["valid"], False)

    def test_logout_and_logout_all(self):
        first, second, third = (self.client.login("demo") for _ in range(3))
        self.client.post("/api/logout", token=first, carriers=("body",))
        self.assertEqual(self.client.get("/api/applications", token=first).status, 401)
        self.assertEqual(self.client.get("/api/applications", token=second).status, 200)
        body = self.client.post("/api/logout-all", token=second, carriers=("body",)).json
        self.assertEqual(body["sessions_revoked"], 2)
        self.assertEqual(self.client.get("/api/applications", token=third).status, 401)


class Captcha(ServiceTest):
    demo = True
    settings = {"captcha_failures": 3}

    def sign_in(self, password, token=None):
        body = {"username_or_email": "demo", "password": password}
        if token:
            body["cf_turnstile_response"] = token
        return self.client.post("/api/login", body)

    def test_repeated_failures_require_the_captcha(self):
        answers = [self.sign_in("wrong").json["captcha_required"] for _ in range(3)]
        self.assertEqual(answers, [False, False, True])
        self.assertFailure(self.sign_in("demo-password"), 400, "CAPTCHA_REQUIRED")
        key = self.svc.config.captcha_site_key
        self.assertEqual(self.sign_in("demo-password", token_for(key)).status, 200)
        self.assertEqual(self.sign_in("demo-password").status, 200, "success clears the count")

    def test_failures_count_per_account_whichever_name_is_typed(self):
        for login in ("demo", "DEMO", "demo@velmora.dev"):
            last = self.client.post("/api/login", {"username_or_email": login,
                                                   "password": "wrong"}).json
        self.assertIs(last["captcha_required"], True)

    def test_tokens_are_single_use_and_bound_to_the_site_key(self):
        self.svc.config.captcha_mode = "always"
        key = self.svc.config.captcha_site_key
        cases = [(token_for(key), 200, None),
                 (token_for(key), 400, "CAPTCHA_FAILED"),
                 (token_for("0x7KqzR2mWvT9nLbY3cXhP5d", "f" * 20), 400, "CAPTCHA_FAILED"),
                 (token_for(key, "short"), 400, "CAPTCHA_FAILED"),
                 ("XXXX.DUMMY.TOKEN.XXXX", 400, "CAPTCHA_FAILED"),
                 (None, 400, "CAPTCHA_REQUIRED")]
        for token, status, code in cases:
            with self.subTest(token=token):
                reply = self.sign_in("demo-password", token)
                if code:
                    body = self.assertFailure(reply, status, code)
                    self.assertIs(body["captcha_required"], True)
                else:
                    self.assertEqual(reply.status, status, reply)


class Registration(ServiceTest):
    settings = {"captcha_mode": "off"}

    def register(self, **fields):
        body = dict({"username": "newdev", "email": "newdev@example.org",
                     "password": "secret-1", "accept_terms": True, "cf_turnstile_response": ""},
                    **fields)
        return self.client.post("/api/register", body)

    def verify(self, code, **who):
        return self.client.post("/api/register/verify", dict({"code": code}, **who))

    def test_refusals(self):
        self.make_user("taken")
        cases = [({"username": "ab"}, 400, "INVALID_USERNAME"),
                 ({"username": "has space"}, 400, "INVALID_USERNAME"),
                 ({"email": "not-an-email"}, 400, "INVALID_EMAIL"),
                 ({"password": "five5"}, 400, "WEAK_PASSWORD"),
                 ({"accept_terms": False}, 400, "TERMS_NOT_ACCEPTED"),
                 ({"username": ""}, 400, "MISSING_FIELDS"),
                 ({"username": "TAKEN"}, 409, "USERNAME_TAKEN"),
                 ({"email": "Taken@Example.org"}, 409, "EMAIL_TAKEN")]
        for fields, status, code in cases:
            with self.subTest(fields=fields):
                self.assertFailure(self.register(**fields), status, code)

    def test_registration_needs_the_captcha_unless_it_is_off(self):
        self.svc.config.captcha_mode = "adaptive"
        self.assertFailure(self.register(), 400, "CAPTCHA_REQUIRED")
        reply = self.register(cf_turnstile_response=token_for(self.svc.config.captcha_site_key))
        self.assertEqual(reply.status, 200, reply)

    def test_register_verify_then_sign_in(self):
        body = self.register().json
        self.assertEqual(body["attempts_remaining"], 5)
        code = body["debug_code"]
        self.assertEqual(self.svc.outbox.listing()[-1]["code"], code)
        refused = self.client.post("/api/login", {"username_or_email": "newdev",
                                                  "password": "secret-1"})
        self.assertFailure(refused, 403, "EMAIL_NOT_VERIFIED")
        wrong = "000000" if code != "000000" else "111111"
        self.assertEqual(self.verify(wrong, username="newdev").json["attempts_remaining"], 4)
        self.assertEqual(self.verify(code, email="newdev@example.org").status, 200)
        self.assertFailure(self.verify(code, username="newdev"), 400, "ALREADY_VERIFIED")
        self.client.login("newdev", "secret-1")

    def test_codes_run_out_expire_and_can_be_resent(self):
        code = self.register().json["debug_code"]
        wrong = "000000" if code != "000000" else "111111"
        remaining = [self.verify(wrong, username="newdev").json["attempts_remaining"]
                     for _ in range(5)]
        self.assertEqual(remaining, [4, 3, 2, 1, 0])
        self.assertFailure(self.verify(code, username="newdev"), 400, "TOO_MANY_ATTEMPTS")
        resent = self.client.post("/api/register/resend", {"username": "newdev"}).json
        self.assertEqual(resent["resend_count"], 1)
        self.client.admin("POST", "clock", {"advance": 16 * 60})
        self.assertFailure(self.verify(resent["debug_code"], username="newdev"), 400,
                           "CODE_EXPIRED")
        fresh = self.client.post("/api/register/resend", {"email": "newdev@example.org"}).json
        self.assertEqual(fresh["resend_count"], 2)
        self.assertEqual(self.verify(fresh["debug_code"], username="newdev").status, 200)

    def test_resending_is_limited(self):
        self.register()
        counts = [self.client.post("/api/register/resend", {"username": "newdev"}).json
                  .get("resend_count") for _ in range(5)]
        self.assertEqual(counts, [1, 2, 3, 4, 5])
        reply = self.client.post("/api/register/resend", {"username": "newdev"})
        self.assertFailure(reply, 429, "RATE_LIMITED")
        self.assertEqual(reply.json["resend_count"], 5)
        self.assertGreater(int(reply.headers["retry-after"]), 0)

    def test_codes_are_shown_only_in_test_mode(self):
        self.svc.config.test_mode = False
        body = self.register().json
        self.assertNotIn("debug_code", body)
        self.assertEqual(len(self.svc.outbox.listing()[-1]["code"]), 6)


class PasswordReset(ServiceTest):
    settings = {"captcha_mode": "off"}

    def setUp(self):
        super().setUp()
        self.make_user("carol")

    def request(self, **who):
        return self.client.post("/api/password-reset/request", who)

    def confirm(self, code, password="brand-new", **who):
        return self.client.post("/api/password-reset/confirm",
                                dict({"code": code, "new_password": password}, **who))

    def test_reset_by_email_or_username(self):
        self.make_user("dave")
        for name, who in (("carol", {"username": "carol"}), ("dave", {"email": "dave@example.org"})):
            with self.subTest(who=who):
                old_session = self.client.login(name)
                code = self.request(**who).json["debug_code"]
                self.assertFailure(self.confirm(code, "short", **who), 400, "WEAK_PASSWORD")
                self.assertEqual(self.confirm(code, "brand-new", **who).status, 200)
                self.assertEqual(self.client.get("/api/applications", token=old_session).status,
                                 401)
                self.client.login(name, "brand-new")

    def test_unknown_accounts_get_the_same_answer_without_a_code(self):
        known, unknown = self.request(username="carol").json, self.request(username="ghost").json
        self.assertEqual(known["message"], unknown["message"])
        self.assertIn("debug_code", known)
        self.assertNotIn("debug_code", unknown)

    def test_wrong_code_and_rate_limit(self):
        code = self.request(username="carol").json["debug_code"]
        wrong = "000000" if code != "000000" else "111111"
        self.assertEqual(self.confirm(wrong, username="carol").json["attempts_remaining"], 4)
        self.assertFailure(self.confirm(code, email="someone@else.org"), 400, "INVALID_CODE")
        self.request(username="carol")
        self.request(username="carol")
        reply = self.request(username="carol")
        self.assertFailure(reply, 429, "RATE_LIMITED")
        self.assertIn("retry-after", reply.headers)
