#pragma once

// What the texture-set, layer content, merge and layer image handlers share.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "application/translation.h"
#include "core/model/canvas_storage.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/layer_actions.h"
#include "core/state/layer_record.h"

namespace orvel::editor::layer_edit {

inline model::TextureSet* set_at(EditorState& editor, std::size_t t) {
  return t < editor.model.texture_sets.size() ? &editor.model.texture_sets[t] : nullptr;
}

inline model::CanvasLayer* layer_at(EditorState& editor, std::size_t t, std::size_t l) {
  model::TextureSet* set = set_at(editor, t);
  return set && l < set->layers.size() ? &set->layers[l] : nullptr;
}

inline void info(EditorState& editor, std::string_view key, std::initializer_list<Placeholder> values = {}) {
  if (editor.notifications) editor.notifications->notify_info(core_text_or_key(key, values));
}

inline void error(EditorState& editor, std::string_view key, std::initializer_list<Placeholder> values = {}) {
  if (editor.notifications) editor.notifications->notify_error(core_text_or_key(key, values));
}

// The refusal of layers of width x height: more than the canvas limits, the largest texture
// side or the machine's memory allow.
inline void refuse_size(EditorState& editor, std::int64_t width, std::int64_t height) {
  error(editor, "notification.layer.size_too_large", {{"width", std::to_string(width)}, {"height", std::to_string(height)}});
}

inline std::uint64_t texel_bytes(model::CanvasFormat f) {
  static constexpr std::uint64_t kBytes[] = {4, 16, 1, 4};
  return kBytes[static_cast<std::size_t>(f) & 3];
}

// Whether canvases of `bytes_per_texel` bytes a texel in all can be had at the size; a
// refusal is told as the layer actions tell a size that is too large.
inline bool canvases_allowed(EditorState& editor, std::int64_t width, std::int64_t height,
                             std::uint64_t bytes_per_texel) {
  if (bytes_per_texel == 0 || canvas_size_allowed(width, height, bytes_per_texel, editor.max_texture_side)) return true;
  refuse_size(editor, width, height);
  return false;
}

// Runs `make`, the allocations of canvases of width x height; when memory runs out, that is
// told as the layer actions tell a size that is too large, and the result is false.
template <class Make>
bool allocated_or_refused(EditorState& editor, std::int64_t width, std::int64_t height, Make&& make) {
  try {
    make();
    return true;
  } catch (const std::bad_alloc&) {
    refuse_size(editor, width, height);
    return false;
  }
}

// A layer span entry in the making (see RecordedChange): written before the change, pushed
// by `push` after it. `valid` is false when the span names no texture set or layers; an
// entry not pushed leaves no trace.
class SpanEntry {
 public:
  SpanEntry(EditorState& editor, std::string_view key, std::size_t t, std::uint64_t start, std::uint64_t span,
            std::uint64_t inserted)
      : editor_(editor),
        entry_(core_text_or_key(key), [&](const HistoryRecorder& r) -> Result<void, DocumentFileError> {
          const auto outcome = record_layer_span(r, editor.model.texture_sets, t, start, span, inserted);
          valid_ = outcome == LayerSpanOutcome::Done || outcome == LayerSpanOutcome::WriteFailed;
          if (outcome == LayerSpanOutcome::Done) return {};
          return Err{DocumentFileError(DocumentFileErrorKind::FileWriteFailed)};
        }) {}

  bool valid() const { return valid_; }
  // After the change: the entry goes onto the undo list, or its failed write is reported.
  void push() {
    entry_.finish(editor_.history,
                  [](HistoryRecorder r) { return std::make_unique<LayerSpanHistoryRecord>(std::move(r)); });
  }

 private:
  EditorState& editor_;
  bool valid_ = false;
  RecordedChange entry_;
};

// The panel refresh: each panel's whole render area dirty and both blits pending.
inline void refresh_panels(EditorState& editor) {
  for (PanelViewState& view : editor.panel_view_states) {
    if (!view.dirty) continue;
    model::add_dirty_rect(view.dirty->resample_rects, view.whole_rect());
    view.dirty->tool_blit_pending = true;
    view.dirty->display_blit_pending = true;
  }
}

}  // namespace orvel::editor::layer_edit
