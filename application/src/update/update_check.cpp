/*
 * Asks an update service over HTTP whether a newer version exists and shares the answer through a
 * slot and, if there is one, a notification. spawn_update_check_thread gathers a job and detaches
 * a thread for it; run_update_check there sends one request, offers the notice and then stores the
 * result. Errors travel upwards as Result values until request_update_check logs them and turns
 * them into an empty result. open_update_download works from what the slot holds at that moment,
 * so before a store it finds nothing to open.
 */
#include "application/update_check.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "application/translation.h"
#include "base/console.h"
#include "base/fatal.h"
#include "base/utf8.h"
#include "product/product.h"

#ifndef ORVEL_UPDATE_SERVICE_ADDRESS
#define ORVEL_UPDATE_SERVICE_ADDRESS ""
#endif
#ifndef ORVEL_UPDATE_CHANNEL
#define ORVEL_UPDATE_CHANNEL "release"
#endif

namespace orvel {
namespace {

// A decimal part of a version: an optional '+', then digits, within 32 bits.
std::optional<std::uint32_t> parse_version_part(std::string_view part) {
  // One sign is dropped at most: "+7" gives 7, while "++7" fails at its second sign and a lone "+"
  // fails as empty.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    // Before each step the value fits 32 bits, so times ten plus nine cannot wrap 64 bits. The
    // check after each digit therefore sees the true number: 4294967295 passes and 4294967296 is
    // refused, however many digits follow.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

constexpr std::string_view kDownloadLabel = "update download";

}  // namespace

std::string update_check_url(std::string_view base, std::string_view codename, std::string_view channel,
                             std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
  return fmt::format("{}/api/artifacts/{}/{}/update-check?current_version={}.{}.{}", base, codename, channel,
                     major, minor, patch);
}

Result<std::array<std::uint32_t, 3>, std::string> parse_version(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = trimmed.find('.', start);
    const std::string_view part = trimmed.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Tested before the write, since a fourth part would land past the end of the array.
    if (count == 3) return Err(fmt::format("Invalid version format: '{}'", text));
    parts[count++] = part;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != 3) return Err(fmt::format("Invalid version format: '{}'", text));
  std::array<std::uint32_t, 3> numbers{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto value = parse_version_part(parts[i]);
    if (!value) return Err(fmt::format("Invalid version: '{}'", text));
    numbers[i] = *value;
  }
  return numbers;
}

// A full http or https address is returned trimmed; anything else is taken as a path below the
// base. "/files/a" and "files/a" both become the base followed by "/files/a", provided the base
// has no trailing slash, which the client's constructor sees to.
std::string resolve_download_url(std::string_view base, std::string_view url) {
  std::string_view trimmed = trim_unicode_white_space(url);
  if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) return std::string(trimmed);
  if (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  return fmt::format("{}/{}", base, trimmed);
}

// Goes by code point, not by byte: the byte 0x85 is a control character as U+0085 but also occurs
// inside the encoding of ordinary letters. Text that does not decode as UTF-8 is refused, as is an
// empty address.
bool is_openable_download_url(std::string_view url) {
  if (url.empty()) return false;
  std::size_t pos = 0;
  while (pos < url.size()) {
    const auto c = decode_utf8(url, pos);
    if (!c) return false;
    if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F) || is_unicode_white_space(*c)) return false;
  }
  return true;
}

// Callers append "/..." to the result, so a slash left here would be doubled. An address made of
// slashes alone becomes empty, which counts as no service configured.
std::string normalized_service_address(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  return std::string(address);
}

std::string configured_update_service_address() {
  const char* from_environment = std::getenv("ORVEL_UPDATE_SERVICE");
  // A variable that is set but empty still wins over the built-in address, and so switches the
  // check off.
  return normalized_service_address(from_environment ? from_environment : ORVEL_UPDATE_SERVICE_ADDRESS);
}

UpdateServiceClient::UpdateServiceClient(std::string base_address, std::string channel,
                                         UpdateProductVersion product, std::shared_ptr<HttpGet> http,
                                         UpdateLog log)
    : base_address_(normalized_service_address(base_address)),
      channel_(std::move(channel)),
      product_(std::move(product)),
      http_(std::move(http)),
      log_(std::move(log)) {}

