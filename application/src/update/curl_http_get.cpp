// GET with libcurl: HTTPS only, peer and host verification on, the system's certificates
// and the proxy variables of the environment (libcurl reads http_proxy, https_proxy and
// no_proxy itself). One easy handle per request, on the calling thread.
#include <curl/curl.h>
#include <openssl/crypto.h>

#include <fmt/format.h>

#include <atomic>
#include <mutex>

#include "application/update_check.h"

namespace orvel {
namespace {

std::atomic<bool> initialised{false};

// Once per process, at the first request, so that a start without an update check sets up
// neither library. curl_global_cleanup is never called and OpenSSL registers no exit
// handler: a detached check thread may still be inside a request while the process ends.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    initialised = true;
  });
}

struct BodySink {
  std::string body;
  std::size_t limit = 0;
  bool too_long = false;
};

// Returning less than was handed aborts the transfer with CURLE_WRITE_ERROR; the cap holds
// for chunked replies too, which a declared-size limit does not stop.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  if (bytes > sink.limit - sink.body.size()) {
    sink.too_long = true;
    return 0;
  }
  sink.body.append(data, bytes);
  return bytes;
}

class CurlHttpGet final : public HttpGet {
 public:
  explicit CurlHttpGet(CurlHttpOptions options) : options_(std::move(options)) {}

  Result<HttpReply, std::string> get(const std::string& url) override {
    init_curl_once();
    CURL* curl = curl_easy_init();
    if (!curl) return Err(std::string("cannot create an HTTP request"));
    BodySink sink;
    sink.limit = options_.body_limit;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options_.timeout_ms);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options_.max_redirects);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.body_limit));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    if (!options_.trusted_certificate_pem.empty()) {
      curl_blob blob{const_cast<char*>(options_.trusted_certificate_pem.data()),
                     options_.trusted_certificate_pem.size(), CURL_BLOB_COPY};
      curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (!options_.no_proxy.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, options_.no_proxy.c_str());

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // The check thread is detached and may be the last user of TLS in the process: its
    // OpenSSL thread state goes now rather than in a thread-exit handler that the ending
    // process may never run.
    OPENSSL_thread_stop();

    if (sink.too_long || code == CURLE_FILESIZE_EXCEEDED)
      return Err(fmt::format("reply body exceeds {} bytes", options_.body_limit));
    if (code != CURLE_OK)
      return Err(std::string(error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
    return HttpReply{status, std::move(sink.body)};
  }

 private:
  CurlHttpOptions options_;
};

}  // namespace

bool curl_http_initialised() { return initialised.load(); }

std::shared_ptr<HttpGet> make_curl_http_get(CurlHttpOptions options) {
  return std::make_shared<CurlHttpGet>(std::move(options));
}

}  // namespace orvel
