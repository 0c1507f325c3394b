/*
 * Builds the inspector for one texture of the export profile. Rows read their current value from
 * the model, and their controls answer with messages that name the texture by its index k, so no
 * row writes to the model. The layer and custom resolution rows appear only under the policies
 * that use them, and the channel policy decides how many channel rows are shown. Indices into
 * texture sets, layers and domains may be stale, so they are checked and shown as "Invalid" where
 * they no longer resolve.
 */
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/state/editor_state.h"
#include "export_common.h"
#include "export_marks.h"
#include "toolkit/button.h"
#include "toolkit/enum_selector.h"
#include "toolkit/resolution_selector.h"
#include "toolkit/toggle.h"
#include "ui/export_screens.h"

namespace orvel {
namespace {

using namespace export_ui;

// Callers name T explicitly, because it cannot be deduced from a lambda passed as a std::function.
// The current value is copied into the binding, so the selector keeps no reference to the model.
template <class T>
Node picker(std::vector<ChoiceOption<T>> choices, T current, std::function<FrameOutput(const T&)> on_pick) {
  return grown(enum_selector(std::move(choices), ChoiceBinding<T>::callback(std::move(on_pick), current)), 1, 0);
}

template <class T>
ChoiceOption<T> translated(std::string_view key, T value) {
  return ChoiceOption<T>::text(text(key), value);
}

// The texture is read only while the row is built; the callback captures just k, so it does not
// depend on t staying alive.
Node file_format_row(const model::ExportTexture& t, std::size_t k) {
  using F = model::ImageFormat;
  // Format names are the same in every language.
  std::vector<ChoiceOption<F>> options{ChoiceOption<F>::static_text("PNG", F::Png), ChoiceOption<F>::static_text("JPEG", F::Jpg),
                                       ChoiceOption<F>::static_text("TIFF", F::Tiff), ChoiceOption<F>::static_text("EXR", F::Exr)};
  return labeled_row(text("export.texture.file_format"),
                     picker<F>(std::move(options), t.file_format.value,
                                      [k](const F& v) { return send(AppMessage::SetExportFileFormat{k, v}); }));
}

Node content_row(const model::ExportTexture& t, std::size_t k) {
  using L = model::LayerPolicy;
  // SingleLayer is the choice that makes export_texture_editor add the layer row.
  std::vector<ChoiceOption<L>> options{translated("export.texture.all_layers", L::AllLayers),
                                       translated("export.texture.single_layer", L::SingleLayer)};
  return labeled_row(text("export.texture.content"),
                     picker<L>(std::move(options), t.layer_policy.value,
                                      [k](const L& v) { return send(AppMessage::SetExportLayerPolicy{k, v}); }));
}

Node resolution_policy_row(const model::ExportTexture& t, std::size_t k) {
  using R = model::ResultionPolicy;
  // Override is the choice that brings up the custom resolution row; under the other two that row
  // is left out.
  std::vector<ChoiceOption<R>> options{translated("export.texture.from_texture_set", R::TextureSet),
                                       translated("export.texture.from_largest_layer", R::LargestLayer),
                                       translated("export.texture.custom", R::Override)};
  return labeled_row(text("export.texture.resolution"),
                     picker<R>(std::move(options), t.resolution_policy.value,
                                      [k](const R& v) { return send(AppMessage::SetExportResolutionPolicy{k, v}); }));
}

Node channel_policy_row(const model::ExportTexture& t, std::size_t k) {
  using C = model::ChannelPolicty;
  // These choices lead to one, three or four channel rows in export_channel_row.
  std::vector<ChoiceOption<C>> options{translated("export.texture.single_channel", C::SingleChannel),
                                       translated("export.texture.rgb_channels", C::RGBChannels),
                                       translated("export.texture.rgba_channels", C::RGBAChannels)};
  return labeled_row(text("export.texture.channels"),
                     picker<C>(std::move(options), t.channel_policy.value,
                                      [k](const C& v) { return send(AppMessage::SetExportChannelPolicy{k, v}); }));
}

Node active_row(const model::ExportTexture& t, std::size_t k) {
  auto toggle = std::make_unique<Toggle>();
  // The toggle works on its own copy of the value and takes over the id of the model's property. A
  // commit sends a message with the new value and leaves t untouched.
  toggle->property.value = t.active.value;
  toggle->property.id = t.active.id;
  toggle->property.id_text = [] { return std::string_view("export_texture.active"); };
  toggle->binding.on_commit = PropertyCallback<bool>(PropertyCallback<bool>::Closure(
      [k](const Property<bool>& p) -> std::unique_ptr<Message> {
        return std::make_unique<AppMessage>(AppMessage::SetExportTextureActive{k, p.value});
      }));
  return labeled_row(text("export.texture.export_label"), Node(std::move(toggle)));
}

Node custom_resolution_row(const model::ExportTexture& t, std::size_t k) {
  auto button = std::make_unique<ResolutionValueButton>();
  button->property.value = t.resolution_override.value;
  button->property.id_text = [] { return std::string_view("UVec2"); };
  // The callback clamps each side to the range from 1 to kMaxExportSide again, so the message
  // stays in range whatever the button commits. The maximums below use the same limit.
  button->binding.on_commit = export_resolution_callback(k);
  button->max_width = kMaxExportSide;
  button->max_height = kMaxExportSide;
  return labeled_row(text("export.texture.resolution"), grown(Node(std::move(button)), 1, 0));
}

Node layer_row(const EditorState& state, const model::ExportTexture& t, std::size_t k) {
  const std::size_t s = t.texture_set;
  std::string name = "Invalid";
  std::string size = "0x0";
  // The set index has to be tested first, since the second condition uses it to reach the layers.
  // A set with two layers and a stored index of 2 fails the test, and the row reads "Invalid -
  // 0x0".
  if (s < state.model.texture_sets.size() && t.layer_export_index.value < state.model.texture_sets[s].layers.size()) {
    const model::CanvasLayer& layer = state.model.texture_sets[s].layers[t.layer_export_index.value];
    name = layer.name;
    size = layer_size_text(layer.resolution);
  }
  return labeled_row(text("export.texture.layer"),
                     text_button(name + " - " + size, open_popup("layer_selector", std::make_unique<LayerList>(k, s))));
}

Node texture_set_row(const EditorState& state, const model::ExportTexture& t, std::size_t k) {
  const auto& sets = state.model.texture_sets;
  // An out-of-range set shows as "Invalid", but the button still opens the selector, so another
  // set can be picked.
  const std::string name = t.texture_set < sets.size() ? sets[t.texture_set].name : std::string("Invalid");
  return labeled_row(text("export.texture.texture_set"),
                     text_button(name, texture_set_selector(export_texture_set_callback(k))));
}

// Index 2 gives "B"; an index of 4 or more gives "?" instead of reading past the table.
std::string_view channel_letter(model::Index channel) {
  static constexpr std::array<std::string_view, 4> kLetters{"R", "G", "B", "A"};
  return channel < kLetters.size() ? kLetters[channel] : "?";
}

}  // namespace

// Returns nullopt for a channel the policy does not export, leaving its mapping in the model
// untouched. Under RGBChannels, channel 2 gets a row and channel 3 does not.
std::optional<Node> export_channel_row(const model::ExportTexture& t, const model::DomainContainer& domains,
                                       std::size_t k, std::size_t c) {
  const std::size_t shown = t.channel_policy.value == model::ChannelPolicty::SingleChannel ? 1
                            : t.channel_policy.value == model::ChannelPolicty::RGBChannels ? 3
                                                                                         : 4;
  // As shown is at most 4, this return also keeps c below 4 for the lookup in t.channels.
  if (c >= shown) return std::nullopt;

  Node controls = flex_box(0, kUnit);
  if (const std::optional<model::ExportChannel>& mapping = t.channels[c]) {
    // The mapping can name a domain that no longer exists. The row then shows "Invalid" and keeps
    // its buttons, so the user can pick another domain or clear the mapping.
    const model::Domain* domain = domains.domain(mapping->source_domain);
    const std::string name = domain ? std::string(domain->name.view()) : std::string("Invalid");
    controls.push_child(text_button(text("export.texture.domain_with_name", {{"name", name}}), open_domain_selector(k, c)));
    auto button = std::make_unique<Button>();
    button->padding = SizeRef{0, kUnit};
    // The list is given the mapped domain, since that domain's format decides which channels it
    // offers.
    button->click_output =
        open_popup("channel_selector", std::make_unique<ChannelList>(k, c, mapping->source_domain));
    Node channel(std::move(button));
    channel.push_child(secondary_label(
        text("export.texture.channel_with_name", {{"name", channel_letter(mapping->source_channel)}})));
    controls.push_child(std::move(channel));
  } else {
    // With no domain mapped there is no channel to choose from, so the second control is a plain
    // label and not a button. Picking a domain creates the mapping, starting at its channel 0.
    controls.push_child(text_button(text("export.texture.domain_none"), open_domain_selector(k, c)));
    controls.push_child(secondary_label(text("export.texture.channel_none")));
  }

  Node row = flex_box(0, kUnit);
  // The mark stands for the exported channel c, not for the source channel it is taken from.
  row.push_child(channel_mark(c));
  row.push_child(std::move(controls));
  Node panel = background_wrapper(BoxStyleRef::background(2));
  panel.push_child(std::move(row));
  // Both indices go into the id so that it differs for each row: texture 1, channel 2 gives
  // "channel_panel_1_2".
  return std::move(panel).with_id("channel_panel_" + std::to_string(k) + "_" + std::to_string(c));
}

Node export_texture_editor(const EditorState& state, std::size_t k) {
  // Throws std::out_of_range for a bad index, so callers check k first, as export_profile_editor
  // does.
  const model::ExportTexture& t = state.model.export_profile.textures.at(k);

  Node settings = grown(flex_box(1, 2 * kUnit), 1, 0);
  settings.push_child(secondary_label(t.name_format.view()));
  settings.push_child(active_row(t, k));
  settings.push_child(grown(Node::separator(), 1, 0));
  settings.push_child(texture_set_row(state, t, k));
  settings.push_child(file_format_row(t, k));
  settings.push_child(content_row(t, k));
  if (t.layer_policy.value == model::LayerPolicy::SingleLayer) settings.push_child(layer_row(state, t, k));
  settings.push_child(resolution_policy_row(t, k));
  if (t.resolution_policy.value == model::ResultionPolicy::Override) settings.push_child(custom_resolution_row(t, k));

  Node channels = grown(flex_box(1, kUnit), 1, 0);
  channels.push_child(channel_policy_row(t, k));
  // Asks for all four channels and leaves it to export_channel_row to return nothing for those
  // outside the policy.
  for (std::size_t c = 0; c < 4; ++c) channels.push_child(export_channel_row(t, state.model.domains, k, c));

  // The id contains k, so the inspectors of two different textures do not share one.
  Node root = grown(flex_box(1, kUnit), 1, 1).with_id("export_texture_inspector_" + std::to_string(k));
  root.push_child(std::move(settings));
  root.push_child(grown(Node::separator(), 1, 0));
  root.push_child(std::move(channels));
  return root;
}

}  // namespace orvel
