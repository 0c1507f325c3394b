#pragma once
// When the main loop may next need a frame while nothing changes.
#include <optional>
#include <vector>

#include "base/duration.h"
#include "toolkit/layer.h"

namespace orvel {

// How long after the last frame the earliest periodic tick of any node of the layers falls
// due; none when no node ticks periodically. Every-frame ticks do not count: they run on
// whatever frames happen and ask for more only by marking their layer for rendering.
std::optional<Duration> next_periodic_tick(const std::vector<Layer>& layers);

}  // namespace orvel
