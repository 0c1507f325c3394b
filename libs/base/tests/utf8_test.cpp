#include "base/utf8.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(Utf8, Validation) {
  const struct {
    std::string bytes;
    bool valid;
    std::size_t prefix;
  } cases[] = {
      {"", true, 0},
      {"h\xc3\xa9llo", true, 6},
      {"\xf0\x9f\x98\x80", true, 4},
      {"a\xc0\xaf", false, 1},          // overlong
      {"ab\xed\xa0\x80", false, 2},     // surrogate
      {"\xf4\x90\x80\x80", false, 0},   // past U+10FFFF
      {"abc\xe2\x82", false, 3},        // truncated
      {"\x80", false, 0},               // stray continuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(valid_utf8_prefix(c.bytes), c.prefix) << c.bytes;
  }
}

TEST(Utf8, LossyReplacesMaximalSubparts) {
  // A truncated three-byte sequence is one maximal subpart: one U+FFFD, not two.
  EXPECT_EQ(utf8_lossy("a\xe2\x82z"), "a\xef\xbf\xbdz");
  EXPECT_EQ(utf8_lossy("\xff\xfe"), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(utf8_lossy("ok \xe6\x97\xa5"), "ok \xe6\x97\xa5");
}

TEST(Utf8, EncodeRoundTrip) {
  for (char32_t c : {U'\0', U'A', U'\u00e9', U'\u65e5', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    append_utf8(s, c);
    std::size_t pos = 0;
    EXPECT_EQ(decode_utf8(s, pos), c);
    EXPECT_EQ(pos, s.size());
  }
  std::string bad;
  append_utf8(bad, 0xD800);
  EXPECT_EQ(bad, "\xef\xbf\xbd");
}

}  // namespace
}  // namespace orvel

// The word-at-a-time ASCII scan stops at the first high byte wherever it falls in a word.
TEST(Utf8, AsciiRunsAroundHighBytesAtEveryOffset) {
  for (std::size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE(at);
    std::string text(24, 'a');
    EXPECT_EQ(orvel::ascii_prefix(text), text.size());
    text[at] = '\xC3';
    EXPECT_EQ(orvel::ascii_prefix(text), at);
    EXPECT_EQ(orvel::valid_utf8_prefix(text), at);  // 'a' cannot continue a sequence
    EXPECT_EQ(orvel::utf8_lossy(text), std::string(at, 'a') + "\xEF\xBF\xBD" + std::string(23 - at, 'a'));
    text[at + 1] = '\xA9';
    EXPECT_TRUE(orvel::is_valid_utf8(text));
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  1.2.3  ", "1.2.3"},
      {"\xC2\xA0x y\xE3\x80\x80", "x y"},              // U+00A0 and U+3000
      {"\xE2\x80\xA8/a\xE2\x80\x8B", "/a\xE2\x80\x8B"},  // U+2028 trimmed, U+200B is not white space
      {"\xC2\x85\xFF ", "\xFF"},                       // an ill-formed byte is content
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(orvel::trim_unicode_white_space(c.text), c.trimmed);
  }
}
