/*
 * Drives the editor functions that change the list of export textures and checks the list, the
 * selection and the undo history after them. An accepted edit adds one undo entry, while an edit
 * with an index out of range must leave the profile, the history and the record folders on disk as
 * they were. Tests start from three textures named a, b and c with an empty history, so entry
 * counts can be read as numbers of edits. Undo goes through undo_history, which puts back the
 * earlier list.
 */
#include "core/state/export_profile_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/document/new_document.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "editor_test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using model::ExportTexture;

// Counts the entries directly under the history root. The iterator throws if that folder doesn't
// exist, so something must have created it before the call.
std::size_t record_folder_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(*history_root_directory())) ++n;
  return n;
}

class ExportProfileActions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b", "c"}) editor::create_export_texture(editor, name);
    // Creating the textures is itself recorded; without this call the undo counts in the tests
    // would start at three.
    clear_history(editor);
  }
  // A destructor's body runs before the members are destroyed, so the editor is still usable here.
  ~ExportProfileActions() override { clear_history(editor); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& t : editor.model.export_profile.textures) out.push_back(t.name_format.str());
    return out;
  }
  EditorState editor = testing::make_editor();
};

TEST_F(ExportProfileActions, CreateRemoveAndSelection) {
  const ExportTexture& c = editor.model.export_profile.textures[2];
  // Creating a texture selects it, so after three creations the last index, 2, is selected.
  EXPECT_EQ(editor.selected_export_texture, std::optional<std::size_t>(2));
  EXPECT_EQ(c.channel_policy.value, model::ChannelPolicty::RGBAChannels);
  EXPECT_FALSE(c.active.value);
  EXPECT_EQ(c.resolution_override.value, (model::UVec2{0, 0}));

  struct Case {
    std::size_t selected, removed;
    std::optional<std::size_t> after;
    std::vector<std::string> names;
  };
  // Removing the selected texture clears the selection. Removing one before it moves the index
  // down, so that 2 becomes 1 and still means "c". Removing one after it changes nothing.
  const Case cases[] = {
      {1, 1, std::nullopt, {"a", "c"}},
      {2, 0, 1, {"b", "c"}},
      {0, 2, 0, {"a", "b"}},
  };
  for (const Case& k : cases) {
    // SetUp appends three textures to whatever is left, so the list is then cut to three and
    // renamed. In the second round "a" and "c" remain from the first, which makes five; the cut
    // leaves a, c, a, and the renaming gives a, b, c.
    SetUp();
    editor.model.export_profile.textures.resize(3);
    for (int i = 0; i < 3; ++i) editor.model.export_profile.textures[i].name_format = std::string(1, char('a' + i));
    editor.selected_export_texture = k.selected;
    editor::remove_export_texture(editor, k.removed);
    EXPECT_EQ(editor.selected_export_texture, k.after);
    EXPECT_EQ(names(), k.names);
  }
}

TEST_F(ExportProfileActions, DuplicateAppendsACopyWithFreshIds) {
  auto& textures = editor.model.export_profile.textures;
  editor::set_export_texture_active(editor, 0, true);
  editor::set_export_channel(editor, 0, 2, model::ExportChannel{3, 1});
  editor.selected_export_texture = 1;
  editor::duplicate_export_texture(editor, 0);
  ASSERT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "a Copy"}));
  ExportTexture renamed = textures[3];
  renamed.name_format = "a";
  // Equality compares values and ignores the ids, which is why the ids need checks of their own
  // below.
  EXPECT_EQ(renamed, textures[0]);
  EXPECT_NE(textures[3].active.id, textures[0].active.id);
  EXPECT_NE(textures[3].channel_policy.id, textures[0].channel_policy.id);
  EXPECT_EQ(editor.selected_export_texture, std::optional<std::size_t>(1));
  // Two setters and one duplication make three entries; assigning the selection directly is not
  // recorded.
  EXPECT_EQ(editor.history.undo.size(), 3u);

  editor::duplicate_export_texture(editor, 4);  // past the end
  EXPECT_EQ(textures.size(), 4u);
  EXPECT_EQ(editor.history.undo.size(), 3u);
}

