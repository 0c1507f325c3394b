/*
 * Checks the reading and writing of the user settings as TOML text. settings_text turns settings
 * into a file, and load_settings gives back either complete settings or an error. Most cases start
 * from the default file and change one piece of it, so the reason for acceptance or refusal is
 * known. Broken values reject the file as a whole; key bindings are the exception, where an
 * unreadable text falls back to the built-in binding. Damaged and deeply nested input is tried as
 * well, since the reader has to survive both.
 */
#include "core/settings/settings_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "settings_test_support.h"

namespace orvel::settings {
namespace {

// The exact text the writer gives for default settings, and the base for the edited files. The
// spellings are those the reader knows: another spelling of a key is ignored as unknown, and
// another spelling of a value rejects the file. The empty [keymap] table comes last and must be
// present.
constexpr std::string_view kDefaultFile =
    "[system]\n"
    "language = \"System\"\n"
    "layout_handeness = \"Right\"\n"
    "tablet_api = \"WindowsInk\"\n"
    "\n"
    "[theme]\n"
    "theme_variant = \"Dark\"\n"
    "theme_spacing = \"Default\"\n"
    "\n"
    "[camera_control]\n"
    "keymap_preset = \"Default\"\n"
    "movement = \"Trackball\"\n"
    "rotation_speed = 0.5\n"
    "pointer_inertia = false\n"
    "touch_inertia = true\n"
    "use_touch_input = true\n"
    "\n"
    "[interface]\n"
    "inspector_bar_side = \"Left\"\n"
    "fixed_inspector = \"None\"\n"
    "show_touch_shortcuts = false\n"
    "show_touch_to_paint_toggle = false\n"
    "\n"
    "[performance]\n"
    "optimization_target = \"Performance\"\n"
    "viewport_scale = \"Full\"\n"
    "use_fast_viewport_navigation = true\n"
    "\n"
    "[tool]\n"
    "modal_control_behavior = \"OnPoinerDown\"\n"
    "modal_tweak_direction = \"Horizontal\"\n"
    "touch_gestures_object_selection = true\n"
    "\n"
    "[keymap]\n";

// Has to match the theme table in the default file character by character, because theme_as cuts
// it out by searching for it.
constexpr std::string_view kThemeTable = "[theme]\ntheme_variant = \"Dark\"\ntheme_spacing = \"Default\"\n";

// The default file with the theme table replaced by a top-level line.
std::string theme_as(std::string_view line) {
  std::string text(kDefaultFile);
  // The search result is used unchecked: were the table not found, replace would throw
  // std::out_of_range.
  text.replace(text.find(kThemeTable), kThemeTable.size(), "");
  // The line goes to the front, since in TOML a key written after a table header belongs to that
  // table.
  return std::string(line) + "\n" + text;
}

// The default file with one piece of text replaced (the piece must be there).
std::string edited(std::string_view from, std::string_view to) {
  std::string text(kDefaultFile);
  // Finds the first occurrence only, so a piece that appears several times needs enough text
  // around it to be the right one.
  const auto at = text.find(from);
  // Reports a missing piece and then returns the file unedited, so the test goes on with a failure
  // that names the text it searched for.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SettingsText, DefaultsGiveTheDefaultFileAndReadBack) {
  const UserSettings defaults;
  EXPECT_EQ(settings_text(defaults, test_support::key_name), kDefaultFile);
  auto loaded = load_settings(kDefaultFile);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, defaults);
  // The ids differ although the settings just compared equal, so equality looks at the values and
  // leaves the ids out.
  EXPECT_NE(loaded->system.language.id, defaults.system.language.id);
}

// Unknown keys and tables are ignored, and a missing key keeps its default, but a missing table
// rejects the file. A value table may also be an array of its values in field order, with exactly
// as many entries as it has fields. A wrong type or an unknown variant rejects the file, while in
// the keymap only a value that is not a text does.
TEST(SettingsText, AcceptsOrRejectsWholeFiles) {
  // Extra keys stand in front of the default file, because behind it they would fall into the
  // keymap table. Renaming a header, as in "[tool_]", makes two changes at once: an unknown table,
  // which is harmless, and a missing one, which is not.
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"defaults", std::string(kDefaultFile), true},
      {"unknown top-level table and key", "colour = 3\n[extra]\na = [1, {}]\n" + std::string(kDefaultFile), true},
      {"unknown key in a table", edited("[theme]\n", "[theme]\nfoo = \"bar\"\n"), true},
      {"misspelt key ignored", edited("layout_handeness", "layout_handedness"), true},
      {"keys may be missing", edited("theme_variant = \"Dark\"\n", ""), true},
      {"empty keymap may not be missing", edited("[keymap]\n", ""), false},
      {"missing value table", edited("[tool]\n", "[tool_]\n"), false},
      {"empty text", "", false},
      {"syntax error", edited("[keymap]\n", "[keymap\n"), false},
      {"table named twice", std::string(kDefaultFile) + "[theme]\n", false},
      {"key named twice", edited("[theme]\n", "[theme]\ntheme_variant = \"Dark\"\n"), false},
      {"unknown variant", edited("\"OnPoinerDown\"", "\"OnPointerDown\""), false},
      {"variant is case-sensitive", edited("\"Dark\"", "\"dark\""), false},
      {"variant from another enumeration", edited("theme_spacing = \"Default\"", "theme_spacing = \"System\""),
       false},
      {"variant as a number", edited("\"Dark\"", "0"), false},
      {"boolean as integer", edited("pointer_inertia = false", "pointer_inertia = 1"), false},
      {"boolean as text", edited("pointer_inertia = false", "pointer_inertia = \"false\""), false},
      {"float as integer", edited("rotation_speed = 0.5", "rotation_speed = 1"), true},
      {"float in a one-element array", edited("rotation_speed = 0.5", "rotation_speed = [0.25]"), true},
      {"float as an empty array", edited("rotation_speed = 0.5", "rotation_speed = []"), false},
      {"float as two numbers", edited("rotation_speed = 0.5", "rotation_speed = [1, 2]"), false},
      {"float as text", edited("rotation_speed = 0.5", "rotation_speed = \"0.5\""), false},
      {"float as boolean", edited("rotation_speed = 0.5", "rotation_speed = true"), false},
      {"float in an array with text", edited("rotation_speed = 0.5", "rotation_speed = [\"a\"]"), false},
      {"value table as array",
       edited("[system]\nlanguage = \"System\"\nlayout_handeness = \"Right\"\ntablet_api = \"WindowsInk\"\n",
              "system = [\"English\", \"Left\", \"WinTab\"]\n"),
       true},
      {"value table as short array",
       edited("[system]\nlanguage = \"System\"\nlayout_handeness = \"Right\"\ntablet_api = \"WindowsInk\"\n",
              "system = [\"English\"]\n"),
       false},
      {"value table as inline table", theme_as("theme = { theme_variant = \"Light\" }"), true},
      {"value table as array", theme_as("theme = [\"Light\", \"Compact\"]"), true},
      {"value table as text", theme_as("theme = \"Dark\""), false},
      {"value table as number", theme_as("theme = 1"), false},
      {"value table as boolean", theme_as("theme = true"), false},
      {"value table as date", theme_as("theme = 1979-05-27"), false},
      {"value table array too long", theme_as("theme = [\"Light\", \"Compact\", \"Light\"]"), false},
      {"enumeration as one-entry table", theme_as("theme = { theme_variant = { Light = [] } }"), false},
      {"keymap value not a text", edited("[keymap]\n", "[keymap]\ndocument_save = 1\n"), false},
      {"keymap not a table", edited("[keymap]\n", "keymap = []\n"), false},
      {"keymap binding that does not parse", edited("[keymap]\n", "[keymap]\ndocument_save = \"Cmd+S\"\n"), true},
      {"keymap key that names no action", edited("[keymap]\n", "[keymap]\nno_such_action = \"Ctrl+Q\"\n"), true},
      {"non-ASCII in comments and strings",
       "# \u65e5\u672c\u8a9e \u2014 ok\nnote = \"\u65e5\u672c\"\n'\u65e5' = '''\n\u8a9e'''\n" +
           std::string(kDefaultFile),
       true},
      {"non-ASCII outside strings", edited("pointer_inertia = false", "pointer_inertia = false \u65e5"), false},
      // Every script a user may write comments and notes in, including the characters the TOML
      // library's own white-space test once mishandled (U+00A1-U+0499, U+2C5E-U+3057, U+FB26-U+FEFE).
      {"Latin comment and string", "# caf\u00e9 cr\u00e8me \u00fcber\nnote = \"\u00e9t\u00e9\"\n" + std::string(kDefaultFile),
       true},
      {"Greek comment and string", "# \u03c1\u03c5\u03b8\u03bc\u03af\u03c3\u03b5\u03b9\u03c2\nnote = \"\u03b1\u03b2\u03b3\"\n" +
                                       std::string(kDefaultFile),
       true},
      {"Cyrillic comment, string and quoted key",
       "# \u043d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438\n\"\u043a\u043b\u044e\u0447\" = '\u0436\u0451\u043b\u0442\u044b\u0439'\n" +
           std::string(kDefaultFile),
       true},
      {"Japanese comment and string", "# \u8a2d\u5b9a\u3042\u30ab\nnote = \"\u3072\u3089\u304c\u306a\"\n" + std::string(kDefaultFile),
       true},
      {"Chinese comment and string", "# \u8bbe\u7f6e\nnote = \"\u4e2d\u6587\uff0c\u7b14\u5237\"\n" + std::string(kDefaultFile),
       true},
      {"presentation forms in a string", "note = \"\ufb30\ufe50\ufefe\"\n" + std::string(kDefaultFile), true},
      {"accented letter after a bad value", "e = [\"Light\", [2to'L\ufefe(\n" + std::string(kDefaultFile), false},
      {"accented letter outside strings", edited("pointer_inertia = false", "pointer_inertia = false \u00e9"), false},
      {"inline table over lines (TOML 1.1)", theme_as("theme = {\n  theme_variant = \"Light\",\n}"), true},
  };
  for (const auto& c : cases) {
    auto loaded = load_settings(c.text);
    // The message is added only if loading failed, since a file accepted by mistake has no error
    // to print.
    EXPECT_EQ(loaded.ok(), c.accepted) << c.name << (loaded ? "" : ": " + loaded.error().message);
  }
}

