"""What the Statistics tab reads beyond the customer pages: the times at which the application's
keys were redeemed. Reading needs "view_stats".

The test control POST /__devservice/customers {app_id, count, role?, days?} adds that many
customers to an application, created over the last `days` days (365 when not given), so that a
test can page through more customers than the demo data holds.
"""

import random

from .clock import iso
from .framing import ApiError, ok
from .permissions import membership

DAY = 86400
BULK_MAX = 100000


def register(router):
    router.add("GET", "/api/applications/{app_id}/stats/key-redemptions", key_redemptions,
               auth=True)
    router.add("POST", "/__devservice/customers", add_customers, admin=True)


def key_redemptions(svc, req):
    member = membership(svc, req.params["app_id"], req.user)
    member.require("view_stats")
    rows = svc.db.execute("SELECT redeemed_at FROM license_keys WHERE app_id = ?"
                          " AND redeemed_at IS NOT NULL ORDER BY redeemed_at",
                          (member.app["id"],)).fetchall()
    return ok(redemption_dates=[iso(row[0]) for row in rows])


def add_customers(svc, req):
    app = svc.db.execute("SELECT id FROM applications WHERE id = ?",
                         (str(req.body.get("app_id")),)).fetchone()
    count, days = req.body.get("count"), req.body.get("days", 365)
    if app is None or not isinstance(count, int) or not 0 < count <= BULK_MAX:
        raise ApiError(400, "Name an application and a count from 1 to %d." % BULK_MAX,
                       "BAD_CUSTOMERS")
    if not isinstance(days, int) or days < 1:
        raise ApiError(400, "days is a whole number of 1 or more.", "BAD_CUSTOMERS")
    rng, now = random.Random(count), svc.now()
    role = req.text("role") or "member"
    start = svc.db.execute("SELECT COUNT(*) FROM customers").fetchone()[0]
    svc.db.executemany(
        "INSERT INTO customers (app_id, username, email, role, created_at, last_login)"
        " VALUES (?, ?, ?, ?, ?, ?)",
        [(app["id"], "bulk%06d" % (start + n), "bulk%06d@example.com" % (start + n), role,
          now - rng.randrange(days * DAY), None) for n in range(count)])
    return ok(added=count)
