"""A second, independent reader and writer of the encrypted backup file, for the interoperability
test: Python's json and base64 modules with the cryptography package (Debian's
python3-cryptography).

    backup_file_reference.py encrypt PASSPHRASE_FILE PLAIN_FILE OUT_FILE
    backup_file_reference.py decrypt PASSPHRASE_FILE IN_FILE OUT_FILE

decrypt also insists on the exact layout: compact JSON with the members in their order. Exit
codes: 0 success, 2 wrong passphrase or modified file, 3 layout or format not as written.
"""
import base64
import json
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

ITERATIONS = 600000


def derive(passphrase, salt, iterations):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=iterations)
    return kdf.derive(passphrase)


def b64(data):
    return base64.b64encode(data).decode("ascii")


def encrypt(passphrase, plaintext):
    salt = os.urandom(16)
    iv = os.urandom(12)
    data = AESGCM(derive(passphrase, salt, ITERATIONS)).encrypt(iv, plaintext, None)
    doc = {
        "format": "velmora-backup-encrypted",
        "version": 1,
        "cipher": "AES-256-GCM",
        "kdf": {"name": "PBKDF2-SHA256", "iterations": ITERATIONS, "salt": b64(salt)},
        "iv": b64(iv),
        "data": b64(data),
    }
    return json.dumps(doc, separators=(",", ":")).encode("utf-8")


def decrypt(passphrase, text):
    doc = json.loads(text)
    if json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode("utf-8") != text:
        sys.exit(3)
    if list(doc) != ["format", "version", "cipher", "kdf", "iv", "data"]:
        sys.exit(3)
    kdf = doc["kdf"]
    if list(kdf) != ["name", "iterations", "salt"] or kdf["name"] != "PBKDF2-SHA256":
        sys.exit(3)
    if doc["format"] != "velmora-backup-encrypted" or doc["version"] != 1:
        sys.exit(3)
    salt = base64.b64decode(kdf["salt"], validate=True)
    iv = base64.b64decode(doc["iv"], validate=True)
    data = base64.b64decode(doc["data"], validate=True)
    if len(salt) != 16 or len(iv) != 12:
        sys.exit(3)
    try:
        return AESGCM(derive(passphrase, salt, kdf["iterations"])).decrypt(iv, data, None)
    except InvalidTag:
        sys.exit(2)


def main():
    mode, passphrase_file, in_file, out_file = sys.argv[1:5]
    with open(passphrase_file, "rb") as f:
        passphrase = f.read()
    with open(in_file, "rb") as f:
        given = f.read()
    result = encrypt(passphrase, given) if mode == "encrypt" else decrypt(passphrase, given)
    with open(out_file, "wb") as f:
        f.write(result)


if __name__ == "__main__":
    main()
