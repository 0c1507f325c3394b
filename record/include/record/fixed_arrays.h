#pragma once

#include <array>
#include <cstdint>

namespace orvel::model {

// Fixed arrays as the records store them: vectors x, y(, z, w); matrices column by column.
using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;
using Vec4f = std::array<float, 4>;
using UVec2 = std::array<std::uint32_t, 2>;
using IVec2 = std::array<std::int32_t, 2>;
using Mat3f = std::array<float, 9>;
using Mat4f = std::array<float, 16>;

}  // namespace orvel::model
