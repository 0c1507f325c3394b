#include <cstddef>
#include <cstdint>
#include <string_view>

#include "application/update_check.h"

// Any bytes as the update service's reply: an error text or a response whose version
// and address checks run without fault.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto response = orvel::parse_update_response(body);
  if (!response) return 0;
  (void)orvel::parse_version(response->version);
  if (response->download_url) {
    const std::string url = orvel::resolve_download_url("https://svc.test", *response->download_url);
    (void)orvel::is_openable_download_url(url);
  }
  return 0;
}
