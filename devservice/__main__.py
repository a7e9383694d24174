"""python3 -m devservice: starts the service and runs until interrupted (SIGINT or SIGTERM)."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from . import faults, seed, tls, updates
from .config import CAPTCHA_MODES, Config
from .framing import ApiError
from .server import Listener
from .service import DevService


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="python3 -m devservice",
                                     description="Local stand-in of the Velmora Authentication "
                                                 "service.")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (127.0.0.1)")
    parser.add_argument("--port", type=int, default=8000, help="port; 0 picks a free one (8000)")
    parser.add_argument("--port-file", help="write the chosen port here once listening")
    parser.add_argument("--demo", action="store_true", help="start with the demo data")
    parser.add_argument("--db", default=":memory:",
                        help="SQLite file to keep the state in (default: memory only)")
    parser.add_argument("--tls", action="store_true",
                        help="HTTPS with a throwaway certificate; the CA's path is printed")
    parser.add_argument("--tls-dir", help="folder for the certificates (default: a temporary one)")
    parser.add_argument("--test-mode", action="store_true",
                        help="return verification and reset codes as debug_code; journal requests")
    parser.add_argument("--captcha", choices=CAPTCHA_MODES, default="adaptive",
                        help="when the captcha is asked (adaptive)")
    parser.add_argument("--site-key", default=Config.captcha_site_key, help="captcha site key")
    parser.add_argument("--pbkdf2-iterations", type=int, default=Config.pbkdf2_iterations,
                        help="password hashing cost (lower it for fast tests)")
    parser.add_argument("--faults", help="JSON file with a list of fault rules to start with")
    parser.add_argument("--update-release", help="JSON file describing a published desktop release")
    parser.add_argument("--quiet", action="store_true", help="no request log on stderr")
    return parser.parse_args(argv)


def load_json(path):
    with open(path, encoding="utf-8") as handle:
        return json.load(handle)


def main(argv=None):
    args = parse_args(argv)
    config = Config(test_mode=args.test_mode, captcha_mode=args.captcha,
                    captcha_site_key=args.site_key, pbkdf2_iterations=args.pbkdf2_iterations)
    service = DevService(config, args.db, echo_mail=True)
    temporary = None
    context = None
    try:
        if args.tls:
            folder = args.tls_dir or tempfile.mkdtemp(prefix="devservice-tls-")
            temporary = None if args.tls_dir else folder
            ca, cert, key = tls.make_certificates(folder)
            context = tls.server_context(cert, key)
            print("devservice CA certificate: " + ca, flush=True)
        listener = Listener(service, args.host, args.port, context, args.quiet)
        service.public_url = listener.url
        prepare(service, args)
        listener.start()
        if args.port_file:
            write_port_file(args.port_file, listener.port)
        if args.demo:
            print("demo account: demo / demo-password", flush=True)
        print("devservice listening on " + listener.url, flush=True)
        wait_for_signal()
        listener.stop()
    except (OSError, ValueError, ApiError, subprocess.CalledProcessError) as error:
        print("devservice: " + str(error), file=sys.stderr)
        return 1
    finally:
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)
    return 0


def prepare(service, args):
    """Demo data (only into an empty database), starting faults and the published release."""
    if args.demo and not service.db.execute("SELECT 1 FROM users LIMIT 1").fetchone():
        with service.store.transaction():
            seed.seed_demo(service)
    if args.faults:
        for spec in load_json(args.faults):
            service.faults.add(faults.parse_fault(spec))
    if args.update_release:
        service.release = service.initial_release = updates.build_release(
            load_json(args.update_release))


def write_port_file(path, port):
    """Written whole under a temporary name first, so a reader never sees half a number."""
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8") as handle:
        handle.write("%d\n" % port)
    os.replace(partial, path)


def wait_for_signal():
    """Returns once SIGINT or SIGTERM came. The handler only appends to a list: a handler runs
    between two steps of the main thread, and one that took a lock (Event.set does) would wait
    forever when the signal lands while the main thread holds that same lock in Event.wait."""
    received = []
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, lambda number, _frame: received.append(number))
    while not received:
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
