// The rows of the layer list: sort handle, visibility, name and size, and the menu of the
// per-layer commands.
#include "ui/layer_list.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/sort_container.h"
#include "toolkit/string_input_modal.h"
#include "ui/inspector_host.h"
#include "ui/tool_gallery.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

constexpr std::uint16_t kUnit = 0x100;

std::string_view width_height_type_name() { return "orvel::WidthHeight"; }

// Long text is cut to the width the row leaves, so a long layer name does not push the menu out.
// The secondary variant changes colour and text style for the size line.
Node label_node(std::string_view text, bool secondary) {
  auto label = std::make_unique<Label>(text);
  label->flags = Label::kCutToFit;
  if (secondary) {
    label->color = ColorRef::text_role(1);
    label->text_style = 1;
  }
  Node node(std::move(label));
  node.fill = {1, 0};
  return node;
}

// Builds the menu for layer i of texture set t. Plain commands carry a finished message; those
// that need more input open a modal, popup or dialog whose callback makes the message later.
// Either way the layer is named by its position.
std::vector<MenuEntry> layer_menu(std::size_t t, std::size_t i, const model::CanvasLayer& layer) {
  std::vector<MenuEntry> entries;
  // The modal starts with the stored name, which may be empty even though the row then shows a
  // numbered one.
  entries.push_back(MenuEntry::action(
      ui_text("inspector.layer.rename"),
      string_input_modal(ui_text("inspector.layer.rename_modal"), layer.name, rename_layer_confirm(t, i))));
  entries.push_back(MenuEntry::message(ui_text("inspector.layer.duplicate"), boxed(AppMessage::DuplicateLayer{t, i})));
  // Layer 0 has nothing beneath it to merge with or collapse, so it gets neither entry.
  if (i > 0) {
    entries.push_back(MenuEntry::message(ui_text("inspector.layer.merge_down"), boxed(AppMessage::MergeLayerDown{t, i})));
    entries.push_back(
        MenuEntry::message(ui_text("inspector.layer.collapse_below"), boxed(AppMessage::CollapseAllBelow{t, i})));
  }
  entries.push_back(MenuEntry::separator());
  // Storage 0 is treated as the mask. The empty test comes first because a layer without storages
  // has no element 0 to read; such a layer counts as having no mask.
  const bool has_mask = !layer.domain_storages.empty() && !layer.domain_storages[0].is_disabled();
  if (has_mask) {
    entries.push_back(MenuEntry::message(ui_text("inspector.layer.invert_mask"), boxed(AppMessage::InvertLayerMask{t, i})));
    entries.push_back(MenuEntry::message(ui_text("inspector.layer.clear_mask"), boxed(AppMessage::ClearLayerMask{t, i})));
  } else {
    // The two entries send the same message and differ in the fill value, 1 for white and 0 for
    // black.
    entries.push_back(
        MenuEntry::message(ui_text("inspector.layer.add_white_mask"), boxed(AppMessage::AddLayerMask{t, i, 1.0f})));
    entries.push_back(
        MenuEntry::message(ui_text("inspector.layer.add_black_mask"), boxed(AppMessage::AddLayerMask{t, i, 0.0f})));
  }
  entries.push_back(MenuEntry::separator());
  // Import and export take two steps: the popup picks a domain, then the callback given here opens
  // the file dialog for that domain.
  entries.push_back(
      MenuEntry::action(ui_text("inspector.layer.import_image"), domain_selector_popup(import_layer_dialog(t, i))));
  entries.push_back(
      MenuEntry::action(ui_text("inspector.layer.export_image"), domain_selector_popup(export_layer_dialog(t, i))));

  // The selector opens on the layer's present size, which is also its default. Widening to 64 bits
  // before taking the absolute value keeps the 32-bit minimum valid: -2147483648 becomes
  // 2147483648, which fits the unsigned side.
  Property<WidthHeight> size;
  // Sides are stored signed; a negative one would only ever come from a damaged document.
  const WidthHeight current{static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(layer.resolution[0]))),
                            static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(layer.resolution[1])))};
  size.default_value = current;
  size.value = current;
  size.id_text = &width_height_type_name;
  PropertyBinding<WidthHeight> binding;
  binding.on_commit = resize_layer_confirm(t, i);
  // Width and height share the same upper limit.
  entries.push_back(MenuEntry::action(ui_text("inspector.layer.change_resolution"),
                                      open_resolution_selector(binding, size, kMaxLayerSide, kMaxLayerSide)));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::message(ui_text("inspector.layer.delete"), boxed(AppMessage::DeleteLayer{t, i})));
  return entries;
}

}  // namespace

