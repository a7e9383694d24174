/*
 * Watches logind for session lock and suspend on a thread of its own. Start creates a private GLib
 * context and loop; the thread connects to the bus, subscribes to the two signals and runs the
 * loop until Stop queues a quit on that context and joins. Each signal becomes a SystemEvent
 * handed to deliver_ on the monitor thread. The Loop behind loop_ is freed only after the thread
 * has ended.
 */
#include "platform/session_monitor.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>

#include "core/log.h"

namespace platform {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

GDBusConnection* Connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;
  // An empty address takes the system bus. Any other address opens a private connection that
  // authenticates and registers as a bus client, so signal matching works as it does on the system
  // bus.
  if (address.empty()) {
    bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  } else {
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
  }
  // The error text is dropped: a null connection alone tells the caller there is no bus.
  if (error) g_error_free(error);
  return bus;
}

// The object path of the session this process belongs to, or empty.
std::string SessionPath(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kLogind, kManagerPath, kManager, "GetSessionByPID",
                                                g_variant_new("(u)", static_cast<guint32>(getpid())),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  // When the lookup by PID fails, the session named in XDG_SESSION_ID is tried instead. With
  // neither, the result is empty and only suspend is watched.
  if (!reply) {
    if (error) g_error_free(error);
    const char* id = std::getenv("XDG_SESSION_ID");
    if (!id || !*id) return {};
    error = nullptr;
    reply = g_dbus_connection_call_sync(bus, kLogind, kManagerPath, kManager, "GetSession", g_variant_new("(s)", id),
                                        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
      if (error) g_error_free(error);
      return {};
    }
  }
  const gchar* path = nullptr;
  // The &o form borrows the path from the reply, so it is copied before the reply is unreferenced.
  g_variant_get(reply, "(&o)", &path);
  std::string result = path ? path : "";
  g_variant_unref(reply);
  return result;
}

}  // namespace

struct SessionMonitor::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* main_loop = g_main_loop_new(context, FALSE);
  ~Loop() {
    g_main_loop_unref(main_loop);
    g_main_context_unref(context);
  }
};

void SessionMonitor::Start(std::function<void(SystemEvent)> deliver, std::string bus_address) {
  // Stopping first means a restart leaves at most one loop and one thread per monitor.
  Stop();
  deliver_ = std::move(deliver);
  loop_ = new Loop;
  // Run reads loop_, which is set before the thread starts.
  thread_ = std::thread([this, address = std::move(bus_address)] { Run(address); });
}

void SessionMonitor::Stop() {
  if (!loop_) return;
  // Quitting from inside the loop's own context works whether or not the loop has started yet.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer main_loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(main_loop));
        return G_SOURCE_REMOVE;
      },
      loop_->main_loop, nullptr);
  g_source_attach(quit, loop_->context);
  g_source_unref(quit);
  if (thread_.joinable()) thread_.join();
  delete loop_;
  loop_ = nullptr;
}

void SessionMonitor::Run(std::string bus_address) {
  GMainContext* context = loop_->context;
  // Made the thread's default context so that the signal subscriptions below dispatch their
  // callbacks on this thread's loop.
  g_main_context_push_thread_default(context);

  GDBusConnection* bus = Connect(bus_address);
  guint lock_id = 0, sleep_id = 0;
  if (bus) {
    auto on_signal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self) {
      auto* monitor = static_cast<SessionMonitor*>(self);
      // Lock is subscribed only for this session's object path, so a Lock sent to another session
      // does not arrive here. PrepareForSleep also comes with false on resume, and only true is
      // delivered.
      if (g_strcmp0(signal, "Lock") == 0) {
        monitor->deliver_(SystemEvent::SessionLocked);
      } else if (g_strcmp0(signal, "PrepareForSleep") == 0 &&
                 g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
        gboolean starting = FALSE;
        g_variant_get(parameters, "(b)", &starting);
        if (starting) monitor->deliver_(SystemEvent::Suspend);
      }
    };
    const std::string session = SessionPath(bus);
    if (!session.empty()) {
      lock_id = g_dbus_connection_signal_subscribe(bus, kLogind, kSession, "Lock", session.c_str(), nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    }
    sleep_id = g_dbus_connection_signal_subscribe(bus, kLogind, kManager, "PrepareForSleep", kManagerPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    if (session.empty()) Log("No login session found: session lock is not watched");
  } else {
    Log("No system bus: session lock and suspend are not watched");
  }

  // Without a bus the loop is not run, so the thread returns at once and Stop only has to join it.
  if (bus) g_main_loop_run(loop_->main_loop);

  if (bus) {
    if (lock_id) g_dbus_connection_signal_unsubscribe(bus, lock_id);
    if (sleep_id) g_dbus_connection_signal_unsubscribe(bus, sleep_id);
    g_object_unref(bus);
  }
  // Let pending unsubscriptions finish on this context before it goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
}

}  // namespace platform
