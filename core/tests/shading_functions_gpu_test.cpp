// The shared shading functions run in a compute harness against C++ references of the same
// formulas: normal encoding, irradiance, tone mapping, sRGB and the cube-face mapping.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "../../gpu/tests/gpu_fixture.h"
#include "renderer_test_support.h"
#include "shaders/shaders.h"

namespace orvel {
namespace {

using testing::wgsl_float;
using V3 = std::array<float, 3>;

// Builds a WGSL array literal, so the inputs are compiled into the shader and need no buffer. Two
// vectors give array<vec3<f32>, 2>(vec3(...), vec3(...)). The list must not be empty, as WGSL has
// no arrays of length zero.
std::string vec3_array(const std::vector<V3>& v) {
  std::string s = "array<vec3<f32>, " + std::to_string(v.size()) + ">(";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ", ";
    s += "vec3(" + wgsl_float(v[i][0]) + ", " + wgsl_float(v[i][1]) + ", " + wgsl_float(v[i][2]) + ")";
  }
  return s + ")";
}

// The harness: the shared functions, the results buffer, and `body` inside main.
std::string harness(const std::string& declarations, const std::string& body) {
  // The results are one flat array of f32, so each test lays out its own stride and turns integers
  // into floats. The body can use the names results and main's locals, but must not declare
  // results again.
  return shaders::surface_functions() +
         "@group(3) @binding(0) var<storage, read_write> results: array<f32>;\n" + declarations +
         "\n@compute @workgroup_size(1)\nfn main() {\n" + body + "}\n";
}

// Divides by the sum of the absolute components, which puts the vector on an octahedron, and folds
// the lower half outwards over the upper one. (0, 0, 1) gives (0.5, 0.5) and (0, 0, -1) gives (1,
// 1). The input need not have unit length but must not be zero.
std::array<float, 2> encode_reference(V3 n) {
  const float l1 = std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]);
  float x = n[0] / l1, y = n[1] / l1;
  const float z = n[2] / l1;
  if (z < 0) {
    // Zero counts as positive here. A sign of 0 would send (0, 0, -1) to the centre, where (0, 0,
    // 1) already lies.
    const float sx = x >= 0 ? 1.0f : -1.0f, sy = y >= 0 ? 1.0f : -1.0f;
    // Both new values need the old x and y, so neither is assigned until both are computed.
    const float ex = (1 - std::fabs(y)) * sx, ey = (1 - std::fabs(x)) * sy;
    x = ex;
    y = ey;
  }
  return {x * 0.5f + 0.5f, y * 0.5f + 0.5f};
}

TEST(ShadingFunctions, OctahedralNormalsRoundTrip) {
  ORVEL_REQUIRE_GPU(gpu);
  // The axes reach the poles and the fold, and the last vector has length 7, which shows that
  // encoding does not depend on length and that decoding returns a unit vector.
  const std::vector<V3> normals = {{0, 0, 1},      {0, 0, -1},        {1, 0, 0},       {-1, 0, 0},
                                   {0, 1, 0},      {0, -1, 0},        {0.3f, -0.4f, 0.866f},
                                   {0.6f, 0.7f, -0.3872f}, {-0.5f, -0.5f, -0.7071f}, {-0.2f, 0.9f, -0.3873f},
                                   {2, -3, 6}};
  const std::string body =
      "  let inputs = " + vec3_array(normals) + ";\n"
      "  for (var i = 0u; i < " + std::to_string(normals.size()) + "u; i++) {\n"
      "    let e = encode_octahedral_normal(inputs[i]);\n"
      "    let n = decode_octahedral_normal(e);\n"
      "    results[i * 5u] = e.x; results[i * 5u + 1u] = e.y;\n"
      "    results[i * 5u + 2u] = n.x; results[i * 5u + 3u] = n.y; results[i * 5u + 4u] = n.z;\n"
      "  }\n";
  // Each normal takes five floats: two for the encoded pair and three for the decoded vector.
  const std::vector<float> out = testing::run_compute(gpu, harness("", body), normals.size() * 5);
  for (std::size_t i = 0; i < normals.size(); ++i) {
    const V3 n = normals[i];
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const auto e = encode_reference(n);
    EXPECT_NEAR(out[i * 5], e[0], 1e-6) << i;
    EXPECT_NEAR(out[i * 5 + 1], e[1], 1e-6) << i;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[i * 5 + 2 + c], n[c] / len, 1e-5) << i << " " << c;
  }
}

