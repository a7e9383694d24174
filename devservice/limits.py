"""Rate limits and failure counters, as a ledger of timestamped hits per bucket."""

import math

DAY = 86400


def count(svc, bucket, window):
    """Hits of the bucket within the last `window` seconds."""
    since = svc.clock.now() - window
    return svc.db.execute("SELECT COUNT(*) FROM attempts WHERE bucket = ? AND at > ?",
                          (bucket, since)).fetchone()[0]


def hit(svc, bucket):
    now = svc.clock.now()
    svc.db.execute("DELETE FROM attempts WHERE at < ?", (now - DAY,))
    svc.db.execute("INSERT INTO attempts (bucket, at) VALUES (?, ?)", (bucket, now))


def clear(svc, bucket):
    svc.db.execute("DELETE FROM attempts WHERE bucket = ?", (bucket,))


def retry_after(svc, bucket, limit, window):
    """0 while the bucket holds fewer than `limit` hits in the window; otherwise the whole seconds
    until the oldest of them leaves it."""
    now = svc.clock.now()
    rows = svc.db.execute("SELECT at FROM attempts WHERE bucket = ? AND at > ? ORDER BY at DESC "
                          "LIMIT ?", (bucket, now - window, limit)).fetchall()
    if len(rows) < limit:
        return 0
    return max(1, math.ceil(rows[-1]["at"] + window - now))
