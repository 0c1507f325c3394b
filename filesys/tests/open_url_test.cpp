/*
 * Checks which URLs open_url lets through, with a recording opener in place of the system's, so
 * that no browser starts. The first test pairs URLs with whether they must reach the opener; the
 * second makes the opener itself fail, which must give a different error kind from a refusal.
 */
#include "filesys/open_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel {
namespace {

TEST(OpenUrl, OnlyAbsoluteWebUrlsReachTheOpener) {
  using namespace std::string_literals;
  const struct {
    std::string url;
    bool opened;
  } cases[] = {
      {"https://example.com/download?v=1", true},
      {"http://example.com", true},
      {"HTTPS://Example.com/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"-https://example.com", false},
      {"--help", false},
      {"https://example.com/\0--x"s, false},
      {"https://exa mple.com", false},
      {"https://example.com/\n", false},
      {"https:///etc/passwd", false},
      {"https://", false},
      {"//example.com", false},
      {"example.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    const IoResult result = open_url(c.url, [&](const char* text) {
      seen.emplace_back(text);
      return true;
    });
    EXPECT_EQ(result.ok(), c.opened) << c.url;
    if (c.opened) {
      // Accepted URLs arrive unchanged, capitals included.
      EXPECT_EQ(seen, std::vector<std::string>{c.url});
    } else {
      EXPECT_TRUE(seen.empty()) << c.url;
      EXPECT_EQ(result.error().kind, IoError::Kind::InvalidInput) << c.url;
    }
  }
}

TEST(OpenUrl, AFailingOpenerIsReported) {
  const IoResult result = open_url("https://example.com", [](const char*) { return false; });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, IoError::Kind::Other);
}

}  // namespace
}  // namespace orvel
