// The session monitor against a private D-Bus daemon on which the test plays logind: it owns the
// name org.freedesktop.login1, answers GetSessionByPID and emits the signals a real logind emits.
#include "platform/session_monitor.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/ui/hang_guard.h"

namespace {

using platform::SystemEvent;
using namespace std::chrono_literals;

constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";
constexpr const char* kManagerXml =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='GetSessionByPID'><arg type='u' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface></node>";

// A dbus-daemon of its own, ended with the test however the test ends.
class PrivateBus {
 public:
  PrivateBus() {
    int said[2];
    if (pipe2(said, O_CLOEXEC) != 0) {
      trouble_ = "no pipe for dbus-daemon's address";
      return;
    }
    ChildOptions options;
    options.out_fd = said[1];
    daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                             "--print-address=1"},
                    options);
    close(said[1]);
    // The first line it writes, read within the hang guard: a daemon that starts and never says
    // its address fails the test instead of holding it.
    const testwait::Clock::time_point deadline = testwait::Deadline(testwait::kHangGuardSeconds);
    std::string line;
    char chunk[256];
    while (line.find('\n') == std::string::npos) {
      if (!testwait::WaitReadable(said[0], deadline)) {
        trouble_ = "dbus-daemon did not print its address in time";
        break;
      }
      const ssize_t got = read(said[0], chunk, sizeof chunk);
      if (got <= 0) {
        trouble_ = "dbus-daemon ended before it printed its address";
        break;
      }
      line.append(chunk, static_cast<size_t>(got));
    }
    close(said[0]);
    if (trouble_.empty()) address_ = line.substr(0, line.find_first_of("\r\n"));
  }
  const std::string& address() const { return address_; }
  // Why there is no address, when there is none.
  const std::string& trouble() const { return trouble_; }

 private:
  std::optional<ChildProcess> daemon_;
  std::string address_;
  std::string trouble_;
};

GDBusConnection* Connect(const std::string& address) {
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
}

// logind's stand-in: owns the name and serves the manager on a thread of its own.
class FakeLogind {
 public:
  explicit FakeLogind(const std::string& address) : bus_(Connect(address)) {
    if (!bus_) return;
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      owns_name_ = result == 1;
      g_variant_unref(reply);
    }
    g_main_context_push_thread_default(context_);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer) {
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
        },
        nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/org/freedesktop/login1", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }
  ~FakeLogind() {
    if (thread_.joinable()) {
      g_main_loop_quit(loop_);
      g_main_context_wakeup(context_);
      thread_.join();
    }
    if (bus_) g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool ready() const { return bus_ && owns_name_; }
  void Lock() { Emit(bus_, kSessionPath, "org.freedesktop.login1.Session", "Lock", nullptr); }
  void PrepareForSleep(bool starting) {
    Emit(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
         g_variant_new("(b)", starting));
  }
  static void Emit(GDBusConnection* bus, const char* path, const char* iface, const char* name, GVariant* args) {
    g_dbus_connection_emit_signal(bus, nullptr, path, iface, name, args, nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }

 private:
  GDBusConnection* bus_;
  bool owns_name_ = false;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
};

// A call to the bus daemon itself: when its answer is back, the daemon has routed every message
// this connection sent before it.
bool RoundTrip(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

class Received {
 public:
  void Add(SystemEvent e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
    cv_.notify_all();
  }
  // Repeats send every 50 ms until an event of that kind arrived (the monitor subscribes
  // asynchronously).
  bool WaitFor(SystemEvent wanted, const std::function<void()>& send) {
    const auto deadline = testwait::Deadline(testwait::kHangGuardSeconds);
    do {
      send();
      std::unique_lock<std::mutex> lock(mutex_);
      if (cv_.wait_for(lock, 50ms, [&] { return Has(wanted); })) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  // Waits until an event of that kind arrived since the last Take.
  bool Await(SystemEvent wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_until(lock, testwait::Deadline(testwait::kHangGuardSeconds),
                          [&] { return Has(wanted); });
  }
  std::vector<SystemEvent> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  bool Has(SystemEvent e) const { return std::find(events_.begin(), events_.end(), e) != events_.end(); }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SystemEvent> events_;
};

TEST(SessionMonitor, LockAndSuspendFromLogindArriveAndNothingElse) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.trouble();
  FakeLogind logind(bus.address());
  ASSERT_TRUE(logind.ready());

  Received received;
  platform::SessionMonitor monitor;
  monitor.Start([&](SystemEvent e) { received.Add(e); }, bus.address());

  // Until both subscriptions are in place signals may be lost, so they are sent again and again.
  ASSERT_TRUE(received.WaitFor(SystemEvent::SessionLocked, [&] { logind.Lock(); }));
  ASSERT_TRUE(received.WaitFor(SystemEvent::Suspend, [&] { logind.PrepareForSleep(true); }));
  // One peer's signals reach the monitor in the order sent: once this Lock is in, so is every
  // repeat sent before it, and from here on each signal arrives exactly once.
  received.Take();
  logind.Lock();
  ASSERT_TRUE(received.Await(SystemEvent::SessionLocked));
  received.Take();

  // Waking up (PrepareForSleep false) is not a suspend.
  logind.Lock();
  logind.PrepareForSleep(false);
  logind.PrepareForSleep(true);
  ASSERT_TRUE(received.Await(SystemEvent::Suspend));
  EXPECT_EQ(received.Take(), (std::vector<SystemEvent>{SystemEvent::SessionLocked, SystemEvent::Suspend}));

  // A peer that does not own logind's name cannot lock the session or announce a suspend. Once
  // its call to the bus has come back, the bus has routed its signals, so they would reach the
  // monitor before logind's next Lock.
  GDBusConnection* impostor = Connect(bus.address());
  ASSERT_NE(impostor, nullptr);
  FakeLogind::Emit(impostor, kSessionPath, "org.freedesktop.login1.Session", "Lock", nullptr);
  FakeLogind::Emit(impostor, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                   g_variant_new("(b)", TRUE));
  const bool routed = RoundTrip(impostor);
  g_object_unref(impostor);
  ASSERT_TRUE(routed);
  logind.Lock();
  ASSERT_TRUE(received.Await(SystemEvent::SessionLocked));
  EXPECT_EQ(received.Take(), std::vector<SystemEvent>{SystemEvent::SessionLocked});

  // After Stop nothing arrives: a second monitor on the same bus sees the next Lock, this one not.
  monitor.Stop();
  Received witnessed;
  platform::SessionMonitor witness;
  witness.Start([&](SystemEvent e) { witnessed.Add(e); }, bus.address());
  ASSERT_TRUE(witnessed.WaitFor(SystemEvent::SessionLocked, [&] { logind.Lock(); }));
  witness.Stop();
  EXPECT_TRUE(received.Take().empty());
}

TEST(SessionMonitor, WithoutABusNothingArrivesAndStopReturns) {
  Received received;
  platform::SessionMonitor monitor;
  monitor.Start([&](SystemEvent e) { received.Add(e); }, "unix:path=/nonexistent/velmora-bus");
  // Stop joins the listening thread, which has tried the bus and given up by then.
  monitor.Stop();
  EXPECT_TRUE(received.Take().empty());
}

}  // namespace