// Joins set, position and runtime id, so layer 2 of set 0 with runtime id 17 gives "0_2_17".
// Moving a layer changes its identity, because the position is part of it.
std::string layer_row_identity(std::size_t texture_set, std::size_t layer, const model::CanvasLayer& record) {
  return fmt::format("{}_{}_{}", texture_set, layer, record.runtime_id.id.value);
}

// Does no bounds checks: i must be inside layers, t must be a valid set, and layers must be the
// list of that set. next_layer_row checks this before calling.
Node build_layer_row(const std::vector<model::CanvasLayer>& layers, std::size_t i, const EditorState& state,
                     std::size_t t) {
  const model::CanvasLayer& layer = layers[i];
  const std::string identity = layer_row_identity(t, i, layer);

  Node handle(std::make_unique<SortHandle>());
  handle.min_override = handle.preferred_override = Size2{20 * 256, 20 * 256};
  handle.align_y = 1;
  // The handle and the row's button get the same identity string, so a change to the format
  // reaches both.
  handle.with_id(identity);

  // The opposite of the present visibility is fixed when the row is built, so the message sets a
  // value rather than toggling one.
  Node visibility = icon_button(layer.visible ? "app::show" : "app::hide",
                                send(AppMessage::SetLayerVisibility{t, i, !layer.visible}));
  visibility.fill = {0, 1};

  Node texts = Node::container(1);
  static_cast<FlexBox&>(*texts.widget).spacing = SizeRef{0, kUnit / 2};
  texts.fill = {1, 0};
  // The numbered name is for display and starts at 1, so an unnamed layer 0 reads "Layer 1" while
  // its record stays unnamed.
  texts.push_child(label_node(layer.name.empty() ? fmt::format("Layer {}", i + 1) : layer.name, false).with_id("layer_name"));
  texts.push_child(label_node(layer_size_text(layer.resolution), true).with_id("resolution_label"));

  Node menu = contextual_menu(layer_menu(t, i, layer));
  menu.fill = {0, 1};

  Node row = Node::container(0);
  static_cast<FlexBox&>(*row.widget).spacing = SizeRef{0, kUnit};
  row.fill = {1, 0};
  row.push_child(std::move(handle));
  row.push_child(std::move(visibility));
  row.push_child(std::move(texts));
  row.push_child(std::move(menu));

  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();  // a box only while hovered or pressed
  // The layer becomes active on the press, without waiting for a completed click.
  button->press_output = send(AppMessage::ActivateLayer{t, i});
  Node node(std::move(button));
  node.fill = {1, 0};
  node.with_id(identity);
  node.push_child(std::move(row));

  const model::TextureSet& set = state.model.texture_sets[t];
  // The active index is optional, so it is tested before it is read; a set without one tints no
  // row.
  if (set.active_layer_idx && *set.active_layer_idx == i)
    node.paint_hooks.push_back(std::make_unique<ThemeOutlineHook>(OutlineStyle::AccentTint));
  // Independent of the tint above: a hidden active layer carries both hooks.
  if (!layer.visible) node.paint_hooks.push_back(std::make_unique<ThemeOutlineHook>(OutlineStyle::NeutralFill));
  return node;
}

// Remembers the layer count at construction; a missing set gives 0 and so no rows. The state is
// kept by pointer and must outlive the iterator.
LayerRowIter::LayerRowIter(const EditorState& state, std::size_t texture_set)
    : state(&state),
      texture_set(texture_set),
      end(texture_set < state.model.texture_sets.size() ? state.model.texture_sets[texture_set].layers.size() : 0) {}

