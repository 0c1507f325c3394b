#include "core/state/memory_breakdown.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/model/canvas_storage.h"
#include "core/state/editor_state.h"

namespace orvel {
namespace {

model::CanvasStorage canvas(model::CanvasFormat format, std::int32_t w, std::int32_t h) {
  return *model::allocate_canvas(format, w, h);
}

// Canvases count by their texels whatever their format, constants and disabled domains hold
// nothing, and a panel's buffers count by what they hold, not by their size in use.
// (G-buffer: RG32F + RGBA16 + RGBA8 texels.)
TEST(MemoryBreakdown, CountsEachKindOfBuffer) {
  EditorState editor("orvel", std::make_shared<NotificationCenter>());
  model::TextureSet set;
  model::CanvasLayer layer;
  layer.domain_storages = {model::DomainStorage::canvas(canvas(model::CanvasFormat::ByteColor, 64, 32)),
                           model::DomainStorage::constant({1, 1, 1, 1}), model::DomainStorage::disabled(),
                           model::DomainStorage::canvas(canvas(model::CanvasFormat::FloatChannel, 10, 10))};
  set.layers.push_back(std::move(layer));
  editor.model.texture_sets.push_back(std::move(set));

  PanelViewState& view = editor.panel_view_states.emplace_back();
  view.uv_buffer.reserve(100);
  view.uv_buffer.resize(10);
  view.material_buffer.resize(100);
  view.buffer_size = {5, 2};  // and G-buffer targets of that size
  ToolBlitView& target = view.tool_blit_targets.emplace_back();
  target.pixels.resize(50);
  target.canvases.push_back(canvas(model::CanvasFormat::ByteChannel, 8, 4));

  const MemoryBreakdown b = memory_breakdown(editor);
  EXPECT_EQ(b.layer_canvases, 64u * 32 * 4 + 10 * 10 * 4);
  EXPECT_EQ(b.display_textures, 100 * (sizeof(view.uv_buffer[0]) + sizeof(MaterialSample)) + 5 * 2 * 20);
  EXPECT_EQ(b.tool_blit_records, 50 * sizeof(ToolBlitPixel) + 8 * 4);
  EXPECT_EQ(memory_breakdown_line({67'108'864, 1'500'000, 0}),
            "[memory] layer canvases: 67.1 MB, display textures: 1.5 MB, tool blit records: 0.0 MB\n");
}

}  // namespace
}  // namespace orvel