void UpdateServiceClient::log(std::string_view text) const {
  const std::string line = fmt::format("[update-service] {}", text);
  // The callback runs on the calling thread, which during a background check is the detached one,
  // so it must not assume the main thread.
  if (log_) {
    log_(line);
  } else {
    eprint_line("{}", line);
  }
}

void UpdateServiceClient::log_update(std::string_view text) const {
  const std::string line = fmt::format("[update] {}", text);
  if (log_) {
    log_(line);
  } else {
    eprint_line("{}", line);
  }
}

// Success has two forms: an empty optional means up to date, a filled one means an update whose
// version parsed and whose address passed the check. Everything else, from a missing address to a
// bad reply, comes back as an error text, and the first failure ends the work.
Result<std::optional<AvailableUpdate>, std::string> UpdateServiceClient::request_update_check_detailed() const {
  if (base_address_.empty() || !http_) return Err(std::string("no update service address is configured"));
  log_update(fmt::format("Checking for update product={} channel={} current={}.{}.{}", product_.codename, channel_,
                         product_.major, product_.minor, product_.patch));
  auto reply = http_->get(
      update_check_url(base_address_, product_.codename, channel_, product_.major, product_.minor, product_.patch));
  if (!reply) return Err(std::move(reply.error()));
  if (reply->status < 200 || reply->status > 299)
    return Err(fmt::format("Update check failed with status {}", reply->status));
  auto response = parse_update_response(reply->body);
  if (!response) return Err(std::move(response.error()));
  // Leaves before the version and address are examined, so a reply without an update may carry an
  // unparsable version or no address.
  if (!response->update_available) {
    log_update("Already up to date");
    return std::optional<AvailableUpdate>();
  }
  auto version = parse_version(response->version);
  if (!version) return Err(std::move(version.error()));
  if (!response->download_url)
    return Err(fmt::format("Missing download URL for available update '{}'", response->version));
  // The service may send a path relative to itself, so the address is completed first and the
  // check covers the final string.
  std::string url = resolve_download_url(base_address_, *response->download_url);
  // Checked before the address is logged or kept: it must stay one clean argument.
  if (!is_openable_download_url(url)) return Err(std::string("Download URL holds control characters or white space"));
  const auto [major, minor, patch] = *version;
  // Logged before the next statement moves the string out.
  log_update(fmt::format("Update available: {}.{}.{} url={}", major, minor, patch, url));
  return std::optional<AvailableUpdate>(AvailableUpdate{std::move(url), major, minor, patch});
}

// Callers cannot tell a failed check from an up-to-date one, except by the log.
std::optional<AvailableUpdate> UpdateServiceClient::request_update_check() const {
  auto result = request_update_check_detailed();
  if (!result) {
    log(fmt::format("Update check failed: {}", result.error()));
    return std::nullopt;
  }
  return std::move(*result);
}

std::shared_ptr<UpdateServiceClient> make_update_service_client() {
  const Product& p = product();
  return std::make_shared<UpdateServiceClient>(configured_update_service_address(), ORVEL_UPDATE_CHANNEL,
                                               UpdateProductVersion{std::string(p.codename), p.version_major,
                                                                    p.version_minor, p.version_patch},
                                               make_curl_http_get());
}

void UpdateResultSlot::store(std::optional<AvailableUpdate> result) {
  {
    std::lock_guard lock(mutex_);
    value_ = std::move(result);
    // Counts empty results too, so a waiter learns that a check has ended even when it found
    // nothing.
    ++stores_;
  }
  // Notifies after the lock is released, so a woken waiter need not block on the mutex again.
  stored_.notify_all();
}

std::optional<AvailableUpdate> UpdateResultSlot::load() const {
  std::lock_guard lock(mutex_);
  return value_;
}

// The count is a running total, not a number of further stores: after one store, waiting for 1
// returns at once and the next result is awaited with 2. Returns false if the timeout passes
// first.
bool UpdateResultSlot::wait_for_stores(std::uint64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return stored_.wait_for(lock, timeout, [&] { return stores_ >= count; });
}

