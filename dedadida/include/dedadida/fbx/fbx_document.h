#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// One value of an element. Scalars widen to int64 or double. Arrays keep their numbers as the
// file stored them (one buffer, no widened copy): read them through the accessors, or by their
// element type for speed.
struct Property {
  enum class Kind : std::uint8_t { Int, Float, String, Raw, IntArray, FloatArray };
  // How an array's numbers are stored: the binary element codes ('c' is read as 'b').
  enum class Stored : char { Double = 'd', Float = 'f', Int64 = 'l', Int32 = 'i', Bool = 'b' };
  Kind kind = Kind::Int;
  Stored stored = Stored::Int64;  // arrays only
  std::int64_t i = 0;
  double d = 0;
  std::string s;  // String and Raw

  bool is_number() const { return kind == Kind::Int || kind == Kind::Float; }
  bool is_array() const { return kind == Kind::IntArray || kind == Kind::FloatArray; }
  double as_double() const { return kind == Kind::Float ? d : static_cast<double>(i); }
  std::int64_t as_int() const;
  bool is_text() const { return kind == Kind::String || kind == Kind::Raw; }

  // Numbers in an array (0 for any other property).
  std::size_t size() const { return is_array() ? count_ : 0; }
  // The k-th number of an array (k < size()), widened as a scalar would be: a stored bool
  // reads 0 or 1, and integers read from floats as as_int() reads them.
  double double_at(std::size_t k) const;
  std::int64_t integer_at(std::size_t k) const;
  // The stored numbers of an array of `stored` type.
  template <typename T>
  const T* data() const {
    return reinterpret_cast<const T*>(bytes_.get());
  }
  // Makes this an array of `count` numbers stored as `type`, its bytes not yet written.
  std::uint8_t* make_array(Stored type, std::size_t count);
  // The array's bytes, for keeping them in use beyond the document.
  const std::shared_ptr<std::uint8_t[]>& storage() const { return bytes_; }
  // Frees an array's numbers (it reads as empty after).
  void release_array();
  static std::size_t stored_size(Stored type) {
    return type == Stored::Double || type == Stored::Int64 ? 8 : type == Stored::Bool ? 1 : 4;
  }

  // Numbers of an array property, or of a scalar one as a one-entry list (copies).
  std::vector<double> doubles() const;
  std::vector<std::int64_t> integers() const;

 private:
  std::size_t count_ = 0;
  // Shared: a parse may finish filling an array whose element it has already dropped, and a
  // scene may use an array where it lies.
  std::shared_ptr<std::uint8_t[]> bytes_;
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
