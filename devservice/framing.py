"""The service's REST framing: parsed requests, JSON answers, error answers and the session token.

Answers are JSON objects that always carry "success". Failures carry a text and a code, in one of the
two forms the service has: "message" with "error_code" (most routes) or "error" with "code" (the
older external-provider routes).
"""

import json
from http.cookies import CookieError, SimpleCookie
from urllib.parse import parse_qs

TOKEN_FIELD = "session_token"
TOKEN_COOKIE = "admin_session_token"


class ApiError(Exception):
    """A failure answer; raised by a handler and turned into its response by the dispatcher."""

    def __init__(self, status, message, code, *, legacy=False, headers=None, **extra):
        super().__init__(message)
        self.status = status
        self.message = message
        self.code = code
        self.legacy = legacy
        self.headers = headers or {}
        self.extra = extra

    def payload(self):
        body = {"success": False}
        if self.legacy:
            body.update(error=self.message, code=self.code)
        else:
            body.update(message=self.message, error_code=self.code)
        body.update(self.extra)
        return body


class Response:
    """A finished answer: status, body bytes, content type and extra headers."""

    def __init__(self, status, body, content_type, headers=None):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = dict(headers or {})


def json_response(status, payload, headers=None):
    body = json.dumps(payload, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    return Response(status, body, "application/json; charset=utf-8", headers)


def ok(message=None, **fields):
    """A success payload; "success" first, then the message when there is one."""
    body = {"success": True}
    if message is not None:
        body["message"] = message
    body.update(fields)
    return body


def error_response(error):
    return json_response(error.status, error.payload(), error.headers)


def redirect(location):
    return Response(302, b"", "text/plain; charset=utf-8", {"Location": location})


class Request:
    """One parsed request. `body` is the JSON object sent, or {} when there was no body."""

    def __init__(self, method, target, headers, raw_body, client_ip):
        self.method = method
        path, _, query = target.partition("?")
        self.path = path
        self.query = {k: v[0] for k, v in parse_qs(query, keep_blank_values=True).items()}
        self.headers = headers
        self.raw_body = raw_body
        self.client_ip = client_ip
        self.body = {}
        self.params = {}
        self.session = None
        self.user = None

    def header(self, name, default=""):
        return self.headers.get(name, default)

    def cookie(self, name):
        raw = self.header("Cookie")
        if not raw:
            return None
        jar = SimpleCookie()
        try:
            jar.load(raw)
        except CookieError:
            return None
        morsel = jar.get(name)
        return morsel.value if morsel else None

    def parse_json_body(self):
        """Reads the body as a JSON object; an empty body is an empty object."""
        if not self.raw_body:
            return
        content_type = self.header("Content-Type").split(";")[0].strip().lower()
        if content_type != "application/json":
            raise ApiError(415, "Request bodies must be JSON (Content-Type: application/json).",
                           "UNSUPPORTED_MEDIA_TYPE")
        try:
            value = json.loads(self.raw_body.decode("utf-8"))
        except (ValueError, RecursionError):  # RecursionError: nested deeper than the parser goes
            raise ApiError(400, "The request body is not valid JSON.", "INVALID_JSON")
        if not isinstance(value, dict):
            raise ApiError(400, "The request body must be a JSON object.", "INVALID_JSON")
        self.body = value

    def session_token(self):
        """The token from the first carrier that holds one: the Authorization header, the cookie,
        the body field, then the query field. Carriers that disagree are a client fault."""
        found = []
        auth = self.header("Authorization")
        scheme, _, value = auth.partition(" ")
        if scheme.lower() == "bearer" and value.strip():
            found.append(value.strip())
        cookie = self.cookie(TOKEN_COOKIE)
        if cookie:
            found.append(cookie)
        field = self.body.get(TOKEN_FIELD)
        if isinstance(field, str) and field:
            found.append(field)
        query = self.query.get(TOKEN_FIELD)
        if query:
            found.append(query)
        if len(set(found)) > 1:
            raise ApiError(400, "The request carries different session tokens.", "TOKEN_CONFLICT")
        return found[0] if found else None

    def text(self, name, *, trim=True):
        """A string field of the body ("" when absent or not a string)."""
        value = self.body.get(name)
        if not isinstance(value, str):
            return ""
        return value.strip() if trim else value

    def flag(self, name):
        """A boolean field of the body read leniently, as the service always has."""
        value = self.body.get(name)
        if isinstance(value, bool):
            return value
        if isinstance(value, (int, float)):
            return value != 0
        return isinstance(value, str) and value.strip().lower() in ("true", "1", "yes")


def redact_target(target):
    """The request target for logs, with the session token's value hidden."""
    path, sep, query = target.partition("?")
    if not sep:
        return target
    parts = []
    for piece in query.split("&"):
        key = piece.split("=", 1)[0]
        parts.append(key + "=***" if key == TOKEN_FIELD else piece)
    return path + "?" + "&".join(parts)
