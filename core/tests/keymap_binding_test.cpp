/*
 * Checks the text form of key, modifier and mouse bindings in both directions. One table sends
 * texts through parse, another sends bindings through to_text, and a loop then chains the two for
 * key codes 0 to 299. to_text is handed its code-to-name lookup as an argument while parse finds
 * names by itself, so a round trip holds only when both lookups agree. The last two tests cover
 * exact name lookup and equality, which the other comparisons rely on.
 */
#include "core/settings/keymap_binding.h"

#include <gtest/gtest.h>

#include <string>

#include "settings_test_support.h"

namespace orvel::settings {
namespace {

using B = KeymapBinding;

TEST(KeymapBindingText, ReadsTextsAndRejectsOthers) {
  // The flags go in as shift, ctrl, alt, although the written order is Ctrl, Shift, Alt. Swapping
  // two of them here would still compile.
  const auto combo = [](std::uint32_t key, bool shift, bool ctrl, bool alt) {
    return B::combination(key, shift, ctrl, alt);
  };
  const struct {
    const char* text;
    // An empty optional marks a text that parse must refuse. The last part of a combination is its
    // key even when it names a modifier, so "Ctrl+Shift" is key 225 with only ctrl set.
    std::optional<B> expected;
  } cases[] = {
      {"  Ctrl + Shift + S  ", combo(22, true, true, false)},
      {"Shift+Ctrl+S", combo(22, true, true, false)},
      {"Ctrl+Ctrl+S", combo(22, false, true, false)},
      {"Alt+Shift+Ctrl+]", combo(48, true, true, true)},
      {"S", combo(22, false, false, false)},
      {"\u3000S\t", combo(22, false, false, false)},
      {"Ctrl", combo(224, false, false, false)},
      {"Ctrl+Shift", combo(225, false, true, false)},
      {"Key:S", B::single_key(22)},
      {"Key S", B::single_key(22)},
      {"Key::S", B::single_key(22)},
      {"KeyS", B::single_key(22)},
      {"Key: Backspace ", B::single_key(42)},
      {"Mouse:Left", B::mouse(MouseButton::Left)},
      {"Mouse Left", B::mouse(MouseButton::Left)},
      {"MouseLeft", B::mouse(MouseButton::Left)},
      {"Mouse: ScrollDown", B::mouse(MouseButton::ScrollDown)},
      {"Mouse:Middle", B::mouse(MouseButton::Middle)},
      {"Disabled", B::disabled()},
      {" Disabled\n", B::disabled()},
      {"Mouse:left", std::nullopt},
      {"Mouse:Button4", std::nullopt},
      {"Mouse", std::nullopt},
      {"Mousetrap", std::nullopt},
      {"disabled", std::nullopt},
      {"s", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"+S", std::nullopt},
      {"Ctrl++S", std::nullopt},
      {"Cmd+S", std::nullopt},
      {"Key:", std::nullopt},
      {"Key:Unknown", std::nullopt},
      {"Ctrl+Unknown", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"Ctrl+\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(B::parse(c.text), c.expected) << "'" << c.text << "'";
  }
}

TEST(KeymapBindingText, WritesCanonicalTexts) {
  // Modifiers come out in one fixed order whatever the flags' order, and right-hand codes 228 and
  // 229 lose their side. A code without a name still gives a text, ending in "Unknown".
  const struct {
    B binding;
    const char* text;
  } cases[] = {
      {B::disabled(), "Disabled"},
      {B::combination(22, true, true, false), "Ctrl+Shift+S"},
      {B::combination(22, true, true, true), "Ctrl+Shift+Alt+S"},
      {B::combination(48, false, false, false), "]"},
      {B::combination(228, false, false, false), "Ctrl"},
      {B::combination(229, false, true, false), "Ctrl+Shift"},
      {B::combination(230, false, true, false), "Ctrl+Unknown"},
      {B::combination(3, false, true, false), "Ctrl+Unknown"},
      {B::single_key(43), "Key:Tab"},
      {B::single_key(1000), "Key:Unknown"},
      {B::mouse(MouseButton::ScrollUp), "Mouse:ScrollUp"},
      {B{B::Single{7, false}}, "Mouse:Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.binding.to_text(test_support::key_name), c.text);
}

TEST(KeymapBindingText, EveryKeyAndModifierSetRoundTrips) {
  int named = 0;
  for (std::uint32_t code = 0; code < 300; ++code) {
    const bool has_name = !test_support::key_name(code).empty();
    named += has_name;
    // Right Ctrl and Shift share the left keys' names and read back as the left keys.
    const std::uint32_t read_back = code == 228 ? 224 : code == 229 ? 225 : code;
    // The three low bits of mods are shift, ctrl and alt, so 0 to 7 covers each set; 5, for
    // example, is shift with alt.
    for (int mods = 0; mods < 8; ++mods) {
      const B binding = B::combination(code, mods & 1, mods & 2, mods & 4);
      const auto parsed = B::parse(binding.to_text(test_support::key_name));
      if (has_name) {
        EXPECT_EQ(parsed, B::combination(read_back, mods & 1, mods & 2, mods & 4)) << code << " " << mods;
      } else {
        // An unnamed code is written as "Unknown", which parse refuses, so a nameless key is not
        // read back as some other key.
        EXPECT_FALSE(parsed) << code;
      }
    }
    const auto single = B::parse(B::single_key(code).to_text(test_support::key_name));
    EXPECT_EQ(single, has_name ? std::optional(B::single_key(read_back)) : std::nullopt) << code;
  }
  EXPECT_EQ(named, 26 + 10 + 5 + 15 + 2);
  for (std::uint32_t index = 0; index < 5; ++index) {
    // The false flag makes this a mouse button rather than a key.
    const B mouse{B::Single{index, false}};
    EXPECT_EQ(B::parse(mouse.to_text(test_support::key_name)), mouse);
  }
}

TEST(KeymapBindingText, KeyNamesAreExactAndCaseSensitive) {
  int single_char_keys = 0;
  // Tries each one-byte string, including the zero byte and bytes above 127, so a stray extra name
  // would raise the count.
  for (int c = 0; c < 256; ++c) single_char_keys += key_from_name(std::string(1, static_cast<char>(c))).has_value();
  EXPECT_EQ(single_char_keys, 26 + 10 + 5);
  EXPECT_EQ(key_from_name("0"), 39u);
  EXPECT_EQ(key_from_name("9"), 38u);
  EXPECT_EQ(key_from_name("Backspace"), 42u);
  EXPECT_FALSE(key_from_name("tab"));
  EXPECT_FALSE(key_from_name(" Tab"));
  EXPECT_FALSE(key_from_name(""));
}

TEST(KeymapBindingText, EqualityLooksAtKindCodeAndFlags) {
  // Same code, different kind: a plain combination without modifiers is not the single-key
  // binding.
  EXPECT_NE(B::combination(22, false, false, false), B::single_key(22));
  EXPECT_NE(B::single_key(0), B::mouse(MouseButton::Left));
  EXPECT_NE(B::combination(22, false, true, false), B::combination(22, false, false, true));
  EXPECT_EQ(B::combination(22, true, true, false), *B::parse("Shift+Ctrl+S"));
}

}  // namespace
}  // namespace orvel::settings
