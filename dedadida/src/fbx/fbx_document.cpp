#include "dedadida/fbx/fbx_document.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "base/huge_pages.h"
#include "dedadida/import_budget.h"
#include "scene/fresh_arrays.h"

namespace orvel::fbx {

namespace {

// A double as an integer the way a scalar's as_int reads it.
std::int64_t int_of(double d) {
  if (!std::isfinite(d)) return 0;
  if (d >= 9.2e18 || d <= -9.2e18) return 0;
  return static_cast<std::int64_t>(d);
}

template <typename T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;  // the build targets little-endian hosts only
}

// Adler-32 of `size` bytes, continuing from `adler`: zlib's checksum, taken 16 bytes at a
// time where the host has SSE2 (several times faster than zlib's own on large arrays).
std::uint32_t adler32_of(std::uint32_t adler, const std::uint8_t* p, std::size_t size) {
#if defined(__SSE2__)
  constexpr std::uint32_t kBase = 65521;
  constexpr std::size_t kBlock = 5552 / 16 * 16;  // the lane sums stay within 32 bits per block
  std::uint64_t a = adler & 0xFFFF, b = adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weights_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  auto total = [](__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return std::uint64_t{static_cast<std::uint32_t>(_mm_cvtsi128_si32(v))};
  };
  while (size >= 16) {
    const std::size_t chunks = std::min(size, kBlock) / 16;
    // Over a block of 16-byte chunks: the byte sums, the sums before each chunk (each byte
    // counts once more for every later chunk) and each chunk's bytes weighted 16 down to 1.
    __m128i sums = zero, prior = zero, weighted = zero;
    for (std::size_t j = 0; j < chunks; ++j, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      prior = _mm_add_epi32(prior, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weights_lo));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weights_hi));
    }
    b = (b + a * 16 * chunks + 16 * total(prior) + total(weighted)) % kBase;
    a = (a + total(sums)) % kBase;
    size -= chunks * 16;
  }
  for (std::size_t i = 0; i < size; ++i) {
    a += p[i];
    b += a;
  }
  return static_cast<std::uint32_t>((b % kBase) << 16 | (a % kBase));
#else
  return static_cast<std::uint32_t>(adler32_z(adler, p, size));
#endif
}

}  // namespace

std::int64_t Property::as_int() const {
  if (kind == Kind::Int) return i;
  if (kind != Kind::Float) return 0;
  return int_of(d);
}

double Property::double_at(std::size_t k) const {
  if (!is_array()) return as_double();
  const std::uint8_t* p = bytes_.get();
  switch (stored) {
    case Stored::Double: return load<double>(p + 8 * k);
    case Stored::Float: return load<float>(p + 4 * k);
    case Stored::Int64: return static_cast<double>(load<std::int64_t>(p + 8 * k));
    case Stored::Int32: return load<std::int32_t>(p + 4 * k);
    case Stored::Bool: return p[k] != 0 ? 1.0 : 0.0;
  }
  return 0;
}

std::int64_t Property::integer_at(std::size_t k) const {
  if (!is_array()) return as_int();
  const std::uint8_t* p = bytes_.get();
  switch (stored) {
    case Stored::Double: return int_of(load<double>(p + 8 * k));
    case Stored::Float: return int_of(load<float>(p + 4 * k));
    case Stored::Int64: return load<std::int64_t>(p + 8 * k);
    case Stored::Int32: return load<std::int32_t>(p + 4 * k);
    case Stored::Bool: return p[k] != 0;
  }
  return 0;
}

std::uint8_t* Property::make_array(Stored type, std::size_t count) {
  kind = type == Stored::Double || type == Stored::Float ? Kind::FloatArray : Kind::IntArray;
  stored = type;
  count_ = count;
  const std::size_t bytes = count * stored_size(type);
  // Not zeroed: every byte is written before it is read.
  bytes_ = bytes == 0 ? nullptr : std::shared_ptr<std::uint8_t[]>(new std::uint8_t[bytes]);
  return bytes_.get();
}

void Property::release_array() {
  bytes_.reset();
  count_ = 0;
}

