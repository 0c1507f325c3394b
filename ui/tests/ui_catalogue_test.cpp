// The user-interface catalogue's lookups over the shipped texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/ui_text.h"

namespace orvel {
namespace {

TEST(UiCatalogue, LookupsFollowTheChainOverTheShippedTexts) {
  struct Case {
    std::string_view locale, key;
    std::optional<std::string_view> text;
  };
  // A locale without its own text for a key falls back to the English one: "zh" shows "Lasso"
  // where "ja" has its own word. The lookup returns the raw text, %{count} included, and nullopt
  // for a key without a text in the chain.
  const Case cases[] = {
      {"zh-Hans-CN", "inspector.scene.surface.hidden_plural", "场景中有 %{count} 个曲面被隐藏"},
      {"zh-Hans-CN", "status.exact", "Exact"},
      {"ja", "status.exact", "Exact"},
      {"zh", "status.exact", "Exact"},
      {"ja", "inspector.tool.shape_clip.lasso", "なげなわ"},
      {"zh", "inspector.tool.shape_clip.lasso", "Lasso"},
      {"ja", "inspector.tab.doc", "文書"},
      {"en", "notification.layer.added", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ui_catalogue_try_translate(c.locale, c.key), c.text) << c.locale << " " << c.key;
}

TEST(UiCatalogue, TextOrKeyShowsTheCurrentLocalesTextOrTheKeyWithPlaceholdersFilled) {
  // Copied rather than referenced, since the locale is shared beyond this test and changes below.
  // The checks are EXPECT, so a mismatch still reaches the restoring call at the end.
  const std::string saved = *current_locale();
  set_current_locale("ja");
  EXPECT_EQ(ui_text_or_key("warning.domain.activate_named", {{"name", "Base"}}), "'Base' を選択");
  EXPECT_EQ(ui_text_or_key("inspector.no.such_key", {{"name", "Base"}}), "inspector.no.such_key");
  set_current_locale("fr-FR");
  EXPECT_EQ(ui_text_or_key("export.execute.export_all", {{"count", "2"}}), "Export All (2)");
  set_current_locale(saved);
}

}  // namespace
}  // namespace orvel
