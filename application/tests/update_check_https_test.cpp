// The real libcurl client against an HTTPS server on 127.0.0.1 that the test starts with a
// throw-away certificate. Nothing here leaves the loopback interface.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "application/translation.h"
#include "application/update_check.h"
#include "loopback_https_server.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackHttpsServer;
using Reply = LoopbackHttpsServer::Reply;

const char* const kUpdateBody = R"({"update_available":true,"version":"2.0.1","download_url":"/dl/orvel-2.0.1"})";

struct Check {
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<UpdateServiceClient> client;

  // `trust`: the server's certificate is the only one the client trusts; without it the
  // system's certificates are used, which do not include it.
  Check(const std::string& base, const std::string& trusted_pem, long timeout_ms = 30000) {
    CurlHttpOptions options;
    options.connect_timeout_ms = timeout_ms;
    options.timeout_ms = timeout_ms;
    options.trusted_certificate_pem = trusted_pem;
    options.no_proxy = "127.0.0.1,localhost,::1";  // a developer's proxy must not take loopback
    client = std::make_shared<UpdateServiceClient>(base, "release", UpdateProductVersion{"morvat", 1, 4, 2},
                                                   make_curl_http_get(options),
                                                   [lines = lines](std::string_view line) { lines->emplace_back(line); });
  }
  Check(const LoopbackHttpsServer& server, long timeout_ms = 30000)
      : Check(server.base_address(), server.certificate_pem(), timeout_ms) {}
};

TEST(UpdateCheckHttps, AnUpdateIsAskedForAndRead) {
  LoopbackHttpsServer server({Reply{200, kUpdateBody}});
  Check check(server);
  auto result = check.client->request_update_check_detailed();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, (AvailableUpdate{server.base_address() + "/dl/orvel-2.0.1", 2, 0, 1}));
  EXPECT_EQ(server.request_lines(),
            (std::vector<std::string>{"GET /api/artifacts/morvat/release/update-check?current_version=1.4.2 HTTP/1.1"}));
}

TEST(UpdateCheckHttps, NoUpdateGivesNone) {
  LoopbackHttpsServer server({Reply{200, R"({"update_available":false,"version":"1.4.2","download_url":null})"}});
  Check check(server);
  auto result = check.client->request_update_check_detailed();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(check.lines->back(), "[update] Already up to date");
}

TEST(UpdateCheckHttps, FailedRepliesGiveTheirTexts) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;  // the whole text, or its start when `prefix`
    bool prefix;
  };
  const std::string oversized = "[" + std::string(kUpdateReplyLimit, ' ') + "]";
  const Case cases[] = {
      {"status 404", Reply{404, "{}"}, "Update check failed with status 404", false},
      {"malformed", Reply{200, R"({"update_available":true,)"}, "[json.exception.parse_error", true},
      {"repeated field", Reply{200, R"({"update_available":true,"version":"1.0.0","version":"2.0.0"})"},
       "duplicate field `version`", false},
      {"oversized with a length", Reply{200, oversized}, "reply body exceeds 65536 bytes", false},
      {"oversized in chunks", Reply{200, oversized, "", true}, "reply body exceeds 65536 bytes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpsServer server({c.reply});
    Check check(server);
    auto result = check.client->request_update_check_detailed();
    ASSERT_FALSE(result);
    if (c.prefix) {
      EXPECT_EQ(result.error().substr(0, c.error.size()), c.error) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(UpdateCheckHttps, RedirectsAreFollowedOnlyAFewTimes) {
  std::vector<Reply> script(7, Reply{302, "", "Location: /again\r\n"});
  LoopbackHttpsServer server(script);
  Check check(server);
  auto result = check.client->request_update_check_detailed();
  ASSERT_FALSE(result);
  EXPECT_EQ(server.request_lines().size(), 6u);  // the request and five redirects
}

TEST(UpdateCheckHttps, AServerThatNeverAnswersTimesOut) {
  LoopbackHttpsServer server({Reply::silence()});
  Check check(server, 1000);
  const auto start = std::chrono::steady_clock::now();
  auto result = check.client->request_update_check_detailed();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_LT(elapsed, 3s);
  EXPECT_EQ(server.request_lines().size(), 1u);
}

TEST(UpdateCheckHttps, AnUntrustedCertificateIsRefused) {
  LoopbackHttpsServer server({Reply{200, kUpdateBody}});
  Check check(server.base_address(), "");
  auto result = check.client->request_update_check_detailed();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("certificate"), std::string::npos) << result.error();
  EXPECT_TRUE(server.request_lines().empty());
}

TEST(UpdateCheckHttps, PlainHttpAndAClosedPortFail) {
  const std::string closed = "https://127.0.0.1:" + std::to_string(testing_support::unused_loopback_port());
  EXPECT_FALSE(Check(closed, "").client->request_update_check_detailed());
  LoopbackHttpsServer server({Reply{200, kUpdateBody}});
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port());
  auto result = Check(plain, server.certificate_pem()).client->request_update_check_detailed();
  ASSERT_FALSE(result);
  EXPECT_TRUE(server.request_lines().empty());
}

TEST(UpdateCheckHttps, TheSpawnedThreadFillsTheSlotAndAddsTheNotice) {
  set_current_locale("en");
  LoopbackHttpsServer server({Reply{200, kUpdateBody}});
  Check check(server);
  auto slot = std::make_shared<UpdateResultSlot>();
  auto center = std::make_shared<NotificationCenter>();
  ASSERT_TRUE(spawn_update_check_thread(check.client, slot, center));
  ASSERT_TRUE(slot->wait_for_stores(1, 10s));
  EXPECT_EQ(slot->load(), (AvailableUpdate{server.base_address() + "/dl/orvel-2.0.1", 2, 0, 1}));
  // The thread lets go of the slot when it is done; the test ends after that.
  for (int i = 0; i < 500 && slot.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(slot.use_count(), 1);
  auto entries = center->snapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].notification.message, "Version 2.0.1 is available");
  EXPECT_EQ(entries[0].duration, (Duration{60, 0}));
  ASSERT_EQ(entries[0].notification.actions.size(), 1u);
  EXPECT_EQ(entries[0].notification.actions[0].label, "Download");
  const FrameOutput& output = entries[0].notification.actions[0].output;
  ASSERT_EQ(output.messages.size(), 1u);
  EXPECT_NE(message_as<OpenUpdateDownload>(*output.messages[0]), nullptr);
}

// The check thread is detached: the process may end while it waits inside a request, and
// that must end the process normally (exit handlers and static destructors run meanwhile).
TEST(UpdateCheckHttpsDeathTest, TheProcessEndsNormallyWhileACheckWaits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The client's libraries start first, at its first request as in the application
        // (plain HTTP is refused after the set-up); the test server's TLS set-up comes after.
        (void)make_curl_http_get()->get("http://127.0.0.1/");
        LoopbackHttpsServer server({Reply::silence()});
        Check check(server, 5000);
        spawn_update_check_thread(check.client, std::make_shared<UpdateResultSlot>(),
                                  std::make_shared<NotificationCenter>());
        for (int i = 0; i < 300 && server.request_lines().empty(); ++i) std::this_thread::sleep_for(10ms);
        std::exit(server.request_lines().size() == 1 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvel
