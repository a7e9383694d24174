"""The desktop release: the signed update manifest and the download.

No release is published by default: GET /api/desktop/latest then answers 404 "No newer version is
available." A release is published from a JSON description (--update-release FILE, or POST
/__devservice/update with the same object):
  version       "1.0.6" (required)
  binary        path of the file to serve (or content_base64: its bytes)
  file          the name it is served under (default: the binary's file name)
  notes         release notes (not signed)
  signature     128 hexadecimal characters, when the manifest was signed elsewhere, or
  signing_key   path of a PEM ECDSA P-256 private key that devservice signs with (openssl)
  prefix        the 25-byte text in front of the signed fields (default below)
  sha256, size  override the real digest and size in the manifest, to test a download that does
                not match what was signed
Signed message: prefix, version, LF, file, LF, size in decimal, LF, lower-case sha256.
"""

import base64
import binascii
import hashlib
import html
import os
import re
import subprocess

from .framing import ApiError, Response, ok

DEFAULT_PREFIX = "VelmoraDesktop-Update-v1\n"
HEX_SIGNATURE = re.compile(r"^[0-9A-Fa-f]{128}$")


def register(router):
    router.add("GET", "/api/desktop/latest", latest)
    router.add("GET", "/download/desktop", download_page)
    router.add("GET", "/download/desktop/{file}", download)
    router.add("GET", "/__devservice/update", show_release, admin=True)
    router.add("POST", "/__devservice/update", publish_release, admin=True)
    router.add("DELETE", "/__devservice/update", withdraw_release, admin=True)


def signed_message(prefix, version, file, size, sha256):
    return "%s%s\n%s\n%d\n%s" % (prefix, version, file, size, sha256.lower())


def der_to_raw(der):
    """An ECDSA-Sig-Value (DER SEQUENCE of r and s) as the 64 bytes r || s."""
    if len(der) < 8 or der[0] != 0x30 or der[1] != len(der) - 2:
        raise ValueError("not a DER ECDSA signature")
    pos, numbers = 2, []
    for _ in range(2):
        if der[pos] != 0x02:
            raise ValueError("not a DER ECDSA signature")
        length = der[pos + 1]
        value = der[pos + 2:pos + 2 + length].lstrip(b"\0")
        if len(value) > 32:
            raise ValueError("not a P-256 signature")
        numbers.append(value.rjust(32, b"\0"))
        pos += 2 + length
    return numbers[0] + numbers[1]


def sign(message, key_path):
    """The message's ECDSA P-256 / SHA-256 signature as 128 hexadecimal characters."""
    result = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key_path],
                            input=message.encode("utf-8"), capture_output=True, check=False)
    if result.returncode != 0:
        raise ApiError(400, "Signing failed: " + result.stderr.decode("utf-8", "replace").strip(),
                       "BAD_RELEASE")
    return der_to_raw(result.stdout).hex()


def build_release(spec):
    """The published release (manifest and bytes) from its JSON description."""
    if not isinstance(spec, dict) or not isinstance(spec.get("version"), str):
        raise ApiError(400, "A release needs a version.", "BAD_RELEASE")
    content = _content(spec)
    file = spec.get("file") or os.path.basename(spec.get("binary", ""))
    if not file or "/" in file or file in (".", ".."):
        raise ApiError(400, "A release needs a file name.", "BAD_RELEASE")
    sha256 = spec.get("sha256") or hashlib.sha256(content).hexdigest()
    size = spec.get("size", len(content))
    if not isinstance(size, int) or not isinstance(sha256, str):
        raise ApiError(400, "size is a number and sha256 a text.", "BAD_RELEASE")
    signature = spec.get("signature")
    if signature is None:
        key = spec.get("signing_key")
        if not isinstance(key, str):
            raise ApiError(400, "A release needs a signature or a signing_key.", "BAD_RELEASE")
        prefix = spec.get("prefix", DEFAULT_PREFIX)
        signature = sign(signed_message(prefix, spec["version"], file, size, sha256), key)
    elif not isinstance(signature, str) or not HEX_SIGNATURE.match(signature):
        raise ApiError(400, "signature is 128 hexadecimal characters.", "BAD_RELEASE")
    manifest = {"version": spec["version"], "file": file, "sha256": sha256, "size": size,
                "notes": spec.get("notes", ""), "signature": signature}
    return {"manifest": manifest, "content": content}


def _content(spec):
    if "content_base64" in spec:
        try:
            return base64.b64decode(spec["content_base64"], validate=True)
        except (binascii.Error, TypeError):
            raise ApiError(400, "content_base64 is not base64.", "BAD_RELEASE")
    path = spec.get("binary")
    if not isinstance(path, str):
        raise ApiError(400, "A release needs a binary or content_base64.", "BAD_RELEASE")
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except OSError as error:
        raise ApiError(400, "Cannot read the binary: %s." % error.strerror, "BAD_RELEASE")


def latest(svc, req):
    if svc.release is None:
        raise ApiError(404, "No newer version is available.", "NO_RELEASE")
    return ok(**svc.release["manifest"])


def download(svc, req):
    release = svc.release
    if release is None or req.params["file"] != release["manifest"]["file"]:
        raise ApiError(404, "Not found.", "NOT_FOUND")
    name = release["manifest"]["file"]
    return Response(200, release["content"], "application/octet-stream",
                    {"Content-Disposition": 'attachment; filename="%s"' % name})


def download_page(svc, req):
    if svc.release is None:
        body = "<p>No desktop release is published on this server.</p>"
    else:
        manifest = svc.release["manifest"]
        body = '<p><a href="/download/desktop/%s">Velmora Desktop %s</a></p>' % (
            html.escape(manifest["file"]), html.escape(manifest["version"]))
    page = ("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Download"
            " Velmora Desktop</title></head><body><h1>Velmora Desktop</h1>%s</body></html>" % body)
    return Response(200, page.encode("utf-8"), "text/html; charset=utf-8")


def show_release(svc, req):
    return ok(release=svc.release["manifest"] if svc.release else None)


def publish_release(svc, req):
    svc.release = build_release(req.body)
    return ok(release=svc.release["manifest"])


def withdraw_release(svc, req):
    svc.release = None
    return ok(release=None)
