"""The command: what it prints, the port file, HTTPS with a throwaway CA, a kept database, and the
fault and release files it starts with."""

import json
import os
import queue
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from devservice.tests.support import Client

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Seconds a starting service may take to print its listening line.
START_TIMEOUT = 30
TIMED_OUT = object()


class Command(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self, *args):
        """Starts the command; returns the process and the lines it printed up to the listening
        line."""
        process = subprocess.Popen([sys.executable, "-m", "devservice", "--port", "0", "--quiet",
                                    "--pbkdf2-iterations", "1000", *args], cwd=ROOT,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, process)
        # A reader thread hands the lines over, so that a service that hangs before it listens
        # fails this test after a while instead of blocking the whole run on readline().
        printed = queue.Queue()

        def read_lines():
            for line in process.stdout:
                printed.put(line)
            printed.put(None)

        process.reader = threading.Thread(target=read_lines, daemon=True)
        process.reader.start()
        deadline = time.monotonic() + START_TIMEOUT
        lines = []
        while not lines or not lines[-1].startswith("devservice listening on "):
            try:
                line = printed.get(timeout=max(deadline - time.monotonic(), 0))
            except queue.Empty:
                line = TIMED_OUT
            if line is TIMED_OUT:
                self.halt(process)
                self.fail("devservice printed no listening line within %d s; it printed %r"
                          % (START_TIMEOUT, lines))
            if line is None:
                self.halt(process)
                self.fail("devservice ended early: " + process.stderr.read())
            lines.append(line.strip())
        return process, lines

    @staticmethod
    def halt(process):
        if process.poll() is None:
            process.kill()
            process.wait(timeout=10)

    def stop(self, process):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.halt(process)
        # The reader ends at the end of the output; closing its pipe while it still reads would
        # block, so a pipe held open by some stray child is left to the interpreter's exit.
        process.reader.join(timeout=10)
        if not process.reader.is_alive():
            process.stdout.close()
        process.stderr.close()
        return process.returncode

    def test_demo_start_prints_its_address_and_writes_the_port(self):
        faults = self.path("faults.json")
        with open(faults, "w") as handle:
            json.dump([{"path": "/api/oauth/admin/providers", "action": "status",
                        "status": 503}], handle)
        process, lines = self.start("--demo", "--port-file", self.path("port"), "--faults", faults)
        self.assertIn("demo account: demo / demo-password", lines)
        url = lines[-1].split()[-1]
        with open(self.path("port")) as handle:
            self.assertEqual(url, "http://127.0.0.1:%d" % int(handle.read()))
        client = Client(url)
        self.assertEqual(client.get("/api/oauth/admin/providers").status, 503)
        self.assertEqual(client.get("/api/oauth/admin/providers").status, 200)
        self.assertTrue(client.login("demo"))
        self.assertEqual(self.stop(process), 0)

    def test_tls_uses_a_throwaway_authority(self):
        process, lines = self.start("--tls")
        ca = next(l for l in lines if l.startswith("devservice CA certificate: ")).split(": ")[1]
        url = lines[-1].split()[-1]
        self.assertTrue(url.startswith("https://127.0.0.1:"))
        trusted = Client(url, ssl.create_default_context(cafile=ca))
        self.assertEqual(trusted.get("/api/oauth/admin/providers").status, 200)
        with self.assertRaises(ssl.SSLCertVerificationError):
            Client(url, ssl.create_default_context()).get("/api/oauth/admin/providers")
        trusted.admin("POST", "faults", {"path": "/api/oauth/admin/providers", "action": "hang",
                                         "seconds": 5})
        with self.assertRaises(TimeoutError):
            trusted.get("/api/oauth/admin/providers", timeout=0.5)
        self.assertEqual(trusted.get("/api/oauth/admin/providers").status, 200)
        self.assertEqual(self.stop(process), 0)
        self.assertFalse(os.path.exists(ca), "the certificates go when the service stops")

    def test_database_file_keeps_the_state_and_the_demo_is_seeded_once(self):
        database = self.path("state.sqlite")
        process, lines = self.start("--demo", "--db", database)
        client = Client(lines[-1].split()[-1])
        token = client.login("demo")
        client.post("/api/applications", {"app_name": "Kept"}, token=token)
        self.stop(process)
        _, lines = self.start("--demo", "--db", database)
        client = Client(lines[-1].split()[-1])
        names = [a["name"] for a in client.get("/api/applications", token=client.login("demo"))
                 .json["applications"]]
        self.assertEqual(names.count("Kept"), 1)
        self.assertEqual(names.count("Nebula Launcher"), 1)

    def test_release_file_publishes_an_update(self):
        key, binary = self.path("key.pem"), self.path("VelmoraDesktop-2.0.0")
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
                        key], check=True, capture_output=True)
        with open(binary, "wb") as handle:
            handle.write(b"build")
        release = self.path("release.json")
        with open(release, "w") as handle:
            json.dump({"version": "2.0.0", "binary": binary, "signing_key": key}, handle)
        _, lines = self.start("--update-release", release)
        client = Client(lines[-1].split()[-1])
        manifest = client.get("/api/desktop/latest").json
        self.assertEqual((manifest["version"], manifest["file"], manifest["size"]),
                         ("2.0.0", "VelmoraDesktop-2.0.0", 5))
        self.assertEqual(client.get("/download/desktop/VelmoraDesktop-2.0.0").body, b"build")

    def test_a_bad_start_says_why(self):
        result = subprocess.run([sys.executable, "-m", "devservice", "--port", "0", "--faults",
                                 self.path("missing.json")], cwd=ROOT, capture_output=True,
                                text=True, timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertIn("devservice: ", result.stderr)
