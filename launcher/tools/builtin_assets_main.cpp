// Writes the demo document's files and the built-in brush alphas, decals, environments and
// stencils below the folder given as the only argument. Every run gives the same bytes.

#include <webp/encode.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dedadida/image_write.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Shade = std::function<Vec4(float u, float v)>;  // u, v in [0, 1), v down

// Set by report() and never cleared, so one failure anywhere makes main return 1 while the
// remaining files are still attempted.
bool failed = false;

void report(const fs::path& path, const std::string& error) {
  std::fprintf(stderr, "builtin assets: %s: %s\n", path.c_str(), error.c_str());
  failed = true;
}

// Samples the shade at pixel centres, row by row from the top. At width 256 the first u is 0.5 /
// 256, about 0.002, and the last about 0.998, so a shade is not called at exactly 0 or 1.
LoadedImage render(std::uint32_t width, std::uint32_t height, const Shade& shade) {
  std::vector<Vec4> pixels;
  pixels.reserve(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      pixels.push_back(shade((static_cast<float>(x) + 0.5f) / width, (static_cast<float>(y) + 0.5f) / height));
    }
  }
  return LoadedImage("", std::move(pixels), width, height);
}

// A failed write is reported and then dropped, so callers go on to the next file and only the exit
// status remembers it.
void write_image(const fs::path& path, const LoadedImage& image, ImageFormat format) {
  if (IoResult written = write_image_file(image, PersistentFile::file_system(path), format, false); !written) {
    report(path, written.error().message);
  }
}

void write_bytes(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  if (IoResult written = PersistentFile::file_system(path).write({data, size}); !written) {
    report(path, written.error().message);
  }
}

