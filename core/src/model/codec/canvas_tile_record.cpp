/*
 * Encodes, decodes, cuts out and pastes rectangular tiles of a paged canvas. A record is a run of
 * varints that place the tile, then an option byte, then, when data is present, a variant number,
 * a width, a height and length-prefixed pages of raw texel bytes. The file functions wrap such a
 * record in an LZ4 frame. Copies between tile and canvas go row by row, and each row is split into
 * runs where pages end, since a row may start in one page and finish in the next.
 */
#include "core/model/canvas_tile_record.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/model/canvas_storage.h"
#include "core/model/texel_color.h"

namespace orvel::model {

namespace {

using Kind = CanvasTileDecodeError::Kind;

// Reads fields front to back and remembers the first failure. After a failure byte() and take()
// give nothing and the numeric reads give 0, so a caller can read several fields in a row and
// check error once before relying on them.
class TileReader {
 public:
  explicit TileReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::optional<CanvasTileDecodeError> error;

  // Reads seven bits per byte, lowest group first, until a byte without the top bit: AC 02 gives
  // 0x2C + (2 << 7) = 300. The last permitted byte may not exceed last_byte_max, which rejects
  // both a further continuation bit and bits that would not fit the result.
  std::uint64_t varint(int max_bytes, std::uint8_t last_byte_max) {
    std::uint64_t value = 0;
    for (int i = 0; i < max_bytes; ++i) {
      const auto b = byte();
      if (!b) return 0;
      if (i == max_bytes - 1 && *b > last_byte_max) return failed(Kind::VarintTooLong);
      value |= std::uint64_t{*b & 0x7fu} << (7 * i);
      if ((*b & 0x80u) == 0) return value;
    }
    return failed(Kind::VarintTooLong);
  }
  // Nine bytes carry 63 bits, so the tenth has room for one more and may be at most 1.
  std::uint64_t u64() { return varint(10, 1); }
  // Four bytes carry 28 bits, so the fifth holds the top four and may be at most 15. That bound
  // also keeps the narrowing cast from losing bits.
  std::uint32_t u32() { return static_cast<std::uint32_t>(varint(5, 15)); }
  std::int32_t i32() { return unzigzag32(u32()); }

  std::optional<std::uint8_t> byte() {
    if (error) return std::nullopt;
    if (pos_ >= bytes_.size()) {
      failed(Kind::Truncated);
      return std::nullopt;
    }
    return std::to_integer<std::uint8_t>(bytes_[pos_++]);
  }

  // Returns a view into the input, not a copy, so it lives only as long as the bytes being
  // decoded.
  std::span<const std::byte> take(std::uint64_t n) {
    if (error) return {};
    // Comparing with the bytes left, rather than adding n to pos_, keeps a huge n from wrapping
    // around. pos_ never passes the end, so the subtraction cannot wrap either.
    if (n > bytes_.size() - pos_) {
      failed(Kind::Truncated);
      return {};
    }
    auto out = bytes_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }

  // Keeps the first error, as later ones only follow from it. The 0 returned lets varint() fail
  // and return in one statement.
  std::uint64_t failed(Kind kind) {
    if (!error) error = CanvasTileDecodeError{kind};
    return 0;
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t pos_ = 0;
};

template <class Texel>
void read_pages(TileReader& r, CanvasData<Texel>& data) {
  const std::uint64_t count = r.u64();
  // Each page takes at least its length byte, so the count cannot outrun the input.
  for (std::uint64_t p = 0; p < count && !r.error; ++p) {
    // The length counts bytes, not texels, so it must divide evenly by the texel size before it
    // can become a page length.
    const std::uint64_t length = r.u64();
    if (r.error) return;
    if (length % sizeof(Texel) != 0) {
      r.failed(Kind::PageLength);
      return;
    }
    // The bytes are taken before the page is allocated, so a length that runs past the input fails
    // here and never sizes an allocation.
    const std::span<const std::byte> bytes = r.take(length);
    if (r.error) return;
    auto& page = data.pages.emplace_back(CanvasPage<Texel>::uninitialized(bytes.size() / sizeof(Texel)));
    if (!bytes.empty()) std::memcpy(static_cast<void*>(page.data()), bytes.data(), bytes.size());
  }
}

// Writes the part of a record that read_pages and the two reads before it take back: width,
// height, page count, then each page as a byte length and its texels exactly as they lie in
// memory.
template <class Texel>
void write_pages(const CanvasData<Texel>& data, std::vector<std::byte>& out) {
  write_varint(data.width, out);
  write_varint(data.height, out);
  write_varint(data.pages.size(), out);
  for (const auto& page : data.pages) {
    const auto bytes = std::as_bytes(std::span(page));
    write_varint(bytes.size(), out);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
}

// Calls fn(texel pointer, count) for the runs of `count` texels from flat index `start`,
// split where pages end.
template <class Texel, class Pages, class Fn>
void for_each_run(Pages& pages, std::uint64_t start, std::uint64_t count, Fn&& fn) {
  // With 100 texels to a page, start 90 and count 30 would give a run of 10 at offset 90 of page
  // 0, then 20 at offset 0 of page 1. The caller must make sure the pages cover the whole range,
  // as pages[at.page] is not checked here.
  while (count > 0) {
    const CanvasTexelLocation at{start / kTexelsPerPage<Texel>, start % kTexelsPerPage<Texel>};
    const std::uint64_t n = std::min(count, kTexelsPerPage<Texel> - at.offset);
    fn(pages[at.page].data() + at.offset, n);
    start += n;
    count -= n;
  }
}

// Pages laid out as a canvas of `texels` texels has them: all full but the last.
template <class Texel>
bool pages_hold(const CanvasData<Texel>& data, std::uint64_t texels) {
  // Checking the page count first means the loop asks for the expected length only of pages that
  // such a canvas has.
  if (data.pages.size() != canvas_page_count<Texel>(texels)) return false;
  for (std::size_t p = 0; p < data.pages.size(); ++p) {
    if (data.pages[p].size() != canvas_page_length<Texel>(texels, p)) return false;
  }
  return true;
}

}  // namespace

std::string_view CanvasTileDecodeError::message() const {
  switch (kind) {
    case Kind::Frame: return "malformed tile file";
    case Kind::Truncated: return "tile record ends early";
    case Kind::VarintTooLong: return "varint too long";
    case Kind::BadOption: return "option byte neither 0 nor 1";
    case Kind::BadVariant: return "unknown texel format";
    case Kind::PageLength: return "page not a whole number of texels";
    case Kind::TooLarge: return "tile too large";
  }
  return {};
}

// Emits seven bits at a time, lowest first, with the top bit set on every byte but the last. 300
// becomes AC 02, and 0 still takes one byte.
void write_varint(std::uint64_t value, std::vector<std::byte>& out) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::byte>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::byte>(value));
}

// Folds the sign into the lowest bit so that small negative numbers stay short as varints: 0, -1,
// 1, -2 become 0, 1, 2, 3. The left shift is done unsigned because the sign bit may be shifted
// out.
std::uint32_t zigzag32(std::int32_t value) {
  return (static_cast<std::uint32_t>(value) << 1) ^ static_cast<std::uint32_t>(value >> 31);
}

// The lowest bit turns into a mask of all zeros or all ones. For 3 the mask is all ones and 3 >> 1
// is 1, so the result is -2.
std::int32_t unzigzag32(std::uint32_t value) {
  return static_cast<std::int32_t>((value >> 1) ^ (~(value & 1) + 1));
}

// Tiles are numbered row by row, and those at the right and bottom edges are cut to the canvas.
// For tile size 256 on 1000 by 600 there are 4 tiles across, so index 7 is column 3, row 1: origin
// (768, 256), size 232 by 256. Index 12 would be row 3 of 3 and gives nullopt.
std::optional<CanvasTileRect> canvas_tile_rect(std::int32_t tile_size, std::int64_t width, std::int64_t height,
                                               std::uint64_t tile_idx) {
  if (tile_size < 1 || width < 1 || height < 1) return std::nullopt;
  const auto t = static_cast<std::uint64_t>(tile_size);
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  // Rounds up, so a partial last column counts as a tile. The operands were checked positive and
  // widened to unsigned, so the addition cannot wrap.
  const std::uint64_t across = (w + t - 1) / t;
  const std::uint64_t column = tile_idx % across;
  const std::uint64_t row = tile_idx / across;
  const std::uint64_t x0 = column * t;
  if (x0 >= w || row >= (h + t - 1) / t) return std::nullopt;
  const std::uint64_t y0 = row * t;
  return CanvasTileRect{x0, y0, std::min(w - x0, t), std::min(h - y0, t)};
}

// Appends to out without clearing it. A record without data ends with its option byte 0, which
// encode_canvas_tile relies on.
void encode_canvas_tile_record(const CanvasTileRecord& record, std::vector<std::byte>& out) {
  write_varint(record.texture_set_idx, out);
  write_varint(record.layer_idx, out);
  write_varint(record.domain_idx, out);
  write_varint(zigzag32(record.tile_size), out);
  write_varint(record.tile_idx, out);
  if (!record.data) {
    out.push_back(std::byte{0});
    return;
  }
  out.push_back(std::byte{1});
  // The position of the alternative in the variant is the format number on disk, so reordering the
  // alternatives would change how existing records decode.
  write_varint(record.data->value.index(), out);
  std::visit([&](const auto& data) { write_pages(data, out); }, record.data->value);
}

Result<CanvasTileRecord, CanvasTileDecodeError> decode_canvas_tile_record(std::span<const std::byte> bytes) {
  TileReader r(bytes);
  CanvasTileRecord record;
  record.texture_set_idx = r.u64();
  record.layer_idx = r.u64();
  record.domain_idx = r.u64();
  record.tile_size = r.i32();
  record.tile_idx = r.u64();
  // After an earlier failure this is nullopt, so both tests below are skipped and the first error
  // is the one reported.
  const auto present = r.byte();
  if (present && *present > 1) r.failed(Kind::BadOption);
  if (present && *present == 1) {
    const std::uint32_t variant = r.u32();
    if (!r.error && variant > 3) r.failed(Kind::BadVariant);
    if (!r.error) {
      CanvasStorage storage;
      // The alternative is chosen before its pages are read because the texel type decides which
      // page lengths are valid and how the bytes are laid out.
      switch (variant) {
        case 0: storage.value.emplace<0>(); break;
        case 1: storage.value.emplace<1>(); break;
        case 2: storage.value.emplace<2>(); break;
        default: storage.value.emplace<3>(); break;
      }
      std::visit(
          [&](auto& data) {
            data.width = r.u64();
            data.height = r.u64();
            read_pages(r, data);
          },
          storage.value);
      record.data = std::move(storage);
    }
  }
  // Fields read after a failure are zeros, so the partly filled record is dropped here instead of
  // returned.
  if (r.error) return Err{*r.error};
  return record;
}

ByteBuffer write_canvas_tile_file(const CanvasTileRecord& record) {
  std::vector<std::byte> encoded;
  if (record.data) {
    // Room for the texel bytes plus 64 for the numbers around them. This only saves reallocations;
    // the vector still grows if the estimate falls short.
    encoded.reserve(64 + std::visit(
                             [](const auto& d) {
                               std::size_t n = 0;
                               for (const auto& page : d.pages) n += page.size() * sizeof(page[0]);
                               return n;
                             },
                             record.data->value));
  }
  encode_canvas_tile_record(record, encoded);
  return lz4_frame_compress(encoded);
}

// The decoded pages are copies, so scratch may be reused for the next file once this returns. Each
// way the LZ4 step can fail is reported as Kind::Frame.
Result<CanvasTileRecord, CanvasTileDecodeError> read_canvas_tile_file(std::span<const std::byte> file,
                                                                      ByteBuffer& scratch) {
  if (!lz4_frame_decompress(file, kMaxCanvasTileRecordBytes, scratch)) return Err{CanvasTileDecodeError{Kind::Frame}};
  return decode_canvas_tile_record(scratch.bytes());
}

Result<CanvasTileRecord, CanvasTileDecodeError> read_canvas_tile_file(std::span<const std::byte> file) {
  ByteBuffer scratch;
  return read_canvas_tile_file(file, scratch);
}

// Writes the record that copy_canvas_tile followed by encode_canvas_tile_record would give, but
// takes the texels straight from the canvas. Any data in where is ignored. The rect must lie
// inside the canvas, as nothing here checks it.
void encode_canvas_tile(const CanvasTileRecord& where, const CanvasStorage& canvas, const CanvasTileRect& rect,
                        std::vector<std::byte>& out) {
  CanvasTileRecord header = where;
  header.data.reset();
  encode_canvas_tile_record(header, out);
  out.back() = std::byte{1};  // the option byte: data present
  write_varint(canvas.value.index(), out);
  std::visit(
      [&](const auto& source) {
        using Texel = typename std::remove_cvref_t<decltype(source)>::texel_type;
        const std::uint64_t texels = rect.width * rect.height;
        write_varint(rect.width, out);
        write_varint(rect.height, out);
        // A tile always fits in one page.
        write_varint(texels == 0 ? 0 : 1, out);
        // An empty tile has a page count of 0, so no page length may follow.
        if (texels == 0) return;
        write_varint(texels * sizeof(Texel), out);
        for (std::uint64_t j = 0; j < rect.height; ++j) {
          // Canvas texels are numbered row by row across all pages, so row j of the tile starts at
          // (y0 + j) * width + x0.
          for_each_run<Texel>(source.pages, (rect.y0 + j) * source.width + rect.x0, rect.width,
                              [&](const Texel* p, std::uint64_t n) {
                                const auto* b = reinterpret_cast<const std::byte*>(p);
                                out.insert(out.end(), b, b + n * sizeof(Texel));
                              });
        }
      },
      canvas.value);
}

// Gathers the rect's rows into a tile of the same texel type. Like encode_canvas_tile, it expects
// a rect inside the canvas.
CanvasStorage copy_canvas_tile(const CanvasStorage& canvas, const CanvasTileRect& rect) {
  return std::visit(
      [&](const auto& source) -> CanvasStorage {
        using Data = std::remove_cvref_t<decltype(source)>;
        using Texel = typename Data::texel_type;
        Data tile;
        tile.width = rect.width;
        tile.height = rect.height;
        // A tile always fits in one page.
        auto& page = tile.pages.emplace_back(CanvasPage<Texel>::uninitialized(rect.width * rect.height));
        std::size_t filled = 0;
        for (std::uint64_t j = 0; j < rect.height; ++j) {
          for_each_run<Texel>(source.pages, (rect.y0 + j) * source.width + rect.x0, rect.width,
                              [&](const Texel* p, std::uint64_t n) {
                                std::copy_n(p, n, page.data() + filled);
                                filled += n;
                              });
        }
        // An empty tile must have no pages at all, to agree with the page count of 0 that
        // encode_canvas_tile writes.
        if (page.empty()) tile.pages.clear();
        return CanvasStorage{std::move(tile)};
      },
      canvas.value);
}

// Checks the sizes and the page layout of both sides, which is what makes the unchecked page
// indexing in paste_canvas_tile stay in range. The texel types may differ.
bool canvas_tile_fits(const CanvasStorage& tile, const CanvasTileRect& rect, const CanvasStorage& canvas) {
  const bool tile_fits = std::visit(
      [&](const auto& t) {
        return t.width == rect.width && t.height == rect.height && pages_hold(t, rect.width * rect.height);
      },
      tile.value);
  if (!tile_fits) return false;
  const bool canvas_fits = std::visit(
      [&](const auto& c) {
        const auto texels = canvas_texel_count(c.width, c.height);
        // The texel count is tested first, since pages_hold dereferences it.
        return texels && rect.x0 + rect.width <= c.width && rect.y0 + rect.height <= c.height &&
               pages_hold(c, *texels);
      },
      canvas.value);
  return canvas_fits;
}

// Returns false before any write when the tile does not fit, so the canvas is then unchanged.
bool paste_canvas_tile(const CanvasStorage& tile, const CanvasTileRect& rect, CanvasStorage& canvas) {
  if (!canvas_tile_fits(tile, rect, canvas)) return false;
  std::visit(
      [&](const auto& t, auto& c) {
        using From = typename std::remove_cvref_t<decltype(t)>::texel_type;
        using To = typename std::remove_cvref_t<decltype(c)>::texel_type;
        for (std::uint64_t j = 0; j < rect.height; ++j) {
          std::uint64_t from = j * rect.width;
          // Two run loops are nested because page lengths depend on the texel type: one run in the
          // canvas may span several in the tile. The inner loops advance out themselves, and from
          // moves on only after the whole canvas run is filled.
          for_each_run<To>(c.pages, (rect.y0 + j) * c.width + rect.x0, rect.width, [&](To* out, std::uint64_t n) {
            if constexpr (std::is_same_v<From, To>) {
              for_each_run<From>(t.pages, from, n, [&](const From* in, std::uint64_t m) {
                std::copy(in, in + m, out);
                out += m;
              });
            } else {
              for_each_run<From>(t.pages, from, n, [&](const From* in, std::uint64_t m) {
                // Differing formats are converted texel by texel, through the common color value
                // to the canvas's stored form.
                for (std::uint64_t i = 0; i < m; ++i) *out++ = stored_texel<To>(texel_color(in[i]));
              });
            }
            from += n;
          });
        }
      },
      tile.value, canvas.value);
  return true;
}

}  // namespace orvel::model