TEST(SettingsText, FileCutBeforeItsLastTableIsRejected) {
  // The file is complete once the closing bracket of its last header is there; the line break
  // after it is not needed. A shorter text either ends inside a line or lacks a table, so a file
  // whose writing was cut off is not taken for valid settings.
  const std::size_t complete = kDefaultFile.find("[keymap]") + std::string_view("[keymap]").size();
  // The upper limit is included, so the last round loads the whole file.
  for (std::size_t length = 0; length <= kDefaultFile.size(); ++length) {
    EXPECT_EQ(load_settings(kDefaultFile.substr(0, length)).ok(), length >= complete) << length;
  }
}

// The point is that each call returns, with settings or with an error. Which of the damaged files
// are accepted is not checked one by one.
TEST(SettingsText, DamagedFilesNeverBreakTheReader) {
  std::size_t accepted = 0;
  for (std::size_t at = 0; at < kDefaultFile.size(); ++at) {
    // These bytes open, close or separate TOML syntax, end a C string, or cannot stand alone in
    // UTF-8. Each one is put over every position in turn.
    for (const char byte : {'\0', '"', '[', ']', '=', '\n', '\xff', '\x80', '{', ','}) {
      std::string text(kDefaultFile);
      text[at] = byte;
      accepted += load_settings(text).ok();
    }
  }
  // Non-ASCII characters that some TOML readers mistake for white space, at every place
  // of a file that also holds comments and every kind of string.
  const std::string rich = "# c\nnote = \"\"\"a\\\n  b\"\"\"\nraw = '''x'''\nq = 'y' # z\n" + std::string(kDefaultFile);
  // Includes the position behind the last byte, so the characters are appended as well.
  for (std::size_t at = 0; at <= rich.size(); ++at) {
    for (const char* inserted : {"\u00e9", "\u3042", "\ufb30", "\u00a0", "\u3000"}) {
      std::string text = rich;
      // The base text is plain ASCII, so inserting at any byte cannot split another character, and
      // the result stays valid UTF-8.
      text.insert(at, inserted);
      accepted += load_settings(text).ok();
    }
  }
  // And a fixed series of files with several bytes changed at once.
  std::uint32_t state = 12345;
  // A linear congruential generator on wrapping 32-bit arithmetic. The seed is fixed, so a failure
  // comes back with the same files on every run.
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 3000; ++round) {
    std::string text(kDefaultFile);
    // The right side of an assignment is evaluated first, so the new byte is drawn before its
    // position. Both use the high bits, because the low bits of such a generator repeat quickly.
    // Four changes may hit the same place.
    for (int change = 0; change < 4; ++change) text[(next() >> 8) % text.size()] = static_cast<char>(next() >> 24);
    accepted += load_settings(text).ok();
  }
  // Some files must still load, for instance those where a byte was replaced by itself, as '['
  // over '[' at position 0. A reader that refused everything would fail here.
  EXPECT_GT(accepted, 0u);
}

