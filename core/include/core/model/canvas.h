#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

#include "core/model/canvas_page.h"
#include "core/model/enums.h"
#include "core/model/values.h"
#include "record/schema.h"

namespace orvel::model {

// Texels of the four canvas formats, exactly as their bytes sit in a page blob.
struct Rgba8Texel {
  static constexpr bool blob_element = true;
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba8Texel&, const Rgba8Texel&) = default;
};
struct Rgba32FTexel {
  static constexpr bool blob_element = true;
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba32FTexel&, const Rgba32FTexel&) = default;
};
static_assert(sizeof(Rgba8Texel) == 4 && sizeof(Rgba32FTexel) == 16);

// Every page but the last holds exactly this many bytes.
inline constexpr std::uint64_t kCanvasPageBytes = std::uint64_t{1} << 30;

template <class Texel>
inline constexpr std::uint64_t kTexelsPerPage = kCanvasPageBytes / sizeof(Texel);

// width x height, or nothing when the product does not fit in 64 bits.
constexpr std::optional<std::uint64_t> canvas_texel_count(std::uint64_t width, std::uint64_t height) {
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(width, height, &n)) return std::nullopt;
  return n;
}

// A width x height image of texels in row order (texel (x, y) is number x + y * width),
// cut into pages of kTexelsPerPage texels, all full but the last; no pages when empty.
// Copies copy every page.
template <class Texel>
struct CanvasData {
  static constexpr std::string_view record_name = "CanvasData";
  using texel_type = Texel;

  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<CanvasPage<Texel>> pages;

  static constexpr auto fields() {
    return std::tuple{field("width", &CanvasData::width), field("height", &CanvasData::height),
                      field("pages", &CanvasData::pages)};
  }
  friend bool operator==(const CanvasData&, const CanvasData&) = default;
};

// The texel type of a canvas; variant i belongs to CanvasFormat i.
struct CanvasStorage {
  static constexpr std::string_view type_name = "CanvasStorage";
  static constexpr auto variant_names =
      std::to_array<std::string_view>({"Rgba8", "Rgba32F", "R8", "R32F"});
  using Rgba8 = CanvasData<Rgba8Texel>;
  using Rgba32F = CanvasData<Rgba32FTexel>;
  using R8 = CanvasData<std::uint8_t>;
  using R32F = CanvasData<float>;

  std::variant<Rgba8, Rgba32F, R8, R32F> value;

  CanvasFormat format() const { return static_cast<CanvasFormat>(value.index()); }
  std::uint64_t width() const {
    return std::visit([](const auto& d) { return d.width; }, value);
  }
  std::uint64_t height() const {
    return std::visit([](const auto& d) { return d.height; }, value);
  }
  friend bool operator==(const CanvasStorage&, const CanvasStorage&) = default;
};

// What one layer holds for one domain.
struct DomainStorage {
  static constexpr std::string_view type_name = "DomainStorage";
  static constexpr auto variant_names =
      std::to_array<std::string_view>({"Disabled", "Constant", "Canvas"});

  std::variant<std::monostate, Color, CanvasStorage> value;

  static DomainStorage disabled() { return {}; }
  static DomainStorage constant(Color c) { return {{c}}; }
  static DomainStorage canvas(CanvasStorage s) { return {{std::move(s)}}; }

  bool is_disabled() const { return value.index() == 0; }
  const Color* constant_color() const { return std::get_if<Color>(&value); }
  const CanvasStorage* canvas_storage() const { return std::get_if<CanvasStorage>(&value); }
  CanvasStorage* canvas_storage() { return std::get_if<CanvasStorage>(&value); }

  friend bool operator==(const DomainStorage&, const DomainStorage&) = default;
};

}  // namespace orvel::model
