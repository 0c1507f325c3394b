#pragma once
// The editing state of a single-line text field: text, caret, selection and input-method
// composition, all counted in characters (Unicode scalar values), never bytes. The text
// painter reads it; the line edit widget feeds it events.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/text_layout.h"
#include "toolkit/widget.h"

namespace orvel {

struct ResourceDatabase;

// The last text shaped as one line, kept while the text and the font stay the same: the
// field's paint and a drag's two hit tests then shape it once, not on every call. A copy
// shares the layout.
class ShapedLineCache {
 public:
  std::shared_ptr<const TextLayout> get(const FontScale& font, std::string_view text) const;

 private:
  mutable std::string text_;
  mutable std::shared_ptr<const TextLayout> layout_;
};

struct LineEditController {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> selection;  // start, count (chars)
  std::string text;
  std::string placeholder;  // shown while the text is empty
  std::optional<std::pair<std::uint64_t, std::string>> composition;  // char index, composed text
  std::optional<std::int32_t> line_height;  // of the font, 1/256 px
  std::uint64_t cursor = 0;                 // char index, 0 … character count
  std::uint64_t max_chars = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t selection_color = 0;
  std::uint32_t text_color = 0;
  std::uint32_t placeholder_color = 0;
  std::uint32_t cursor_color = 0;
  std::uint32_t composition_color = 0;  // underline of the composed text
  std::uint8_t alignment = 0;           // 0 start, 1 centre, other end
  std::uint8_t font_index = 0;
  ShapedLineCache shaped;  // the text (or placeholder) as last shaped

  // Replaces the text with the owner's and limits cursor, selection and composition to
  // it, so that nothing refers to characters past the end.
  void set_text(std::string owner_text);

  // Applies one key or text event of the focused field; true when it was handled. Key
  // releases and raw key events are not; clipboard commands go through `platform`.
  bool apply_edit(const FocusedInput& event, PlatformServices& platform);

  void select_all();
  std::optional<std::string> selected_text() const;
  bool delete_selection();
  void insert_text(std::string_view s);
  void delete_backward();
  void delete_forward();
  void move_left(bool extend);
  void move_right(bool extend);
  void move_to_start(bool extend);
  void move_to_end(bool extend);
  void cancel_composition();

  // The character index nearest to x (1/256 px, node coordinates) in a text area spanning
  // first … last; 0 without a valid font or shaped runs.
  std::uint64_t caret_index_at(std::int32_t first, std::int32_t last,
                               const ResourceDatabase& resources, std::int32_t x) const;
  // A tap places the caret, a double tap selects everything; other gestures are not handled.
  bool handle_tap(std::int32_t first, std::int32_t last, const ResourceDatabase& resources,
                  const TrackEvent& gesture);
  // Selects from the drag's start to its current point once it has moved 5 px along x.
  bool handle_pointer(std::int32_t first, std::int32_t last, const ResourceDatabase& resources,
                      float start_x, float current_x, float local_x);

 private:
  void update_composition(std::string_view composed);
};

// Number of characters of UTF-8 text (an ill-formed subpart counts as one).
std::uint64_t char_count(std::string_view text);

}  // namespace orvel
