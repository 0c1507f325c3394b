#pragma once

#include <optional>
#include <tuple>
#include <vector>

#include "core/model/enums.h"
#include "core/model/guarded_cell.h"
#include "core/model/record_identity.h"
#include "core/model/shared.h"
#include "core/model/values.h"
#include "record/schema.h"

namespace orvel::model {

// One paint channel of the document.
struct Domain {
  static constexpr std::string_view record_name = "Domain";

  SharedString name;
  CanvasFormat format = CanvasFormat::ByteColor;
  DomainUsage usage = DomainUsage::LayerMask;
  bool edit_enabled = false;
  // Reached only through its cell: shared holds to read or write a record file, one
  // exclusive hold to change the colour.
  GuardedCell<PaintColor> paint_color;
  bool stochastic_dithering = true;
  RecordIdentity identity;  // run time only; renewed by a rename

  Domain() = default;
  explicit Domain(DeferIds) : paint_color(PaintColor(DeferIds{})) {}

  static constexpr auto fields() {
    return std::tuple{field("name", &Domain::name), field("format", &Domain::format),
                      field("usage", &Domain::usage), field("edit_enabled", &Domain::edit_enabled),
                      field("paint_color", &Domain::paint_color),
                      field("stochastic_dithering", &Domain::stochastic_dithering, Presence::Default)};
  }
  friend bool operator==(const Domain&, const Domain&) = default;
};

// Domain index space: index 0 is `mask`, index k >= 1 is `custom[k - 1]`; every list with
// one entry per domain uses this order.
struct DomainContainer {
  static constexpr std::string_view record_name = "DomainContainer";

  Domain mask;
  std::vector<Domain> custom;
  // Left as it is when domains are removed: its readers treat an index at or past the
  // domain count as no domain.
  std::optional<Index> display_color_override;

  DomainContainer() = default;
  // For readers: the mask's paint colour takes its ids as it is read.
  explicit DomainContainer(DeferIds) : mask(DeferIds{}) {}

  std::size_t domain_count() const { return 1 + custom.size(); }
  // The domain at an index of the domain index space, or null past the end.
  const Domain* domain(Index index) const {
    if (index == 0) return &mask;
    return index - 1 < custom.size() ? &custom[index - 1] : nullptr;
  }

  static constexpr auto fields() {
    return std::tuple{field("mask", &DomainContainer::mask), field("custom", &DomainContainer::custom),
                      field("display_color_override", &DomainContainer::display_color_override,
                            Presence::Optional)};
  }
  friend bool operator==(const DomainContainer&, const DomainContainer&) = default;
};

}  // namespace orvel::model
