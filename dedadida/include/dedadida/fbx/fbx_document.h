#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvel {
class ImportBudget;
}

namespace orvel::fbx {

// One value of an element. Scalars widen to int64 or double; arrays keep their numbers
// widened too, so readers need not care how the file stored them.
struct Property {
  enum class Kind : std::uint8_t { Int, Float, String, Raw, IntArray, FloatArray };
  Kind kind = Kind::Int;
  std::int64_t i = 0;
  double d = 0;
  std::string s;  // String and Raw
  std::vector<std::int64_t> ints;
  std::vector<double> floats;

  bool is_number() const { return kind == Kind::Int || kind == Kind::Float; }
  double as_double() const { return kind == Kind::Float ? d : static_cast<double>(i); }
  std::int64_t as_int() const;
  bool is_text() const { return kind == Kind::String || kind == Kind::Raw; }
  // Numbers of an array property, or of a scalar one as a one-entry list.
  std::vector<double> doubles() const;
  std::vector<std::int64_t> integers() const;
};

struct Element {
  std::string name;
  std::vector<Property> props;
  std::vector<Element> children;

  const Element* child(std::string_view name) const;
  const Property* prop(std::size_t index) const { return index < props.size() ? &props[index] : nullptr; }
};

// Limits that bound the work and memory of one parse of untrusted bytes.
struct DocumentLimits {
  std::uint32_t max_depth = 64;
  std::uint64_t max_elements = 1ull << 22;
  // Scalar values outside arrays, over the whole document.
  std::uint64_t max_properties = 1ull << 23;
  // Bytes of decoded array data (eight per number) the whole document may produce.
  std::uint64_t max_array_bytes = 2ull << 30;
  // When false, "Content" blobs are dropped instead of kept.
  bool keep_content = true;
  // When true, only the records a scene is built from are kept: the top-level sections
  // "FBXHeaderExtension", "GlobalSettings", "Definitions", "Objects" and "Connections", and
  // inside "Objects" the models, geometries, materials, textures and videos. Binary files
  // skip the others unread (by their end offsets), so data that is not scene data (audio,
  // animation, poses, takes) can neither fail nor fill the parse.
  bool scene_records_only = false;
  // When given, every element, property, string and array is counted against it before
  // it is made; past it the parse fails.
  ImportBudget* budget = nullptr;
};

struct Document {
  bool binary = false;
  std::uint32_t version = 0;  // e.g. 7400
  Element root;               // unnamed; the top-level elements are its children
};

// Binary FBX 7.x (32- and 64-bit record headers, zlib arrays) or ASCII FBX. Errors are a
// description. Safe on any bytes.
Result<Document, std::string> parse_document(std::span<const std::uint8_t> bytes, const DocumentLimits& limits = {});
Result<Document, std::string> parse_binary_document(std::span<const std::uint8_t> bytes, const DocumentLimits& limits);
Result<Document, std::string> parse_ascii_document(std::span<const std::uint8_t> bytes, const DocumentLimits& limits);

bool looks_binary(std::span<const std::uint8_t> bytes);

}  // namespace orvel::fbx
