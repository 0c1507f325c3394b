/*
 * Builds the card of one reference image: a thumbnail, the name and size, and a menu to show, hide
 * or delete it. The picture comes from a texture cache stored with the image, which the viewport
 * fills, so a card can be built before its texture exists. Clicking the card sends a message that
 * focuses the image.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/state/editor_state.h"
#include "core/state/viewport/reference_images_gpu.h"
#include "scene_parts.h"
#include "toolkit/button.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/texture_view.h"
#include "toolkit/widgets.h"
#include "ui/scene_inspector.h"

namespace orvel {

using namespace scene_ui;

namespace {

constexpr std::int32_t kThumbnailSide = 64 * 256;

// The image's texture once the viewport made it; none before, or while the slot is being
// written.
SharedTexture reference_texture(const model::ImageReference& reference) {
  // Trying to borrow avoids a conflict with a writer that holds the slot; the card then simply has
  // no picture in this build.
  auto slot = reference.gpu_cache.cell().try_borrow();
  if (!slot) return nullptr;
  // The cast gives null both for an empty slot and for a cache of another type, and both count as
  // no texture.
  const auto* cache = dynamic_cast<const GpuReferenceImageCache*>((*slot)->get());
  if (!cache) return nullptr;
  // The small texture is preferred, with the full image as fallback.
  return cache->thumbnail ? cache->thumbnail : cache->image;
}

Node thumbnail(const model::ImageReference& reference) {
  Node picture = [&] {
    if (SharedTexture texture = reference_texture(reference)) return Node(std::make_unique<TextureImage>(std::move(texture)));
    return Node(std::make_unique<Empty>());
  }();
  picture.fill = {1, 1};
  // The box has a fixed size whether or not the picture is there, so the row keeps its layout when
  // the texture arrives.
  Node box(std::make_unique<Empty>());
  box.min_override = Size2{kThumbnailSide, kThumbnailSide};
  box.preferred_override = Size2{kThumbnailSide, kThumbnailSide};
  box.push_child(std::move(picture));
  return box;
}

}  // namespace

std::optional<Node> reference_image_row(const EditorState& state, std::size_t index) {
  const auto& images = state.model.references.images;
  if (index >= images.size()) return std::nullopt;
  const model::ImageReference& reference = images[index];

  Node labels = flex(1);
  labels.push_child(plain_label(reference.name.view()));
  labels.push_child(styled_label(
      std::to_string(reference.resolution[0]) + "x" + std::to_string(reference.resolution[1]), 1, 1));

  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::message(
      text(reference.visible ? "inspector.scene.reference.hide" : "inspector.scene.reference.show"),
      std::make_unique<AppMessage>(AppMessage::ToggleReferenceImageVisibility{index})));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::message(text("inspector.scene.reference.delete"),
                                       std::make_unique<AppMessage>(AppMessage::DeleteReferenceImage{index})));

  Node row = flex(0, "reference_image_" + std::to_string(index));
  row.push_child(thumbnail(reference));
  labels.fill = {1, 0};
  row.push_child(std::move(labels));
  row.push_child(contextual_menu(entries));

  auto button = std::make_unique<Button>();
  button->click_output = send(AppMessage::FocusReferenceImage{index});
  Node node(std::move(button));
  node.fill = {1, 0};
  node.push_child(std::move(row));
  // The card's id comes from the record's identity, so it stays with the image when its index
  // changes, unlike the id of the inner row.
  node.id = record_card_id(reference.identity);
  return node;
}

}  // namespace orvel