Notification update_notice(const AvailableUpdate& update, std::string_view available_text,
                           std::string_view download_label) {
  const std::string major = std::to_string(update.version_major);
  const std::string minor = std::to_string(update.version_minor);
  const std::string patch = std::to_string(update.version_patch);
  Notification notice(fill_placeholders(available_text, {{"major", major}, {"minor", minor}, {"patch", patch}}));
  notice.duration = kUpdateNoticeDuration;
  // The message is built without the address, which open_update_download takes from the slot.
  return std::move(notice).with_action(download_label, FrameOutput::message(std::make_unique<OpenUpdateDownload>()));
}

// The job must hold a client and a slot; the center may be absent. The result is stored last
// because the notice is built from it and the store moves it away. A failed check stores an empty
// result as well.
void run_update_check(const UpdateCheckJob& job) {
  const UpdateServiceClient& client = *job.client;
  client.log("Running background update check");
  std::optional<AvailableUpdate> result = client.request_update_check();
  if (result) {
    client.log(fmt::format("Update available: {}.{}.{}", result->version_major, result->version_minor,
                           result->version_patch));
    if (job.center) {
      // This thread may wait, unlike the main thread: a list that is busy for a moment
      // (the main thread snapshots it every frame) must not lose the notice for the run.
      Notification notice = update_notice(*result, job.available_text, job.download_label);
      for (int attempt = 0; attempt < job.notice_attempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(job.notice_retry_delay);
        // Only Busy leads to another try, so a notice that was accepted is not added twice. The
        // first try has no delay: three attempts sleep twice at most.
        if (job.center->try_add(notice) != NotificationCenter::AddOutcome::Busy) break;
      }
    }
  }
  job.slot->store(std::move(result));
  client.log("Background update check complete");
}

namespace {

// Takes the job by value, so the thread holds its own shares of the client and slot after the
// spawning code has let go of them.
void update_check_thread_main(UpdateCheckJob job) {
  // An exception must not end the process through std::terminate.
  try {
    run_update_check(job);
  } catch (const std::exception& e) {
    job.client->log(fmt::format("Update check failed: {}", e.what()));
  } catch (...) {
    job.client->log("Update check failed: unknown error");
  }
}

}  // namespace

// True means that a thread was started, not that an update was found. The checks run on the
// calling thread, before anything is moved into the job.
bool spawn_update_check_thread(std::shared_ptr<const UpdateServiceClient> client,
                               std::shared_ptr<UpdateResultSlot> slot, SharedNotificationCenter center) {
  if (!client || !slot) return false;
  if (client->base_address().empty()) {
    client->log("Update check disabled: no update service address configured");
    return false;
  }
  UpdateCheckJob job;
  job.client = std::move(client);
  job.slot = std::move(slot);
  job.center = std::move(center);
  // Looked up here so the thread reads no process-wide state that exit may tear down.
  job.available_text = application_text_or_key("license.update.available");
  job.download_label = application_text_or_key("license.update.download");
  try {
    std::thread(update_check_thread_main, std::move(job)).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
  return true;
}

void open_update_download(const UpdateResultSlot& slot, const UrlOpener& open, const UpdateServiceClient& client) {
  // Works on a copy, so the slot's mutex is not held while the opener runs and a later store
  // cannot change the address halfway.
  const std::optional<AvailableUpdate> update = slot.load();
  if (!update) {
    client.log("No update available to open URL for");
    return;
  }
  const std::string& url = update->download_url;
  // Repeated here because the slot accepts whatever store is given. The refusal logs the label but
  // not the address, which would put its control characters into the log.
  if (!is_openable_download_url(url)) {
    client.log(fmt::format("Failed to open URL label={}: the address holds control characters or white space",
                           kDownloadLabel));
    return;
  }
  const auto opened = open(url);
  if (opened) {
    client.log(fmt::format("Opened URL label={} url={}", kDownloadLabel, url));
  } else {
    client.log(fmt::format("Failed to open URL label={} url={} error={}", kDownloadLabel, url, opened.error()));
  }
}

}  // namespace orvel