// Integer hash noise in [0, 1].
float noise(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  // Unsigned arithmetic wraps by definition, which keeps the hash the same on every platform. The
  // low 16 bits are divided by 65535, so 1.0 itself can come out.
  std::uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Rises from 0 at a to 1 at b with zero slope at both ends; a and b must differ because their
// difference is the divisor. With a = 0.9, b = 0.96 and x = 0.93, t is 0.5 and so is the result.
float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

Vec4 grey(float value) { return {value, value, value, 1.0f}; }

// A torus around the Y axis with normals and UVs, seams duplicated.
void write_mesh(const fs::path& path) {
  // The grid has 97 * 49 = 4753 vertices, which 16-bit indices can address. Raising either count
  // must keep (kMajor + 1) * (kMinor + 1) within 65536, or the cast in `at` wraps.
  constexpr int kMajor = 96, kMinor = 48;
  constexpr float kRing = 0.62f, kTube = 0.26f;
  std::vector<float> positions, normals, uvs;
  std::vector<std::uint16_t> indices;
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  // Both loops include their end value: the last ring and the last tube vertex repeat the first
  // position but carry a UV of 1 instead of 0, so the texture does not run backwards across the
  // seam.
  for (int i = 0; i <= kMajor; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kMajor;
    for (int j = 0; j <= kMinor; ++j) {
      const float b = 2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / kMinor;
      const float n[3] = {std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a)};
      // A point is the tube's centre on the ring plus kTube times the unit normal. The outermost x
      // is therefore 0.62 + 0.26 = 0.88, and y stays within 0.26 of zero.
      const float p[3] = {kRing * std::cos(a) + kTube * n[0], kTube * n[1], kRing * std::sin(a) + kTube * n[2]};
      for (int k = 0; k < 3; ++k) {
        positions.push_back(p[k]);
        normals.push_back(n[k]);
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
      }
      uvs.push_back(static_cast<float>(i) / kMajor);
      uvs.push_back(static_cast<float>(j) / kMinor);
    }
  }
  for (int i = 0; i < kMajor; ++i) {
    for (int j = 0; j < kMinor; ++j) {
      // Vertices were pushed with j running fastest, so one step in i skips 49 of them: at(1, 0)
      // is 49 and the last corner, at(96, 48), is 4752.
      const auto at = [](int a, int b) { return static_cast<std::uint16_t>(a * (kMinor + 1) + b); };
      // Counter-clockwise seen from outside.
      indices.insert(indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
    }
  }
  std::string bin;
  nlohmann::ordered_json views = nlohmann::ordered_json::array();
  // Appends one block to the shared binary chunk and returns its view index. Padding comes before
  // the offset is recorded, so each view starts on a multiple of 4 as its component type needs.
  // The bytes are copied in host order, while glTF expects little-endian.
  const auto add_view = [&](const void* data, std::size_t size, std::optional<int> target) {
    while (bin.size() % 4) bin.push_back('\0');
    nlohmann::ordered_json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", size}};
    if (target) view["target"] = *target;
    bin.append(static_cast<const char*>(data), size);
    views.push_back(view);
    return views.size() - 1;
  };
  const std::size_t vertex_count = positions.size() / 3;
  nlohmann::ordered_json accessors = nlohmann::ordered_json::array();
  // The order of these four accessors is fixed by the mesh below, which refers to them as 0 to 3:
  // positions, normals, UVs, indices. glTF requires min and max for positions, so only this
  // accessor has them.
  accessors.push_back({{"bufferView", add_view(positions.data(), positions.size() * 4, 34962)},
                       {"componentType", 5126},
                       {"count", vertex_count},
                       {"type", "VEC3"},
                       {"min", {lo[0], lo[1], lo[2]}},
                       {"max", {hi[0], hi[1], hi[2]}}});
  accessors.push_back({{"bufferView", add_view(normals.data(), normals.size() * 4, 34962)},
                       {"componentType", 5126},
                       {"count", vertex_count},
                       {"type", "VEC3"}});
  accessors.push_back({{"bufferView", add_view(uvs.data(), uvs.size() * 4, 34962)},
                       {"componentType", 5126},
                       {"count", vertex_count},
                       {"type", "VEC2"}});
  accessors.push_back({{"bufferView", add_view(indices.data(), indices.size() * 2, 34963)},
                       {"componentType", 5123},
                       {"count", indices.size()},
                       {"type", "SCALAR"}});
  while (bin.size() % 4) bin.push_back('\0');
  // Built after the last padding of `bin`, so the buffer's byteLength agrees with the chunk
  // written below.
  nlohmann::ordered_json doc = {
      {"asset", {{"version", "2.0"}, {"generator", "orvel builtin assets"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {{{"mesh", 0}, {"name", "Ring"}}}},
      {"meshes",
       {{{"name", "Ring"},
         {"primitives",
          {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}}, {"indices", 3}, {"mode", 4}}}}}}},
      {"buffers", {{{"byteLength", bin.size()}}}},
      {"bufferViews", views},
      {"accessors", accessors},
  };
  // GLB chunks must be a multiple of 4 bytes long. The JSON is filled up with spaces, which a
  // parser skips, and the binary chunk with zeros.
  std::string json = doc.dump();
  while (json.size() % 4) json.push_back(' ');
  std::vector<std::uint8_t> glb;
  // Writes the lowest byte first whatever the host order, as GLB asks: 2 becomes 02 00 00 00.
  const auto u32 = [&](std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) glb.push_back(static_cast<std::uint8_t>(v >> s));
  };
  u32(0x46546C67u);  // "glTF"
  u32(2);
  // The total covers the 12-byte file header and two chunks, each with 8 bytes of length and type
  // before its data. Both sizes must already include their padding.
  u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  u32(static_cast<std::uint32_t>(json.size()));
  u32(0x4E4F534Au);  // "JSON"
  glb.insert(glb.end(), json.begin(), json.end());
  u32(static_cast<std::uint32_t>(bin.size()));
  u32(0x004E4942u);  // "BIN"
  glb.insert(glb.end(), bin.begin(), bin.end());
  write_bytes(path, glb.data(), glb.size());
}

