/*
 * Makes a new paged canvas out of an existing one, either in another texel format at the same size
 * or at another size in the same format. Both ways first allocate the result, hand a failed
 * allocation back unchanged and return early when a side is zero. They then visit the variant
 * storage once, outside the loops, so that the loops work on concrete texel types. The source is
 * only read.
 */
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <vector>

#include "core/model/canvas_storage.h"
#include "core/model/texel_color.h"

namespace orvel::model {

namespace {

template <class Texel>
const Texel& texel_at(const CanvasData<Texel>& d, std::uint64_t x, std::uint64_t y) {
  const auto at = canvas_texel_location<Texel>(d.width, x, y);
  return d.pages[at.page][at.offset];
}

}  // namespace

std::optional<std::uint64_t> canvas_byte_size(CanvasFormat format, std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) return std::nullopt;
  // Indexed by the numeric value of the format, so the entries must follow the order of the
  // CanvasFormat enumerators; the mask below keeps the index within the four of them.
  static constexpr std::uint64_t kTexelBytes[] = {4, 16, 1, 4};
  const auto n = canvas_texel_count(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  std::uint64_t bytes = 0;
  if (!n || __builtin_mul_overflow(*n, kTexelBytes[static_cast<std::size_t>(format) & 3], &bytes)) return std::nullopt;
  return bytes;
}

Result<CanvasStorage, CanvasResolutionError> convert_canvas_format(const CanvasStorage& source, CanvasFormat format) {
  const auto w = static_cast<std::int32_t>(source.width());
  const auto h = static_cast<std::int32_t>(source.height());
  auto made = allocate_canvas(format, w, h);
  if (!made || w == 0 || h == 0) return made;
  std::visit(
      [&](const auto& from, auto& to) {
        // Runs that lie within one page on both sides, so the inner loop is plain arrays.
        const std::uint64_t n = from.width * from.height;
        using From = typename std::remove_cvref_t<decltype(from)>::texel_type;
        using To = typename std::remove_cvref_t<decltype(to)>::texel_type;
        for (std::uint64_t i = 0; i < n;) {
          const std::uint64_t fo = i % kTexelsPerPage<From>, too = i % kTexelsPerPage<To>;
          // A run ends at the last texel, at the end of the source page or at the end of the
          // target page, whichever comes first. With pages of 4 and 6 texels and n = 10 the runs
          // are 4, 2, 2 and 2.
          const std::uint64_t run = std::min({n - i, kTexelsPerPage<From> - fo, kTexelsPerPage<To> - too});
          const From* in = from.pages[i / kTexelsPerPage<From>].data() + fo;
          To* out = to.pages[i / kTexelsPerPage<To>].data() + too;
          for (std::uint64_t k = 0; k < run; ++k) out[k] = stored_texel<To>(texel_color(in[k]));
          i += run;
        }
      },
      source.value, made->value);
  return made;
}

Result<CanvasStorage, CanvasResolutionError> resample_canvas_nearest(const CanvasStorage& source, std::int32_t width,
                                                                     std::int32_t height) {
  const std::uint64_t sw = source.width(), sh = source.height();
  // A negative size becomes a huge unsigned value here, which is why the shortcut below tests the
  // signed sizes too.
  const auto dw = static_cast<std::uint64_t>(width), dh = static_cast<std::uint64_t>(height);
  // The same size maps every texel onto itself.
  if (width >= 0 && height >= 0 && sw == dw && sh == dh) return CanvasStorage(source);
  auto made = allocate_canvas(source.format(), width, height);
  if (!made) return made;
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return made;
  std::vector<std::uint64_t> columns(dw);
  // The source column of each target column, rounded down and worked out once for all rows. Going
  // from 4 to 6 columns gives 0, 0, 1, 2, 2, 3.
  for (std::uint64_t x = 0; x < dw; ++x) columns[x] = std::min(x * sw / dw, sw - 1);
  std::visit(
      [&](const auto& from) {
        using Data = std::remove_cvref_t<decltype(from)>;
        using Texel = typename Data::texel_type;
        // The result was allocated in the source's format, so it must hold the same alternative;
        // std::get throws if it does not.
        auto& to = std::get<Data>(made->value);
        // Same texel type on both sides: a copy keeps every value. Rows apart.
        tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, dh), [&](const tbb::blocked_range<std::uint64_t>& rows) {
          for (std::uint64_t y = rows.begin(); y < rows.end(); ++y) {
            const std::uint64_t sy = std::min(y * sh / dh, sh - 1);
            for_each_row_run(to, y, [&](Texel* out, std::uint64_t x, std::uint64_t n) {
              for (std::uint64_t k = 0; k < n; ++k) out[k] = texel_at(from, columns[x + k], sy);
            });
          }
        });
      },
      source.value);
  return made;
}

}  // namespace orvel::model
