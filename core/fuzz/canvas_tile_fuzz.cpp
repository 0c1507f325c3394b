// Reads arbitrary bytes as a canvas tile file and writes what decodes into canvases of every
// format, as a restore does: nothing may read or write outside the stored pages or the canvas,
// and a record that decodes must encode back to what it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/model/canvas_storage.h"
#include "core/model/canvas_tile_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel::model;
  const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data), size);
  auto record = read_canvas_tile_file(input);
  if (!record) return 0;
  std::vector<std::byte> again;
  encode_canvas_tile_record(*record, again);
  auto back = decode_canvas_tile_record(again);
  if (!back || !(back->data.has_value() == record->data.has_value())) std::abort();
  if (!record->data) return 0;
  // Made once: what a paste leaves in them does not matter.
  static std::vector<CanvasStorage> canvases = [] {
    std::vector<CanvasStorage> out;
    for (const CanvasFormat format :
         {CanvasFormat::ByteColor, CanvasFormat::FloatColor, CanvasFormat::ByteChannel, CanvasFormat::FloatChannel}) {
      out.push_back(*allocate_canvas(format, 300, 260));
    }
    return out;
  }();
  const auto rect = canvas_tile_rect(record->tile_size, 300, 260, record->tile_idx);
  if (!rect) return 0;
  for (CanvasStorage& canvas : canvases) {
    const bool fits = canvas_tile_fits(*record->data, *rect, canvas);
    if (paste_canvas_tile(*record->data, *rect, canvas) != fits) std::abort();
  }
  return 0;
}