// Rounded studs on a grid, as a tangent-space normal map.
Vec4 stud_normal(float u, float v) {
  // The offset from the cell's centre runs from -0.5 to 0.5 on each axis; at 512 pixels a cell is
  // 32 pixels wide.
  constexpr float kCells = 16.0f;
  const float cu = u * kCells - std::floor(u * kCells) - 0.5f;
  const float cv = v * kCells - std::floor(v * kCells) - 0.5f;
  const float d = std::sqrt(cu * cu + cv * cv);
  float dx = 0.0f, dy = 0.0f;
  // Outside radius 0.35 the surface is flat. The lower bound keeps the divisions by d away from
  // zero at the centre, where the slope vanishes anyway.
  if (d < 0.35f && d > 1e-4f) {
    // The sine is zero at the centre and at the rim, so the stud meets the flat surface without a
    // crease; the steepest tilt, 1.2, lies halfway at d = 0.175.
    const float slope = std::sin(d / 0.35f * std::numbers::pi_v<float>) * 1.2f;
    dx = slope * cu / d;
    dy = slope * cv / d;
  }
  const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
  // Maps the unit normal from [-1, 1] to [0, 1]; flat areas give (0.5, 0.5, 1). Green is
  // subtracted because v grows downwards while the normal's y points up.
  return {0.5f + 0.5f * dx / length, 0.5f - 0.5f * dy / length, 0.5f + 0.5f / length, 1.0f};
}

void write_color(const fs::path& path) {
  constexpr int kSide = 512;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const bool check = ((x / 64) + (y / 64)) % 2 == 0;
      // One noise value per 4 by 4 pixel block adds at most 0.08, so the brightest channel reaches
      // 0.88 and does not clip.
      const float n = noise(static_cast<std::uint32_t>(x / 4), static_cast<std::uint32_t>(y / 4), 7) * 0.08f;
      const float warm[3] = {0.80f, 0.42f, 0.20f}, cool[3] = {0.22f, 0.45f, 0.62f};
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kSide + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = quantize_u8((check ? warm[c] : cool[c]) + n);
      p[3] = 255;
    }
  }
  std::uint8_t* out = nullptr;
  // The encoder allocates the output and returns 0 on failure; the buffer has to go back through
  // WebPFree, after the bytes are written.
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), kSide, kSide, kSide * 4, &out);
  if (size == 0) {
    report(path, "WebP encoding failed");
    return;
  }
  write_bytes(path, out, size);
  WebPFree(out);
}

// A room of flat panels with a few lamps and a window: flat areas keep the file small.
Shade room(float lamp, float window) {
  // Captured by value because the returned shade outlives this call. Later assignments paint over
  // earlier ones: the window hides the pillar at u = 0.625, and the lamps cover both ceiling and
  // pillars.
  return [lamp, window](float u, float v) -> Vec4 {
    const float up = 1.0f - 2.0f * v;  // 1 at the top row
    Vec4 c = up > 0.0f ? Vec4{0.32f, 0.30f, 0.28f, 1.0f} : Vec4{0.12f, 0.11f, 0.10f, 1.0f};
    if (up > 0.75f) c = {0.55f, 0.55f, 0.52f, 1.0f};
    if (std::fmod(u * 8.0f, 1.0f) < 0.04f && up > 0.0f) c = {0.18f, 0.17f, 0.16f, 1.0f};  // pillars
    for (int i = 0; i < 4; ++i) {
      const float lu = 0.125f + 0.25f * static_cast<float>(i);
      if (std::abs(u - lu) < 0.02f && up > 0.82f && up < 0.9f) c = {lamp, lamp * 0.95f, lamp * 0.85f, 1.0f};
    }
    if (u > 0.55f && u < 0.7f && up > 0.15f && up < 0.55f) c = {window * 0.8f, window * 0.9f, window, 1.0f};
    return c;
  };
}

