/*
 * Serves HTTP/1.1 on loopback, optionally inside TLS, to a handler the test supplies. Start binds
 * a free port and starts AcceptLoop, which polls the listener and gives each accepted socket its
 * own Serve thread. Serve reads requests with ReadRequest and passes each one, with a new
 * Connection, to the handler until the handler or the client asks to close. All threads share the
 * stopping_ flag, holds_ and the set of open descriptors. Stop sets the flag, wakes held handlers,
 * joins the accept thread, shuts down every open socket and then joins the connection threads, in
 * that order.
 */
#include "net/fixture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/text.h"

namespace testnet {
namespace {

// Once more than this is buffered with no blank line ending the head, ReadRequest gives up and the
// connection ends.
constexpr size_t kMaxHeadBytes = 64 * 1024;

// Any status not listed still gets a status line, e.g. 418 gives "HTTP/1.1 418 Status".
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Reads from the socket (or its TLS session) into `buffer`; false at the end of the stream.
bool ReadMore(int fd, SSL* ssl, std::string& buffer) {
  // One read takes at most 16 KiB; a zero or negative result (peer closed, socket error or TLS
  // failure) all count as the end.
  char chunk[16384];
  const long n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

// Takes one request off the front of `buffer`, reading more as needed.
bool ReadRequest(int fd, SSL* ssl, std::string& buffer, Request& request) {
  // Bytes after the head stay in buffer, which Serve keeps across calls, so a body or a pipelined
  // next request that arrived with this one is not lost.
  size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes || !ReadMore(fd, ssl, buffer)) return false;
  }
  const std::string head = buffer.substr(0, head_end);
  buffer.erase(0, head_end + 4);

