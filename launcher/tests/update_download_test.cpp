// The update notice's Download button, through the application's message handler, after a
// real check against an HTTPS responder on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../../application/tests/loopback_https_server.h"
#include "app_test_support.h"
#include "application/update_check.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackHttpsServer;

// Runs an update check against a local HTTPS server that returns one prepared JSON reply, then
// sends the notice's message through the application to see which address it would open. The kit
// replaces the application's update client, result slot and URL opener, so the opener records
// addresses instead of starting a browser. A test builds the kit with a reply body, calls check()
// to wait for the result, then reads the notifications and the recorded addresses.
struct UpdateKit {
  LoopbackHttpsServer server;
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  testing::AppFixture fx;

  explicit UpdateKit(std::string body) : server({LoopbackHttpsServer::Reply{200, std::move(body)}}) {
    CurlHttpOptions options;
    options.trusted_certificate_pem = server.certificate_pem();
    options.no_proxy = "127.0.0.1,localhost,::1";  // a developer's proxy must not take loopback
    AppServices& services = fx.app->services();
    // The running version is 1.4.2: the first test's reply offers 2.0.1, the second repeats 1.4.2.
    services.update_client = std::make_shared<UpdateServiceClient>(
        server.base_address(), "release", UpdateProductVersion{"morvat", 1, 4, 2}, make_curl_http_get(options),
        [log = log](std::string_view line) { log->emplace_back(line); });
    services.update_slot = std::make_shared<UpdateResultSlot>();
    // Captures a copy of the shared pointer, not the kit, so the callback can hold the list
    // independently of the kit's lifetime.
    services.open_url = [opened = opened](const std::string& url) -> Result<void, std::string> {
      opened->push_back(url);
      return {};
    };
  }
  // The check runs on its own thread, so this blocks until one result is stored or ten seconds
  // pass. A failed ASSERT leaves only this method; the calling test continues.
  void check() {
    const AppServices& services = fx.app->services();
    ASSERT_TRUE(spawn_update_check_thread(services.update_client, services.update_slot, fx.editor().notifications));
    ASSERT_TRUE(services.update_slot->wait_for_stores(1, 10s));
  }
};

TEST(UpdateDownload, TheNoticesButtonOpensTheOfferedAddressThroughTheApplication) {
  UpdateKit kit(R"({"update_available":true,"version":"2.0.1","download_url":"/dl/orvel-2.0.1"})");
  // Before any result the button has nothing to open.
  kit.fx.send(OpenUpdateDownload());
  EXPECT_TRUE(kit.opened->empty());
  kit.check();
  const auto entries = kit.fx.editor().notifications->snapshot();
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].notification.actions.size(), 1u);
  const FrameOutput& download = entries[0].notification.actions[0].output;
  ASSERT_EQ(download.messages.size(), 1u);
  // Sends the message the notice itself carries, so a wrongly wired button fails here.
  kit.fx.send(*download.messages[0]);
  // The reply gives only a path, so the expected address is the server's base address followed by
  // /dl/orvel-2.0.1.
  const std::string address = kit.server.base_address() + "/dl/orvel-2.0.1";
  EXPECT_EQ(*kit.opened, std::vector<std::string>{address});
  EXPECT_NE(std::find(kit.log->begin(), kit.log->end(), "[update-service] Opened URL label=update download url=" + address),
            kit.log->end())
      << ::testing::PrintToString(*kit.log);
}

TEST(UpdateDownload, WithoutAnUpdateTheButtonOpensNothing) {
  UpdateKit kit(R"({"update_available":false,"version":"1.4.2","download_url":null})");
  kit.check();
  EXPECT_TRUE(kit.fx.editor().notifications->snapshot().empty());
  // Unlike the early send in the first test, a result is already stored here, but it offers no
  // update.
  kit.fx.send(OpenUpdateDownload());
  EXPECT_TRUE(kit.opened->empty());
}

}  // namespace
}  // namespace orvel