// A reader that recurses once per level could run out of stack on such input, so the depth is
// measured on the text first. Dots, brackets and braces count only where they are syntax, not
// inside strings or comments.
TEST(SettingsText, NestingPastTheBoundIsRefusedBeforeParsing) {
  const auto repeat = [](std::string_view part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
  };
  // The key at the bound has 1 + 63 = 64 parts and is accepted, although it stands below the
  // [extra] header. The refused rows go well past the bound, up to 200001 parts.
  const struct {
    const char* name;
    std::string extra;
    bool refused;
  } cases[] = {
      {"dotted key", "x" + repeat(".x", 200000) + " = 1\n", true},
      {"dotted key at the bound", "x" + repeat(".x", 63) + " = 1\n", false},
      {"quoted dotted key", "\"x\"" + repeat(".\"x\"", 100) + " = 1\n", true},
      {"table header", "[t" + repeat(".t", 100) + "]\n", true},
      {"arrays", "x = " + repeat("[", 100000) + repeat("]", 100000) + "\n", true},
      {"inline tables", "x = " + repeat("{a=", 100) + "1" + repeat("}", 100) + "\n", true},
      {"dots in strings and comments", "x = \"" + repeat(".", 1000) + "\"\ny = '" + repeat(".", 1000) +
                                           "'\nz = \"\"\"\n" + repeat(".", 1000) + "\"\"\"\n# " +
                                           repeat(".", 1000) + "\n",
       false},
      {"many short keys", [] {
         // A thousand shallow lines, each with dots, an array and an inline table. The depth has
         // to fall back at the end of each key and bracket; a count that only grew would pass 64
         // within a few lines. The dots in 1.5 and 2.5 are part of numbers.
         std::string keys;
         for (int i = 0; i < 1000; ++i) keys += "k" + std::to_string(i) + ".k = [1.5, {a.b = 2.5}]\n";
         return keys;
       }(),
       false},
  };
  for (const auto& c : cases) {
    // Appended to a valid file under a table of its own, so only the nesting decides.
    const std::string text = std::string(kDefaultFile) + "[extra]\n" + c.extra;
    auto loaded = load_settings(text);
    if (c.refused) {
      // Has to stop the test here if the file was accepted, because the next check reads the
      // error.
      ASSERT_FALSE(loaded) << c.name;
      // Malformed text would be refused too, so the message proves that it was the bound that
      // decided.
      EXPECT_NE(loaded.error().message.find("nested deeper than 64 levels"), std::string::npos)
          << c.name << ": " << loaded.error().message;
    } else {
      // The message is built only when the check fails, and then an error exists.
      EXPECT_TRUE(loaded) << c.name << ": " << loaded.error().message;
    }
  }
}