std::vector<double> Property::doubles() const {
  if (is_array()) {
    std::vector<double> out(count_);
    for (std::size_t k = 0; k < count_; ++k) out[k] = double_at(k);
    return out;
  }
  if (is_number()) return {as_double()};
  return {};
}

std::vector<std::int64_t> Property::integers() const {
  if (is_array()) {
    std::vector<std::int64_t> out(count_);
    for (std::size_t k = 0; k < count_; ++k) out[k] = integer_at(k);
    return out;
  }
  if (is_number()) return {as_int()};
  return {};
}

const Element* Element::child(std::string_view want) const {
  for (const Element& c : children) {
    if (c.name == want) return &c;
  }
  return nullptr;
}

namespace {

constexpr char kBinaryMagic[] = "Kaydara FBX Binary  ";  // followed by 00 1A 00

constexpr std::string_view kBudgetFailure = "the document needs more memory than the import allows";
constexpr std::string_view kInflateFailure = "array data failed to decompress";
constexpr std::string_view kUnknownProperty = "unknown property type";

// Whether a record of `name` below `parent` (none at the top level) is scene data.
bool is_scene_record(const std::string* parent, std::string_view name) {
  static constexpr std::string_view kTop[] = {"FBXHeaderExtension", "GlobalSettings", "Definitions", "Objects",
                                              "Connections"};
  static constexpr std::string_view kObjects[] = {"Model", "Geometry", "Material", "Texture", "LayeredTexture",
                                                  "Video"};
  if (!parent) return std::find(std::begin(kTop), std::end(kTop), name) != std::end(kTop);
  if (*parent == "Objects") return std::find(std::begin(kObjects), std::end(kObjects), name) != std::end(kObjects);
  return true;
}

// Counts against the budget when there is one.
bool charge(const DocumentLimits& limits, std::uint64_t count, std::uint64_t item_bytes) {
  return !limits.budget || limits.budget->charge(count, item_bytes, "the FBX document");
}

using Bytes = std::span<const std::uint8_t>;

template <typename T>
T read_le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;  // the build targets little-endian hosts only
}

class BinaryReader {
 public:
  BinaryReader(Bytes bytes, const DocumentLimits& limits, std::uint32_t version)
      : bytes_(bytes), limits_(limits), wide_(version >= 7500) {}

