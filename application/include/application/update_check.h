#pragma once
// The once-per-start check whether the update service offers a newer version. It runs on a
// detached thread; the result goes to a shared slot and, when there is an update, to a 60 s
// notice whose button emits `OpenUpdateDownload`.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "application/notification_center.h"
#include "base/result.h"
#include "toolkit/message.h"

namespace orvel {

struct AvailableUpdate {
  std::string download_url;  // absolute
  std::uint32_t version_major = 0;
  std::uint32_t version_minor = 0;
  std::uint32_t version_patch = 0;
  friend bool operator==(const AvailableUpdate&, const AvailableUpdate&) = default;
};

// The service's reply body.
struct UpdateCheckResponse {
  bool update_available = false;
  std::string version;
  std::optional<std::string> download_url;
  friend bool operator==(const UpdateCheckResponse&, const UpdateCheckResponse&) = default;
};

// Emitted by the update notice's button; the application opens the slot's address.
struct OpenUpdateDownload : MessageOf<OpenUpdateDownload> {};

// Largest reply body read; a longer one fails the check.
inline constexpr std::size_t kUpdateReplyLimit = 64 * 1024;
inline constexpr Duration kUpdateNoticeDuration{60, 0};

// "{base}/api/artifacts/{codename}/{channel}/update-check?current_version={a}.{b}.{c}".
std::string update_check_url(std::string_view base, std::string_view codename, std::string_view channel,
                             std::uint64_t major, std::uint64_t minor, std::uint64_t patch);

// Reads the reply: an object (any field order, unknown fields ignored, a known field twice
// is an error) or an array of the three values in order.
Result<UpdateCheckResponse, std::string> parse_update_response(std::string_view body);

// Three '.'-separated decimal parts, each fitting 32 bits (a leading '+' is accepted), after
// trimming white space at both ends.
Result<std::array<std::uint32_t, 3>, std::string> parse_version(std::string_view text);

// The download address: trimmed; "http://" and "https://" (case-sensitive) are kept as they
// are; anything else is relative to the base, with one leading '/' removed.
std::string resolve_download_url(std::string_view base, std::string_view url);

// True when the address holds no control character, no white space and no ill-formed
// UTF-8, so that it can be logged and handed to the browser as one argument.
bool is_openable_download_url(std::string_view url);

// The service base address in force: ORVEL_UPDATE_SERVICE from the environment when it is
// set, else the build's configured address (empty unless the build sets one); trailing '/'
// removed. Empty means the check is disabled.
std::string configured_update_service_address();
std::string normalized_service_address(std::string_view address);

// Where the check's log lines go; standard error unless a test collects them.
using UpdateLog = std::function<void(std::string_view line)>;

// GET over some transport, as the update client needs it.
struct HttpReply {
  long status = 0;
  std::string body;
};
class HttpGet {
 public:
  virtual ~HttpGet() = default;
  // Blocks until the reply is complete or the request failed (the failure's text).
  virtual Result<HttpReply, std::string> get(const std::string& url) = 0;
};

// libcurl over HTTPS only, with the system's certificates and the proxy variables of the
// environment. A body above `body_limit` fails the request.
struct CurlHttpOptions {
  long connect_timeout_ms = 5000;
  long timeout_ms = 20000;
  long max_redirects = 5;
  std::size_t body_limit = kUpdateReplyLimit;
  // Tests only: a PEM certificate trusted instead of the system's, and hosts that never go
  // through a proxy.
  std::string trusted_certificate_pem;
  std::string no_proxy;
};
std::shared_ptr<HttpGet> make_curl_http_get(CurlHttpOptions options = {});
// Whether libcurl and OpenSSL have been set up in this process; the first request does it.
bool curl_http_initialised();

// The product fields the request sends.
struct UpdateProductVersion {
  std::string codename;
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

class UpdateServiceClient {
 public:
  UpdateServiceClient(std::string base_address, std::string channel, UpdateProductVersion product,
                      std::shared_ptr<HttpGet> http, UpdateLog log = {});

  const std::string& base_address() const { return base_address_; }
  const std::string& channel() const { return channel_; }

  // The request and its reading; the failure text is what "Update check failed: {}" shows.
  Result<std::optional<AvailableUpdate>, std::string> request_update_check_detailed() const;
  // The same, with a failure logged and collapsed to none.
  std::optional<AvailableUpdate> request_update_check() const;

  // One line tagged as the service client's.
  void log(std::string_view text) const;
  // One line with the "[update] " tag.
  void log_update(std::string_view text) const;

 private:
  std::string base_address_;
  std::string channel_;
  UpdateProductVersion product_;
  std::shared_ptr<HttpGet> http_;
  UpdateLog log_;
};

// The application's client: the configured address and channel, the product descriptor's
// version, and libcurl.
std::shared_ptr<UpdateServiceClient> make_update_service_client();

// The last completed check's result. The check thread writes it once; the main thread
// copies it when the user asks for the download.
class UpdateResultSlot {
 public:
  void store(std::optional<AvailableUpdate> result);
  std::optional<AvailableUpdate> load() const;
  // Waits at most `timeout` until `count` results have been stored; true when they have.
  bool wait_for_stores(std::uint64_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable stored_;
  std::optional<AvailableUpdate> value_;
  std::uint64_t stores_ = 0;
};

// Everything the check thread uses, shared so that none of it can go away under it.
struct UpdateCheckJob {
  std::shared_ptr<const UpdateServiceClient> client;
  std::shared_ptr<UpdateResultSlot> slot;
  SharedNotificationCenter center;  // none: no notice
  // The notice's texts, taken on the starting thread in the current locale.
  std::string available_text = "license.update.available";
  std::string download_label = "license.update.download";
  // A busy list is tried again this often, this far apart, before the notice is given up.
  int notice_attempts = 50;
  std::chrono::milliseconds notice_retry_delay{20};
};

// The 60 s information notice for an update, with one action emitting OpenUpdateDownload.
Notification update_notice(const AvailableUpdate& update, std::string_view available_text,
                           std::string_view download_label);

// One complete check: request, notice, slot, log lines.
void run_update_check(const UpdateCheckJob& job);

// Starts the check on a detached thread and returns at once; the notice texts are looked up
// here. With an empty service address it logs one line and starts nothing (false).
bool spawn_update_check_thread(std::shared_ptr<const UpdateServiceClient> client,
                               std::shared_ptr<UpdateResultSlot> slot, SharedNotificationCenter center);

// Opens an address in the system browser: success, or the platform's error text.
using UrlOpener = std::function<Result<void, std::string>(const std::string& url)>;

// The application's handling of OpenUpdateDownload: opens the slot's address, logging the
// outcome. An address that is not openable never reaches the opener.
void open_update_download(const UpdateResultSlot& slot, const UrlOpener& open, const UpdateServiceClient& client);

}  // namespace orvel
