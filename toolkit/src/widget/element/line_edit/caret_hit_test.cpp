/*
 * Turns taps and drags in a line edit into a cursor and a selection. Positions are converted to
 * 1/256 pixel units, matched to the nearest caret place in the shaped line, and returned as
 * character indexes. A tap sets the cursor, a double tap selects all the text, and a drag selects
 * between its start and its current position.
 */
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "base/rounding.h"
#include "toolkit/line_edit_controller.h"
#include "toolkit/line_edit_geometry.h"
#include "toolkit/resource_database.h"
#include "toolkit/text_layout.h"

namespace orvel {
namespace {

std::int32_t px256(double v) { return round_to<std::int32_t>(v * 256.0); }

void print_gesture(const char* what, float x, float y) {
  std::fputs(fmt::format("{} at position: Vec2({}, {})\n", what, x, y).c_str(), stdout);
}

}  // namespace

// Maps x to a character index between the edges first and last. Without a font, a line or any runs
// the answer is 0.
std::uint64_t LineEditController::caret_index_at(std::int32_t first, std::int32_t last,
                                                 const ResourceDatabase& resources,
                                                 std::int32_t x) const {
  const FontScale* font = font_at(resources.font_scales, font_index);
  if (!font) return 0;
  const auto shaped_text = shaped.get(*font, text);
  const TextLayout& layout = *shaped_text;
  if (layout.lines.empty()) return 0;
  const TextLine& line = layout.lines[0];
  const std::vector<TextRun> runs = line_runs(line);
  if (runs.empty()) return 0;
  std::int64_t offset = 0;
  if (alignment != 0) {
    // Aligned text starts after the free space, or half of it, and text wider than the field gets
    // no offset. With edges 0 and 25600 and a 60 pixel line, 10240 is free and centring shifts by
    // 5120, so x = 8960 lies 15 pixels into the line.
    const std::int64_t free_space =
        std::max<std::int64_t>(std::int64_t{last} - first - px256(line.width), 0);
    offset = alignment == 2 ? free_space : free_space >> 1;
  }
  const double t = static_cast<double>(std::int64_t{x} - first - offset) / 256.0;
  const std::uint64_t byte = nearest_caret_byte(text, runs, t);
  // The hit test yields a byte position, but the cursor counts characters, which differ once a
  // character takes several bytes.
  return char_count(std::string_view(text).substr(0, byte));
}

bool LineEditController::handle_tap(std::int32_t first, std::int32_t last,
                                    const ResourceDatabase& resources, const TrackEvent& gesture) {
  if (gesture.kind == TrackEventKind::TapClick) {
    print_gesture("TapClick", gesture.x, gesture.y);
    const std::uint64_t at =
        caret_index_at(first, last, resources, round_to<std::int32_t>(gesture.x * 256.0f));
    cursor = std::min(char_count(text), at);
    selection.reset();
    return true;
  }
  if (gesture.kind == TrackEventKind::DoubleTapClick) {
    print_gesture("DoubleTapClick", gesture.x, gesture.y);
    select_all();
    return true;
  }
  return false;
}

bool LineEditController::handle_pointer(std::int32_t first, std::int32_t last,
                                        const ResourceDatabase& resources, float start_x,
                                        float current_x, float local_x) {
  // Movement of less than 5 either way is not yet a drag and leaves the cursor and selection
  // alone.
  if (std::abs(current_x - start_x) < 5.0f) return false;
  const std::int32_t here = round_to<std::int32_t>(local_x * 256.0f);
  const std::int64_t moved = round_to<std::int32_t>((current_x - start_x) * 256.0f);
  // Finds the drag's start in local coordinates by taking the distance moved off the current local
  // position. With start 100, current 130 and local 40, the start is at local 10.
  const std::int32_t from = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{here} - moved, INT32_MIN, INT32_MAX));
  const std::uint64_t anchor = caret_index_at(first, last, resources, from);
  const std::uint64_t head = caret_index_at(first, last, resources, here);
  const std::uint64_t n = char_count(text);
  const std::uint64_t a = std::min(n, anchor), h = std::min(n, head);
  // A selection is a start and a length, so a backward drag is turned round: anchor 7 and head 3
  // give {3, 4}. The cursor goes to the head, one end of the selection, which is where later shift
  // and arrow steps expect it.
  selection = head < a ? std::pair{h, a - h} : std::pair{a, h - a};
  cursor = h;
  return true;
}

}  // namespace orvel
