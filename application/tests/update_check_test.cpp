/*
 * Follows the update check from its parts to the whole: building the address, reading reply,
 * version and download address, then the client, the background job and the opening of the
 * download. FakeHttp stands in for the network with one settable reply. The client turns that
 * reply into an update, none or an error text; run_update_check puts the outcome in a slot and a
 * notice in the notification list, and open_update_download takes the address from the slot. Log
 * lines are collected and compared, so their wording matters too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/update_check.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

TEST(UpdateCheckUrl, FillsTheTemplateInOrder) {
  EXPECT_EQ(update_check_url("https://updates.test", "morvat", "release", 1, 2, 3),
            "https://updates.test/api/artifacts/morvat/release/update-check?current_version=1.2.3");
  // A path in the base address is kept, and the largest unsigned 64-bit value must come out in
  // full, not wrapped or negative.
  EXPECT_EQ(update_check_url("https://h:8443/base", "morvat", "beta", 0, 0, 18446744073709551615u),
            "https://h:8443/base/api/artifacts/morvat/beta/update-check?current_version=0.0.18446744073709551615");
  // All trailing slashes go, so that the slash that starts the template's path isn't doubled.
  EXPECT_EQ(normalized_service_address("https://updates.test///"), "https://updates.test");
  EXPECT_EQ(normalized_service_address(""), "");
}

TEST(UpdateReply, ReadsObjectsAndArrays) {
  struct Case {
    const char* body;
    UpdateCheckResponse expected;
  };
  // Field order is free and unknown fields are skipped whole, so the two version fields nested in
  // extra neither count as duplicates nor replace the real one. An array is read by position:
  // flag, version, download address. In an object an absent download_url equals a null one, but an
  // array needs the null in its third place.
  const Case cases[] = {
      {R"({"update_available":true,"version":"2.0.1","download_url":"/dl/2.0.1"})", {true, "2.0.1", "/dl/2.0.1"}},
      {R"({"download_url":null,"version":"1.0.0","update_available":false})", {false, "1.0.0", std::nullopt}},
      {R"({"version":"1.0.0","update_available":false})", {false, "1.0.0", std::nullopt}},
      {R"({"extra":{"version":1,"version":[2]},"update_available":true,"notes":[1,{"a":null}],"version":"3.1.4",
          "download_url":"https://x/y"})",
       {true, "3.1.4", "https://x/y"}},
      {R"([true,"2.0.0","/a"])", {true, "2.0.0", "/a"}},
      {R"( [false, "1.2.3", null] )", {false, "1.2.3", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto parsed = parse_update_response(c.body);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(UpdateReply, RefusesMalformedReplies) {
  struct Case {
    const char* body;
    const char* error;  // empty: the JSON reader's own text
  };
  // A repeated known field is refused instead of letting the last one win. An array must have
  // exactly three values; the error names the length when there are too few but not when there are
  // too many. Text after the closing brace spoils the whole reply.
  const Case cases[] = {
      {R"({"update_available":true,"version":"1.0.0","version":"2.0.0"})", "duplicate field `version`"},
      {R"({"update_available":true,"update_available":true,"version":"1"})", "duplicate field `update_available`"},
      {R"({"update_available":false})", "missing field `version`"},
      {R"({"version":"1.0.0"})", "missing field `update_available`"},
      {R"({"update_available":"yes","version":"1.0.0"})", "invalid type for `update_available`, expected a boolean"},
      {R"({"update_available":true,"version":[1,0,0]})", "invalid type for `version`, expected a string"},
      {R"({"update_available":true,"version":"1.0.0","download_url":7})",
       "invalid type for `download_url`, expected a string or null"},
      {R"([true,"1.0.0"])", "invalid length 2, expected an array of 3 values"},
      {R"([true,"1.0.0",null,4])", "invalid length, expected an array of 3 values"},
      {R"("1.0.0")", "expected an object or an array"},
      {R"({"update_available":true,"version":"1.0.0")", ""},
      {R"({"update_available":true,"version":"1.0.0"} x)", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto parsed = parse_update_response(c.body);
    ASSERT_FALSE(parsed);
    if (c.error[0] != '\0') {
      EXPECT_EQ(parsed.error(), c.error);
    } else {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

TEST(UpdateVersion, ReadsThreeDecimalParts) {
  struct Case {
    const char* text;
    std::array<std::uint32_t, 3> numbers;
  };
  // White space around the whole text is trimmed, and a part may have a plus sign and leading
  // zeros: +1.+0.007 gives 1, 0 and 7. 4294967295 is the largest value that fits a 32-bit part.
  const Case good[] = {
      {"2.0.1", {2, 0, 1}},
      {"  1.2.3\n", {1, 2, 3}},
      {"+1.+0.007", {1, 0, 7}},
      {"4294967295.0.0", {4294967295u, 0, 0}},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_version(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, c.numbers);
  }
  struct Bad {
    const char* text;
    const char* error;
  };
  // The first wording means that the text doesn't split into three parts, the second that one of
  // three parts isn't a number in range. So 1..3, whose middle part is empty, gets the second, as
  // does 4294967296, one above the 32-bit limit. White space inside the text isn't trimmed.
  const Bad bad[] = {
      {"1.2", "Invalid version format: '1.2'"},
      {"1.2.3.4", "Invalid version format: '1.2.3.4'"},
      {"", "Invalid version format: ''"},
      {"1..3", "Invalid version: '1..3'"},
      {"1.2a.3", "Invalid version: '1.2a.3'"},
      {"-1.0.0", "Invalid version: '-1.0.0'"},
      {"+.0.0", "Invalid version: '+.0.0'"},
      {"4294967296.0.0", "Invalid version: '4294967296.0.0'"},
      {"1. 2.3", "Invalid version: '1. 2.3'"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_version(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(UpdateDownloadUrl, ResolvesAgainstTheBase) {
  struct Case {
    const char* url;
    const char* resolved;
  };
  // After trimming, an address that starts with a lower-case http or https scheme is kept. Any
  // other loses one leading slash, if it has one, and is put after the base and a slash. So
  // //cdn/x becomes a path on the base host and can't name a host of its own.
  const Case cases[] = {
      {"/downloads/2.0.1", "https://svc.test/downloads/2.0.1"},
      {"downloads/2.0.1", "https://svc.test/downloads/2.0.1"},
      {"//cdn/x", "https://svc.test//cdn/x"},  // one '/' removed
      {"", "https://svc.test/"},
      {"  https://cdn.test/a.dmg \t", "https://cdn.test/a.dmg"},
      {"http://cdn.test/a.dmg", "http://cdn.test/a.dmg"},
      {"HTTPS://cdn.test/a", "https://svc.test/HTTPS://cdn.test/a"},  // the scheme test is case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(resolve_download_url("https://svc.test", c.url), c.resolved);
  }
  EXPECT_TRUE(is_openable_download_url("https://svc.test/a?b=c%20d"));
  // Characters beyond ASCII count too: \xc2\x85 and \xe2\x80\xa8 are the UTF-8 forms of the line
  // breaks U+0085 and U+2028, while \xff is not valid UTF-8 at all.
  for (const char* bad : {"", "https://svc.test/a b", "https://svc.test/a\nb", "https://svc.test/\x7f",
                          "https://svc.test/\xc2\x85", "https://svc.test/\xe2\x80\xa8", "https://svc.test/\xff"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_openable_download_url(bad));
  }
}

// Answers every GET from a script and records the addresses asked for.
class FakeHttp final : public HttpGet {
 public:
  // Set this before a check starts on another thread, and read urls after joining it: neither is
  // guarded. Only calls is atomic, because one test polls it while the check runs.
  Result<HttpReply, std::string> reply = HttpReply{200, ""};
  std::vector<std::string> urls;
  std::atomic<int> calls{0};

  Result<HttpReply, std::string> get(const std::string& url) override {
    urls.push_back(url);
    ++calls;
    return reply;
  }
};

struct ClientFixture {
  // http and lines must be declared before client: its initializer calls make, which uses both,
  // and members are initialized in the order of declaration.
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<UpdateServiceClient> client = make("https://svc.test/");

  std::shared_ptr<UpdateServiceClient> make(const char* base) {
    // The callback holds its own share of the vector, so the vector lives as long as the client
    // that writes to it.
    return std::make_shared<UpdateServiceClient>(base, "release", UpdateProductVersion{"morvat", 1, 4, 2}, http,
                                                 [lines = lines](std::string_view line) { lines->emplace_back(line); });
  }
  void answer(long status, std::string body) { http->reply = HttpReply{status, std::move(body)}; }
};

TEST(UpdateServiceClient, ReportsEachFailureWithItsText) {
  struct Case {
    long status;
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {404, "", "Update check failed with status 404"},
      {199, "", "Update check failed with status 199"},
      {300, "", "Update check failed with status 300"},
      {200, R"({"update_available":true,"version":"2.0"})", "Invalid version format: '2.0'"},
      {200, R"({"update_available":true,"version":"2.0.1"})", "Missing download URL for available update '2.0.1'"},
      {200, R"({"update_available":true,"version":"2.0.1","download_url":null})",
       "Missing download URL for available update '2.0.1'"},
      {200, R"({"update_available":true,"version":"2.0.1","download_url":"/a b"})",
       "Download URL holds control characters or white space"},
      {200, R"({"update_available":true,"version":"2.0.1","download_url":"https://x/\u0007"})",
       "Download URL holds control characters or white space"},
      {200, R"({"update_available":false})", "missing field `version`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ClientFixture fixture;
    fixture.answer(c.status, c.body);
    auto result = fixture.client->request_update_check_detailed();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // Asks a second time, through the call that turns an error into no update and leaves its text
    // only in the log.
    EXPECT_FALSE(fixture.client->request_update_check().has_value());
    EXPECT_EQ(fixture.lines->back(), std::string("[update-service] Update check failed: ") + c.error);
  }
  ClientFixture fixture;
  fixture.http->reply = Err(std::string("Couldn't connect to server"));
  auto result = fixture.client->request_update_check_detailed();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Couldn't connect to server");
}

TEST(UpdateServiceClient, AsksForItsVersionAndReadsTheAnswer) {
  ClientFixture fixture;
  fixture.answer(200, R"({"update_available":true,"version":" 2.0.1 ","download_url":"/dl/orvel-2.0.1"})");
  auto result = fixture.client->request_update_check_detailed();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->has_value());
  // The spaces around the version in the reply are gone, and the slash that ends the fixture's
  // base address isn't doubled.
  EXPECT_EQ(**result, (AvailableUpdate{"https://svc.test/dl/orvel-2.0.1", 2, 0, 1}));
  ASSERT_EQ(fixture.http->urls.size(), 1u);
  EXPECT_EQ(fixture.http->urls[0],
            "https://svc.test/api/artifacts/morvat/release/update-check?current_version=1.4.2");
  EXPECT_EQ(*fixture.lines, (std::vector<std::string>{
                                "[update] Checking for update product=morvat channel=release current=1.4.2",
                                "[update] Update available: 2.0.1 url=https://svc.test/dl/orvel-2.0.1"}));

  fixture.lines->clear();
  fixture.answer(204, R"([false,"1.4.2",null])");
  result = fixture.client->request_update_check_detailed();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(fixture.lines->back(), "[update] Already up to date");
}

struct JobFixture : ClientFixture {
  std::shared_ptr<UpdateResultSlot> slot = std::make_shared<UpdateResultSlot>();
  SharedNotificationCenter center = std::make_shared<NotificationCenter>();

  // The job shares client, slot and center with the fixture, so what it writes can be read there
  // even when it ran on another thread.
  UpdateCheckJob job() {
    UpdateCheckJob job;
    job.client = client;
    job.slot = slot;
    job.center = center;
    job.available_text = "Version %{major}.%{minor}.%{patch} is available";
    job.download_label = "Download";
    return job;
  }
};

TEST(RunUpdateCheck, AnUpdateFillsTheSlotAndAddsTheNotice) {
  JobFixture fixture;
  // Stores an older update first, so that the load below shows it being replaced and not just an
  // empty slot being filled.
  fixture.slot->store(AvailableUpdate{"https://old", 1, 0, 0});
  fixture.answer(200, R"({"update_available":true,"version":"2.0.1","download_url":"/dl"})");
  run_update_check(fixture.job());
  EXPECT_EQ(fixture.slot->load(), (AvailableUpdate{"https://svc.test/dl", 2, 0, 1}));
  auto entries = fixture.center->snapshot();
  ASSERT_EQ(entries.size(), 1u);
  const Notification& notice = entries[0].notification;
  EXPECT_EQ(notice.message, "Version 2.0.1 is available");
  EXPECT_EQ(notice.kind, NotificationKind::Info);
  EXPECT_FALSE(notice.detail.has_value());
  EXPECT_EQ(entries[0].duration, (Duration{60, 0}));
  ASSERT_EQ(notice.actions.size(), 1u);
  EXPECT_EQ(notice.actions[0].label, "Download");
  ASSERT_EQ(notice.actions[0].output.messages.size(), 1u);
  EXPECT_NE(message_as<OpenUpdateDownload>(*notice.actions[0].output.messages[0]), nullptr);
  EXPECT_EQ(fixture.lines->front(), "[update-service] Running background update check");
  EXPECT_EQ((*fixture.lines)[fixture.lines->size() - 2], "[update-service] Update available: 2.0.1");
  EXPECT_EQ(fixture.lines->back(), "[update-service] Background update check complete");

  // A later check without an update, or a failed one, empties the slot and adds nothing.
  fixture.center->clear();
  fixture.answer(200, R"({"update_available":false,"version":"2.0.1"})");
  run_update_check(fixture.job());
  EXPECT_FALSE(fixture.slot->load().has_value());
  // The check above has left the slot empty, so a value is put back; without it the failed check
  // would pass without emptying anything.
  fixture.slot->store(AvailableUpdate{"https://old", 1, 0, 0});
  fixture.answer(500, "");
  run_update_check(fixture.job());
  EXPECT_FALSE(fixture.slot->load().has_value());
  EXPECT_TRUE(fixture.center->snapshot().empty());
}

TEST(RunUpdateCheck, ABusyListIsTriedAgainInsteadOfLosingTheNotice) {
  JobFixture fixture;
  fixture.answer(200, R"({"update_available":true,"version":"2.0.1","download_url":"/dl"})");
  // Declared outside the block so that it's joined after the read lock is released. Joining inside
  // would wait for a check that can't add its notice while the lock is held.
  std::thread check;
  {
    auto held = fixture.center->entries().try_read();  // the main thread's snapshot
    ASSERT_TRUE(held);
    check = std::thread([job = fixture.job()] { run_update_check(job); });
    while (fixture.http->calls.load() == 0) std::this_thread::yield();
    // The counted call shows that the request was made; the pause then gives the check time to
    // meet the held lock. If it got there after the release, the test would pass without a second
    // try.
    std::this_thread::sleep_for(60ms);
  }
  check.join();
  EXPECT_EQ(fixture.center->snapshot().size(), 1u);
  EXPECT_TRUE(fixture.slot->load().has_value());
}

TEST(RunUpdateCheck, WithoutACentreOnlyTheSlotIsFilled) {
  JobFixture fixture;
  fixture.answer(200, R"({"update_available":true,"version":"2.0.1","download_url":"/dl"})");
  UpdateCheckJob job = fixture.job();
  job.center = nullptr;
  run_update_check(job);
  EXPECT_TRUE(fixture.slot->load().has_value());
}

TEST(SpawnUpdateCheck, AnEmptyAddressStartsNothingAndSaysSoOnce) {
  ClientFixture fixture;
  auto client = fixture.make("");
  auto slot = std::make_shared<UpdateResultSlot>();
  // Answers false without a request or a store. The wait of zero further down only asks whether a
  // store has happened by then.
  EXPECT_FALSE(spawn_update_check_thread(client, slot, std::make_shared<NotificationCenter>()));
  EXPECT_EQ(*fixture.lines,
            (std::vector<std::string>{"[update-service] Update check disabled: no update service address configured"}));
  EXPECT_EQ(fixture.http->calls.load(), 0);
  EXPECT_FALSE(slot->wait_for_stores(1, 0ms));
}

TEST(OpenUpdateDownload, OpensOnlyACleanAddressFromTheSlot) {
  ClientFixture fixture;
  UpdateResultSlot slot;
  std::vector<std::string> opened;
  // The opener reads this by reference at each call, so assigning to it later changes the answer;
  // as it starts out, it means success.
  Result<void, std::string> outcome;
  UrlOpener opener = [&](const std::string& url) {
    opened.push_back(url);
    return outcome;
  };
  open_update_download(slot, opener, *fixture.client);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(fixture.lines->back(), "[update-service] No update available to open URL for");

  slot.store(AvailableUpdate{"https://svc.test/dl", 2, 0, 1});
  open_update_download(slot, opener, *fixture.client);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://svc.test/dl"}));
  EXPECT_EQ(fixture.lines->back(), "[update-service] Opened URL label=update download url=https://svc.test/dl");

  outcome = Err(std::string("no browser"));
  open_update_download(slot, opener, *fixture.client);
  EXPECT_EQ(fixture.lines->back(),
            "[update-service] Failed to open URL label=update download url=https://svc.test/dl error=no browser");

  // Emptied so that the last check shows that the opener is called for neither address, the one
  // with a space nor the one with a line break.
  opened.clear();
  slot.store(AvailableUpdate{"https://svc.test/dl --flag", 2, 0, 1});
  open_update_download(slot, opener, *fixture.client);
  slot.store(AvailableUpdate{"https://svc.test/\r\nx", 2, 0, 1});
  open_update_download(slot, opener, *fixture.client);
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace orvel