// Words such as "Default" and "System" occur in several enumerations, so a value must be looked up
// in the one that belongs to its key.
TEST(SettingsText, ReadsValuesByEachTablesOwnEnumeration) {
  auto loaded = load_settings(edited("[theme]\ntheme_variant = \"Dark\"\ntheme_spacing = \"Default\"\n",
                                     "[theme]\ntheme_spacing = \"Spacious\"\n"));
  ASSERT_TRUE(loaded);
  // The key is missing from the edited file, so this is the default and not something read.
  EXPECT_EQ(loaded->theme.theme_variant.value, ThemeVariant::Dark);
  EXPECT_EQ(loaded->theme.theme_spacing.value, ThemeSpacing::Spacious);

  // Without keys, the values are matched by position: language first, then handedness, then tablet
  // interface.
  loaded = load_settings(
      edited("[system]\nlanguage = \"System\"\nlayout_handeness = \"Right\"\ntablet_api = \"WindowsInk\"\n",
             "system = [\"English\", \"Left\", \"WinTab\"]\n"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->system.language.value, InterfaceLanguage::English);
  EXPECT_EQ(loaded->system.layout_handeness.value, LayoutHandedness::Left);
  EXPECT_EQ(loaded->system.tablet_api.value, TabletApi::WinTab);

  loaded = load_settings(edited("theme_variant = \"Dark\"\ntheme_spacing = \"Default\"",
                                "theme_variant = \"System\"\ntheme_spacing = \"Compact\""));
  ASSERT_TRUE(loaded);
  // "System" is also a language, but here it must become the theme variant of that name.
  EXPECT_EQ(loaded->theme.theme_variant.value, ThemeVariant::System);
  EXPECT_EQ(loaded->camera_control.keymap_preset.value, KeymapPreset::Default);
}

TEST(SettingsText, RotationSpeedTakesAnyNumberAsFloat) {
  // Values outside the range of float become infinite instead of being refused. 16777217 is 2^24 +
  // 1, the first whole number a float cannot hold, and rounds to 16777216. An array of one number
  // counts as that number.
  const struct {
    const char* value;
    float expected;
  } cases[] = {
      {"1", 1.0f},       {"[0.25]", 0.25f}, {"-3", -3.0f},          {"0.1", 0.1f},
      {"-0.0", -0.0f},   {"1e300", INFINITY}, {"-1e300", -INFINITY}, {"[7]", 7.0f},
      {"16777217", 16777216.0f},
  };
  for (const auto& c : cases) {
    auto loaded = load_settings(edited("rotation_speed = 0.5", std::string("rotation_speed = ") + c.value));
    ASSERT_TRUE(loaded) << c.value;
    const float got = loaded->camera_control.rotation_speed.value;
    EXPECT_EQ(got, c.expected) << c.value;
    // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.value;
  }
  auto nan = load_settings(edited("rotation_speed = 0.5", "rotation_speed = nan"));
  ASSERT_TRUE(nan);
  // NaN is unequal to itself, which is why it stands outside the table above.
  EXPECT_TRUE(std::isnan(nan->camera_control.rotation_speed.value));
}

// The text has the fewest digits that still give the same float: 0.1f is "0.1", not the longer
// decimal value it really stores. Whole numbers get ".0" so that TOML reads them as floats, large
// and small ones are padded with zeros instead of using an exponent, and the sign of a NaN is
// dropped.
TEST(SettingsText, FormatsFloatsShortestWithoutExponent) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1.0"},
      {0.75f, "0.75"},
      {0.1f, "0.1"},
      {100.0f, "100.0"},
      {2.5f, "2.5"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-1.5f, "-1.5"},
      {16777216.0f, "16777216.0"},
      {1e-7f, "0.0000001"},
      {1e30f, "1000000000000000000000000000000.0"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "nan"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_settings_float(c.value), c.text);
  // Every text reads back as the same float.
  for (const float v : {0.1f, 1.0f / 3.0f, 3.4028235e38f, 1.4e-45f, 123456.79f}) {
    EXPECT_EQ(std::strtof(format_settings_float(v).c_str(), nullptr), v);
  }
}

