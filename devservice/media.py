"""Images the demo data points at (application images, profile pictures), drawn on request so the
client's image loading works on loopback: a diagonal gradient whose colours come from the name."""

import hashlib
import struct
import zlib

from .framing import ApiError, Response

SIZE = 96
KINDS = ("apps", "avatars")


def register(router):
    router.add("GET", "/media/{kind}/{file}", image)


def image(svc, req):
    kind, file = req.params["kind"], req.params["file"]
    if kind not in KINDS or not file.endswith(".png") or len(file) > 68:
        raise ApiError(404, "Not found.", "NOT_FOUND")
    return Response(200, gradient_png(file[:-4]), "image/png",
                    {"Cache-Control": "public, max-age=86400"})


def gradient_png(name):
    seed = hashlib.sha256(name.encode("utf-8")).digest()
    start, end = seed[0:3], seed[3:6]
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter type: none
        for x in range(SIZE):
            t = (x + y) / (2 * (SIZE - 1))
            rows.extend(round(a + (b - a) * t) for a, b in zip(start, end))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) +
            _chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + _chunk(b"IEND", b""))


def _chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
