"""Run-time settings of the service. Tests change them through the loopback controls."""

from dataclasses import asdict, dataclass, fields

from .framing import ApiError
from .security import DEFAULT_ITERATIONS

CAPTCHA_MODES = ("off", "adaptive", "always")


@dataclass
class Config:
    # Test mode: verification and reset codes come back as "debug_code"; requests are journalled.
    test_mode: bool = False
    # off: never asked; adaptive: registration always, sign-in after repeated failures;
    # always: every sign-in and registration.
    captcha_mode: str = "adaptive"
    captcha_site_key: str = "0x4AAAAAAADevServiceLocal1"
    captcha_failures: int = 3          # failed sign-ins of one login before the captcha is asked
    terms_version: int = 2             # accounts that accepted an older version must accept again
    session_hours: int = 12            # lifetime of a session without "remember me"
    remember_days: int = 30            # lifetime of a remembered session
    login_limit: int = 20              # failed sign-ins from one address per 15 minutes before 429
    pbkdf2_iterations: int = DEFAULT_ITERATIONS

    def update(self, changes):
        """Applies a JSON object of changes; unknown keys and wrong types are refused whole."""
        known = {f.name: f.type for f in fields(self)}
        for name, value in changes.items():
            expected = known.get(name)
            if expected is None:
                raise ApiError(400, "Unknown setting: %s." % name, "BAD_SETTING")
            if not isinstance(value, expected) or (expected is int and isinstance(value, bool)):
                raise ApiError(400, "Setting %s takes a %s." % (name, expected.__name__),
                               "BAD_SETTING")
        if changes.get("captcha_mode", self.captcha_mode) not in CAPTCHA_MODES:
            raise ApiError(400, "captcha_mode is one of off, adaptive, always.", "BAD_SETTING")
        for name, value in changes.items():
            setattr(self, name, value)

    def as_dict(self):
        return asdict(self)
