#pragma once
// The Texture Sets tab of the scene inspector: one card per texture set (name menu, display
// and interpolation modes, reference resolution, padding) and one card per paint domain
// (name menu, format, usage, dithering). Built from the editor state every frame; every
// control emits an `AppMessage` addressed by the record's index.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/domain.h"
#include "core/model/texture_set.h"
#include "core/state/editor_state.h"
#include "toolkit/node.h"

namespace orvel {

// The tab's content: the texture set half (a new-set button above the scrolled cards) and,
// below a separator, the domain half (a new-domain button above the scrolled cards).
Node build_texture_set_list(const EditorState& state);

// The card of texture set i; none past the last one.
std::optional<Node> texture_set_card(const EditorState& state, std::size_t i);
// The card of domain n (0 the layer mask, n ≥ 1 custom domain n − 1); none past the last one.
std::optional<Node> domain_card(const EditorState& state, std::size_t n);

// The identity texts of the cards: drawn from the record's runtime id, so a card keeps its
// widget state while the record keeps its name and starts afresh after a rename.
std::string texture_set_card_identity(const model::TextureSet& set);
std::string domain_card_identity(const model::Domain& domain);

// What the rename-to entry of a domain's menu names it: the usage's display name.
std::string_view domain_usage_display_name(model::DomainUsage usage);

// Marks the card of the active surface's texture set; the fill is read from the theme when
// painting.
class ActiveTextureSetFill final : public NodeHook {
 public:
  std::unique_ptr<NodeHook> clone_box() const override { return std::make_unique<ActiveTextureSetFill>(*this); }
  void paint(Painter& painter) override;
};

}  // namespace orvel
