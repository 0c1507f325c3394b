// The check that a screen speaks one language: what it lets through and what it reports.
#include "locale_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "toolkit/application_driver.h"
#include "toolkit/font_set.h"
#include "toolkit/label.h"
#include "toolkit/toggle.h"

namespace orvel {
namespace {

TEST(LocaleTexts, PassesTheLocalesTextsAndValuesAndReportsEnglishAndKeys) {
  const std::string_view kept[] = {"Body"};
  struct Case {
    const char* text;
    bool passes;
  };
  const Case cases[] = {
      {"削除", true},                    // a Japanese text
      {"テクスチャ数: 3", true},         // its placeholder filled with a number
      {"'Body' を選択", true},           // and with a kept name
      {"'Paint' を選択", false},         // but not with an English word
      {"1024x512", true},                // sizes and numbers
      {"2048 x 1024", true},
      {"Ctrl+Shift+Z", true},            // a key binding
      {"Z", true},
      {"Body", true},
      {"Delete", false},                 // English left behind, though also a key name
      {"Total textures: 3", false},
      {"inspector.layer.delete", false}, // a key shown for a missing text
      {"Ctrl+Paint", false},
      {"xx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto foreign = testing::texts_not_in_locale({c.text}, "ja", kept);
    EXPECT_EQ(foreign.empty(), c.passes);
  }
  // The Chinese text of the same key is no Japanese text, nor the reverse.
  EXPECT_EQ(testing::texts_not_in_locale({"贴图总数：3"}, "ja", kept), std::vector<std::string>{});
  EXPECT_EQ(testing::texts_not_in_locale({"激活“Paint”"}, "zh", kept), std::vector<std::string>{"激活“Paint”"});
}

TEST(LocaleTexts, ShownTextsAreThoseOfLabelsAndTextBlocks) {
  Node root = Node::container(1);
  root.push_child(Node(std::make_unique<Label>("one")));
  Node inner = Node::container(0);
  inner.push_child(Node(std::make_unique<TextElement>("two")));
  root.push_child(std::move(inner));
  EXPECT_EQ(testing::shown_texts(root), (std::vector<std::string>{"one", "two"}));

  // Painted, the tree also shows what widgets draw themselves: a switch's state.
  auto toggle = std::make_unique<Toggle>();
  toggle->property.value = true;
  root.push_child(Node(std::move(toggle)));
  // Laid out by hand, as the driver lays a tree out before it paints.
  root.size = {100 * 256, 60 * 256};
  root.options.paints_children = 1;
  for (std::size_t i = 0; i < root.children.size(); ++i) {
    Node& child = root.children[i];
    child.position = {0, std::int32_t(i) * 20 * 256};
    child.size = {100 * 256, 20 * 256};
    child.options.paints = 1;
    child.options.paints_children = 1;
  }
  auto resources = make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, {}, 1.0f);
  const Theme theme(dark_theme_record());
  const std::vector<std::string> painted = testing::shown_texts(root, *resources, &theme);
  for (const char* text : {"one", "two", "ON"})
    EXPECT_NE(std::find(painted.begin(), painted.end(), text), painted.end()) << text;
}

}  // namespace
}  // namespace orvel