void write_all(const fs::path& root) {
  // The folders must exist before any file is written. One that already exists is no error, so the
  // tool can run again over its own output.
  for (const char* folder : {"demo", "builtin/Alpha", "builtin/Decal", "builtin/HDRI", "builtin/Stencil"}) {
    std::error_code error;
    fs::create_directories(root / folder, error);
    if (error) report(root / folder, error.message());
  }
  write_mesh(root / "demo" / "mesh.glb");
  write_image(root / "demo" / "normal_map.jpg", render(512, 512, stud_normal), ImageFormat::Jpg);
  write_color(root / "demo" / "color.webp");

  // Lamp and window values go far above 1, which EXR can store.
  write_image(root / "builtin/HDRI/machine_shop_01_1k.exr", render(1024, 512, room(40.0f, 6.0f)), ImageFormat::Exr);
  write_image(root / "builtin/HDRI/dim_hall.exr", render(256, 128, room(8.0f, 1.5f)), ImageFormat::Exr);

  // Distance from the centre, scaled to 1 at the middle of each edge and about 1.41 in the
  // corners, so shapes that end by 1 stay inside the image.
  const auto radial = [](float u, float v) { return std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2.0f; };
  write_image(root / "builtin/Alpha/round_soft.png",
              render(256, 256, [&](float u, float v) { return grey(1.0f - smoothstep(0.0f, 1.0f, radial(u, v))); }),
              ImageFormat::Png);
  write_image(root / "builtin/Alpha/round_hard.png",
              render(256, 256, [&](float u, float v) { return grey(1.0f - smoothstep(0.9f, 0.96f, radial(u, v))); }),
              ImageFormat::Png);
  write_image(root / "builtin/Alpha/speckle.png", render(256, 256, [&](float u, float v) {
                // Truncating u * 64 gives cells of 4 by 4 pixels that share one noise value.
                // Roughly three in ten pass the 0.7 threshold, and those fade out towards the
                // edge.
                const float n = noise(static_cast<std::uint32_t>(u * 64), static_cast<std::uint32_t>(v * 64), 3);
                return grey(n > 0.7f ? 1.0f - smoothstep(0.6f, 1.0f, radial(u, v)) : 0.0f);
              }),
              ImageFormat::Png);

  write_image(root / "builtin/Decal/ring.png", render(256, 256, [&](float u, float v) {
                const float r = radial(u, v);
                // The product of a rising and a falling step is opaque only between radii 0.64 and
                // 0.86. The colour is constant, and alpha alone carries the shape.
                const float a = smoothstep(0.6f, 0.64f, r) * (1.0f - smoothstep(0.86f, 0.9f, r));
                return Vec4{0.9f, 0.75f, 0.2f, a};
              }),
              ImageFormat::Png);
  write_image(root / "builtin/Decal/star.png", render(256, 256, [&](float u, float v) {
                const float angle = std::atan2(v - 0.5f, u - 0.5f);
                // The outline swings between radius 0.2 and 0.9 five times per turn, with one tip
                // pointing right at angle 0. Five is a whole number, so the jump of atan2 from pi
                // to -pi leaves no seam.
                const float edge = 0.55f + 0.35f * std::cos(5.0f * angle);
                return Vec4{0.85f, 0.15f, 0.2f, 1.0f - smoothstep(edge - 0.03f, edge, radial(u, v))};
              }),
              ImageFormat::Png);

  write_image(root / "builtin/Stencil/stripes.png",
              render(512, 512, [](float u, float v) { return grey(std::fmod((u + v) * 12.0f, 1.0f) < 0.5f ? 1.0f : 0.0f); }),
              ImageFormat::Png);
  write_image(root / "builtin/Stencil/dots.png", render(512, 512, [](float u, float v) {
                // Cells are 32 pixels wide, and 0.09 is the squared radius, so a dot reaches 0.3
                // of a cell, about 10 pixels, from its centre.
                const float cu = std::fmod(u * 16.0f, 1.0f) - 0.5f, cv = std::fmod(v * 16.0f, 1.0f) - 0.5f;
                return grey(cu * cu + cv * cv < 0.09f ? 1.0f : 0.0f);
              }),
              ImageFormat::Png);
}

}  // namespace
}  // namespace orvel

// Exit status 2 means wrong usage, 1 that at least one folder or file failed, and 0 that no
// failure was reported.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  orvel::write_all(argv[1]);
  return orvel::failed ? 1 : 0;
}
