"""Demo data: accounts in every state the sign-in screen handles, and applications full enough that
every screen and tab shows something real.

Everything comes from one fixed random seed, so names, keys, identifiers and counts are the same on
every start; times are placed relative to the moment of seeding (a year of history up to now).

Accounts (password = user name + "-password"):
  demo        owns Nebula Launcher, Pixel Forge and Atlas CLI; collaborator on Orbit Sync and
              Quartz Toolkit; GitHub identity 1001 linked
  alice, bob  own Orbit Sync and Quartz Toolkit; collaborators on demo's applications
  frozen, banned, unverified, terms   suspended, suspended, e-mail not verified, old terms
"""

import random

from . import (access_keys, activity, backup, blacklist, chat, files, forum, hwid, portal,
               subscriptions, users, variables)
from .applications import KEYS, key_value
from .store import dumps

SEED = 20240611
DAY = 86400
YEAR = 365 * DAY
KEY_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"

ACCOUNTS = (  # username, status, e-mail verified, owes the terms
    ("demo", "active", True, False),
    ("alice", "active", True, False),
    ("bob", "active", True, False),
    ("frozen", "frozen", True, False),
    ("banned", "banned", True, False),
    ("unverified", "active", False, False),
    ("terms", "active", True, True),
)
EMAILS = {"demo": "demo@velmora.dev"}

SUBSCRIPTIONS = (("basic", "Basic", 1, "Core features"),
                 ("pro", "Pro", 2, "Everything in Basic plus priority updates"),
                 ("lifetime", "Lifetime", 3, "Pro, forever"))

# owner, name, status, key prefixes, keys, customers, extra subscription types, has image
APPLICATIONS = (
    ("demo", "Nebula Launcher", "active", ("NEBU",), 420, 320, (("beta", "Beta Access", 1, ""),),
     True),
    ("demo", "Pixel Forge", "active", ("PXF",), 150, 90, (), True),
    ("demo", "Atlas CLI", "paused", ("ATL",), 24, 12, (), False),
    ("alice", "Orbit Sync", "active", ("ORB", "OSP"), 180, 120, (), True),
    ("bob", "Quartz Toolkit", "active", ("QTZ",), 60, 40, (), True),
)

COLLABORATORS = (  # application, user, role, stored permissions
    ("Orbit Sync", "demo", "manager", {
        "can_view_keys": True, "can_generate_keys": True, "can_view_key_notes": True,
        "can_view_key_subscriptions": True, "can_export_keys": True, "can_view_users": True,
        "can_export_users": True, "manage_hwid": True, "view_stats": True,
        "view_recent_activity": True, "can_view_app_logs": True, "can_view_secret_keys": False,
        "key_prefixes": ["ORB"], "subscription_tokens": {"basic": 25, "pro": 5},
        "upgrade_tokens": {"pro": 3}}),
    ("Quartz Toolkit", "demo", "support", {
        "can_view_secret_keys": True, "can_regenerate_secret_keys": True, "can_view_keys": True,
        "can_export_keys": True, "can_view_users": True, "can_ban_users": True,
        "manage_subscriptions": True, "manage_blacklist": True, "can_edit_blacklist": False,
        "unlimited_tokens": True}),
    ("Nebula Launcher", "alice", "manager", {
        "can_view_keys": True, "can_generate_keys": True, "can_view_users": True,
        "manage_variables": True, "view_stats": True, "key_prefixes": ["NEBU"]}),
    ("Nebula Launcher", "bob", "support", {"can_view_users": True, "reset_hwids": True,
                                           "manage_hwid": True}),
    ("Pixel Forge", "alice", "manager", {"manage_hwid": True, "manage_chat": True}),
)

FIRST = ("ava", "ben", "cara", "dan", "eli", "fay", "gus", "hana", "ivan", "jade", "kai", "lena",
         "milo", "nora", "omar", "pia", "quin", "rosa", "sami", "tess", "ugo", "vera", "wes",
         "xena", "yuri", "zoe")
LAST = ("stone", "rivers", "frost", "vale", "hart", "lane", "brook", "reed", "wolfe", "quill")
CUSTOMER_NOTES = ("VIP from the launch stream", "Asked for a refund in March",
                  "Beta tester, reports bugs quickly", "Reseller contact")
BAN_REASONS = ("Chargeback", "Sharing keys", "Cracking attempt", "Abusive in chat")
NOTES = ("Giveaway batch", "Reseller order #4411", "Replacement for lost key", "Press copy",
         "Discord event prize")