  // Reads the records of one list up to its null record.
  // Below a record that is not scene data (`needed` false: the property templates of
  // Definitions), a record whose properties are of a type this reader does not know is left
  // out rather than failing the file.
  Result<void, std::string> read_list(std::size_t& pos, std::size_t end, std::vector<Element>& out, std::uint32_t depth,
                                      const std::string* parent = nullptr, bool needed = true) {
    if (depth > limits_.max_depth) return Err{std::string("elements nested too deeply")};
    const std::size_t header = wide_ ? 25 : 13;
    while (true) {
      if (end - pos < header) return Err{std::string("truncated record header")};
      std::uint64_t end_offset, prop_count, prop_bytes;
      std::uint8_t name_len;
      const std::uint8_t* p = bytes_.data() + pos;
      if (wide_) {
        end_offset = read_le<std::uint64_t>(p);
        prop_count = read_le<std::uint64_t>(p + 8);
        prop_bytes = read_le<std::uint64_t>(p + 16);
        name_len = p[24];
      } else {
        end_offset = read_le<std::uint32_t>(p);
        prop_count = read_le<std::uint32_t>(p + 4);
        prop_bytes = read_le<std::uint32_t>(p + 8);
        name_len = p[12];
      }
      if (end_offset == 0 && prop_count == 0 && prop_bytes == 0 && name_len == 0) {
        pos += header;
        return {};
      }
      if (end_offset < pos + header || end_offset > end) return Err{std::string("record end offset out of range")};
      const std::size_t rec_end = static_cast<std::size_t>(end_offset);
      std::size_t q = pos + header;
      if (rec_end - q < name_len) return Err{std::string("record name out of range")};
      const std::string_view name(reinterpret_cast<const char*>(bytes_.data() + q), name_len);
      if (limits_.scene_records_only && depth <= 1 && !is_scene_record(parent, name)) {
        pos = rec_end;
        continue;
      }
      if (++element_count_ > limits_.max_elements) return Err{std::string("too many elements")};
      if (!fbx::charge(limits_, 1, sizeof(Element) + name_len)) return Err{std::string(kBudgetFailure)};
      Element el;
      el.name.assign(name);
      q += name_len;
      if (prop_bytes > rec_end - q) return Err{std::string("property list out of range")};
      const std::size_t props_end = q + static_cast<std::size_t>(prop_bytes);
      // Each property takes at least two bytes, so the count claim is bounded by the length.
      if (prop_count > prop_bytes) return Err{std::string("property count exceeds property bytes")};
      property_count_ += prop_count;
      if (property_count_ > limits_.max_properties) return Err{std::string("too many properties")};
      if (!fbx::charge(limits_, prop_count, sizeof(Property))) return Err{std::string(kBudgetFailure)};
      // The count is a claim: reserve little and let real properties grow the list.
      el.props.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(prop_count, 16)));
      const bool el_needed = needed && !(depth == 0 && name == "Definitions");
      bool unknown = false;
      for (std::uint64_t i = 0; i < prop_count; ++i) {
        auto r = read_property(q, props_end, el.name == "Content");
        if (!r && !el_needed && r.error() == kUnknownProperty) {
          unknown = true;
          break;
        }
        if (!r) return Err{std::move(r.error())};
        if (r.value()) el.props.push_back(std::move(*r.value()));
      }
      if (unknown) {
        pos = rec_end;
        continue;
      }
      if (q != props_end) return Err{std::string("property list length mismatch")};
      if (q < rec_end) {
        auto r = read_list(q, rec_end, el.children, depth + 1, &el.name, el_needed);
        if (!r) return r;
        if (q != rec_end) return Err{std::string("nested list length mismatch")};
      }
      out.push_back(std::move(el));
      pos = rec_end;
    }
  }

 private:
  Result<bool, std::string> charge(std::uint64_t count) {
    if (count > limits_.max_array_bytes / 8 || array_bytes_ + count * 8 > limits_.max_array_bytes) {
      return Err{std::string("array data exceeds the limit")};
    }
    if (!fbx::charge(limits_, count, 8)) return Err{std::string(kBudgetFailure)};
    array_bytes_ += count * 8;
    return true;
  }

  Result<std::optional<Property>, std::string> read_property(std::size_t& q, std::size_t end, bool content) {
    if (q >= end) return Err{std::string("truncated property")};
    const char code = static_cast<char>(bytes_[q++]);
    const std::size_t left = end - q;
    const std::uint8_t* p = bytes_.data() + q;
    Property prop;
    auto scalar_int = [&](std::int64_t v, std::size_t n) {
      prop.kind = Property::Kind::Int;
      prop.i = v;
      q += n;
    };
    switch (code) {
      case 'Y':
        if (left < 2) break;
        scalar_int(read_le<std::int16_t>(p), 2);
        return std::optional<Property>(std::move(prop));
      case 'C':
      case 'B':
        if (left < 1) break;
        scalar_int(p[0] != 0, 1);
        return std::optional<Property>(std::move(prop));
      case 'I':
        if (left < 4) break;
        scalar_int(read_le<std::int32_t>(p), 4);
        return std::optional<Property>(std::move(prop));
      case 'L':
        if (left < 8) break;
        scalar_int(read_le<std::int64_t>(p), 8);
        return std::optional<Property>(std::move(prop));
      case 'F':
        if (left < 4) break;
        prop.kind = Property::Kind::Float;
        prop.d = read_le<float>(p);
        q += 4;
        return std::optional<Property>(std::move(prop));
      case 'D':
        if (left < 8) break;
        prop.kind = Property::Kind::Float;
        prop.d = read_le<double>(p);
        q += 8;
        return std::optional<Property>(std::move(prop));
      case 'S':
      case 'R': {
        if (left < 4) break;
        const std::uint32_t len = read_le<std::uint32_t>(p);
        if (len > left - 4) return Err{std::string("string property out of range")};
        prop.kind = code == 'S' ? Property::Kind::String : Property::Kind::Raw;
        if (code == 'S' || !content || limits_.keep_content) {
          if (!fbx::charge(limits_, len, 1)) return Err{std::string(kBudgetFailure)};
          prop.s.assign(reinterpret_cast<const char*>(p + 4), len);
        }
        q += 4 + std::size_t{len};
        return std::optional<Property>(std::move(prop));
      }
      case 'f':
      case 'd':
      case 'l':
      case 'i':
      case 'b':
      case 'c': {
        if (left < 12) break;
        const std::uint32_t count = read_le<std::uint32_t>(p);
        const std::uint32_t encoding = read_le<std::uint32_t>(p + 4);
        const std::uint32_t stored = read_le<std::uint32_t>(p + 8);
        if (stored > left - 12) return Err{std::string("array data out of range")};
        const auto type = code == 'c' ? Property::Stored::Bool : static_cast<Property::Stored>(code);
        const std::uint64_t raw_size = std::uint64_t{count} * Property::stored_size(type);
        const std::uint8_t* data = p + 12;
        if (encoding == 1) {
          // Deflate cannot expand more than about 1032 to 1: a larger claim is a lie.
          if (raw_size > std::uint64_t{stored} * 1032 + 64) return Err{std::string("array count exceeds its data")};
          auto ok = charge(count);
          if (!ok) return Err{std::move(ok.error())};
          std::uint8_t* out = prop.make_array(type, count);
          Inflation job{data, stored, static_cast<std::size_t>(raw_size), out, prop.storage(), std::nullopt};
          if (raw_size < kInflateLater) {
            if (!inflate_exact(job)) return Err{std::string(kInflateFailure)};
          } else {
            // Large arrays are inflated together once the records are read (see finish()).
            if (limits_.budget) job.budget = *limits_.budget;
            later_.push_back(std::move(job));
          }
        } else if (encoding == 0) {
          if (raw_size != stored) return Err{std::string("array length does not match its count")};
          auto ok = charge(count);
          if (!ok) return Err{std::move(ok.error())};
          std::uint8_t* out = prop.make_array(type, count);
          prepare_fresh_memory(out, static_cast<std::size_t>(raw_size));
          if (raw_size != 0) std::memcpy(out, data, static_cast<std::size_t>(raw_size));
        } else {
          return Err{std::string("unknown array encoding")};
        }
        q += 12 + std::size_t{stored};
        return std::optional<Property>(std::move(prop));
      }
      default:
        return Err{std::string(kUnknownProperty)};
    }
    return Err{std::string("truncated property")};
  }

  // One compressed array to inflate into its property's storage.
  struct Inflation {
    const std::uint8_t* src;
    std::size_t len;
    std::size_t want;
    std::uint8_t* out;
    std::shared_ptr<std::uint8_t[]> keep;  // the storage, alive even when its element was dropped
    std::optional<ImportBudget> budget;     // the budget as it stood once this array was counted
  };

  // Arrays this large are inflated after the records are read, side by side.
  static constexpr std::size_t kInflateLater = 256 << 10;

  // Inflates exactly `want` bytes into `out`: a zlib stream (header, deflate data, Adler-32 of
  // the output). Large outputs come in pieces, each checksummed while the next inflates.
  static bool inflate_exact(const Inflation& job) {
    const std::uint8_t* src = job.src;
    const std::size_t len = job.len;
    if (len < 2) return false;
    // An empty array has no storage, but zlib takes no null output buffer: one byte stands in.
    std::uint8_t none = 0;
    std::uint8_t* const out = job.out != nullptr ? job.out : &none;
    const unsigned cmf = src[0], flg = src[1];
    if (((cmf << 8) | flg) % 31 != 0 || (cmf & 0x0F) != Z_DEFLATED || (cmf >> 4) + 8 > 15 || (flg & 0x20) != 0) {
      return false;  // a bad header, another method, a window past 32 KiB or a preset dictionary
    }
    // Backed with memory here, in the inflating task, so that large arrays are backed side by side.
    prepare_fresh_memory(out, job.want);
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(src + 2);
    zs.avail_in = static_cast<uInt>(len - 2);
    constexpr std::size_t kPiece = 1 << 20;
    const std::size_t pieces = job.want < 2 * kPiece ? 1 : (job.want + kPiece - 1) / kPiece;
    std::vector<uLong> sums(pieces);
    tbb::task_group sums_taken;
    int rc = Z_OK;
    std::size_t done = 0;
    for (std::size_t k = 0; k < pieces && rc == Z_OK; ++k) {
      const std::size_t room = pieces == 1 ? job.want : std::min(kPiece, job.want - done);
      zs.next_out = out + done;
      zs.avail_out = static_cast<uInt>(room);
      rc = inflate(&zs, pieces == 1 ? Z_FINISH : Z_NO_FLUSH);
      if (zs.avail_out != 0 && rc == Z_OK) rc = Z_BUF_ERROR;  // stalled: the input ran out
      const std::uint8_t* piece = out + done;
      const std::size_t made = room - zs.avail_out;
      done += made;
      sums_taken.run([&sums, k, piece, made] { sums[k] = adler32_of(1, piece, made); });
    }
    sums_taken.wait();
    const bool ended = rc == Z_STREAM_END && zs.total_out == job.want && zs.avail_in >= 4;
    const std::uint8_t* trailer = zs.next_in;
    inflateEnd(&zs);
    if (!ended) return false;
    const std::uint32_t expected = (std::uint32_t{trailer[0]} << 24) | (std::uint32_t{trailer[1]} << 16) |
                                   (std::uint32_t{trailer[2]} << 8) | std::uint32_t{trailer[3]};
    uLong sum = sums[0];
    for (std::size_t k = 1; k < pieces; ++k) {
      sum = adler32_combine64(sum, sums[k], static_cast<z_off64_t>(std::min(kPiece, job.want - k * kPiece)));
    }
    return static_cast<std::uint32_t>(sum) == expected;
  }

 public:
  // Inflates the arrays left for later. False when one fails: the earliest such stopped the
  // parse where it was read, so the budget goes back to how it stood there.
  bool finish() {
    std::vector<std::uint8_t> failed(later_.size(), 0);
    // The largest first, so that the longest inflation starts at once.
    std::vector<std::size_t> order(later_.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return later_[a].want > later_[b].want; });
    tbb::parallel_for(std::size_t{0}, order.size(), std::size_t{1}, [&](std::size_t k) {
      const std::size_t j = order[k];
      if (!inflate_exact(later_[j])) failed[j] = 1;
    });
    for (std::size_t j = 0; j < later_.size(); ++j) {
      if (!failed[j]) continue;
      if (limits_.budget) *limits_.budget = *later_[j].budget;
      later_.clear();
      return false;
    }
    later_.clear();
    return true;
  }

 private:
  Bytes bytes_;
  const DocumentLimits& limits_;
  bool wide_;
  std::uint64_t element_count_ = 0;
  std::uint64_t property_count_ = 0;
  std::uint64_t array_bytes_ = 0;
  std::vector<Inflation> later_;
};