TEST(ShadingFunctions, SampleIrradianceEvaluatesTheNineCoefficients) {
  ORVEL_REQUIRE_GPU(gpu);
  // 27 values, coefficient-major then channel; chosen so some directions clamp to 0.
  std::array<float, 28> flat{};
  // The pattern gives values from -0.2 to 0.3. The three constant terms are then set to positive
  // values, so that not every result is clamped.
  for (int i = 0; i < 27; ++i) flat[i] = 0.05f * float((i * 7) % 11) - 0.2f;
  flat[0] = 0.9f;
  flat[1] = 0.5f;
  flat[2] = 0.1f;
  // 28 floats make 112 bytes, a multiple of the 16 bytes in which uniform arrays are laid out. The
  // last float is padding and the reference does not read it.
  webgpu::Buffer sh = testing::uniform_buffer(gpu, flat.data(), 112);
  const std::vector<V3> dirs = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0},
                                {0.48f, 0.6f, 0.64f}, {-0.6f, 0.0f, -0.8f}};
  const std::string body =
      "  let inputs = " + vec3_array(dirs) + ";\n"
      "  for (var i = 0u; i < " + std::to_string(dirs.size()) + "u; i++) {\n"
      "    let e = sample_irradiance(inputs[i]);\n"
      "    results[i * 3u] = e.x; results[i * 3u + 1u] = e.y; results[i * 3u + 2u] = e.z;\n"
      "  }\n";
  const testing::BufferAt buffers[] = {{2, 1, sh.get()}};
  const std::vector<float> out = testing::run_compute(gpu, harness("", body), dirs.size() * 3, buffers);
  bool clamped = false;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const float x = dirs[i][0], y = dirs[i][1], z = dirs[i][2];
    for (int c = 0; c < 3; ++c) {
      // Picks coefficient k of channel c; k = 4 and c = 2 read flat[14].
      auto L = [&](int k) { return double(flat[k * 3 + c]); };
      // Each band of the spherical harmonics has its own cosine factor: pi for the constant term,
      // 2 pi / 3 for the three linear terms and pi / 4 for the five quadratic ones. The linear
      // terms are stored in the order y, z, x, and a change of that order must be made in the
      // shader too.
      const double e = 3.141593 * 0.282095 * L(0) +
                       2.094395 * 0.488603 * (y * L(1) + z * L(2) + x * L(3)) +
                       0.785398 * (1.092548 * x * y * L(4) + 1.092548 * y * z * L(5) +
                                   0.315392 * (3 * z * z - 1) * L(6) + 1.092548 * x * z * L(7) +
                                   0.546274 * (x * x - y * y) * L(8));
      // Looks at the value before the clamp. The third channel of direction (1, 0, 0) comes to
      // about -0.12, so the shader must return 0 there.
      clamped |= e < 0;
      EXPECT_NEAR(out[i * 3 + c], std::max(e, 0.0), 1e-5) << i << " " << c;
    }
  }
  EXPECT_TRUE(clamped);  // the table reaches the clamp
}

