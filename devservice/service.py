"""The service object: state, settings, clock and the dispatch of one request to its handler.

The transport (server.py) turns bytes into a `Request` and hands it to `DevService.handle`, which
finds the route, checks the route's access rules, runs the handler in one database transaction and
returns a `Response`. Area modules add their routes in `register(router)`.
"""

import collections
import copy
import secrets
import sys
import threading
import traceback

from . import (access_keys, account, admin, api_responses, app_settings, applications, auth,
               backup, blacklist, captcha, chat, collaborators, customers, dashboard, exports,
               faults, files, forum, hwid, keys, logs, media, oauth, portal, restore, seed,
               statistics, subscriptions, updates, variables)
from .clock import Clock
from .config import Config
from .framing import ApiError, Response, error_response, json_response
from .router import Router
from .store import Store

AREAS = (auth, account, applications, dashboard, exports, updates, captcha, oauth, media, faults,
         admin, logs, keys, customers, app_settings, statistics, subscriptions, access_keys, hwid,
         blacklist, collaborators, files, api_responses, variables, chat, backup, restore, forum,
         portal)


class Outbox:
    """The service's e-mail: kept for tests and, when asked, echoed to the console, which is how
    a developer running it locally receives codes."""

    def __init__(self, echo):
        self.echo = echo
        self.mails = []
        self._lock = threading.Lock()

    def send(self, to, kind, code, at):
        with self._lock:
            self.mails.append({"to": to, "kind": kind, "code": code, "at": at})
        if self.echo:
            print("devservice mail to %s: %s code %s" % (to, kind, code), flush=True)

    def listing(self):
        with self._lock:
            return list(self.mails)

    def clear(self):
        with self._lock:
            self.mails.clear()


class DevService:
    def __init__(self, config=None, db_path=":memory:", echo_mail=False):
        self.config = config or Config()
        self.initial_config = copy.deepcopy(self.config)
        self.secret = secrets.token_bytes(32)
        self.store = Store(db_path)
        self.clock = Clock()
        self.outbox = Outbox(echo_mail)
        self.faults = faults.FaultRegistry()
        self.journal = collections.deque(maxlen=500)
        self.release = None          # the published desktop release (updates.py)
        self.initial_release = None
        self.public_url = ""         # the address clients reach it at, for links in the demo data
        self.stopping = threading.Event()
        self.router = Router()
        for area in AREAS:
            area.register(self.router)

    @property
    def db(self):
        return self.store.db

    def now(self):
        """Whole epoch seconds on the service's clock."""
        return int(self.clock.now())

    def handle(self, req):
        route = None
        try:
            route, req.params = self.router.match(req.method, req.path)
            if route.admin:
                admin.require_loopback(req)
            req.parse_json_body()
            self._record(req)
            with self.store.transaction(commit_on=ApiError):
                if route.auth:
                    auth.authenticate(self, req, route.terms_ok)
                result = route.handler(self, req)
        except ApiError as error:
            if route is not None and route.legacy:
                error.legacy = True
            return error_response(error)
        except Exception:
            traceback.print_exc(file=sys.stderr)
            return error_response(ApiError(500, "Internal server error.", "INTERNAL"))
        return result if isinstance(result, Response) else json_response(200, result)

    def _record(self, req):
        if self.config.test_mode and not req.path.startswith("/__devservice/"):
            self.journal.append({"method": req.method, "path": req.path, "query": req.query,
                                 "headers": {k.lower(): v for k, v in req.headers.items()},
                                 "body": req.body})

    def reset(self, demo):
        """A fresh state inside the current transaction: empty tables (the demo data when asked),
        the settings and clock of the start, no faults, mail, journal or release."""
        self.store.wipe()
        self.config = copy.deepcopy(self.initial_config)
        self.clock.reset()
        self.faults.clear()
        self.outbox.clear()
        self.journal.clear()
        self.release = self.initial_release
        if demo:
            seed.seed_demo(self)
