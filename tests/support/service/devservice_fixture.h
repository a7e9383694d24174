// devservice for the end-to-end tests: one process per test binary, started at first use on a
// free loopback port in test mode (codes come back in answers, requests are journalled) with fast
// password hashing and the demo data, and stopped when the binary exits. Tests reset it through
// its controls and read what it received and holds. Whatever a test left held or dripping (a
// "hold", "hang" or "trickle" rule's answer still out) is ended when the test ends, passed or
// failed, so that nothing it held outlives it.
//
//   svc::DevService& service = svc::DevService::Shared();
//   service.Reset();                                  // fresh demo data, no faults
//   service.AddFault(R"({"path": "/api/login", "action": "status", "status": 500})");
//   ... drive the screen against service.Url() ...
//   EXPECT_EQ(service.Journal("/api/login").Size(), 1);
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"

class ChildProcess;

namespace svc {

struct Reply {
  int status = 0;    // 0 when no answer arrived
  json::Value body;  // the parsed answer; Null when it was not JSON
};

class DevService {
 public:
  // The binary's instance; a test failure (and Url() empty) when it cannot start.
  static DevService& Shared();

  // "http://127.0.0.1:PORT".
  const std::string& Url() const { return url_; }
  bool Running() const { return !url_.empty(); }

  // A fresh state: the demo data (or none), the start's settings and clock, no faults, no mail
  // and an empty journal.
  void Reset(bool demo = true);
  // One fault rule as JSON text (see devservice/README.md): the next matching requests fail.
  void AddFault(std::string_view rule_json);
  // The next request of method to path is answered with status 200 and body, which the test
  // made (a rule with the "status" action).
  void AnswerNext(std::string_view method, std::string_view path, const json::Value& body);
  // The next GET of path (of every path below one ending with "*") is held back until
  // ReleaseHeld, 60 s at the most.
  void HoldRead(std::string_view path);
  // The next GET of path fails with status 500 and the message; a failed answer is the rule's
  // and never reaches the journal.
  void FailRead(std::string_view path, std::string_view message);
  void ClearFaults();
  // Sends the answers a "hold" rule keeps back.
  void ReleaseHeld();
  // Ends every answer a "hold", "hang" or "trickle" rule still keeps out: its connection is
  // closed without the rest. Done when each test ends.
  void EndHeld();
  // The requests received, oldest first: objects with method, path, query, headers and body;
  // only those of path when it is given.
  json::Value Journal(std::string_view path = {});
  void ClearJournal();
  // Moves the service's clock forward: sessions, codes and limits follow it.
  void AdvanceClock(double seconds);
  // Stops the service's clock until ReleaseClock (or the next Reset), so that what a passing
  // second would change (a grant's expiry, a sync or job still running) stays as it was between
  // two requests however slow the machine is. A held clock still moves with AdvanceClock.
  void HoldClock();
  // Lets the clock go on from where it was held.
  void ReleaseClock();
  // Mail sent (objects with to, kind, code, at), only to the address when one is given.
  json::Value Outbox(std::string_view to = {});
  // A control of its own (POST users, PATCH users/NAME, POST sessions/expire, ...): the path
  // below "/__devservice/".
  Reply Control(std::string_view method, std::string_view path, std::string_view body_json = {});

  // A request to the service's API as another client would make it, for checking what it holds:
  // the token goes in the Authorization header when given.
  Reply Api(std::string_view method, std::string_view path, std::string_view body_json = {},
            std::string_view token = {});
  // Signs in through the API and returns the session token (empty, and a test failure, when the
  // sign-in is refused).
  std::string SignIn(std::string_view login, std::string_view password);

  ~DevService();

 private:
  DevService();
  Reply Send(std::string_view method, std::string_view path, std::string_view body_json,
             std::string_view token);

  std::unique_ptr<ChildProcess> process_;
  pid_t owner_ = getpid();
  std::string url_;
  std::string run_dir_;
};

}  // namespace svc
