#pragma once
// An HTTPS server on 127.0.0.1 for tests: a port chosen by the system, a throw-away P-256
// certificate made at start (trusted by nobody but the test that asks for it), and one
// scripted reply per connection. It serves its script once and stops; the destructor stops
// it early. Every wait is bounded.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::testing_support {

class LoopbackHttpsServer {
 public:
  struct Reply {
    long status = 200;
    std::string body;
    std::string headers;   // extra header lines, each ending in "\r\n"
    bool chunked = false;  // send the body in chunks without a declared length
    bool silent = false;   // read the request and never answer

    Reply(long status_code, std::string body_text, std::string header_lines = {}, bool in_chunks = false)
        : status(status_code), body(std::move(body_text)), headers(std::move(header_lines)), chunked(in_chunks) {}
    static Reply silence() {
      Reply reply(0, {});
      reply.silent = true;
      return reply;
    }
  };

  explicit LoopbackHttpsServer(std::vector<Reply> script);
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_address() const;  // "https://127.0.0.1:<port>"
  const std::string& certificate_pem() const { return certificate_pem_; }
  // The request lines received, in order ("GET /path HTTP/1.1").
  std::vector<std::string> request_lines() const;
  int failed_handshakes() const { return failed_handshakes_.load(); }

 private:
  void serve();
  void answer(int fd, const Reply& reply);
  bool stopping() const { return stop_.load(); }

  std::vector<Reply> script_;
  std::string certificate_pem_;
  void* context_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> failed_handshakes_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> request_lines_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound, noted and closed).
std::uint16_t unused_loopback_port();

}  // namespace orvel::testing_support