  // The first line is "METHOD TARGET VERSION"; the version is not kept, and a line with fewer than
  // two spaces fails the request and ends the connection.
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t sp1 = request_line.find(' ');
  const size_t sp2 = request_line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
  request.method = request_line.substr(0, sp1);
  request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  request.headers.clear();
  // Walks the lines after the request line: lines without a colon are skipped, and names and
  // values are trimmed but keep their case, order and duplicates.
  while (line_end != std::string::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos
                                                     ? std::string::npos
                                                     : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  // strtoul gives 0 for a missing or non-numeric Content-Length, so such a request has an empty
  // body.
  const size_t length = std::strtoul(request.Header("content-length").c_str(), nullptr, 10);
  while (buffer.size() < length) {
    if (!ReadMore(fd, ssl, buffer)) return false;
  }
  // Example: with Content-Length 5 and buffer "helloGET /next ...", body becomes "hello" and "GET
  // /next ..." stays for the next call.
  request.body = buffer.substr(0, length);
  buffer.erase(0, length);
  return true;
}

SSL_CTX* MakeServerContext(const TlsIdentity& tls) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  BIO* cert_bio = BIO_new_mem_buf(tls.certificate_pem.data(),
                                  static_cast<int>(tls.certificate_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(tls.key_pem.data(), static_cast<int>(tls.key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  // ok needs every step to succeed; the certificate and key can be freed next because
  // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their own references.
  const bool ok = ctx && cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  if (!ok) {
    SSL_CTX_free(ctx);
    std::abort();  // a broken test identity is a fault of the test itself
  }
  return ctx;
}

}  // namespace

// Compares lowercased names, so "Content-Type" matches "content-type"; the first match wins.
std::string Request::Header(std::string_view name) const {
  const std::string wanted = ToLower(name);
  for (const auto& [n, v] : headers) {
    if (ToLower(n) == wanted) return v;
  }
  return {};
}

int Request::HeaderCount(std::string_view name) const {
  const std::string wanted = ToLower(name);
  return static_cast<int>(std::count_if(headers.begin(), headers.end(),
                                        [&](const auto& h) { return ToLower(h.first) == wanted; }));
}

// Cuts at the first '?'; with none, find gives npos and the whole target is kept, e.g. "/a?b=1"
// gives "/a".
std::string Request::Path() const { return target.substr(0, target.find('?')); }

// Loops because send and SSL_write may take only part of the bytes; checking the stop flag before
// each chunk ends a trickling handler soon after Stop.
bool Connection::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_.load()) return false;
    const long n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                        : send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Connection::Respond(int status, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
  // Head and body go out in one buffer through a single Write.
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  head += body;
  return Write(head);
}

void Connection::Reset() {
  // l_onoff 1 with l_linger 0 makes the later close in Serve send an RST instead of a FIN.
  const linger hard{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close_ = true;  // closing with a zero linger sends the reset
  // Tells Serve to skip SSL_shutdown, so no close_notify goes out ahead of the reset.
  reset_ = true;
}

// Polls every 5 ms instead of sleeping once, so Stop is seen within one step.
bool Connection::Sleep(int ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (stopping_.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !stopping_.load();
}

// Waits on the Holds shared by every connection; once ReleaseHeld has set released, every later
// Hold returns at once.
bool Connection::Hold() {
  std::unique_lock lock(holds_.mutex);
  holds_.changed.wait(lock, [this] { return holds_.released || stopping_.load(); });
  return !stopping_.load();
}

// Both constructors are listening when they return, so port() and Url() are usable at once.
FixtureServer::FixtureServer(Handler handler) : handler_(std::move(handler)) { Start(); }

FixtureServer::FixtureServer(Handler handler, const TlsIdentity& tls)
    : handler_(std::move(handler)), tls_(MakeServerContext(tls)) {
  Start();
}

FixtureServer::~FixtureServer() {
  // Stop joins every connection thread first, so none still uses the TLS context when it is freed.
  Stop();
  SSL_CTX_free(tls_);
}

void FixtureServer::Start() {
  signal(SIGPIPE, SIG_IGN);  // a TLS write to a peer that has gone must fail, not kill the test
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, read back by getsockname below.
  addr.sin_port = 0;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 64) != 0) {
    std::abort();
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

std::string FixtureServer::Url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

void FixtureServer::AcceptLoop() {
  for (;;) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 20 ms timeout lets the loop see the stop flag without anything having to wake accept;
    // EINTR is retried, any other poll error ends the loop.
    if (poll(&p, 1, 20) < 0 && errno != EINTR) return;
    if (stopping_.load()) return;
    if (!(p.revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    // TCP_NODELAY sends each small Write at once, so trickled bytes arrive as written.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int id = ++connections_;
    std::lock_guard lock(mutex_);
    // Checked again under mutex_ because Stop swaps connection_threads_ under that lock; a thread
    // added after the swap would never be joined.
    if (stopping_.load()) {
      close(fd);
      return;
    }
    open_fds_.insert(fd);
    connection_threads_.emplace_back([this, fd, id] { Serve(fd, id); });
  }
}

void FixtureServer::Serve(int fd, int id) {
  SSL* ssl = nullptr;
  bool ok = true;
  if (tls_) {
    ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    ok = SSL_accept(ssl) == 1;
    // Empties this thread's OpenSSL error queue so a failed handshake leaves nothing for later
    // calls to find.
    ERR_clear_error();
  }
  std::string buffer;
  Request request;
  bool reset = false;
  while (ok && !stopping_.load() && ReadRequest(fd, ssl, buffer, request)) {
    request.connection = id;
    ++requests_;
    // A new Connection for each request, so Close and Reset never carry over; only the socket, TLS
    // session and buffer persist.
    Connection connection(fd, ssl, stopping_, holds_);
    handler_(request, connection);
    reset = connection.resetting();
    // Ends on the handler's Close or Reset or a client's "Connection: close"; otherwise the
    // connection waits for its next request.
    if (connection.closing() || ToLower(request.Header("connection")) == "close") break;
  }
  if (ssl) {
    if (!reset) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  // Erased and closed under mutex_, so Stop never shuts down a descriptor number already closed or
  // reused.
  std::lock_guard lock(mutex_);
  open_fds_.erase(fd);
  close(fd);
}

int FixtureServer::open_connections() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(open_fds_.size());
}

// Setting released under the mutex before notifying keeps a Hold between its check and its wait
// from missing the wake-up.
void FixtureServer::ReleaseHeld() {
  {
    std::lock_guard lock(holds_.mutex);
    holds_.released = true;
  }
  holds_.changed.notify_all();
}

void FixtureServer::Stop() {
  // exchange lets only the first call run, so the destructor's Stop after an explicit one returns
  // here.
  if (stopping_.exchange(true)) return;
  {
    std::lock_guard lock(holds_.mutex);  // a Hold between its check and its wait sees the stop
  }
  holds_.changed.notify_all();
  // Joined before the thread list is taken, so no connection thread can be added after the swap.
  if (accept_thread_.joinable()) accept_thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // shutdown wakes threads blocked in recv or SSL_read with end of stream, while Serve still
    // owns and closes the descriptor.
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    threads.swap(connection_threads_);
  }
  for (std::thread& t : threads) t.join();
  close(listen_fd_);
}

std::string Gzip(std::string_view text) {
  z_stream z{};
  // windowBits 15 + 16 makes zlib write a gzip header and trailer; deflateBound sizes the output
  // so one Z_FINISH completes, and it is then cut to total_out.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace testnet