// ---- ASCII ----

class AsciiReader {
 public:
  AsciiReader(std::string_view text, const DocumentLimits& limits) : t_(text), limits_(limits) {}

  Result<void, std::string> read_all(Element& root) {
    auto r = read_body(root, 0, true);
    if (!r) return r;
    return {};
  }

 private:
  bool at_end() const { return pos_ >= t_.size(); }
  char peek() const { return pos_ < t_.size() ? t_[pos_] : '\0'; }

  // Skips blanks and comments; stops at a line break unless `lines` is set.
  void skip(bool lines) {
    while (pos_ < t_.size()) {
      const char c = t_[pos_];
      if (c == ';') {
        while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\0' || (lines && c == '\n')) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  static bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|' ||
           c == '-' || c == '+' || c == '.' || c == '*' || c == '#';
  }

  Result<void, std::string> read_body(Element& parent, std::uint32_t depth, bool top, bool in_array = false) {
    if (depth > limits_.max_depth) return Err{std::string("elements nested too deeply")};
    while (true) {
      skip(true);
      if (at_end()) {
        if (top) return {};
        return Err{std::string("unexpected end of file inside an element")};
      }
      if (peek() == '}') {
        if (top) return Err{std::string("unmatched '}'")};
        ++pos_;
        return {};
      }
      const std::size_t start = pos_;
      while (pos_ < t_.size() && t_[pos_] != ':' && is_word_char(t_[pos_])) ++pos_;
      if (pos_ == start || peek() != ':') return Err{std::string("expected an element name")};
      if (++element_count_ > limits_.max_elements) return Err{std::string("too many elements")};
      if (!charge(limits_, 1, sizeof(Element) + (pos_ - start))) return Err{std::string(kBudgetFailure)};
      Element el;
      el.name.assign(t_.substr(start, pos_ - start));
      ++pos_;  // the colon
      // The values of "Name: *N { a: ... }" are read straight into one array.
      auto r = (in_array && el.name == "a") ? read_array(el, claimed_count(parent)) : read_props(el);
      if (!r) return r;
      skip(true);
      if (peek() == '{') {
        ++pos_;
        const bool array_body = el.props.size() == 1 && el.props[0].kind == Property::Kind::String &&
                                !el.props[0].s.empty() && el.props[0].s[0] == '*';
        auto c = read_body(el, depth + 1, false, array_body);
        if (!c) return c;
      }
      finish(el);
      // Text has no end offsets to skip by: records that are not scene data are read, then dropped.
      if (limits_.scene_records_only && depth <= 1 && !is_scene_record(top ? nullptr : &parent.name, el.name)) {
        continue;
      }
      parent.children.push_back(std::move(el));
    }
  }

  // The N of an array element's "*N", bounded by what the rest of the text can hold (a value
  // and its comma take two characters at least); 0 when it is not a number.
  std::size_t claimed_count(const Element& array_element) const {
    const std::string& s = array_element.props[0].s;
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return std::min(n, (t_.size() - pos_) / 2 + 1);
  }

  Result<void, std::string> read_array(Element& el, std::size_t count_hint) {
    // Integers until the first real number, then all of them as doubles.
    bool floats = false;
    std::vector<std::int64_t> ints;
    std::vector<double> reals;
    reserve_claimed(ints, count_hint);
    while (true) {
      skip(true);
      if (peek() == '}' || at_end()) break;
      const std::size_t start = pos_;
      while (pos_ < t_.size() && is_word_char(t_[pos_])) ++pos_;
      if (pos_ == start) return Err{std::string("unexpected character in an array")};
      if (++array_values_ > limits_.max_array_bytes / 8) return Err{std::string("array data exceeds the limit")};
      if (!charge(limits_, 1, 8)) return Err{std::string(kBudgetFailure)};
      const Property v = word(t_.substr(start, pos_ - start));
      if (v.kind == Property::Kind::Float && !floats) {
        floats = true;
        reserve_claimed(reals, std::max(count_hint, ints.size()));
        reals.assign(ints.begin(), ints.end());
        std::vector<std::int64_t>().swap(ints);  // "= {}" would keep its memory
      }
      if (!floats) ints.push_back(v.kind == Property::Kind::Int ? v.i : 0);
      else reals.push_back(v.is_number() ? v.as_double() : 0.0);
      skip(false);
      if (peek() != ',') break;
      ++pos_;
    }
    Property arr;
    if (floats) {
      std::uint8_t* out = arr.make_array(Property::Stored::Double, reals.size());
      prepare_fresh_memory(out, reals.size() * sizeof(double));
      if (!reals.empty()) std::memcpy(out, reals.data(), reals.size() * sizeof(double));
    } else {
      std::uint8_t* out = arr.make_array(Property::Stored::Int64, ints.size());
      prepare_fresh_memory(out, ints.size() * sizeof(std::int64_t));
      if (!ints.empty()) std::memcpy(out, ints.data(), ints.size() * sizeof(std::int64_t));
    }
    el.props.push_back(std::move(arr));
    return {};
  }

  Result<void, std::string> read_props(Element& el) {
    skip(false);
    if (peek() == '\n' || peek() == '{' || at_end()) return {};
    while (true) {
      skip(false);
      const char c = peek();
      if (c == ',') {
        // An empty value (e.g. the blob list of "Content: ,").
      } else if (++property_count_ > limits_.max_properties) {
        return Err{std::string("too many properties")};
      } else if (!charge(limits_, 1, sizeof(Property))) {
        return Err{std::string(kBudgetFailure)};
      } else if (c == '"') {
        const std::size_t start = ++pos_;
        while (pos_ < t_.size() && t_[pos_] != '"') ++pos_;
        if (at_end()) return Err{std::string("unterminated string")};
        if (!charge(limits_, pos_ - start, 1)) return Err{std::string(kBudgetFailure)};
        Property p;
        p.kind = Property::Kind::String;
        p.s = unescape(t_.substr(start, pos_ - start));
        ++pos_;
        el.props.push_back(std::move(p));
      } else if (is_word_char(c)) {
        const std::size_t start = pos_;
        while (pos_ < t_.size() && is_word_char(t_[pos_])) ++pos_;
        el.props.push_back(word(t_.substr(start, pos_ - start)));
      } else {
        return Err{std::string("unexpected character in a value list")};
      }
      skip(false);
      if (peek() != ',') return {};
      ++pos_;
      skip(true);  // a list may wrap after its comma
      if (peek() == '}' || at_end()) return {};
    }
  }

  static std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '&' && s.substr(i, 6) == "&quot;") {
        out += '"';
        i += 5;
      } else {
        out += s[i];
      }
    }
    return out;
  }

  static Property word(std::string_view w) {
    Property p;
    bool is_float = false;
    for (char c : w) {
      if (c == '.' || c == 'e' || c == 'E') is_float = true;
    }
    if (!is_float) {
      std::int64_t v = 0;
      auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
      if (ec == std::errc() && ptr == w.data() + w.size()) {
        p.kind = Property::Kind::Int;
        p.i = v;
        return p;
      }
    }
    {
      const std::string_view n = w.substr(!w.empty() && w[0] == '+' ? 1 : 0);
      double d = 0;
      auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), d);
      if (ec == std::errc() && ptr == n.data() + n.size() && !n.empty()) {
        p.kind = Property::Kind::Float;
        p.d = d;
        return p;
      }
    }
    // Out-of-range values (e.g. 1e999) become infinities the way strtod reads them.
    std::string copy(w.substr(w.size() && w[0] == '+' ? 1 : 0));
    char* endp = nullptr;
    const double d = std::strtod(copy.c_str(), &endp);
    if (!copy.empty() && endp == copy.c_str() + copy.size()) {
      p.kind = Property::Kind::Float;
      p.d = d;
      return p;
    }
    p.kind = Property::Kind::String;  // bare words such as "T", "Y" or "*24"
    p.s.assign(w);
    return p;
  }

  // "Name: *N { a: ... }" becomes one array property; "Content" strings become bytes.
  void finish(Element& el) {
    if (el.props.size() == 1 && el.props[0].kind == Property::Kind::String && !el.props[0].s.empty() &&
        el.props[0].s[0] == '*') {
      Property arr;
      arr.kind = Property::Kind::IntArray;
      Element* a = nullptr;
      for (Element& c : el.children) {
        if (c.name == "a" && c.props.size() == 1) a = &c;
      }
      if (a) arr = std::move(a->props[0]);
      el.props.clear();
      el.props.push_back(std::move(arr));
      el.children.clear();
      return;
    }
    if (el.name == "Content") {
      Property raw;
      raw.kind = Property::Kind::Raw;
      if (limits_.keep_content) {
        // Each string is encoded on its own (with its own padding) when a blob is split.
        for (const Property& p : el.props) {
          if (p.kind == Property::Kind::String) raw.s += decode_base64(p.s);
        }
      }
      el.props.clear();
      el.props.push_back(std::move(raw));
    }
  }

  static std::string decode_base64(std::string_view in) {
    std::string out;
    out.reserve(in.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
      int v;
      if (c >= 'A' && c <= 'Z') v = c - 'A';
      else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
      else if (c >= '0' && c <= '9') v = c - '0' + 52;
      else if (c == '+') v = 62;
      else if (c == '/') v = 63;
      else continue;  // padding and line breaks
      acc = (acc << 6) | static_cast<std::uint32_t>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += static_cast<char>((acc >> bits) & 0xFF);
      }
    }
    return out;
  }

  std::string_view t_;
  const DocumentLimits& limits_;
  std::size_t pos_ = 0;
  std::uint64_t element_count_ = 0;
  std::uint64_t property_count_ = 0;
  std::uint64_t array_values_ = 0;
};