TEST(SettingsText, KeymapHoldsOnlyChangedBindingsSortedByBytes) {
  UserSettings settings;
  // Code 9 with the second flag set is expected as "Ctrl+F". The four bindings are of different
  // kinds, and they are set in another order than the sorted one expected in the file.
  settings.keymap.find("tweak_control_flow")->binding = KeymapBinding::combination(9, false, true, false);
  settings.keymap.find("document_new")->binding = KeymapBinding::disabled();
  settings.keymap.find("inspector_tool")->binding = KeymapBinding::mouse(MouseButton::Middle);
  settings.keymap.find("inspector_layer")->binding = KeymapBinding::single_key(43);
  const std::string text = settings_text(settings, test_support::key_name);
  // Comparing the end of the text is enough, since the keymap is the last table. Bytes decide the
  // order, so inspector_layer comes before inspector_tool.
  EXPECT_TRUE(text.ends_with("[keymap]\n"
                             "document_new = \"Disabled\"\n"
                             "inspector_layer = \"Key:Tab\"\n"
                             "inspector_tool = \"Mouse:Middle\"\n"
                             "tweak_control_flow = \"Ctrl+F\"\n"))
      << text;

  auto loaded = load_settings(text);
  ASSERT_TRUE(loaded);
  // The whole keymap is compared, so the untouched entries must have come back with their built-in
  // bindings as well.
  EXPECT_EQ(loaded->keymap, settings.keymap);

  // Changed back to the built-in binding, an entry leaves the table.
  settings.keymap.find("tweak_control_flow")->binding = KeymapBinding::combination(9, true, false, false);
  // Entries are left out because their binding equals the built-in one, not because nobody touched
  // them, so the file returns to the default text exactly.
  settings.keymap.find("document_new")->binding = settings.keymap.defaults.at("document_new").binding;
  settings.keymap.find("inspector_tool")->binding = settings.keymap.defaults.at("inspector_tool").binding;
  settings.keymap.find("inspector_layer")->binding = settings.keymap.defaults.at("inspector_layer").binding;
  EXPECT_EQ(settings_text(settings, test_support::key_name), kDefaultFile);
}

