#pragma once

// The dab record every brush-like tool passes along a stroke, apart from the functions that
// make it, so that tool payloads can keep a stroke's previous dab.

#include <cstdint>
#include <vector>

#include "core/model/values.h"

namespace orvel {

struct DabShape;

struct BrushDab {
  enum Anchor : std::uint32_t { kNoAnchor = 0, kAnchored = 1, kNoDab = 2 };

  std::uint32_t anchor_kind = kNoDab;
  model::Vec3f anchor{};  // the previous dab's centre
  std::uint32_t direction_flag = 0;
  model::Vec3f direction{};  // unit, of travel from the previous dab
  model::Vec2f screen{};     // panel pixels
  std::vector<model::Color> colours;  // one per target, in target order
  model::Vec3f centre{};
  model::Vec3f normal{0, 0, 1};
  float radius = 0;  // world units
  float flow = 0;
  std::uint32_t mirror = 0;
  std::uint32_t seed = 0;

  bool is_dab() const { return anchor_kind != kNoDab; }
  // What the kernel builder reads.
  DabShape shape() const;
};

}  // namespace orvel
