#pragma once

// Settings that no undo record covers (a layer's alpha lock, a domain's editing flag and
// paint colour, the display colour override, a texture set's display settings): a restore
// that puts back whole layers, sets or domains keeps their current values, so undoing one
// step never takes away a setting changed after it.

#include <span>
#include <string_view>
#include <vector>

#include "core/model/model.h"

namespace orvel {

// For each element of `restored`, its counterpart in `now`: the same position when the list
// kept its length, else the element with the same name and occurrence of that name; null
// when there is none.
template <class T, class Name>
std::vector<const T*> restored_counterparts(std::span<const T> restored, std::span<const T> now, Name&& name) {
  std::vector<const T*> found(restored.size(), nullptr);
  if (restored.size() == now.size()) {
    for (std::size_t i = 0; i < now.size(); ++i) found[i] = &now[i];
    return found;
  }
  std::vector<bool> taken(now.size(), false);
  for (std::size_t i = 0; i < restored.size(); ++i) {
    for (std::size_t j = 0; j < now.size(); ++j) {
      if (taken[j] || name(now[j]) != name(restored[i])) continue;
      taken[j] = true;
      found[i] = &now[j];
      break;
    }
  }
  return found;
}

// The alpha lock of each restored layer found again among the current ones.
void keep_unrecorded_layer_settings(std::span<model::CanvasLayer> restored, std::span<const model::CanvasLayer> now);

// All unrecorded settings of `now` carried into `restored`.
void keep_unrecorded_settings(model::Model& restored, const model::Model& now);

}  // namespace orvel