// One bad binding must not cost the user the other settings, unlike a bad value elsewhere. "Cmd"
// is not a modifier the reader knows, while "Alt+N" beside it is still applied.
TEST(SettingsText, UnreadableBindingKeepsItsDefaultAndTheRestOfTheFile) {
  auto loaded =
      load_settings(edited("[keymap]\n", "[keymap]\ndocument_save = \"Cmd+S\"\ndocument_new = \"Alt+N\"\n"));
  ASSERT_TRUE(loaded);
  const Keymap defaults = default_keymap();
  EXPECT_EQ(loaded->keymap.find("document_save")->binding, defaults.defaults.at("document_save").binding);
  // Code 17 is N, and the third flag is Alt.
  EXPECT_EQ(loaded->keymap.find("document_new")->binding, KeymapBinding::combination(17, false, false, true));
}

TEST(SettingsText, KeyNamesThatNeedEscapesStillGiveAReadableFile) {
  // Stands in for the usual key names and gives code 22 a name made of a quote, a backslash, an
  // apostrophe and a line break. Every other code gets an empty name.
  const KeyCodeName odd_names = [](std::uint32_t code) -> std::string_view {
    return code == 22 ? "\"\\'\n" : "";
  };
  UserSettings settings;
  settings.keymap.find("document_save")->binding = KeymapBinding::single_key(22);
  const std::string text = settings_text(settings, odd_names);
  // The binding is written as a double-quoted TOML string, so the quote, the backslash and the
  // line break are escaped while the apostrophe stays as it is. A raw line break would end the
  // string and make the whole file unreadable.
  EXPECT_TRUE(text.ends_with("document_save = \"Key:\\\"\\\\'\\n\"\n")) << text;
  auto loaded = load_settings(text);
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The odd text is no binding, so the entry falls back to its built-in one.
  EXPECT_EQ(loaded->keymap.find("document_save")->binding, default_keymap().defaults.at("document_save").binding);
}

TEST(SettingsText, DefaultKeymapHasTheBuiltInEntries) {
  const Keymap keymap = default_keymap();
  // Stops the test on a wrong count, because the cases below index up to entry 24.
  ASSERT_EQ(keymap.entries.size(), 25u);
  // Each entry has a default beside it, which the writer needs to tell changed bindings from
  // built-in ones.
  EXPECT_EQ(keymap.defaults.size(), 25u);
  // A sample by position, so it checks the order of the entries as well as their bindings. Plain
  // characters appear alone ("1", "]"), while a single named key or modifier is written with
  // "Key:".
  const struct {
    std::size_t index;
    const char* action;
    const char* text;
  } cases[] = {
      {0, "document_save", "Ctrl+S"},         {1, "document_save_version", "Ctrl+Shift+S"},
      {4, "document_redo", "Ctrl+Shift+Z"},   {5, "inspector_tool", "1"},
      {10, "viewport_switch_activate", "Key:Tab"}, {11, "viewport_frame_scene", "Shift+C"},
      {14, "tweak_step_radius_increase", "]"}, {15, "tweak_step_radius_decrease", "["},
      {20, "tool_override_sampler", "Key:Alt"}, {21, "tool_override_blur", "Key:Shift"},
      {24, "tool_override_partial_visibility", "Key:H"},
  };
  const KeyCodeName names = test_support::key_name;
  for (const auto& c : cases) {
    EXPECT_EQ(keymap.entries[c.index].action, c.action);
    EXPECT_EQ(keymap.entries[c.index].binding.to_text(names), c.text) << c.action;
  }
  // Labels and groups are translation keys; the label is built from the action name, the group is
  // shared by related actions.
  EXPECT_EQ(keymap.entries[0].label, "keymap_entry.document_save");
  EXPECT_EQ(keymap.entries[24].group, "keymap_group.tool_override");
}

}  // namespace
}  // namespace orvel::settings
