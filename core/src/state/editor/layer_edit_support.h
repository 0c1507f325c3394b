#pragma once

// What the texture-set, layer content, merge and layer image handlers share.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "application/translation.h"
#include "core/model/canvas_storage.h"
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

inline std::uint64_t texel_bytes(model::CanvasFormat f) {
  static constexpr std::uint64_t kBytes[] = {4, 16, 1, 4};
  return kBytes[static_cast<std::size_t>(f) & 3];
}

// Whether canvases of `bytes_per_texel` bytes a texel in all can be had at the size; a
// refusal is told as the layer actions tell a size that is too large.
inline bool canvases_allowed(EditorState& editor, std::int64_t width, std::int64_t height,
                             std::uint64_t bytes_per_texel) {
  if (bytes_per_texel == 0 || canvas_size_allowed(width, height, bytes_per_texel, std::nullopt)) return true;
  error(editor, "notification.layer.size_too_large",
        {{"width", std::to_string(width)}, {"height", std::to_string(height)}});
  return false;
}

// A layer span entry in the making: written before the change; a write failure costs only
// the entry. `valid` is false when the span names no texture set or layers.
class SpanEntry {
 public:
  SpanEntry(EditorState& editor, std::string_view key, std::size_t t, std::uint64_t start, std::uint64_t span,
            std::uint64_t inserted)
      : editor_(editor), recorder_(new_history_recorder(core_text_or_key(key))) {
    const auto outcome = record_layer_span(recorder_, editor.model.texture_sets, t, start, span, inserted);
    valid_ = outcome == LayerSpanOutcome::Done || outcome == LayerSpanOutcome::WriteFailed;
    written_ = outcome == LayerSpanOutcome::Done;
    if (!written_) remove_recorder_directory(recorder_.id);
  }
  SpanEntry(const SpanEntry&) = delete;
  SpanEntry& operator=(const SpanEntry&) = delete;
  ~SpanEntry() {
    if (written_) remove_recorder_directory(recorder_.id);
  }

  bool valid() const { return valid_; }
  // Pushes the entry when it was written; without push the entry is dropped.
  void push() {
    if (!written_) {
      if (valid_) editor_.history.note_unrecorded_change();
      return;
    }
    written_ = false;
    push_history_record(editor_.history, std::make_unique<LayerSpanHistoryRecord>(std::move(recorder_)));
  }

 private:
  EditorState& editor_;
  HistoryRecorder recorder_;
  bool valid_ = false;
  bool written_ = false;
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
