"""SQLite state: the schema and one connection shared by the request threads under a lock.

Every request runs inside one transaction (`Store.transaction`); a failing handler rolls back.
Times are stored as epoch seconds; JSON columns hold compact JSON text.
"""

import contextlib
import json
import sqlite3
import threading

SCHEMA = """
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT,                       -- NULL: created through an external provider
  email_verified INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'active',    -- active | frozen | banned
  terms_version INTEGER NOT NULL DEFAULT 0,
  picture_url TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  last_login INTEGER
);
CREATE TABLE IF NOT EXISTS sessions (
  id INTEGER PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  remember INTEGER NOT NULL,
  terms_pending INTEGER NOT NULL DEFAULT 0,
  ip TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS codes (                        -- e-mail verification and password reset
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  purpose TEXT NOT NULL,                    -- verify | reset
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts_left INTEGER NOT NULL,
  sends INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (user_id, purpose)
);
CREATE TABLE IF NOT EXISTS attempts (bucket TEXT NOT NULL, at REAL NOT NULL);
CREATE INDEX IF NOT EXISTS attempts_by_bucket ON attempts(bucket, at);
CREATE TABLE IF NOT EXISTS captcha_tokens (token_hash TEXT PRIMARY KEY, used_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS oauth_links (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,                    -- the provider's own account id
  provider_email TEXT NOT NULL DEFAULT '',
  provider_username TEXT NOT NULL DEFAULT '',
  linked_at INTEGER NOT NULL,
  UNIQUE (provider, subject),
  UNIQUE (user_id, provider)
);
CREATE TABLE IF NOT EXISTS oauth_grants (                 -- authorize states, provider codes and link tokens
  secret_hash TEXT PRIMARY KEY,
  kind TEXT NOT NULL,                       -- state | code | link
  data TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts_left INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS applications (
  id INTEGER PRIMARY KEY,
  owner_user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  image_url TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active',
  api_key TEXT NOT NULL DEFAULT '',
  portal_key TEXT NOT NULL DEFAULT '',
  encryption_key TEXT NOT NULL DEFAULT '',
  secret_key TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS app_databases (                -- one per application; deleting the app leaves it behind
  id INTEGER PRIMARY KEY,
  owner_user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  app_id INTEGER REFERENCES applications(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS collaborators (
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL DEFAULT 'manager',
  permissions TEXT NOT NULL DEFAULT '{}',   -- flags, key_prefixes, token counts
  created_at INTEGER NOT NULL,
  UNIQUE (app_id, user_id)
);
CREATE TABLE IF NOT EXISTS subscription_types (
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  level INTEGER NOT NULL DEFAULT 1,
  description TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS customers (                    -- the application's end users
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  username TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  role TEXT NOT NULL DEFAULT 'member',
  status TEXT NOT NULL DEFAULT 'active',    -- active | banned
  ban_reason TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  email_verified INTEGER NOT NULL DEFAULT 1,
  ip TEXT NOT NULL DEFAULT '',
  hwid TEXT NOT NULL DEFAULT '',
  hwid_enabled INTEGER NOT NULL DEFAULT 1,
  last_bound_at INTEGER,
  reset_count INTEGER NOT NULL DEFAULT 0,
  manual_reset_count INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_login INTEGER
);
CREATE INDEX IF NOT EXISTS customers_by_app ON customers(app_id);
CREATE TABLE IF NOT EXISTS customer_subscriptions (
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  customer_id INTEGER NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
  subscription_type_id INTEGER NOT NULL REFERENCES subscription_types(id) ON DELETE CASCADE,
  expires_at INTEGER,                       -- NULL: lifetime
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS license_keys (
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  generation_hash TEXT NOT NULL DEFAULT '',
  created_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL,
  subscription_types TEXT NOT NULL DEFAULT '[]',
  grant_duration_unit TEXT NOT NULL DEFAULT 'days',
  grant_duration_value INTEGER NOT NULL DEFAULT 0,   -- 0: lifetime
  upgrade_only INTEGER NOT NULL DEFAULT 0,
  upgrade_requirement_mode TEXT NOT NULL DEFAULT 'any',
  upgrade_required_subscriptions TEXT NOT NULL DEFAULT '[]',
  redeemed_by INTEGER REFERENCES customers(id) ON DELETE SET NULL,
  redeemed_at INTEGER,
  expires_at INTEGER,
  banned INTEGER NOT NULL DEFAULT 0,
  hard_banned INTEGER NOT NULL DEFAULT 0,
  ban_note TEXT NOT NULL DEFAULT '',
  replaced_by_key TEXT NOT NULL DEFAULT '',
  UNIQUE (app_id, key)
);
CREATE TABLE IF NOT EXISTS audit_logs (
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  action TEXT NOT NULL,
  resource_type TEXT NOT NULL,
  resource_id TEXT NOT NULL DEFAULT '',
  username TEXT NOT NULL DEFAULT '',
  details TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS app_logs (
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  event_type TEXT NOT NULL,
  details TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS app_records (                  -- smaller per-application lists, one JSON row each
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,                       -- variable | user_variable_definition | data_variable
                                            -- | blacklist | file_proxy
  data TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS app_records_by_kind ON app_records(app_id, kind);
"""


class Store:
    def __init__(self, path=":memory:"):
        self.lock = threading.RLock()
        self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
        self.db.row_factory = sqlite3.Row
        self.db.execute("PRAGMA foreign_keys = ON")
        # Also brings a database file kept from an older version up to the current tables.
        self.db.executescript(SCHEMA)

    @contextlib.contextmanager
    def transaction(self, commit_on=()):
        """One transaction under the lock. Exceptions of the `commit_on` kinds are answers that
        keep their side effects (a counted failed attempt), so they commit; others roll back."""
        with self.lock:
            self.db.execute("BEGIN")
            try:
                yield self.db
            except commit_on:
                self.db.execute("COMMIT")
                raise
            except BaseException:
                self.db.execute("ROLLBACK")
                raise
            self.db.execute("COMMIT")

    def wipe(self):
        """Empties every table (a fresh state without a restart); runs inside a transaction."""
        with self.lock:
            tables = [row[0] for row in self.db.execute(
                "SELECT name FROM sqlite_master WHERE type = 'table'")]
            for table in tables:
                self.db.execute("DELETE FROM " + table)


def loads(text, default=None):
    """A JSON column's value; damaged text reads as the default."""
    try:
        return json.loads(text)
    except (TypeError, ValueError):
        return default


def dumps(value):
    return json.dumps(value, separators=(",", ":"))