// Returns the next row, or nothing at the end. Set and layer bounds are checked again on each
// call, since the model may differ from the one the count was taken from.
std::optional<Node> next_layer_row(LayerRowIter& rows) {
  const auto& sets = rows.state->model.texture_sets;
  if (rows.texture_set >= sets.size()) {
    // Jumping to the end makes later calls finish too, even if a set appears at this index again.
    rows.next_layer = rows.end;
    return std::nullopt;
  }
  const auto& layers = sets[rows.texture_set].layers;
  while (rows.next_layer < rows.end) {
    const std::size_t i = rows.next_layer++;
    // If the count was 3 but 2 layers remain, index 2 is skipped and the loop ends without a row.
    if (i < layers.size()) return build_layer_row(layers, i, *rows.state, rows.texture_set);
  }
  return std::nullopt;
}

// The name is passed on without comparing it to the old one, so confirming unchanged text still
// sends a rename.
PropertyCallback<std::string> rename_layer_confirm(std::size_t t, std::size_t i) {
  return PropertyCallback<std::string>(PropertyCallback<std::string>::Closure(
      [t, i](const Property<std::string>& p) { return boxed(AppMessage::RenameLayer{t, i, p.value}); }));
}

PropertyCallback<WidthHeight> resize_layer_confirm(std::size_t t, std::size_t i) {
  return PropertyCallback<WidthHeight>(PropertyCallback<WidthHeight>::Closure([t, i](const Property<WidthHeight>& p) {
    return boxed(AppMessage::ResizeLayer{t, i, p.value[0], p.value[1]});
  }));
}

// Makes one import message per chosen file, all for the same layer and domain; an empty choice
// gives an empty list. The paths arrive by value, so they can be moved into the messages.
FilesCallback import_layer_dialog_done(std::size_t t, std::size_t i, std::size_t d) {
  return std::make_shared<std::function<MessageList(std::vector<std::filesystem::path>)>>(
      [t, i, d](std::vector<std::filesystem::path> paths) {
        MessageList out;
        for (std::filesystem::path& path : paths)
          out.push_back(boxed(AppMessage::ImportImageToLayer{t, i, d, PersistentFile::file_system(std::move(path))}));
        return out;
      });
}

// Second step of the import: called with the domain picked in the popup, it returns the request
// that opens the file dialog. Set and layer are captured now, the domain joins them then.
IndexPickCallback import_layer_dialog(std::size_t t, std::size_t i) {
  return std::make_shared<const std::function<FrameOutput(std::size_t)>>([t, i](std::size_t d) {
    return FrameOutput::platform_request(OpenFilesRequest{{}, nullptr, 0, import_layer_dialog_done(t, i, d)});
  });
}

// A dialog closed without a path gives an empty list, so nothing is exported.
FileCallback export_layer_dialog_done(std::size_t t, std::size_t i, std::size_t d) {
  return std::make_shared<std::function<MessageList(std::optional<std::filesystem::path>)>>(
      [t, i, d](std::optional<std::filesystem::path> path) {
        MessageList out;
        if (path) out.push_back(boxed(AppMessage::ExportLayerImage{t, i, d, PersistentFile::file_system(std::move(*path))}));
        return out;
      });
}

// Mirrors import_layer_dialog with a save dialog, which proposes the same "layer.png" for each
// layer and domain.
IndexPickCallback export_layer_dialog(std::size_t t, std::size_t i) {
  return std::make_shared<const std::function<FrameOutput(std::size_t)>>([t, i](std::size_t d) {
    return FrameOutput::platform_request(
        SaveFileRequest{std::string("layer.png"), std::string("png"), nullptr, export_layer_dialog_done(t, i, d)});
  });
}

// Shows the domain list in a popup. The callback decides what a pick leads to, which lets import
// and export share this popup.
FrameOutput domain_selector_popup(IndexPickCallback on_select) {
  return FrameOutput::open_layer(
      popup_layer("domain_selector", std::make_unique<DomainList>(std::move(on_select), std::nullopt)));
}

}  // namespace orvel
