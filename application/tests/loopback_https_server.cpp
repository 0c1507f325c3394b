/*
 * Runs a scripted HTTPS server on one background thread. The constructor makes the certificate and
 * binds the socket before it starts that thread, so the port, address and certificate can be read
 * as soon as it returns. serve() takes one connection at a time, and answer() does the handshake,
 * records the request line and plays the current reply. The number of recorded request lines is
 * also the position in the script. That list is shared under mutex_, while the stop flag and the
 * handshake counter are atomics.
 */
#include "loopback_https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace orvel::testing_support {
namespace {

// The longest single poll, and so roughly how long an idle server takes to notice that it should
// stop.
constexpr int kTickMs = 100;
// Checked before each read, so the head can pass it by almost one buffer: 16383 bytes plus a read
// of 4096 gives 20479 at most.
constexpr std::size_t kHeadLimit = 16 * 1024;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "loopback server: %s\n", what);
  std::abort();
}

// The certificate is passed as issuer and as subject because it signs itself. X509_add_ext stores
// a copy, so the extension is freed here.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || X509_add_ext(cert, ext, -1) != 1) fail("certificate extension");
  X509_EXTENSION_free(ext);
}

// A self-signed P-256 certificate for 127.0.0.1 and localhost, valid for an hour; the key
// lives only in this process.
SSL_CTX* make_context(std::string& pem_out) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) fail("key or certificate");
  // The field counts from zero, so 2 means version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  // Masking to 31 bits keeps the serial number non-negative whatever the width of long.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff));
  // Dated back a minute, so a check in the same second or by a slightly slower clock still finds
  // it valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("orvel test"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
  // Clients compare the host with these names. base_address() uses the numeric form, which needs
  // the IP entry.
  add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(cert, key, EVP_sha256()) == 0) fail("signing");

  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own memory, so the text is copied before the BIO is freed.
  pem_out.assign(data, static_cast<std::size_t>(length));
  BIO_free(bio);

  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate(context, cert) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1)
    fail("TLS context");
  // The context holds its own references to the certificate and key, so the local ones can go.
  X509_free(cert);
  EVP_PKEY_free(key);
  return context;
}

// Bounds each blocking receive and send on the socket, not the connection as a whole, so a stalled
// peer makes the TLS call fail instead of hanging the thread.
void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(SSL* ssl, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

LoopbackHttpsServer::LoopbackHttpsServer(std::vector<Reply> script) : script_(std::move(script)) {
  // A client that hangs up mid-reply must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  context_ = make_context(certificate_pem_);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose. getsockname below writes the chosen port back into address.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 8) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    fail("listening socket");
  port_ = ntohs(address.sin_port);
  // Started last, because serve() uses the context and the listening socket right away.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  // The thread must be joined before the socket and the context are released, since it uses both.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string LoopbackHttpsServer::base_address() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackHttpsServer::request_lines() const {
  std::lock_guard lock(mutex_);
  return request_lines_;
}

void LoopbackHttpsServer::serve() {
  std::size_t next = 0;
  while (!stopping() && next < script_.size()) {
    pollfd listening{listen_fd_, POLLIN, 0};
    // A timeout and a failed poll both lead back to the loop condition, where the stop flag is
    // read.
    if (::poll(&listening, 1, kTickMs) <= 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    set_timeouts(fd, 2);
    answer(fd, script_[next]);
    ::close(fd);
    // A refused handshake is not a served request: the script entry stays for the next one.
    std::lock_guard lock(mutex_);
    // After two served requests this is 2, and a failed handshake leaves it at 2, so the third
    // reply is still waiting.
    next = request_lines_.size();
  }
}

void LoopbackHttpsServer::answer(int fd, const Reply& reply) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    ++failed_handshakes_;
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buffer[4096];
  // The whole head is searched after each read, so an end marker split between two reads is still
  // found.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kHeadLimit) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply goes out, so a client that has its answer will find its line
    // listed. Without a line end the whole head is taken, even an empty one, and the script still
    // moves on.
    request_lines_.push_back(head.substr(0, head.find("\r\n")));
  }
  if (reply.silent) {
    // Hold the connection without a word until the client gives up or the test ends.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stopping() && std::chrono::steady_clock::now() < give_up) {
      pollfd peer{fd, POLLIN, 0};
      // Extra bytes from the client are read and dropped. A result of zero or less means it closed
      // or the read failed, which ends the wait.
      if (::poll(&peer, 1, kTickMs) > 0 && SSL_read(ssl, buffer, sizeof buffer) <= 0) break;
    }
  } else {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\nConnection: close\r\n" +
                      "Content-Type: application/json\r\n" + reply.headers;
    if (reply.chunked) {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      // A body of 10000 bytes becomes chunks of 8192 and 1808, announced in hex as 2000 and 710.
      // An empty body sends only the closing zero chunk.
      for (std::size_t at = 0; at < reply.body.size(); at += 8192) {
        const std::string chunk = reply.body.substr(at, 8192);
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
        out += size_line + chunk + "\r\n";
      }
      out += "0\r\n\r\n";
    } else {
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    }
    write_all(ssl, out);
    SSL_shutdown(ssl);
  }
  // OpenSSL keeps its error queue per thread, so leftovers are cleared before the next connection
  // uses this one.
  ERR_clear_error();
  SSL_free(ssl);
}

std::uint16_t unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    fail("spare port");
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace orvel::testing_support
