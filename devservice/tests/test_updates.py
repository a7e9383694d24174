"""The update manifest and download: none by default, a signed one when a release is published."""

import base64
import hashlib
import os
import subprocess
import tempfile

from devservice.tests.support import ServiceTest
from devservice.updates import DEFAULT_PREFIX, der_to_raw, signed_message

BINARY = b"\x7fELF new build " * 500


def der_integer(raw):
    value = raw.lstrip(b"\0") or b"\0"
    if value[0] & 0x80:
        value = b"\0" + value
    return b"\x02" + bytes([len(value)]) + value


def raw_to_der(raw):
    body = der_integer(raw[:32]) + der_integer(raw[32:])
    return b"\x30" + bytes([len(body)]) + body


class Updates(ServiceTest):
    def setUp(self):
        super().setUp()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.key = os.path.join(folder.name, "key.pem")
        self.public = os.path.join(folder.name, "public.pem")
        self.folder = folder.name
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout",
                        "-out", self.key], check=True, capture_output=True)
        subprocess.run(["openssl", "ec", "-in", self.key, "-pubout", "-out", self.public],
                       check=True, capture_output=True)

    def publish(self, **spec):
        body = dict({"version": "1.0.6", "file": "VelmoraDesktop-1.0.6",
                     "content_base64": base64.b64encode(BINARY).decode(), "notes": "Faster",
                     "signing_key": self.key}, **spec)
        return self.client.admin("POST", "update", body)

    def verifies(self, message, signature_hex):
        der_path = os.path.join(self.folder, "sig.der")
        with open(der_path, "wb") as handle:
            handle.write(raw_to_der(bytes.fromhex(signature_hex)))
        result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", self.public,
                                 "-signature", der_path], input=message.encode(),
                                capture_output=True)
        return result.returncode == 0

    def test_no_release_by_default(self):
        self.assertFailure(self.client.get("/api/desktop/latest"), 404, "NO_RELEASE")
        self.assertEqual(self.client.get("/download/desktop/anything").status, 404)

    def test_published_release_is_signed_and_downloadable(self):
        self.assertEqual(self.publish().status, 200)
        manifest = self.client.get("/api/desktop/latest").json
        self.assertEqual((manifest["version"], manifest["file"], manifest["size"]),
                         ("1.0.6", "VelmoraDesktop-1.0.6", len(BINARY)))
        self.assertEqual(manifest["sha256"], hashlib.sha256(BINARY).hexdigest())
        message = signed_message(DEFAULT_PREFIX, "1.0.6", "VelmoraDesktop-1.0.6", len(BINARY),
                                 manifest["sha256"])
        self.assertEqual(len(DEFAULT_PREFIX.encode()), 25)
        self.assertTrue(self.verifies(message, manifest["signature"]))
        self.assertFalse(self.verifies(message.replace("1.0.6", "1.0.7", 1),
                                       manifest["signature"]))
        download = self.client.get("/download/desktop/VelmoraDesktop-1.0.6")
        self.assertEqual(download.body, BINARY)
        self.assertEqual(self.client.get("/download/desktop/other").status, 404)

    def test_overridden_digest_is_signed_but_does_not_match_the_download(self):
        self.publish(sha256="0" * 64)
        manifest = self.client.get("/api/desktop/latest").json
        message = signed_message(DEFAULT_PREFIX, "1.0.6", manifest["file"], len(BINARY), "0" * 64)
        self.assertTrue(self.verifies(message, manifest["signature"]))
        body = self.client.get("/download/desktop/" + manifest["file"]).body
        self.assertNotEqual(hashlib.sha256(body).hexdigest(), manifest["sha256"])

    def test_release_descriptions_that_are_refused(self):
        base = {"version": "1.0.6", "file": "f", "content_base64": "", "signing_key": self.key}
        cases = [({}, ("version",)), ({}, ("signing_key",)), ({"signature": "zz"}, ("signing_key",)),
                 ({"content_base64": "not base64!"}, ()), ({"file": "../escape"}, ()),
                 ({"signing_key": "/nonexistent/key.pem"}, ())]
        for changes, removed in cases:
            with self.subTest(changes=changes, removed=removed):
                spec = {k: v for k, v in dict(base, **changes).items() if k not in removed}
                self.assertFailure(self.client.admin("POST", "update", spec), 400, "BAD_RELEASE")

    def test_der_signatures_become_64_bytes(self):
        r, s = b"\x80" + b"\x01" * 31, b"\x00" * 31 + b"\x05"
        self.assertEqual(der_to_raw(raw_to_der(r + s)), r + s)
        with self.assertRaises(ValueError):
            der_to_raw(b"\x30\x02\x02\x00")
