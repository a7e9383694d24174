#!/usr/bin/python3
"""A stand-in for the web popup helper: plays the user of one popup without a browser.

It reads the popup's "open" line on stdin and answers on stdout as the helper would, doing what
VD_FAKE_WEBHOST says:
  close          the user closes the window (no result)
  captcha        solves the captcha for the site key the page was given (devservice's token form)
  oauth:EMAIL    signs in at devservice's stand-in provider as the identity with that e-mail
  oauth-deny     denies access at the stand-in provider
Then it waits for the client to close it.
"""

import json
import os
import re
import secrets
import sys
import urllib.parse
import urllib.request
from html import unescape


def reply(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def get(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return answer.geturl(), answer.read().decode("utf-8")


def provider_link(page, base, pick):
    for href in re.findall(r'href="([^"]+)"', page):
        href = unescape(href)
        if pick(href):
            return urllib.parse.urljoin(base, href)
    raise SystemExit("no such link on the provider's page")


def main():
    popup = json.loads(sys.stdin.readline())
    mode = os.environ.get("VD_FAKE_WEBHOST", "close")
    if mode == "close":
        return
    if mode == "captcha":
        key = re.search(r"sitekey:'([^']*)'", popup["html"]).group(1)
        reply({"type": "message", "data": "DEVSERVICE.%s.%s" % (key, secrets.token_hex(12))})
    elif mode.startswith("oauth"):
        url, page = get(popup["start_url"])
        if mode == "oauth-deny":
            link = provider_link(page, url, lambda href: "error=access_denied" in href)
        else:
            email = urllib.parse.quote(mode.split(":", 1)[1], safe="")
            link = provider_link(page, url, lambda href: "email=" + email in href)
        done, _ = get(link)
        reply({"type": "redirect", "url": done})
    sys.stdin.read()  # until the client closes the popup


if __name__ == "__main__":
    main()
