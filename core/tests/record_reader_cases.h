#pragma once

// The table machinery of the record reader tests: each case reads one input as a T through
// both document families and compares what it shows with the wanted text.

#include <zstd.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "codec_test_support.h"
#include "core/model/document_reader.h"
#include "core/model/model.h"
#include "core/model/record_reader.h"

namespace orvel::model::reader_cases {

using testing::bytes;

inline const DocumentFamily kFamilies[] = {DocumentFamily::Compressed, DocumentFamily::Plain};

inline std::string family_name(DocumentFamily f) { return f == DocumentFamily::Plain ? "plain" : "compressed"; }

// Reads a T with the settings of a family: the plain family from memory, the compressed
// one through a zstd stream of the same bytes.
template <class T>
Result<T, DecodeError> read_as(DocumentFamily family, const std::vector<std::byte>& in) {
  const DecoderSettings settings = document_decoder_settings(family);
  if (family == DocumentFamily::Plain) return decode_bytes<T>(in, settings);
  std::vector<std::byte> frame(ZSTD_compressBound(in.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), in.data(), in.size(), 3));
  ZstdSource source(std::make_unique<MemorySource>(frame));
  return decode_value<T>(source, settings);
}

inline std::string describe(const DecodeError& e) {
  switch (e.kind) {
    case DecodeErrorKind::MarkerReadFailed: return "MarkerReadFailed";
    case DecodeErrorKind::DataReadFailed: return "DataReadFailed " + e.io.message;
    case DecodeErrorKind::UnexpectedMarker: return "UnexpectedMarker " + testing::hex({std::byte{e.marker}});
    case DecodeErrorKind::CountMismatch: return "CountMismatch " + std::to_string(e.count);
    case DecodeErrorKind::Described: return e.text;
    case DecodeErrorKind::InvalidUtf8: return "InvalidUtf8";
    case DecodeErrorKind::DepthExceeded: return "DepthExceeded";
  }
  return {};
}

template <class... V>
std::string show(const V&... values) {
  std::ostringstream out;
  ((out << values << ' '), ...);
  std::string s = out.str();
  if (!s.empty()) s.pop_back();
  return s;
}

// One input read as a T by both families: "ok" and what `view` shows of the value, or
// the error.
struct Case {
  std::string input;
  std::function<std::string(DocumentFamily, const std::vector<std::byte>&)> run;
  std::string want;
};

template <class T>
Case read_case(std::string input, std::string want, std::function<std::string(const T&)> view = nullptr) {
  return {std::move(input),
          [view](DocumentFamily family, const std::vector<std::byte>& in) {
            auto r = read_as<T>(family, in);
            if (!r.ok()) return describe(r.error());
            return view ? "ok " + view(*r) : std::string("ok");
          },
          std::move(want)};
}

inline void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto in = bytes(c.input);
    for (const auto family : kFamilies) {
      EXPECT_EQ(c.run(family, in), c.want) << c.input << " (" << family_name(family) << ")";
    }
  }
}

// A fixstr spec for a short text.
inline std::string k(std::string_view text) {
  static const char* digits = "0123456789abcdef";
  const unsigned m = 0xa0u | static_cast<unsigned>(text.size());
  return std::string{digits[m >> 4], digits[m & 15]} + " \"" + std::string(text) + "\" ";
}

// A bin spec of n bytes counting up from `first`.
inline std::string bin(std::size_t n, unsigned first = 0) {
  std::vector<std::byte> b{std::byte{0xc4}, std::byte(n)};
  for (std::size_t i = 0; i < n; ++i) b.push_back(std::byte((first + i) & 0xff));
  return testing::hex(b) + " ";
}

// Array-form values used as parts of bigger inputs.
inline const std::string kColor = "94 00 00 00 01 ";
inline const std::string kPicked = "93 " + kColor + "93 00 00 00 93 00 00 00 ";
inline const std::string kPaint = "92 " + kPicked + kPicked;
inline const std::string kMesh = "95 c4 00 c4 00 c4 00 c4 00 c4 00 ";
inline const std::string kSymmetry = "93 dc 00 10 01 00 00 00 00 01 00 00 00 00 01 00 00 00 00 01 93 c3 c2 c2 92 c2 c2 ";
inline const std::string kCamera = "96 93 00 00 05 93 00 00 ff 93 00 01 00 00 64 81 00 01 ";
inline const std::string kCamera2d = "93 92 00 00 92 00 01 0a ";

// ---- typed arrays -----------------------------------------------------------------------

// A mesh in array form with field `index` replaced.
inline std::string mesh_with(int index, const std::string& value) {
  std::string out = "95 ";
  for (int i = 0; i < 5; ++i) out += i == index ? value : "c4 00 ";
  return out;
}

inline std::string mesh_sizes(const TriangleMesh& m) {
  return show(m.positions.size(), m.indices.size(), m.uvs.size(), m.normals.size(), m.tangents.size());
}

}  // namespace orvel::model::reader_cases
