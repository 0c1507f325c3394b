#pragma once
// The export screens: the export section of the document panel, the export profile editor
// modal with its texture rows and texture editor, and the selector popups the editor (and
// the layer and scene inspectors) open. Each builder reads the editor state and returns
// nodes; every change leaves as an `AppMessage`, a layer operation or a folder request.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/domain.h"
#include "core/model/export_profile.h"
#include "toolkit/frame_output.h"
#include "toolkit/node.h"
#include "toolkit/property.h"
#include "toolkit/widget.h"

namespace orvel {

struct EditorState;

// A callback of a picked index (a domain or a texture set); copies share it.
using IndexPickCallback = std::shared_ptr<const std::function<FrameOutput(std::size_t)>>;
// A callback without argument (a list's "Clear" entry).
using ClearPickCallback = std::shared_ptr<const std::function<FrameOutput()>>;

// Largest side of a custom export resolution: the texture sets' own limit.
inline constexpr std::uint32_t kMaxExportSide = 65536;

// ---- Export section ----

// The "Export" block of the document panel (identity "export").
Node export_section(const EditorState& state);
// Export-all and share-all of the active textures; none when no texture is active.
std::optional<Node> export_execute_row(std::span<const model::ExportTexture> textures, std::size_t texture_set_count);
// One `ExportAllTextures` per chosen folder, in order.
MessageList export_all_folder_messages(std::vector<std::filesystem::path> folders);
// The output that opens the modal "export_profile_editor_modal".
FrameOutput open_export_profile_editor();

// ---- Export profile editor ----

// The modal's root: the editor in an 800 × 600 px frame, rebuilt from the state.
class ExportProfileEditorModal final : public WidgetOf<ExportProfileEditorModal> {
 public:
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// The list of textures beside the editor of the selected one.
Node export_profile_editor(const EditorState& state);

// ---- Texture rows ----

// The row of texture `index` (identity "export_texture_btn_<index>"); none past the end.
std::optional<Node> export_texture_row(const EditorState& state, std::size_t index);
// The output that opens the popup "texture_set_selector" calling `on_select` with a pick.
FrameOutput texture_set_selector(IndexPickCallback on_select);

// ---- Texture editor ----

Node export_texture_editor(const EditorState& state, std::size_t texture);
// The row of exported channel `channel`; none when the channel policy hides it.
std::optional<Node> export_channel_row(const model::ExportTexture& t, const model::DomainContainer& domains,
                                       std::size_t texture, std::size_t channel);

// ---- Edit callbacks, each for one export texture ----

// The confirmed name of the rename input.
PropertyCallback<std::string> export_rename_callback(std::size_t texture);
// One `ExportTexture` per chosen folder, in order; none for an empty list.
MessageList export_texture_folder_messages(std::size_t texture, std::vector<std::filesystem::path> folders);
// The edited custom resolution, each side kept within [1, kMaxExportSide].
PropertyCallback<std::array<std::uint32_t, 2>> export_resolution_callback(std::size_t texture);
IndexPickCallback export_texture_set_callback(std::size_t texture);
// Maps the channel to a domain's first component.
IndexPickCallback export_select_domain_callback(std::size_t texture, std::size_t channel);
ClearPickCallback export_clear_channel_callback(std::size_t texture, std::size_t channel);

// ---- Selector popups ----

// The shared 300 × 400 px scrolling panel of the popup lists.
Node selector_panel(std::vector<Node> entries);
// A popup's entry: a button emitting `output` and then closing the popup.
Node selector_entry(Node content, FrameOutput output);

// Layer "channel_selector": the components of one domain for one exported channel.
class ChannelList final : public WidgetOf<ChannelList> {
 public:
  ChannelList(std::size_t export_texture, std::size_t channel, std::size_t source_domain)
      : export_texture(export_texture), channel(channel), source_domain(source_domain) {}
  std::size_t export_texture = 0;
  std::size_t channel = 0;
  std::size_t source_domain = 0;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// Layer "domain_selector": every domain (mask first) with its format, after an optional
// "Clear" entry and a separator.
class DomainList final : public WidgetOf<DomainList> {
 public:
  DomainList(IndexPickCallback on_select, std::optional<ClearPickCallback> on_clear)
      : on_select(std::move(on_select)), on_clear(std::move(on_clear)) {}
  IndexPickCallback on_select;
  std::optional<ClearPickCallback> on_clear;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// Layer "layer_selector": the layers of one texture set for a single-layer export.
class LayerList final : public WidgetOf<LayerList> {
 public:
  LayerList(std::size_t export_texture, std::size_t texture_set)
      : export_texture(export_texture), texture_set(texture_set) {}
  std::size_t export_texture = 0;
  std::size_t texture_set = 0;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// Layer "texture_set_selector": every texture set with its size and layer count.
class TextureSetList final : public WidgetOf<TextureSetList> {
 public:
  explicit TextureSetList(IndexPickCallback on_select) : on_select(std::move(on_select)) {}
  IndexPickCallback on_select;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// Opens "domain_selector" for one exported channel, with "Clear".
FrameOutput open_domain_selector(std::size_t texture, std::size_t channel);

// "WxH" of a layer's signed resolution, each side as its magnitude.
std::string layer_size_text(std::array<std::int32_t, 2> resolution);

}  // namespace orvel
