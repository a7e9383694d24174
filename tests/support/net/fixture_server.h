// A small HTTP/1.1 server on loopback for tests that need exact server behaviour: statuses,
// bodies and headers byte for byte, slow, held or trickling answers, resets, oversized bodies, TLS
// with a chosen certificate. Each connection runs on its own thread and is kept alive between
// requests, so tests can count how many connections a client opened. A handler waits only in
// the ways the server's stop ends (Sleep, Hold, a Write to a peer that has gone): the server's
// end, with its test's, ends every answer still held or dripping, whatever the test got to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace testnet {

struct Request {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;  // 1 for the first connection the server accepted, and so on

  // The value of the first header with this name (case-insensitive); empty when absent.
  std::string Header(std::string_view name) const;
  // The number of headers with this name (case-insensitive).
  int HeaderCount(std::string_view name) const;
  // The path without the query.
  std::string Path() const;
};

// What Connection::Hold waits for.
struct Holds {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
};

// The handler's view of one connection.
class Connection {
 public:
  Connection(int fd, SSL* ssl, const std::atomic<bool>& stopping, Holds& holds) noexcept
      : fd_(fd), ssl_(ssl), stopping_(stopping), holds_(holds) {}

  // Writes raw bytes; false once the peer has gone or the server is stopping.
  bool Write(std::string_view bytes);
  // A complete response with Content-Length (plus the given headers, in order).
  bool Respond(int status, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers = {});
  // Closes the connection after the handler returns instead of waiting for the next request.
  void Close() { close_ = true; }
  // Closes the connection with a TCP reset at once.
  void Reset();
  // Sleeps in short steps; false when the server began stopping meanwhile.
  bool Sleep(int ms) const;
  // Holds the answer back until the test releases held answers (FixtureServer::ReleaseHeld);
  // false when the server began stopping first.
  bool Hold();

  bool closing() const { return close_; }
  bool resetting() const { return reset_; }

 private:
  int fd_;
  SSL* ssl_;
  const std::atomic<bool>& stopping_;
  Holds& holds_;
  bool close_ = false;
  bool reset_ = false;
};

using Handler = std::function<void(const Request&, Connection&)>;

// Certificate and key (PEM) for a TLS server.
struct TlsIdentity {
  std::string certificate_pem;
  std::string key_pem;
};

class FixtureServer {
 public:
  // Starts listening on 127.0.0.1 at a free port. The handler runs on connection threads, so it
  // must be safe to call from several threads at once.
  explicit FixtureServer(Handler handler);
  FixtureServer(Handler handler, const TlsIdentity& tls);
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a TLS server) followed by the path.
  std::string Url(std::string_view path) const;
  int connections() const { return connections_.load(); }
  int requests() const { return requests_.load(); }
  // The connections open now: accepted, and not yet closed by either side.
  int open_connections();
  // Lets every answer that Connection::Hold keeps back go, and those held later at once.
  void ReleaseHeld();

  // Stops accepting, cuts every open connection and joins the threads.
  void Stop();

 private:
  void Start();
  void AcceptLoop();
  void Serve(int fd, int id);

  Handler handler_;
  SSL_CTX* tls_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  Holds holds_;
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::thread accept_thread_;
  std::mutex mutex_;
  std::set<int> open_fds_;
  std::vector<std::thread> connection_threads_;
};

// gzip-compresses text, as a server would for "Content-Encoding: gzip".
std::string Gzip(std::string_view text);

}  // namespace testnet
