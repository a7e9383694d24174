// How long a test waits for what should come before it takes the case as hung. Only a hung case
// waits this out, a passing one goes on as soon as its wait is over, so it is long enough for a
// sanitizer build on a machine whose every core is busy.
#pragma once

namespace testwait {

inline constexpr double kHangGuardSeconds = 60;
// A step that is heavy work under a sanitizer: a key derivation, tens of MiB, thousands of rows.
inline constexpr double kHeavyStepGuardSeconds = 180;

}  // namespace testwait
