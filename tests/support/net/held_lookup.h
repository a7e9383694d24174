// Name look-ups that do not answer until the test lets them, as a DNS server that is slow or
// gone: while held, a look-up of a name under ".held.invalid" waits; every other name goes to the
// C library as usual. It works by giving the binary its own getaddrinfo, which libcurl's resolver
// threads then call; the binary must export that symbol (vd_export_held_lookup in CMake).
#pragma once

namespace testnet {

inline constexpr char kHeldHost[] = "lookup.held.invalid";

// Makes look-ups of held names wait (the state at start) or answer at once.
void HoldLookups();
// Lets every waiting look-up end, with "no such name", and the later ones end at once.
void ReleaseLookups();
// Look-ups of held names that began while held, so far.
int LookupsStarted();
// Waits until `count` look-ups of held names have begun; false when `seconds` passed first.
bool WaitForLookups(int count, double seconds);

// Holds look-ups of held names while it lives, and lets every waiting one end when it goes,
// however its test ended.
class LookupHold {
 public:
  LookupHold() { HoldLookups(); }
  ~LookupHold() { ReleaseLookups(); }
  LookupHold(const LookupHold&) = delete;
  LookupHold& operator=(const LookupHold&) = delete;
};

}  // namespace testnet