std::string unsupported_version(std::string_view form, std::int64_t version) {
  return fmt::format("{} FBX version {} is not supported; only FBX 7 files (FBX 2011 and later) can be read", form,
                     version);
}

// The number after the first "FBXVersion:" of the header, when the text starts with one.
std::optional<std::int64_t> ascii_version_near_top(std::string_view text) {
  const std::size_t at = text.substr(0, 1 << 16).find("FBXVersion:");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + 11);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

bool looks_binary(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 23 && std::memcmp(bytes.data(), kBinaryMagic, 20) == 0 && bytes[20] == 0 &&
         bytes[21] == 0x1A && bytes[22] == 0;
}

Result<Document, std::string> parse_binary_document(std::span<const std::uint8_t> bytes, const DocumentLimits& limits) {
  if (!looks_binary(bytes)) return Err{std::string("not a binary FBX header")};
  if (bytes.size() < 27) return Err{std::string("truncated header")};
  Document doc;
  doc.binary = true;
  doc.version = read_le<std::uint32_t>(bytes.data() + 23);
  if (doc.version < 7000 || doc.version >= 8000) return Err{unsupported_version("binary", doc.version)};
  BinaryReader reader(bytes, limits, doc.version);
  std::size_t pos = 27;
  auto r = reader.read_list(pos, bytes.size(), doc.root.children, 0);
  // Every array left for later was read before wherever the records stopped.
  if (!reader.finish()) return Err{std::string(kInflateFailure)};
  if (!r) return Err{std::move(r.error())};
  if (doc.root.children.empty()) return Err{std::string("no records")};
  return doc;
}

