"""Checks of fields that several areas accept."""

from urllib.parse import urlsplit

from .framing import ApiError

URL_MAX = 2048


def check_image_url(url):
    """An image address is empty (no image) or an http or https address with a host."""
    if not url:
        return
    try:
        parts = urlsplit(url)
        web = parts.scheme in ("http", "https") and bool(parts.netloc)
    except ValueError:  # a bracketed host that is not an IPv6 address
        web = False
    if len(url) > URL_MAX or not web:
        raise ApiError(400, "Image URL must be an http or https address.", "INVALID_URL")
    if any(ch.isspace() or ord(ch) < 32 for ch in url):
        raise ApiError(400, "Image URL must not contain spaces.", "INVALID_URL")
