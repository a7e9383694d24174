/*
 * Gives the process its own getaddrinfo: names ending in ".held.invalid" are answered from the
 * shared Lookups state, and every other name goes on to the next getaddrinfo that dlsym finds. The
 * test-side calls and the resolver threads meet on one mutex and condition variable.
 */
#include "net/held_lookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>

namespace testnet {
namespace {

struct Lookups {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = true;
  int started = 0;
  int releases = 0;  // a look-up waits only for the first release after its start
};

// Never freed: a resolver thread may still be waiting while the statics are torn down.
Lookups& State() {
  static Lookups* state = new Lookups;
  return *state;
}

bool IsHeldName(const char* node) {
  constexpr std::string_view kSuffix = ".held.invalid";
  const std::string_view name = node ? node : "";
  // Needs at least one character before the suffix, so ".held.invalid" alone goes to the C
  // library.
  return name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

}  // namespace

void HoldLookups() {
  std::lock_guard lock(State().mutex);
  State().held = true;
}

void ReleaseLookups() {
  Lookups& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.held = false;
    ++s.releases;
  }
  s.changed.notify_all();
}

int LookupsStarted() {
  std::lock_guard lock(State().mutex);
  return State().started;
}

bool WaitForLookups(int count, double seconds) {
  Lookups& s = State();
  std::unique_lock lock(s.mutex);
  return s.changed.wait_for(lock, std::chrono::duration<double>(seconds),
                            [&] { return s.started >= count; });
}

}  // namespace testnet

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  if (testnet::IsHeldName(node)) {
    testnet::Lookups& s = testnet::State();
    std::unique_lock lock(s.mutex);
    if (s.held) {
      ++s.started;
      s.changed.notify_all();
      const int releases = s.releases;
      // Waits for the release count to change, not for held to clear, so a HoldLookups right after
      // a release cannot keep an earlier look-up waiting.
      s.changed.wait(lock, [&] { return s.releases != releases; });
    }
    return EAI_NONAME;
  }
  using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  // RTLD_NEXT finds the getaddrinfo behind this one, normally the C library's; the static looks it
  // up once.
  static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next ? next(node, service, hints, res) : EAI_SYSTEM;
}