def seed_demo(svc):
    """Fills an empty database; runs inside the caller's transaction."""
    Seeder(svc).run()


class Seeder:
    def __init__(self, svc):
        self.svc = svc
        self.db = svc.db
        self.rng = random.Random(SEED)
        self.now = svc.now()
        self.accounts = {}

    def ago(self, low_days, high_days):
        return self.now - int(self.rng.uniform(low_days, high_days) * DAY)

    def media(self, kind, name):
        base = getattr(self.svc, "public_url", "")
        return "%s/media/%s/%s.png" % (base, kind, name) if base else ""

    def run(self):
        for name, status, verified, owes_terms in ACCOUNTS:
            self.accounts[name] = users.create(
                self.svc, name, EMAILS.get(name, name + "@example.com"), name + "-password",
                verified=verified, status=status,
                terms_version=self.svc.config.terms_version - int(owes_terms),
                created_at=self.ago(200, 400))
        self.db.execute("UPDATE users SET picture_url = ? WHERE username = 'demo'",
                        (self.media("avatars", "demo"),))
        self.db.execute("INSERT INTO oauth_links (user_id, provider, subject, provider_email,"
                        " provider_username, linked_at) VALUES (?, 'github', '1001', ?, 'demo-dev', ?)",
                        (self.accounts["demo"]["id"], "demo@velmora.dev", self.ago(30, 90)))
        apps = {spec[1]: self.application(*spec) for spec in APPLICATIONS}
        for app_name, username, role, permissions in COLLABORATORS:
            self.db.execute("INSERT INTO collaborators (app_id, user_id, role, permissions,"
                            " created_at) VALUES (?, ?, ?, ?, ?)",
                            (apps[app_name], self.accounts[username]["id"], role,
                             dumps(permissions), self.ago(20, 120)))
            activity.audit(self.svc, apps[app_name], self.owner_of(apps[app_name]), "create",
                           "collaborator", self.accounts[username]["id"],
                           collaborator_name=username)
        for n in (1, 2):
            self.db.execute("INSERT INTO app_databases (owner_user_id, app_id, name, created_at)"
                            " VALUES (?, NULL, ?, ?)",
                            (self.accounts["demo"]["id"], "app_deleted_%d" % n, self.ago(60, 300)))
        access_keys.seed_demo(self.svc, apps["Nebula Launcher"])
        self.hwid_and_blacklist(apps["Nebula Launcher"])
        # Hashes, tags and bonus rules, from a generator of their own.
        subscriptions.seed_demo(self.svc, random.Random(SEED + 113))
        variables.seed_demo(self.svc, apps["Nebula Launcher"], random.Random(SEED + 131))
        chat.seed_demo(self.svc, random.Random(SEED + 137))
        files.seed_demo(self.svc, apps["Nebula Launcher"])
        backup.seed_demo(self.svc, apps["Nebula Launcher"], random.Random(SEED + 149))
        forum.seed_demo(self.svc, random.Random(SEED + 151))
        portal.seed_demo(self.svc, random.Random(SEED + 157))
        self.restore_overlaps(apps["Nebula Launcher"], apps["Pixel Forge"])

    def restore_overlaps(self, source, target):
        """Accounts and keys of the source also in the target, so that restoring a backup of one
        into the other clashes in every way: by name (one in another letter case), by name and
        e-mail, by e-mail alone, and 60 keys. Drawn from no generator: the rest stays as it was."""
        first = self.db.execute("SELECT username, email FROM customers WHERE app_id = ? AND"
                                " status = 'active' ORDER BY id LIMIT 5", (source,)).fetchall()
        accounts = [(first[0]["username"], first[0]["email"]),
                    (first[1]["username"].capitalize(), "pf.%s@example.org" % first[1]["username"]),
                    (first[2]["username"], "pf.%s@example.org" % first[2]["username"]),
                    ("pf_" + first[3]["username"], first[3]["email"]),
                    ("pf_" + first[4]["username"], first[4]["email"])]
        for username, email in accounts:
            self.db.execute("INSERT INTO customers (app_id, username, email, created_at)"
                            " VALUES (?, ?, ?, ?)", (target, username, email, self.now - 30 * DAY))
        owner = self.owner_of(target)["id"]
        for key in self.db.execute("SELECT key FROM license_keys WHERE app_id = ? ORDER BY id"
                                   " LIMIT 60", (source,)).fetchall():
            self.db.execute("INSERT INTO license_keys (app_id, key, created_by, created_at,"
                            " subscription_types, grant_duration_value) VALUES (?, ?, ?, ?, ?, 30)",
                            (target, key["key"], owner, self.now - 20 * DAY, dumps(["basic"])))

    def hwid_and_blacklist(self, app_id):
        """A saved HWID policy and blacklisted names and domains, from a generator of their own so
        that the data above stays as it was."""
        rng = random.Random(SEED + 119)
        at = self.now - rng.randrange(2 * DAY, 20 * DAY)
        hwid.seed_demo(self.svc, app_id, self.owner_of(app_id), at)
        blacklist.seed_demo(self.svc, app_id, at, rng)

    def owner_of(self, app_id):
        owner_id = self.db.execute("SELECT owner_user_id FROM applications WHERE id = ?",
                                   (app_id,)).fetchone()[0]
        return next(u for u in self.accounts.values() if u["id"] == owner_id)

    def application(self, owner, name, status, prefixes, key_count, customer_count, extra_subs,
                    has_image):
        owner_row = self.accounts[owner]
        created = self.ago(380, 420)
        values = {field: key_value(field, self.rng.randbytes) for field in KEYS}
        if name == "Atlas CLI":
            values["portal_key"] = ""
        slug = name.lower().replace(" ", "-")
        app_id = self.db.execute(
            "INSERT INTO applications (owner_user_id, name, image_url, status, api_key, portal_key,"
            " encryption_key, secret_key, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            (owner_row["id"], name, self.media("apps", slug) if has_image else "", status,
             values["api_key"], values["portal_key"], values["encryption_key"],
             values["secret_key"], created)).lastrowid
        self.db.execute("INSERT INTO app_databases (owner_user_id, app_id, name, created_at)"
                        " VALUES (?, ?, ?, ?)", (owner_row["id"], app_id, "app_%d" % app_id, created))
        types = {}
        for sub_name, shown, level, description in SUBSCRIPTIONS + extra_subs:
            types[sub_name] = self.db.execute(
                "INSERT INTO subscription_types (app_id, name, display_name, level, description,"
                " created_at) VALUES (?, ?, ?, ?, ?, ?)",
                (app_id, sub_name, shown, level, description, created)).lastrowid
        customers = self.customers(app_id, owner_row, customer_count)
        keys = self.keys(app_id, owner_row, prefixes, key_count, list(types))
        self.redemptions(app_id, customers, keys, types)
        self.records(app_id, slug)
        self.customer_extras(app_id)
        return app_id

    def customers(self, app_id, owner, count):
        rows = []
        taken = set()
        for _ in range(count):
            name = "%s_%s%d" % (self.rng.choice(FIRST), self.rng.choice(LAST),
                                self.rng.randrange(10, 999))
            if name in taken:
                continue
            taken.add(name)
            # Sign-ups grow towards the present, so the statistics show a rising curve.
            created = self.now - int(YEAR * self.rng.random() ** 1.6)
            last_login = (None if self.rng.random() < 0.1
                          else self.rng.randrange(created, self.now + 1))
            banned = self.rng.random() < 0.04
            hwid = ("-".join("%04X" % self.rng.randrange(0x10000) for _ in range(4))
                    if self.rng.random() < 0.7 else "")
            cursor = self.db.execute(
                "INSERT INTO customers (app_id, username, email, role, status, ban_reason, ip, hwid,"
                " last_bound_at, reset_count, manual_reset_count, created_at, last_login)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                (app_id, name, name.replace("_", ".") + "@example.net",
                 self.rng.choice(("member",) * 18 + ("guest", "moderator")),
                 "banned" if banned else "active",
                 self.rng.choice(BAN_REASONS) if banned else "",
                 "203.0.113.%d" % self.rng.randrange(1, 255), hwid,
                 self.rng.randrange(created, self.now + 1) if hwid else None,
                 self.rng.randrange(4), self.rng.randrange(2), created, last_login))
            rows.append({"id": cursor.lastrowid, "name": name, "created": created,
                         "banned": banned})
            if hwid and self.rng.random() < 0.15:
                activity.audit(self.svc, app_id, owner, "update", "hwid", cursor.lastrowid,
                               at=self.rng.randrange(created, self.now + 1), operation="reset",
                               customer_name=name)
            if banned:
                activity.audit(self.svc, app_id, owner, "update", "customer", cursor.lastrowid,
                               at=self.rng.randrange(created, self.now + 1), operation="ban",
                               customer_name=name)
                event = self.rng.choice(("user_banned_api", "user_self_banned"))
                activity.app_event(self.svc, app_id, event, self.rng.randrange(created, self.now + 1),
                                   username=name, customer_id=cursor.lastrowid,
                                   reason=self.rng.choice(BAN_REASONS), source="client_api")
        return rows

    def customer_extras(self, app_id):
        """Notes, hard bans, unverified e-mail, user variables and live codes on some customers.
        A random source of its own keeps every other list of the demo data as it was."""
        rng = random.Random(SEED + app_id)
        rows = self.db.execute("SELECT id, status, hwid FROM customers WHERE app_id = ? ORDER BY id",
                               (app_id,)).fetchall()
        for row in rows:
            cid = row["id"]
            if rng.random() < 0.12:
                self.db.execute("UPDATE customers SET note = ? WHERE id = ?",
                                (rng.choice(CUSTOMER_NOTES), cid))
            if row["status"] == "banned" and rng.random() < 0.4:
                self.db.execute("UPDATE customers SET status = 'hard_banned' WHERE id = ?", (cid,))
            unverified = rng.random() < 0.1
            if unverified:
                self.db.execute("UPDATE customers SET email_verified = 0 WHERE id = ?", (cid,))
            if rng.random() < 0.3:
                values = [{"name": "theme", "value": rng.choice(("dark", "light", "1234"))}]
                if rng.random() < 0.5:
                    values.append({"name": "max_devices", "value": rng.randrange(1, 6)})
                self.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                                " VALUES (?, 'customer_variables', ?, ?)",
                                (app_id, dumps({"customer_id": cid, "variables": values}), self.now))
            if unverified or rng.random() < 0.05:
                kind = "verification" if unverified else "password_reset"
                self.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                                " VALUES (?, 'customer_code', ?, ?)",
                                (app_id, dumps({"customer_id": cid, "type": kind,
                                                "code": "%06d" % rng.randrange(10 ** 6),
                                                "expires_at": self.now + rng.choice((-600, 600)),
                                                "attempts": rng.randrange(3), "max_attempts": 5}),
                                 self.now))

    def key_text(self, prefix):
        groups = ("".join(self.rng.choice(KEY_ALPHABET) for _ in range(5)) for _ in range(3))
        return prefix + "-" + "-".join(groups)

    def keys(self, app_id, owner, prefixes, count, type_names):
        rows = []
        while len(rows) < count:
            batch = min(count - len(rows), self.rng.randrange(10, 51))
            generated = self.now - int(YEAR * self.rng.random())
            generation = "%012x" % self.rng.getrandbits(48)
            prefix = self.rng.choice(prefixes)
            subs = [self.rng.choice(type_names)]
            days = self.rng.choice((30, 90, 365, 0))
            for _ in range(batch):
                text = self.key_text(prefix)
                note = self.rng.choice(NOTES) if self.rng.random() < 0.1 else ""
                banned = self.rng.random() < 0.03
                hard = banned and self.rng.random() < 0.3
                cursor = self.db.execute(
                    "INSERT INTO license_keys (app_id, key, notes, generation_hash, created_by,"
                    " created_at, subscription_types, grant_duration_unit, grant_duration_value,"
                    " banned, hard_banned, ban_note) VALUES (?, ?, ?, ?, ?, ?, ?, 'days', ?, ?, ?, ?)",
                    (app_id, text, note, generation, owner["id"], generated, dumps(subs), days,
                     int(banned), int(hard), "Shared publicly" if banned else ""))
                rows.append({"id": cursor.lastrowid, "created": generated, "subs": subs,
                             "days": days, "banned": banned})
            activity.audit(self.svc, app_id, owner, "create", "key", generation, at=generated,
                           count=batch)
        return rows

    def redemptions(self, app_id, customers, keys, types):
        free = [k for k in keys if not k["banned"]]
        self.rng.shuffle(free)
        for customer in customers:
            had_key = bool(free) and self.rng.random() < 0.85
            activity.app_event(self.svc, app_id, "account_created", customer["created"],
                               username=customer["name"], customer_id=customer["id"],
                               had_key=had_key, ip="203.0.113.%d" % self.rng.randrange(1, 255))
            if not had_key:
                continue
            key = free.pop()
            at = min(self.now, max(customer["created"], key["created"]) +
                     self.rng.randrange(0, 3 * DAY))
            expires = at + key["days"] * DAY if key["days"] else None
            self.db.execute("UPDATE license_keys SET redeemed_by = ?, redeemed_at = ?, expires_at = ?"
                            " WHERE id = ?", (customer["id"], at, expires, key["id"]))
            for sub in key["subs"]:
                self.db.execute("INSERT INTO customer_subscriptions (app_id, customer_id,"
                                " subscription_type_id, expires_at, created_at) VALUES (?, ?, ?, ?, ?)",
                                (app_id, customer["id"], types[sub], expires, at))
            event = "key_upgraded" if self.rng.random() < 0.1 else "key_redeemed"
            activity.app_event(self.svc, app_id, event, at, username=customer["name"],
                               customer_id=customer["id"], key_id=key["id"],
                               subscription_types=key["subs"])

    def records(self, app_id, slug):
        """Variables, definitions, data variables, file proxies and the blacklist."""
        at = self.ago(30, 300)
        entries = [
            # require_auth as the service keeps it beside every access type it stores.
            ("variable", {"name": "latest_version", "value": "2.4.1", "access_type": "public",
                          "require_auth": False, "note": "Shown by the launcher's update check"}),
            ("variable", {"name": "motd", "value": "Welcome back!",
                          "access_type": "authenticated", "require_auth": True,
                          "portal_access": True}),
            ("variable", {"name": "download_url",
                          "value": "https://downloads.example.com/%s/latest" % slug,
                          "access_type": "subscriptions", "require_auth": True,
                          "allowed_subscriptions": ["pro"]}),
            ("variable", {"name": "feature_flags", "value": {"beta_ui": True, "telemetry": False},
                          "access_type": "roles", "require_auth": True,
                          "allowed_roles": ["moderator"]}),
            ("user_variable_definition", {"name": "theme", "default_value": "dark"}),
            ("user_variable_definition", {"name": "max_devices", "default_value": 2}),
            ("user_variable_definition", {"name": "newsletter", "default_value": False}),
            ("data_variable", {"name": "changelog", "access_type": "public",
                               "value": dumps({"items": [
                                   {"version": "2.4.1", "text": "Faster start-up"},
                                   {"version": "2.4.0", "text": "New themes"}]}),
                               "schema": {"type": "array", "arrayKey": "items", "itemSchema": {
                                   "fields": [{"name": "version", "type": "string",
                                               "required": True},
                                              {"name": "text", "type": "string",
                                               "required": False}]}}}),
            ("file_proxy", {"name": "Installer", "hash": "%016x" % self.rng.getrandbits(64),
                            "url": "https://downloads.example.com/%s/setup.exe" % slug,
                            "require_auth": True, "download_count": self.rng.randrange(50, 900),
                            "decrypt_key": "", "encrypt_key": ""}),
            ("file_proxy", {"name": "Release notes", "hash": "%016x" % self.rng.getrandbits(64),
                            "url": "https://downloads.example.com/%s/notes.pdf" % slug,
                            "require_auth": False, "download_count": self.rng.randrange(10, 200),
                            "decrypt_key": "", "encrypt_key": ""}),
        ]
        for n in range(8):
            if n % 3 == 2:
                # As many draws as before, so that the data seeded after it stays as it was.
                entry = {"type": "username", "value": "bot_%08x" % (self.rng.getrandbits(64)
                                                                    & 0xFFFFFFFF)}
            else:
                entry = {"type": "ip", "ip": "198.51.100.%d" % self.rng.randrange(1, 255)}
            entry["reason"] = self.rng.choice(BAN_REASONS)
            entries.append(("blacklist", entry))
        owner = self.owner_of(app_id)
        for kind, data in entries:
            record_id = self.db.execute("INSERT INTO app_records (app_id, kind, data, created_at)"
                                        " VALUES (?, ?, ?, ?)",
                                        (app_id, kind, dumps(data), at)).lastrowid
            if kind == "blacklist" and "ip" in data:
                activity.audit(self.svc, app_id, owner, "create", "blacklist", record_id, at=at,
                               ip=data["ip"])
            elif kind == "variable":
                activity.audit(self.svc, app_id, owner, "update", "variable", data["name"], at=at,
                               changes={"value": data["value"]})
