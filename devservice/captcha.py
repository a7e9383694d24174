"""The captcha: the sign-in page that names the site key, a stand-in of the provider's script, and
the check of the tokens it produces.

The stand-in script ("/turnstile/v0/api.js") renders a button; a click hands the page's callback a
token "DEVSERVICE.<site key>.<nonce>". Each token is accepted once, and only for the site key the
service is configured with, so a client that used another key (for example its built-in fallback
instead of the one on /login) is refused.
"""

import html
import re
import sqlite3

from .framing import Response
from .security import digest

TOKEN_PREFIX = "DEVSERVICE"
NONCE = re.compile(r"^[A-Za-z0-9_-]{16,128}$")

SCRIPT = r"""/* devservice stand-in of the captcha provider's script: one button, one test token. */
(function () {
  "use strict";
  var widgets = {};
  var counter = 0;

  function newToken(sitekey) {
    var bytes = new Uint8Array(18);
    window.crypto.getRandomValues(bytes);
    var nonce = Array.prototype.map.call(bytes, function (b) {
      return ("0" + b.toString(16)).slice(-2);
    }).join("");
    return "DEVSERVICE." + sitekey + "." + nonce;
  }

  function callbackOf(options) {
    var cb = options.callback;
    if (typeof cb === "string") cb = window[cb];
    return typeof cb === "function" ? cb : null;
  }

  function render(target, options) {
    var host = typeof target === "string" ? document.querySelector(target) : target;
    if (!host) throw new Error("turnstile: nothing matches " + target);
    options = options || {};
    var id = "devservice-captcha-" + (++counter);
    var button = document.createElement("button");
    button.type = "button";
    button.id = id;
    button.textContent = "I am human (devservice test check)";
    button.style.cssText = "padding:10px 18px;border-radius:6px;border:1px solid #444;" +
      "background:#1f1f1f;color:#e5e5e5;font:inherit;cursor:pointer";
    button.addEventListener("click", function () {
      var token = newToken(String(options.sitekey || ""));
      widgets[id] = token;
      button.disabled = true;
      button.textContent = "Verified";
      var cb = callbackOf(options);
      if (cb) cb(token);
    });
    host.appendChild(button);
    widgets[id] = "";
    return id;
  }

  function renderImplicit() {
    var nodes = document.querySelectorAll(".cf-turnstile[data-sitekey]");
    Array.prototype.forEach.call(nodes, function (node) {
      render(node, { sitekey: node.getAttribute("data-sitekey"),
                     callback: node.getAttribute("data-callback") });
    });
  }

  window.turnstile = {
    render: render,
    getResponse: function (id) { return widgets[id] || ""; },
    reset: function (id) { if (id in widgets) widgets[id] = ""; },
    remove: function (id) {
      var node = document.getElementById(id);
      if (node) node.remove();
      delete widgets[id];
    }
  };

  var script = document.currentScript;
  var onload = script ? new URL(script.src).searchParams.get("onload") : null;
  function start() {
    if (onload && typeof window[onload] === "function") window[onload]();
    else renderImplicit();
  }
  // An async script can run before the page's own script has defined the onload function.
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
"""

LOGIN_PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Sign in - Velmora Authentication</title>
<script src="/turnstile/v0/api.js" async defer></script>
</head>
<body>
<main>
<h1>Velmora Authentication</h1>
<p>Sign in with Velmora Desktop to manage your applications.</p>
<div class="cf-turnstile" data-sitekey="{site_key}"></div>
</main>
</body>
</html>
"""

TERMS_PAGE = """<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Terms of Service - Velmora Authentication</title></head>
<body>
<h1>Terms of Service</h1>
<p>Version {version}. This is the local development service; these terms are placeholders.</p>
</body>
</html>
"""


def register(router):
    router.add("GET", "/login", login_page)
    router.add("GET", "/terms", terms_page)
    router.add("GET", "/turnstile/v0/api.js", provider_script)


def login_page(svc, req):
    page = LOGIN_PAGE.format(site_key=html.escape(svc.config.captcha_site_key, quote=True))
    return Response(200, page.encode("utf-8"), "text/html; charset=utf-8")


def terms_page(svc, req):
    page = TERMS_PAGE.format(version=svc.config.terms_version)
    return Response(200, page.encode("utf-8"), "text/html; charset=utf-8")


def provider_script(svc, req):
    return Response(200, SCRIPT.encode("utf-8"), "application/javascript; charset=utf-8")


def redeem(svc, token):
    """True once for a well-formed token of the configured site key; spent tokens are refused."""
    prefix, _, rest = token.partition(".")
    site_key, _, nonce = rest.rpartition(".")
    if prefix != TOKEN_PREFIX or site_key != svc.config.captcha_site_key or not NONCE.match(nonce):
        return False
    try:
        svc.db.execute("INSERT INTO captcha_tokens (token_hash, used_at) VALUES (?, ?)",
                       (digest(token), svc.now()))
    except sqlite3.IntegrityError:
        return False
    return True
