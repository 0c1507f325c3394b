/*
 * Edits the export profile, a list of textures with their name, channels, layer and size settings,
 * and keeps the selected texture index in line with that list. Each edit runs inside
 * profile_recorded, so it becomes one history step; the single-field setters reach it through
 * set_field, which adds the index check. Tracked fields are replaced through set_fresh rather than
 * written in place, which gives them a new id with the new value. Edits that remove or replace
 * textures must also correct or clear the selection, since it is a plain index.
 */
#include "core/state/export_profile_actions.h"

#include <memory>
#include <utility>

#include "application/translation.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/export_profile_record.h"

namespace orvel::editor {

namespace {

using model::ExportTexture;
using model::TrackedValue;

// The profile is saved first; `change` returning false (a bad index) then leaves no entry.
template <class Change>
void profile_recorded(EditorState& editor, std::string_view key, Change&& change) {
  apply_recorded_action(
      editor.history, core_text_or_key(key),
      [&](const HistoryRecorder& r) { return record_export_profile(r, editor); },
      [](HistoryRecorder r) { return std::make_unique<ExportProfileHistoryRecord>(std::move(r)); },
      [&]() -> bool { return change(); });
}

template <class T>
void set_fresh(TrackedValue<T>& field, T value) {
  field = TrackedValue<T>(std::move(value));
}

// A setter: the index is checked after the profile was saved.
template <class Apply>
void set_field(EditorState& editor, std::size_t texture, std::string_view key, Apply&& apply) {
  profile_recorded(editor, key, [&] {
    auto& textures = editor.model.export_profile.textures;
    // With three textures, index 3 returns false here, so `apply` never runs and no entry is left.
    if (texture >= textures.size()) return false;
    apply(textures[texture]);
    return true;
  });
}

// domain_idx counts the mask as 0, so it is one more than the domain's place in the custom list.
// The name joins domain and set: "Color" and "Body" give "Color_Body".
ExportTexture generated_texture(std::size_t domain_idx, const model::Domain& domain, std::size_t set_idx,
                                const model::TextureSet& set) {
  ExportTexture t;
  t.name_format = domain.name.str() + "_" + set.name;
  t.texture_set = set_idx;
  const bool color =
      domain.format == model::CanvasFormat::ByteColor || domain.format == model::CanvasFormat::FloatColor;
  set_fresh(t.channel_policy, color ? model::ChannelPolicty::RGBAChannels : model::ChannelPolicty::SingleChannel);
  set_fresh(t.resolution_policy, model::ResultionPolicy::LargestLayer);
  // Not needed by LargestLayer, but a later switch to Override finds a usable size and keeps it.
  set_fresh(t.resolution_override, model::UVec2{1024, 1024});
  set_fresh(t.active, true);
  // A color domain with index 2 fills the slots with {2,0}, {2,1}, {2,2} and {2,3}; a
  // single-channel one sets only {2,0} and leaves the others at their default.
  for (std::size_t slot = 0; slot < (color ? 4u : 1u); ++slot) t.channels[slot] = model::ExportChannel{domain_idx, slot};
  return t;
}

}  // namespace

void create_export_texture(EditorState& editor, std::string name) {
  profile_recorded(editor, "history.export.create_texture", [&] {
    ExportTexture t;
    t.name_format = std::move(name);
    set_fresh(t.channel_policy, model::ChannelPolicty::RGBAChannels);
    auto& textures = editor.model.export_profile.textures;
    textures.push_back(std::move(t));
    // The new texture is last in the list, so its index is the size after the push less one.
    editor.selected_export_texture = textures.size() - 1;
    return true;
  });
}

void remove_export_texture(EditorState& editor, std::size_t texture) {
  // Checked before the profile is saved, so a bad index costs nothing; the same holds for
  // duplicating.
  if (texture >= editor.model.export_profile.textures.size()) return;
  profile_recorded(editor, "history.export.remove_texture", [&] {
    auto& textures = editor.model.export_profile.textures;
    textures.erase(textures.begin() + static_cast<std::ptrdiff_t>(texture));
    auto& selected = editor.selected_export_texture;
    // With texture 3 selected, removing 3 clears the selection, removing 1 moves it to 2 so that
    // it still names the same texture, and removing 4 leaves it alone.
    if (selected == texture) {
      selected.reset();
    } else if (selected && *selected > texture) {
      --*selected;
    }
    return true;
  });
}

void duplicate_export_texture(EditorState& editor, std::size_t texture) {
  if (texture >= editor.model.export_profile.textures.size()) return;
  profile_recorded(editor, "history.export.duplicate_texture", [&] {
    auto& textures = editor.model.export_profile.textures;
    ExportTexture copy = textures[texture];
    copy.name_format = copy.name_format.str() + " Copy";
    // A copy is a new target for the inspector: none of its ids may alias the source's.
    set_fresh(copy.file_format, copy.file_format.value);
    set_fresh(copy.channel_policy, copy.channel_policy.value);
    set_fresh(copy.layer_policy, copy.layer_policy.value);
    set_fresh(copy.layer_export_index, copy.layer_export_index.value);
    set_fresh(copy.resolution_policy, copy.resolution_policy.value);
    set_fresh(copy.resolution_override, copy.resolution_override.value);
    set_fresh(copy.active, copy.active.value);
    // Goes to the end, so existing indices hold and the selection stays on the texture it named.
    // The texture set and channel sources are carried over unchanged.
    textures.push_back(std::move(copy));
    return true;
  });
}

void set_export_texture_name(EditorState& editor, std::size_t texture, std::string name) {
  set_field(editor, texture, "history.export.set_texture_name",
            [&](ExportTexture& t) { t.name_format = std::move(name); });
}

void set_export_file_format(EditorState& editor, std::size_t texture, model::ImageFormat format) {
  set_field(editor, texture, "history.export.set_file_format", [&](ExportTexture& t) { set_fresh(t.file_format, format); });
}

void set_export_texture_set(EditorState& editor, std::size_t texture, std::size_t texture_set) {
  set_field(editor, texture, "history.export.set_texture_set", [&](ExportTexture& t) { t.texture_set = texture_set; });
}

void set_export_channel_policy(EditorState& editor, std::size_t texture, model::ChannelPolicty policy) {
  set_field(editor, texture, "history.export.set_channel_policy",
            [&](ExportTexture& t) { set_fresh(t.channel_policy, policy); });
}

void set_export_layer_policy(EditorState& editor, std::size_t texture, model::LayerPolicy policy) {
  set_field(editor, texture, "history.export.set_layer_policy",
            [&](ExportTexture& t) { set_fresh(t.layer_policy, policy); });
}

void set_export_layer_index(EditorState& editor, std::size_t texture, std::size_t layer) {
  set_field(editor, texture, "history.export.set_layer_index",
            [&](ExportTexture& t) { set_fresh(t.layer_export_index, model::Index{layer}); });
}

void set_export_resolution_policy(EditorState& editor, std::size_t texture, model::ResultionPolicy policy) {
  const auto& sets = editor.model.texture_sets;
  set_field(editor, texture, "history.export.set_resolution_policy", [&](ExportTexture& t) {
    set_fresh(t.resolution_policy, policy);
    // A custom size that was never given would ask the export for an empty image: it starts
    // from the texture set's size instead.
    const model::UVec2 custom = t.resolution_override.value;
    // One zero side is enough to count as not given: 0 x 512 is replaced, while 512 x 512 is kept.
    // Policy and size change in the same step, so one undo takes back both.
    if (policy != model::ResultionPolicy::Override || (custom[0] != 0 && custom[1] != 0)) return;
    model::UVec2 start{1024, 1024};
    // The stored set index may lie past the list, so it is tested before use. A 2048 x 1024 set
    // starts the override at 2048 x 1024; a missing set or one with a zero side gives 1024 x 1024.
    if (t.texture_set < sets.size()) {
      const model::UVec2 set_size = sets[t.texture_set].reference_resolution;
      if (set_size[0] != 0 && set_size[1] != 0) start = set_size;
    }
    set_fresh(t.resolution_override, start);
  });
}

// Stores the size as given, zeros included; choosing the Override policy later replaces a size
// that has a zero side.
void set_export_resolution_override(EditorState& editor, std::size_t texture, std::uint32_t width,
                                    std::uint32_t height) {
  set_field(editor, texture, "history.export.set_resolution_override",
            [&](ExportTexture& t) { set_fresh(t.resolution_override, model::UVec2{width, height}); });
}

void set_export_texture_active(EditorState& editor, std::size_t texture, bool active) {
  set_field(editor, texture, "history.export.set_texture_active", [&](ExportTexture& t) { set_fresh(t.active, active); });
}

void set_export_channel(EditorState& editor, std::size_t texture, std::size_t channel,
                        std::optional<model::ExportChannel> source) {
  // The channel slots run from 0 to 3; anything higher returns before the profile is saved. An
  // empty source clears the slot.
  if (channel > 3) return;
  set_field(editor, texture, "history.export.set_channel", [&](ExportTexture& t) { t.channels[channel] = source; });
}

void clear_export_profile(EditorState& editor) {
  profile_recorded(editor, "history.export.clear_profile", [&] {
    editor.model.export_profile.textures.clear();
    editor.selected_export_texture.reset();
    return true;
  });
}

void generate_default_export_profile(EditorState& editor) {
  profile_recorded(editor, "history.export.generate_default_profile", [&] {
    std::vector<ExportTexture> textures;
    const auto& custom = editor.model.domains.custom;
    const auto& sets = editor.model.texture_sets;
    // One texture for each pair of custom domain and texture set, grouped by domain: two domains
    // and three sets give six. The mask domain gets none, and without custom domains or sets the
    // profile ends up empty.
    for (std::size_t d = 0; d < custom.size(); ++d) {
      for (std::size_t s = 0; s < sets.size(); ++s) textures.push_back(generated_texture(d + 1, custom[d], s, sets[s]));
    }
    editor.model.export_profile.textures = std::move(textures);
    // The whole list was replaced, so an old index would now name an unrelated texture.
    editor.selected_export_texture.reset();
    return true;
  });
}

void set_all_export_textures_active(EditorState& editor, bool active) {
  profile_recorded(editor,
                   active ? "history.export.set_all_textures_active" : "history.export.set_all_textures_inactive",
                   [&] {
                     for (auto& t : editor.model.export_profile.textures) set_fresh(t.active, active);
                     return true;
                   });
}

}  // namespace orvel::editor