TEST_F(ExportProfileActions, SettersChangeTheirFieldOrLeaveNothing) {
  // Kept because a setter must give the field a new id along with the new value.
  const auto old_id = editor.model.export_profile.textures[1].file_format.id;
  editor::set_export_file_format(editor, 1, model::ImageFormat::Tiff);
  editor::set_export_texture_name(editor, 1, "Base_{}");
  editor::set_export_texture_set(editor, 1, 9);
  editor::set_export_channel_policy(editor, 1, model::ChannelPolicty::RGBChannels);
  editor::set_export_layer_policy(editor, 1, model::LayerPolicy::SingleLayer);
  editor::set_export_layer_index(editor, 1, 7);
  editor::set_export_resolution_policy(editor, 1, model::ResultionPolicy::Override);
  editor::set_export_resolution_override(editor, 1, 640, 480);
  editor::set_export_texture_active(editor, 1, true);
  editor::set_export_channel(editor, 1, 3, model::ExportChannel{5, 2});
  const ExportTexture& t = editor.model.export_profile.textures[1];
  EXPECT_EQ(t.file_format.value, model::ImageFormat::Tiff);
  EXPECT_NE(t.file_format.id, old_id);
  EXPECT_EQ(t.name_format, "Base_{}");
  EXPECT_EQ(t.texture_set, 9u);
  EXPECT_EQ(t.channel_policy.value, model::ChannelPolicty::RGBChannels);
  EXPECT_EQ(t.layer_policy.value, model::LayerPolicy::SingleLayer);
  EXPECT_EQ(t.layer_export_index.value, 7u);
  EXPECT_EQ(t.resolution_policy.value, model::ResultionPolicy::Override);
  EXPECT_EQ(t.resolution_override.value, (model::UVec2{640, 480}));
  EXPECT_TRUE(t.active.value);
  EXPECT_EQ(t.channels[3], (model::ExportChannel{5, 2}));
  EXPECT_EQ(editor.history.undo.size(), 10u);
  EXPECT_EQ(editor.history.undo.back()->label(), "Set Export Channel");
  // An empty optional clears the slot. This adds an eleventh entry, so the baseline below is taken
  // after it.
  editor::set_export_channel(editor, 1, 3, std::nullopt);
  EXPECT_FALSE(editor.model.export_profile.textures[1].channels[3]);

  const model::ExportProfile before = editor.model.export_profile;
  const std::size_t entries = editor.history.undo.size();
  // A refused edit that had already begun its record would leave a folder behind, even with the
  // undo list unchanged.
  const std::size_t folders = record_folder_count();
  // With three textures, index 3 is the first invalid one. The set_export_channel call on texture
  // 0 has a valid texture but slot 4, where the slots run from 0 to 3.
  const std::function<void()> refused[] = {
      [&] { editor::set_export_file_format(editor, 3, model::ImageFormat::Jpg); },
      [&] { editor::set_export_texture_name(editor, 3, "x"); },
      [&] { editor::set_export_texture_set(editor, 3, 0); },
      [&] { editor::set_export_channel_policy(editor, 3, model::ChannelPolicty::SingleChannel); },
      [&] { editor::set_export_layer_policy(editor, 3, model::LayerPolicy::AllLayers); },
      [&] { editor::set_export_layer_index(editor, 3, 0); },
      [&] { editor::set_export_resolution_policy(editor, 3, model::ResultionPolicy::TextureSet); },
      [&] { editor::set_export_resolution_override(editor, 3, 1, 1); },
      [&] { editor::set_export_texture_active(editor, 3, true); },
      [&] { editor::set_export_channel(editor, 3, 0, std::nullopt); },
      [&] { editor::set_export_channel(editor, 0, 4, model::ExportChannel{1, 0}); },
      [&] { editor::remove_export_texture(editor, 3); },
  };
  for (const auto& edit : refused) edit();
  EXPECT_EQ(editor.model.export_profile, before);
  EXPECT_EQ(editor.history.undo.size(), entries);
  EXPECT_EQ(record_folder_count(), folders);
}

TEST_F(ExportProfileActions, DefaultProfileAndWholeProfileEdits) {
  using model::CanvasFormat;
  editor.model.domains.custom = {model::new_domain("Color", CanvasFormat::ByteColor, model::DomainUsage::Color),
                                 model::new_domain("Roughness", CanvasFormat::ByteChannel, model::DomainUsage::Color)};
  editor.model.texture_sets.resize(2);
  editor.model.texture_sets[0].name = "A";
  editor.model.texture_sets[1].name = "B";
  editor.selected_export_texture = 0;
  editor::generate_default_export_profile(editor);
  EXPECT_EQ(names(), (std::vector<std::string>{"Color_A", "Color_B", "Roughness_A", "Roughness_B"}));
  EXPECT_FALSE(editor.selected_export_texture);
  const auto& textures = editor.model.export_profile.textures;
  for (std::size_t i = 0; i < textures.size(); ++i) {
    const ExportTexture& t = textures[i];
    // Domains form the outer order and texture sets the inner one. For i = 3 that means
    // "Roughness_B": texture set 1, a single channel, and only slot 0 filled, with channel 0 of
    // domain 2. The color textures map their four slots to channels 0 to 3 of domain 1.
    const bool color = i < 2;
    EXPECT_EQ(t.texture_set, i % 2);
    EXPECT_TRUE(t.active.value);
    EXPECT_EQ(t.file_format.value, model::ImageFormat::Png);
    EXPECT_EQ(t.resolution_policy.value, model::ResultionPolicy::LargestLayer);
    EXPECT_EQ(t.resolution_override.value, (model::UVec2{1024, 1024}));
    EXPECT_EQ(t.channel_policy.value,
              color ? model::ChannelPolicty::RGBAChannels : model::ChannelPolicty::SingleChannel);
    for (std::size_t slot = 0; slot < 4; ++slot) {
      if (color || slot == 0) {
        EXPECT_EQ(t.channels[slot], (model::ExportChannel{color ? 1u : 2u, slot}));
      } else {
        EXPECT_FALSE(t.channels[slot]);
      }
    }
  }

  editor::set_all_export_textures_active(editor, false);
  for (const auto& t : textures) EXPECT_FALSE(t.active.value);
  EXPECT_EQ(editor.history.undo.back()->label(), "Set All Textures Inactive");

  // Undo puts the list back and clears the selection.
  editor.selected_export_texture = 2;
  // Takes back only the "Set All Textures Inactive" step, so the generated textures stay and are
  // active again.
  ASSERT_EQ(undo_history(editor, 1), 1u);
  EXPECT_TRUE(textures[0].active.value);
  EXPECT_FALSE(editor.selected_export_texture);

  editor.model.domains.custom.clear();
  editor::generate_default_export_profile(editor);
  EXPECT_TRUE(textures.empty());
  const std::size_t entries = editor.history.undo.size();
  // Unlike an edit with a bad index, an edit of the whole profile is recorded even when the list
  // is empty, hence two more entries.
  editor::set_all_export_textures_active(editor, true);
  editor::clear_export_profile(editor);
  EXPECT_EQ(editor.history.undo.size(), entries + 2);
}

}  // namespace
}  // namespace orvel