Result<Document, std::string> parse_ascii_document(std::span<const std::uint8_t> bytes, const DocumentLimits& limits) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Older versions are written in another syntax that fails to parse somewhere further on: the
  // version near the top decides first.
  if (auto v = ascii_version_near_top(text); v && (*v < 7000 || *v >= 8000)) {
    return Err{unsupported_version("ASCII", *v)};
  }
  Document doc;
  AsciiReader reader(text, limits);
  auto r = reader.read_all(doc.root);
  if (!r) return Err{std::move(r.error())};
  const Element* header = doc.root.child("FBXHeaderExtension");
  const Element* version = header ? header->child("FBXVersion") : nullptr;
  if (!version || !version->prop(0) || !version->prop(0)->is_number()) {
    return Err{std::string("missing FBX version")};
  }
  const std::int64_t v = version->prop(0)->as_int();
  if (v < 7000 || v >= 8000) return Err{unsupported_version("ASCII", v)};
  doc.version = static_cast<std::uint32_t>(v);
  return doc;
}

Result<Document, std::string> parse_document(std::span<const std::uint8_t> bytes, const DocumentLimits& limits) {
  if (bytes.empty()) return Err{std::string("empty file")};
  if (bytes.size() >= 18 && std::memcmp(bytes.data(), "Kaydara FBX Binary", 18) == 0) {
    return parse_binary_document(bytes, limits);
  }
  return parse_ascii_document(bytes, limits);
}

}  // namespace orvel::fbx
