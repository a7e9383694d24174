"""The sign-in page's site key, the stand-in captcha script, and its tokens in a real browser."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from devservice.tests.support import ServiceTest

HELPER = os.path.join(os.path.dirname(__file__), "webkit_page.py")

# The client's captcha page, with the provider's script address pointed at the service.
CAPTCHA_PAGE = """<!doctype html><html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<script src="{origin}/turnstile/v0/api.js?onload=ready" async defer></script>
<style>html,body{{margin:0;height:100%}}.w{{display:flex;flex-direction:column;gap:16px}}</style>
</head><body><div class="w"><div>Complete the security check to continue</div><div id="ts"></div>
</div><script>function ready(){{turnstile.render('#ts',{{sitekey:'{key}',theme:'dark',
callback:function(t){{window.chrome.webview.postMessage(t)}}}})}}</script></body></html>"""


def browser_available():
    if not shutil.which("xvfb-run"):
        return False
    probe = subprocess.run([sys.executable, "-c", "import gi; gi.require_version('WebKit2', '4.1');"
                            " from gi.repository import WebKit2"], capture_output=True)
    return probe.returncode == 0


class SignInPage(ServiceTest):
    def test_login_page_names_the_configured_site_key(self):
        self.svc.config.captcha_site_key = 'key"<b>'
        page = self.client.get("/login").body.decode()
        self.assertIn('data-sitekey="key&quot;&lt;b&gt;"', page)

    def test_stand_in_script_is_served_as_javascript(self):
        reply = self.client.get("/turnstile/v0/api.js?onload=ready")
        self.assertTrue(reply.headers["content-type"].startswith("application/javascript"))
        self.assertIn(b"window.turnstile", reply.body)


@unittest.skipUnless(browser_available(), "needs xvfb-run and WebKitGTK's GObject bindings")
class CaptchaInBrowser(ServiceTest):
    settings = {"captcha_mode": "always"}

    def token_from(self, *args):
        result = subprocess.run(["xvfb-run", "-a", sys.executable, HELPER, *args],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        return result.stdout.strip().splitlines()[-1]

    def signs_in(self, token):
        reply = self.client.post("/api/login", {"username_or_email": "demo",
                                                "password": "demo-password",
                                                "cf_turnstile_response": token})
        return reply.status == 200

    def test_client_page_gets_a_token_the_service_accepts(self):
        self.make_user("demo", email="demo@velmora.dev", password="demo-password")
        origin = self.listener.url
        with tempfile.NamedTemporaryFile("w", suffix=".html", delete=False) as page:
            page.write(CAPTCHA_PAGE.format(origin=origin, key=self.svc.config.captcha_site_key))
        self.addCleanup(os.unlink, page.name)
        token = self.token_from("html", origin + "/__desktop_captcha", page.name)
        self.assertTrue(token.startswith("DEVSERVICE." + self.svc.config.captcha_site_key + "."))
        self.assertTrue(self.signs_in(token))
        self.assertFalse(self.signs_in(token), "a token counts once")

    def test_login_page_renders_the_widget_by_itself(self):
        self.make_user("demo", email="demo@velmora.dev", password="demo-password")
        token = self.token_from("url", self.listener.url + "/login")
        self.assertTrue(self.signs_in(token))