TEST(ShadingFunctions, ToneMappingAndSrgbEncoding) {
  ORVEL_REQUIRE_GPU(gpu);
  // The values lie on both sides of 0.0031308, where the sRGB curve changes from a line to a
  // power, and also go below 0 and far above 1.
  const std::vector<V3> values = {{0, 0.001f, 0.0031308f}, {0.0031309f, 0.18f, 0.5f},
                                  {1, 2, 16}, {-0.1f, 100, 0.04f}};
  const std::string body =
      "  let inputs = " + vec3_array(values) + ";\n"
      "  for (var i = 0u; i < " + std::to_string(values.size()) + "u; i++) {\n"
      "    let a = aces_fitted(inputs[i]);\n"
      "    let s = linear_to_srgb(inputs[i]);\n"
      "    for (var c = 0u; c < 3u; c++) {\n"
      "      results[i * 6u + c] = a[c]; results[i * 6u + 3u + c] = s[c];\n"
      "    }\n"
      "  }\n";
  const std::vector<float> out = testing::run_compute(gpu, harness("", body), values.size() * 6);
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      const double v = values[i][c];
      // An input of 1 gives 2.54 / 3.16, about 0.80, while 100 gives about 1.03 before the clamp
      // brings it to 1.
      const double aces = std::clamp(v * (2.51 * v + 0.03) / (v * (2.43 * v + 0.59) + 0.14), 0.0, 1.0);
      // This curve is not clamped: -0.1 stays on the line and gives -1.292, and 100 gives about
      // 7.1.
      const double srgb = v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(std::max(v, 0.0), 1 / 2.4) - 0.055;
      EXPECT_NEAR(out[i * 6 + c], aces, 1e-5) << v;
      // The allowed error grows with the result once that exceeds 1, since float precision is
      // relative.
      EXPECT_NEAR(out[i * 6 + 3 + c], srgb, 2e-5 * std::max(1.0, std::fabs(srgb))) << v;
    }
  }
}

TEST(ShadingFunctions, CubeFaceMappingRoundTripsOnEveryFace) {
  ORVEL_REQUIRE_GPU(gpu);
  // Per face, (u, v) points inside the face, corners near the edges included.
  const std::vector<std::array<float, 2>> points = {{0, 0}, {0.5f, -0.25f}, {-0.9f, 0.9f}, {0.99f, -0.99f}};
  std::string list = "array<vec2<f32>, " + std::to_string(points.size()) + ">(";
  for (std::size_t i = 0; i < points.size(); ++i)
    list += (i ? ", vec2(" : "vec2(") + wgsl_float(points[i][0]) + ", " + wgsl_float(points[i][1]) + ")";
  list += ")";
  const std::size_t count = 6 * points.size();
  // The direction goes back in with length 3, so the inverse mapping must depend on direction
  // alone. Each point takes six floats; face 2, point 1 starts at (2 * 4 + 1) * 6 = 54.
  const std::string body =
      "  let points = " + list + ";\n"
      "  for (var f = 0u; f < 6u; f++) {\n"
      "    for (var i = 0u; i < " + std::to_string(points.size()) + "u; i++) {\n"
      "      let d = face_dir(f, points[i].x, points[i].y);\n"
      "      let hit = dir_to_face_uv(normalize(d) * 3.0);\n"
      "      let k = (f * " + std::to_string(points.size()) + "u + i) * 6u;\n"
      "      results[k] = f32(hit.face); results[k + 1u] = hit.uv.x; results[k + 2u] = hit.uv.y;\n"
      "      results[k + 3u] = d.x; results[k + 4u] = d.y; results[k + 5u] = d.z;\n"
      "    }\n"
      "  }\n";
  const std::vector<float> out = testing::run_compute(gpu, harness("", body), count * 6);
  // The face centres point along +x, -x, +y, -y, +z, -z.
  const V3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (std::size_t f = 0; f < 6; ++f) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      const float* r = &out[(f * points.size() + i) * 6];
      // Small integers are exact in f32, so the face can be compared for equality. The points stay
      // off the edges, where two faces would fit equally well.
      EXPECT_EQ(r[0], float(f)) << f << " " << i;
      EXPECT_NEAR(r[1], points[i][0], 1e-5) << f << " " << i;
      EXPECT_NEAR(r[2], points[i][1], 1e-5) << f << " " << i;
      if (i == 0) {
        // d is stored before it is normalised, so a face centre must give the axis exactly.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(r[3 + c], axes[f][c]) << f;
      }
    }
  }
}

}  // namespace
}  // namespace orvel
