// Checks on the generated catalogue tables: sizes, order, and the texts that are fixed in
// every locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/catalogue_tables.h"
#include "application/translation.h"
#include "ui/ui_text.h"
#include "catalogue_test_support.h"

namespace orvel {
namespace {

using testing::Catalogue;
using testing::entries;
using testing::kCatalogues;
using testing::placeholders;
using testing::text_in;

// The English keys of each catalogue, in the order of kCatalogues.
const std::size_t kEnglishKeys[] = {
    // core: 223, the refusal of a layer size too large to allocate, a scene imported without
    // part of it, an export asked of a switched-off texture, a stroke over a surface that is
    // not the active one, the import steps of a mesh surface and of a scene, the twelve
    // sentences of what is wrong with a scene file, and why a stroke on a model without
    // texture coordinates or on a constant domain paints nothing.
    243,
    // ui: 465, and the mark of an asset that cannot be previewed.
    466,
    // application: 151, the importers' refusals of FBX and glTF files and of scenes too large,
    // a scene with nothing to paint, and why the window waits for an open file dialog.
    157,
};

std::set<std::string_view> keys_of(const Catalogue& catalogue) {
  std::set<std::string_view> keys;
  for (const auto& entry : entries(catalogue, "en")) keys.insert(entry.key);
  return keys;
}

TEST(CatalogueData, EachCatalogueHasItsEnglishKeysSortedOnceAndTranslationsOnlyOfThem) {
  for (std::size_t c = 0; c < std::size(kCatalogues); ++c) {
    const Catalogue& catalogue = kCatalogues[c];
    SCOPED_TRACE(catalogue.name);
    std::vector<std::string_view> codes;
    for (const auto& locale : catalogue.tables()) codes.push_back(locale.code);
    EXPECT_EQ(codes, (std::vector<std::string_view>{"en", "ja", "zh"}));
    EXPECT_EQ(entries(catalogue, "en").size(), kEnglishKeys[c]);

    const auto english = keys_of(catalogue);
    for (const auto& locale : catalogue.tables()) {
      const auto table = locale.entries;
      // Strictly ascending: sorted for the binary search, and no key twice.
      const auto misordered = std::adjacent_find(table.begin(), table.end(),
                                                 [](const auto& a, const auto& b) { return !(a.key < b.key); });
      EXPECT_EQ(misordered, table.end()) << locale.code << " at " << misordered->key;
      for (const auto& entry : table) {
        EXPECT_TRUE(english.contains(entry.key)) << locale.code << " " << entry.key << " has no English text";
        EXPECT_FALSE(entry.text.empty()) << locale.code << " " << entry.key;
        EXPECT_EQ(placeholders(entry.text), placeholders(*text_in(catalogue, "en", entry.key)))
            << locale.code << " " << entry.key;
      }
    }
  }
}

TEST(CatalogueData, KeymapGroupsAreTheOnlyKeysSharedAndReadAlikeInCoreAndApplication) {
  const auto core = keys_of(kCatalogues[0]);
  const auto ui = keys_of(kCatalogues[1]);
  const auto application = keys_of(kCatalogues[2]);
  std::vector<std::string_view> shared;
  std::set_intersection(core.begin(), core.end(), application.begin(), application.end(),
                        std::back_inserter(shared));
  EXPECT_EQ(shared, (std::vector<std::string_view>{"keymap_group.document", "keymap_group.inspector",
                                                   "keymap_group.tool_override", "keymap_group.tweak",
                                                   "keymap_group.viewport"}));
  for (const auto key : ui) EXPECT_FALSE(core.contains(key) || application.contains(key)) << key;

  for (const std::string_view locale : {"en", "ja", "zh"}) {
    for (const auto key : shared) {
      EXPECT_EQ(translate_key(locale, key), application_catalogue_try_translate(locale, key)) << locale << " " << key;
    }
    EXPECT_TRUE(translate_key(locale, "keymap_group.action"));
    EXPECT_FALSE(text_in(kCatalogues[2], locale, "keymap_group.action")) << locale;
  }
}

TEST(CatalogueData, PlaceholderTextsAreTheListedOnes) {
  std::size_t core_count = 0;
  for (const auto& entry : entries(kCatalogues[0], "en")) {
    if (placeholders(entry.text).empty()) continue;
    ++core_count;
    EXPECT_TRUE(entry.key.starts_with("notification.")) << entry.key;
  }
  EXPECT_EQ(core_count, 41u);
  const auto ui = entries(kCatalogues[1], "en");
  EXPECT_EQ(std::count_if(ui.begin(), ui.end(), [](const auto& e) { return !placeholders(e.text).empty(); }), 16);
}

TEST(CatalogueData, GivenTextsStandAsWritten) {
  enum { Core, Ui, Application };
  struct Row {
    int catalogue;
    std::string_view key;
    std::string_view en;
    std::optional<std::string_view> ja, zh;  // none: not fixed here
  };
  const Row rows[] = {
      {Core, "notification.export.exported_multiple", "Exported %{count} textures",
       "%{count} 個のテクスチャをエクスポートしました", "已导出 %{count} 个贴图"},
      {Core, "notification.layer.resized", "Layer resized to %{width}x%{height}",
       "レイヤーを %{width}x%{height} にリサイズ", "图层已调整为 %{width}x%{height}"},
      {Core, "notification.import.hdr_failed", "Failed to import HDR image from %{name}: %{error}",
       "%{name} からHDR画像をインポートできません: %{error}", "从 %{name} 导入 HDR 图像失败：%{error}"},
      {Core, "notification.import.image_zero_size",
       "Failed to import image from %{name}: image has zero width or height", "%{name} の画像サイズが無効です",
       "从 %{name} 导入图像失败：图像宽度或高度为零"},
      {Core, "history.surface.set_symmetry_rotation", "Set UV Symmetry Rotation", "UVシンメトリー回転を設定",
       "设置UV对称旋转"},
      {Ui, "inspector.viewport.scene.pbr", "PBR", "PBR", "PBR"},
      {Ui, "inspector.tool.shape_clip.lasso", "Lasso", "なげなわ", "Lasso"},
      {Ui, "inspector.scene.domain.rename_to", "Rename to \"%{name}\"", "\"%{name}\" に変更", {}},
      {Ui, "inspector.scene.surface.hidden_plural", "%{count} surfaces in the scene are hidden", {},
       "场景中有 %{count} 个曲面被隐藏"},
      {Ui, "inspector.scene.surface.hidden_singular", "1 surface in the scene is hidden", {}, {}},
      {Ui, "export.selector.channel.alpha", "Alpha", "Alpha", "Alpha"},
      {Ui, "document.open_mesh.header", "Incompatible Orvel Document", "非対応の Orvel ドキュメント", {}},
      {Ui, "setup.scene_info", "%{meshes} meshes, %{textures} textures", {}, "%{meshes} 个网格，%{textures} 个贴图"},
      {Ui, "warning.domain.activate_named", "Activate '%{name}'", "'%{name}' を選択", {}},
      {Ui, "export.execute.export_all", "Export All (%{count})", {}, "导出全部（%{count}）"},
      {Ui, "warning.layer.set_opacity", "Set opacity to 100%", {}, {}},
      {Ui, "warning.layer.hidden_info", "Your painting will not be visible.", {}, {}},
      {Ui, "warning.layer.zero_opacity_info", "Your painting will not be visible.", {}, {}},
      {Application, "document.summary.saved_hours_ago", "Saved %{count} hours ago", "%{count}時間前に保存",
       "%{count} 小时前已保存"},
      {Application, "document.history.redo.many_actions", "%{count} actions can be redone", "%{count}操作をやり直せます",
       "可重做 %{count} 步"},
      {Application, "document.dialogs.incompatible_file.text", "This file is not a valid %{extension} document.",
       "このファイルは有効な %{extension} ドキュメントではありません。", "此文件不是有效的 %{extension} 文档。"},
      {Application, "blend_modes.multiply", "Multiply", "乗算", "正片叠底"},
      {Application, "settings.system.language_english", "English", "英語", "英语"},
      {Application, "document.dialogs.buttons.dont_save", "Don't Save", {}, {}},
      {Application, "settings.keymap.editor.pick_key", "Press or select a key\u2026", {}, {}},
      {Application, "settings.keymap.editor.pick_mouse_button", "Click a mouse button\u2026", {}, {}},
      {Application, "license.update.available", "Version %{major}.%{minor}.%{patch} is available", {}, {}},
  };
  for (const auto& row : rows) {
    const auto& catalogue = kCatalogues[row.catalogue];
    EXPECT_EQ(text_in(catalogue, "en", row.key), row.en) << row.key;
    if (row.ja) {
      EXPECT_EQ(text_in(catalogue, "ja", row.key), row.ja) << row.key;
    }
    if (row.zh) {
      EXPECT_EQ(text_in(catalogue, "zh", row.key), row.zh) << row.key;
    }
  }
  // English only: the other locales reach it through the fallback.
  EXPECT_FALSE(text_in(kCatalogues[Ui], "ja", "status.exact"));
  EXPECT_FALSE(text_in(kCatalogues[Ui], "zh", "status.exact"));

  // The same in all three locales.
  const std::string_view same_everywhere[] = {
      "settings.keymap.keyboard.alt", "settings.keymap.keyboard.ctrl", "settings.keymap.keyboard.shift",
      "settings.navigation.keymap_preset_maya_summary_activate", "settings.navigation.keymap_preset_blender",
      "settings.navigation.keymap_preset_maya", "settings.system.tablet_api_windows_ink",
      "settings.system.tablet_api_wintab", "settings.system.windows_section", "splash.about.buttons.discord",
      "document.history.entry.size_bytes", "document.history.entry.size_kb", "document.history.entry.size_mb"};
  for (const auto key : same_everywhere) {
    const auto en = text_in(kCatalogues[Application], "en", key);
    ASSERT_TRUE(en) << key;
    EXPECT_EQ(text_in(kCatalogues[Application], "ja", key), en) << key;
    EXPECT_EQ(text_in(kCatalogues[Application], "zh", key), en) << key;
  }
}

}  // namespace
}  // namespace orvel
