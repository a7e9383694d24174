"""Route table: method and path pattern to handler, with the route's access rules."""

import re
from urllib.parse import unquote

from .framing import ApiError

_PARAM = re.compile(r"\{([a-z_]+)\}")


def _compile(pattern):
    """"/a/{id}/b" matches "/a/<one path segment>/b" and names the segment "id"."""
    pieces = _PARAM.split(pattern)
    regex = "".join(re.escape(piece) if i % 2 == 0 else "(?P<%s>[^/]+)" % piece
                    for i, piece in enumerate(pieces))
    return re.compile("^" + regex + "$")


class Route:
    def __init__(self, method, pattern, handler, *, auth, terms_ok, legacy, admin):
        self.method = method
        self.pattern = pattern
        self.regex = _compile(pattern)
        self.handler = handler
        self.auth = auth
        self.terms_ok = terms_ok
        self.legacy = legacy
        self.admin = admin


class Router:
    def __init__(self):
        self.routes = []

    def add(self, method, pattern, handler, *, auth=False, terms_ok=False, legacy=False,
            admin=False):
        """auth: a valid session is required. terms_ok: the session may still owe the terms.
        legacy: failures use the "error"/"code" form. admin: the loopback test controls."""
        self.routes.append(Route(method, pattern, handler, auth=auth, terms_ok=terms_ok,
                                 legacy=legacy, admin=admin))

    def match(self, method, path):
        """The route and its decoded path parameters; 404 or 405 when there is none."""
        allowed = []
        for route in self.routes:
            found = route.regex.match(path)
            if not found:
                continue
            if route.method != method:
                allowed.append(route.method)
                continue
            return route, {k: unquote(v) for k, v in found.groupdict().items()}
        if allowed:
            raise ApiError(405, "Method not allowed.", "METHOD_NOT_ALLOWED",
                           headers={"Allow": ", ".join(sorted(set(allowed)))})
        raise ApiError(404, "Not found.", "NOT_FOUND")
