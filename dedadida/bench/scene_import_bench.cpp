// Scene import side by side with assimp on generated grids of about 100k and 1M triangles in
// each format, in process and as a whole process (fork, exec, import, exit: start-up, first
// touch of fresh memory and peak resident memory included). Both sides read the same
// attributes; the label shows what each side read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "core/model/surface_import.h"
#include "dedadida/scene_import.h"
#include "../src/image/encoders.h"
#include "import_sides.h"

namespace {

using namespace orvel_bench;
// Makes scene files in several formats from one formula for a grid and times how they are read. A
// benchmark asks files.get for a format and triangle count; the writer for that format fills the
// file once, and later requests reuse it. run_in_process then imports it here, run_process hands
// its path to a child program, and run_into_surfaces carries the import on into surfaces. Writing
// the textured file also sets two global byte totals, which one benchmark reports as a lower
// bound. main can import one file or export the inputs instead of running benchmarks.
constexpr const char* kExtension[] = {"obj", "stl", "stl", "glb", "fbx", "glb"};
// Both tables are indexed by Format and must keep its order. The sixth entry belongs to
// TexturedGlb, whose value equals kFormats, so loops that stop at kFormats leave it out.
constexpr const char* kName[] = {"obj", "stl-binary", "stl-ascii", "glb", "fbx-binary", "textured-glb"};

// A grid of n x n quads over (n+1)^2 points with a gentle height field; quads for OBJ and FBX,
// triangles elsewhere.
struct Grid {
  // Quads along one side; it must be above 0, since u and v divide by it.
  int n;
  int points() const { return (n + 1) * (n + 1); }
  // Points are numbered row by row, so the remainder by n + 1 is the column and the quotient the
  // row. With n = 2, point 5 is column 2, row 1, at (0.02, 0.01).
  float x(int i) const { return (i % (n + 1)) * 0.01f; }
  float y(int i) const { return (i / (n + 1)) * 0.01f; }
  // Stays between 0 and 0.099; the GLB writers state 0.099 as the greatest height, so a change
  // here must reach their JSON too.
  float z(int i) const { return 0.001f * (((i % (n + 1)) * 7 + (i / (n + 1)) * 13) % 100); }
  float u(int i) const { return float(i % (n + 1)) / float(n); }
  float v(int i) const { return float(i / (n + 1)) / float(n); }
  // The quad at (qx, qy), counter-clockwise.
  std::array<int, 4> quad(int qx, int qy) const {
    // With n = 2, quad(1, 0) has a = 1 and gives 1, 2, 5, 4.
    const int a = qy * (n + 1) + qx;
    return {a, a + 1, a + n + 2, a + n + 1};
  }
};

// Two triangles to a quad, rounded to a whole side, so the real count is near the one asked for:
// 100000 gives side 224 and 100352 triangles, 1000000 gives 707 and 999698, and 20000 gives
// exactly 100 and 20000.
int grid_side(int triangles) { return static_cast<int>(std::lround(std::sqrt(triangles / 2.0))); }

// Copies the value's bytes in the machine's order, while the binary formats here are
// little-endian. Callers name the type where the width matters, since it decides how many bytes go
// out.
template <class T>
void put(std::string& s, T v) {
  s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void write_obj(std::ostream& out, const Grid& g) {
  std::string s;
  // Position, texture coordinate and normal go out together for each point, so one number serves
  // for all three in the faces.
  for (int i = 0; i < g.points(); ++i)
    s += fmt::format("v {:.6f} {:.6f} {:.6f}\nvt {:.6f} {:.6f}\nvn 0 0 1\n", g.x(i), g.y(i), g.z(i), g.u(i), g.v(i));
  for (int qy = 0; qy < g.n; ++qy) {
    // max keeps the divisor from being 0 on a grid with fewer than four rows. The division rounds
    // down, so side 224 gives four groups, but side 707 gives five, at rows 0, 176, 352, 528 and
    // 704.
    if (qy % std::max(1, g.n / 4) == 0) s += fmt::format("g part{}\n", qy);
    for (int qx = 0; qx < g.n; ++qx) {
      auto q = g.quad(qx, qy);
      // Grid numbers points from 0, OBJ from 1.
      s += fmt::format("f {0}/{0}/{0} {1}/{1}/{1} {2}/{2}/{2} {3}/{3}/{3}\n", q[0] + 1, q[1] + 1, q[2] + 1, q[3] + 1);
    }
  }
  out << s;
}

// Cuts each quad along the diagonal from its first to its third corner, keeping the same turning
// direction in both halves. Triangles come row by row, and the textured model relies on this order
// when it divides the index list into parts.
template <class Fn>
void for_each_triangle(const Grid& g, Fn fn) {
  for (int qy = 0; qy < g.n; ++qy)
    for (int qx = 0; qx < g.n; ++qx) {
      auto q = g.quad(qx, qy);
      fn(q[0], q[1], q[2]);
      fn(q[0], q[2], q[3]);
    }
}

void write_stl_binary(std::ostream& out, const Grid& g) {
  // A binary STL opens with 80 bytes that carry no geometry, then the triangle count. Each
  // triangle after that takes 50 bytes: twelve floats and a 16-bit field. Side 224 thus makes 84 +
  // 100352 * 50 = 5017684 bytes.
  std::string s(80, '\0');
  put<std::uint32_t>(s, static_cast<std::uint32_t>(2 * g.n * g.n));
  for_each_triangle(g, [&](int a, int b, int c) {
    // The normal comes before the corners. It is the same for every triangle and does not follow
    // the slope of the heights.
    for (float f : {0.0f, 0.0f, 1.0f}) put(s, f);
    for (int i : {a, b, c})
      for (float f : {g.x(i), g.y(i), g.z(i)}) put(s, f);
    put<std::uint16_t>(s, 0);
  });
  out << s;
}

void write_stl_ascii(std::ostream& out, const Grid& g) {
  std::string s = "solid grid\n";
  for_each_triangle(g, [&](int a, int b, int c) {
    s += " facet normal 0 0 1\n  outer loop\n";
    // STL has no shared points, so a corner used by several triangles is written out again for
    // each.
    for (int i : {a, b, c}) s += fmt::format("   vertex {:.6f} {:.6f} {:.6f}\n", g.x(i), g.y(i), g.z(i));
    s += "  endloop\n endfacet\n";
  });
  s += "endsolid grid\n";
  out << s;
}

// Copies the elements' memory as it stands, so T must be a plain number type.
template <class T>
void append(std::string& out, const std::vector<T>& values) {
  out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

void write_glb(std::ostream& out, const Grid& g) {
  std::vector<float> positions, normals, uvs;
  for (int i = 0; i < g.points(); ++i) {
    positions.insert(positions.end(), {g.x(i), g.y(i), g.z(i)});
    normals.insert(normals.end(), {0, 0, 1});
    uvs.insert(uvs.end(), {g.u(i), g.v(i)});
  }
  // STL repeats corners, but here triangles refer to the points by number, so a point is stored
  // once.
  std::vector<std::uint32_t> indices;
  for_each_triangle(g, [&](int a, int b, int c) {
    indices.insert(indices.end(), {std::uint32_t(a), std::uint32_t(b), std::uint32_t(c)});
  });
  std::string bin;
  // The order of these four calls is the order of the buffer views in the JSON, and the offsets
  // below depend on it.
  append(bin, positions);
  append(bin, normals);
  append(bin, uvs);
  append(bin, indices);
  // Sizes in bytes, at 4 for a float or an index. At side 224 there are 50625 points, so the views
  // start at 0, 607500, 1215000 and 1620000.
  const std::size_t p = positions.size() * 4, nb = normals.size() * 4, u = uvs.size() * 4, i = indices.size() * 4;
  std::string json = fmt::format(
      R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
      R"("meshes":[{{"name":"grid","primitives":[{{"attributes":{{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2}},)"
      R"("indices":3,"mode":4}}]}}],"buffers":[{{"byteLength":{}}}],"bufferViews":[)"
      R"({{"buffer":0,"byteOffset":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}},)"
      R"({{"buffer":0,"byteOffset":{},"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],)"
      R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3","min":[0,0,0],)"
      R"("max":[{},{},0.099]}},{{"bufferView":1,"componentType":5126,"count":{},"type":"VEC3"}},)"
      R"({{"bufferView":2,"componentType":5126,"count":{},"type":"VEC2"}},)"
      R"({{"bufferView":3,"componentType":5125,"count":{},"type":"SCALAR"}}]}})",
      bin.size(), p, p, nb, p + nb, u, p + nb + u, i, g.points(), g.n * 0.01f, g.n * 0.01f, g.points(),
      g.points(), indices.size());
  while (json.size() % 4) json.push_back(' ');
  // The header is the magic word, version 2 and the total length; each chunk then gives its length
  // before its four-letter type. The JSON was padded with spaces above because chunks must end on
  // a multiple of 4.
  std::string glb = "glTF";
  put<std::uint32_t>(glb, 2);
  put<std::uint32_t>(glb, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  put<std::uint32_t>(glb, static_cast<std::uint32_t>(json.size()));
  glb += "JSON" + json;
  put<std::uint32_t>(glb, static_cast<std::uint32_t>(bin.size()));
  // With an explicit 4 the zero byte is kept; as plain text it would end the string.
  glb.append("BIN\0", 4);
  glb += bin;
  out << glb;
}

// A textured model as exporters write it: a grid of `triangles` in four parts, each with a
// material of five maps (base colour, metallic-roughness, normal, occlusion, emission), all
// in the container. The first part's maps are 2048² JPEGs, one of them progressive; the other
// three parts' maps are 512² PNGs, the first base colour with alpha.
constexpr std::uint32_t kMapSide = 2048;
// A quarter of kMapSide; pattern_pixels scales its coordinates to match, so the large waves keep
// their place across the map.
constexpr std::uint32_t kSmallMapSide = 512;
// The material text in write_textured_glb names five textures by hand, t to t + 4, so changing
// this number means changing that text too.
constexpr int kMaps = 5;
constexpr int kParts = 4;

// A map's samples: gradients and waves with a little grain, as photographed surfaces have,
// `channels` (3 or 4) to a pixel; the alpha channel holds a soft cut-out.
std::vector<std::uint8_t> pattern_pixels(std::uint32_t side, std::uint32_t seed, int channels) {
  std::vector<std::uint8_t> px(std::size_t{side} * side * static_cast<std::size_t>(channels));
  // A different start for each seed; the unsigned product may wrap round, which is harmless here.
  std::uint32_t noise = seed * 2654435761u;
  std::size_t i = 0;
  // Coordinates are worked out as on a 2048 map: at side 512 the scale is 4, and column 100 counts
  // as X = 400.
  const float scale = 2048.0f / static_cast<float>(side);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      // A linear congruential step, wrapping at 32 bits. The top four bits are taken as grain from
      // 0 to 15, because the low bits of such a sequence repeat quickly.
      noise = noise * 1664525u + 1013904223u;
      const std::uint32_t n = noise >> 28;
      const auto X = static_cast<std::uint32_t>(static_cast<float>(x) * scale);
      const auto Y = static_cast<std::uint32_t>(static_cast<float>(y) * scale);
      // The sum may pass 255 and wraps in the cast: with seed 1 and X = 2047 the shift gives 260,
      // stored as 4 before grain. The gradient therefore turns into repeating bands.
      px[i++] = static_cast<std::uint8_t>(((X + seed * 40) >> 3) + n);
      px[i++] = static_cast<std::uint8_t>(((Y ^ (X * seed)) >> 2) + n);
      // This stays between 28 and 243 with the grain included. It must not leave the byte's range,
      // since converting a float that does not fit is undefined.
      px[i++] = static_cast<std::uint8_t>(128 + 100 * std::sin((X * 0.01f + Y * 0.013f) * (seed + 1)) + n);
      // The factor 400 overshoots on purpose of the clamp: large areas are cut to fully opaque,
      // negative products to fully clear, and a soft edge remains between them. No grain is added.
      if (channels == 4) px[i++] = static_cast<std::uint8_t>(std::clamp(400.0f * std::sin(X * 0.004f) * std::sin(Y * 0.005f), 0.0f, 255.0f));
    }
  }
  return px;
}

// Quality 90 without chroma subsampling, baseline or progressive.
std::string pattern_jpeg(std::uint32_t side, std::uint32_t seed, bool progressive) {
  const std::vector<std::uint8_t> rgb = pattern_pixels(side, seed, 3);
  // The baseline kind goes through the project's own encoder, which returns a variant; when that
  // holds no bytes, the result is an empty string.
  if (!progressive) {
    auto encoded = orvel::image::encode_jpeg(rgb, side, side);
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&encoded);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the process on a fatal error.
  cinfo.err = jpeg_std_error(&err);  // generated input: an error here is a fault of the bench
  jpeg_create_compress(&cinfo);
  // A null buffer and a size of 0 tell jpeg_mem_dest to allocate the memory itself and enlarge it
  // as needed; the caller frees it.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = side;
  cinfo.image_height = side;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space set above and would overwrite the quality and
  // sampling, so those are set afterwards.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  // The defaults store colour at half resolution each way; factors of 1 for every component keep
  // it full.
  for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // The library advances next_scanline as rows are taken. The cast is needed because its row type
  // is not const, though the compressor only reads the rows.
  while (cinfo.next_scanline < side) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t{cinfo.next_scanline} * side * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing writes out what is still buffered and sets out and size to their final values, so
  // the bytes are copied after it. Destroying the compressor does not free out.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

std::string pattern_png(std::uint32_t side, std::uint32_t seed, int channels) {
  const std::vector<std::uint8_t> px = pattern_pixels(side, seed, channels);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = side;
  image.height = side;
  // Must agree with the channels in px, or libpng would read the rows with the wrong width.
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no memory given, this call finds the size needed; the second writes the file. A row
  // stride of 0 means rows packed without gaps. Either failure gives an empty string.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr)) return {};
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, px.data(), 0, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

// The bytes the geometry of the textured model takes as stored, and the 8-bit pixels of its
// maps in their own channels, beside which a whole import's peak is set.
std::size_t textured_geometry_bytes = 0;
// Both totals stay 0 until write_textured_glb has run. The maps come to 71.5 MiB: 60 for the five
// large ones, 10.5 for fourteen small ones and 1 for the small one with alpha.
std::size_t textured_pixel_bytes = 0;

void write_textured_glb(std::ostream& out, const Grid& g) {
  std::vector<float> positions, normals, uvs;
  for (int i = 0; i < g.points(); ++i) {
    positions.insert(positions.end(), {g.x(i), g.y(i), g.z(i)});
    normals.insert(normals.end(), {0, 0, 1});
    uvs.insert(uvs.end(), {g.u(i), g.v(i)});
  }
  std::vector<std::uint32_t> indices;
  for_each_triangle(g, [&](int a, int b, int c) {
    indices.insert(indices.end(), {std::uint32_t(a), std::uint32_t(b), std::uint32_t(c)});
  });
  std::string bin;
  std::string views;
  // Notes where the bytes will start before adding them, then pads to a multiple of 4 so that the
  // next view is aligned; the stated length leaves the padding out. Views are numbered by the
  // order of calls: 0 to 3 are geometry, 4 to 23 the maps.
  auto view = [&](std::string_view bytes) {
    if (!views.empty()) views += ",";
    views += fmt::format(R"({{"buffer":0,"byteOffset":{},"byteLength":{}}})", bin.size(), bytes.size());
    bin.append(bytes);
    while (bin.size() % 4) bin.push_back('\0');
  };
  // Borrows the vector's memory without copying; view copies it into bin at once.
  auto raw = [](const auto& v) {
    return std::string_view(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(v[0]));
  };
  view(raw(positions));
  view(raw(normals));
  view(raw(uvs));
  view(raw(indices));
  // Taken before any map is added, so it holds geometry alone: 566432 bytes at 20000 triangles.
  textured_geometry_bytes = bin.size();
  textured_pixel_bytes = 0;
  std::string images, textures, materials, primitives, index_accessors;
  const std::size_t triangles = indices.size() / 3;
  for (int part = 0; part < kParts; ++part) {
    for (int m = 0; m < kMaps; ++m) {
      // Counts maps across the parts, 0 to 19; images and textures are both numbered by it. The
      // seed is one more, so no two maps share a seed and none has 0.
      const int k = part * kMaps + m;
      const auto seed = static_cast<std::uint32_t>(k + 1);
      const int channels = part == 1 && m == 0 ? 4 : 3;
      // The temporary string lives until the call ends, long enough for view to copy it. In the
      // first part the base colour, m == 0, is the progressive JPEG.
      view(part == 0 ? pattern_jpeg(kMapSide, seed, m == 0) : pattern_png(kSmallMapSide, seed, channels));
      const std::uint32_t side = part == 0 ? kMapSide : kSmallMapSide;
      textured_pixel_bytes += std::size_t{side} * side * static_cast<std::size_t>(channels);
      // The four geometry views come first, so map k lies in view 4 + k.
      images += fmt::format(R"({}{{"bufferView":{},"mimeType":"image/{}"}})", k ? "," : "", 4 + k,
                            part == 0 ? "jpeg" : "png");
      textures += fmt::format(R"({}{{"source":{}}})", k ? "," : "", k);
    }
    // The part's first texture: part 1 uses 5 to 9. That part's base colour has the alpha channel,
    // so its material alone asks for blending.
    const int t = part * kMaps;
    materials += fmt::format(
        R"({}{{"pbrMetallicRoughness":{{"baseColorTexture":{{"index":{}}},"metallicRoughnessTexture":{{"index":{}}}}},)"
        R"("normalTexture":{{"index":{}}},"occlusionTexture":{{"index":{}}},"emissiveTexture":{{"index":{}}}{}}})",
        part ? "," : "", t, t + 1, t + 2, t + 3, t + 4, part == 1 ? R"(,"alphaMode":"BLEND")" : "");
    // The part's triangles: a quarter of the index list each.
    const std::size_t first = triangles * static_cast<std::size_t>(part) / kParts;
    // Multiplying before dividing lets the parts meet without gaps when the count does not divide
    // evenly: 10 triangles would split at 0, 2, 5, 7 and 10.
    const std::size_t last = triangles * static_cast<std::size_t>(part + 1) / kParts;
    // The parts share view 3 and differ in where they start. At 20000 triangles, part 1 begins at
    // byte 5000 * 3 * 4 = 60000 and has 15000 indices.
    index_accessors += fmt::format(
        R"(,{{"bufferView":3,"byteOffset":{},"componentType":5125,"count":{},"type":"SCALAR"}})",
        first * 3 * sizeof(std::uint32_t), (last - first) * 3);
    // Accessors 0 to 2 are the shared points, so the part's indices are accessor 3 + part.
    primitives += fmt::format(R"({}{{"attributes":{{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2}},"indices":{},"mode":4,"material":{}}})",
                              part ? "," : "", 3 + part, part);
  }
  // index_accessors begins with a comma because it follows the three fixed accessors directly; the
  // other lists bring commas between their own entries.
  std::string json = fmt::format(
      R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
      R"("meshes":[{{"name":"grid","primitives":[{}]}}],"buffers":[{{"byteLength":{}}}],"bufferViews":[{}],)"
      R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3","min":[0,0,0],)"
      R"("max":[{},{},0.099]}},{{"bufferView":1,"componentType":5126,"count":{},"type":"VEC3"}},)"
      R"({{"bufferView":2,"componentType":5126,"count":{},"type":"VEC2"}}{}],)"
      R"("images":[{}],"textures":[{}],"materials":[{}]}})",
      primitives, bin.size(), views, g.points(), g.n * 0.01f, g.n * 0.01f, g.points(), g.points(), index_accessors,
      images, textures, materials);
  while (json.size() % 4) json.push_back(' ');
  std::string glb = "glTF";
  put<std::uint32_t>(glb, 2);
  put<std::uint32_t>(glb, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  put<std::uint32_t>(glb, static_cast<std::uint32_t>(json.size()));
  glb += "JSON" + json;
  // view has already padded bin to a multiple of 4, so this chunk needs nothing more.
  put<std::uint32_t>(glb, static_cast<std::uint32_t>(bin.size()));
  glb.append("BIN\0", 4);
  glb += bin;
  out << glb;
}

// Binary FBX 7.4 as exporters write it: zlib-compressed arrays, per-corner normals and UVs in
// layer elements, and the Layer block that names them.
struct FbxWriter {
  // The length is given because the text holds zero bytes. out must contain the file from its
  // first byte, as record writes positions in out as positions in the file.
  std::string out = std::string("Kaydara FBX Binary  \0\x1a\0", 23);
  // The version decides the layout: up to 7.4 a record's end, property count and property length
  // are 32-bit fields, as record writes them.
  FbxWriter() { put<std::uint32_t>(out, 7400); }

  // A property is a type letter followed by its value; a string gives its length first and has no
  // closing zero, so names may hold zero bytes.
  static std::string str(std::string_view s) {
    std::string p = "S";
    put<std::uint32_t>(p, static_cast<std::uint32_t>(s.size()));
    return p.append(s);
  }
  // The 64-bit kind, used for object ids here; i32 serves versions and layer numbers.
  static std::string i64(std::int64_t v) {
    std::string p = "L";
    put(p, v);
    return p;
  }
  static std::string i32(std::int32_t v) {
    std::string p = "I";
    put(p, v);
    return p;
  }
  template <class T>
  static std::string array(char code, const std::vector<T>& values) {
    const auto* raw = reinterpret_cast<const Bytef*>(values.data());
    const uLong size = static_cast<uLong>(values.size() * sizeof(T));
    // compressBound gives room enough for the worst case; compress2 then sets len to the size
    // really used, and the string is cut to it. Level 1 favours speed over size.
    uLongf len = compressBound(size);
    std::string data(len, '\0');
    compress2(reinterpret_cast<Bytef*>(data.data()), &len, raw, size, 1);
    data.resize(len);
    std::string p(1, code);
    // Counts elements, not bytes: three doubles give 3 here, though they unpack to 24 bytes. The
    // next field, 1, says that the data is zlib-compressed, and the last is the compressed length.
    put<std::uint32_t>(p, static_cast<std::uint32_t>(values.size()));
    put<std::uint32_t>(p, 1);
    put<std::uint32_t>(p, static_cast<std::uint32_t>(data.size()));
    return p + data;
  }
  template <class Fn>
  void record(std::string_view name, const std::vector<std::string>& props, Fn body) {
    // An index is kept and not a pointer, because the string may move as body adds to it.
    const std::size_t start = out.size();
    std::size_t plist = 0;
    for (const auto& p : props) plist += p.size();
    // Holds the place of the record's end, which is unknown until body has run; it is filled in at
    // the bottom.
    put<std::uint32_t>(out, 0);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(props.size()));
    put<std::uint32_t>(out, static_cast<std::uint32_t>(plist));
    // The name's length has a single byte, so a name must stay within 255 characters.
    out += static_cast<char>(name.size());
    out += name;
    for (const auto& p : props) out += p;
    const std::size_t before = out.size();
    body();
    // Nested records are closed by an empty one of 13 zero bytes: three 32-bit fields and a name
    // length. A record whose body adds nothing gets none.
    if (out.size() != before) out.append(13, '\0');
    // The end is an absolute position. FBXVersion starts at byte 58 and takes 13 + 10 + 5 bytes,
    // so 86 is stored; its parent adds the 13 zeros and stores 99.
    const auto end = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data() + start, &end, 4);
  }
  void leaf(std::string_view name, const std::vector<std::string>& props) {
    record(name, props, [] {});
  }
};

void write_fbx_binary(std::ostream& out, const Grid& g) {
  std::vector<double> vertices, normals, uvs;
  for (int i = 0; i < g.points(); ++i) {
    vertices.insert(vertices.end(), {g.x(i), g.y(i), g.z(i)});
    uvs.insert(uvs.end(), {g.u(i), g.v(i)});
  }
  std::vector<std::int32_t> polygons, uv_index;
  for (int qy = 0; qy < g.n; ++qy)
    for (int qx = 0; qx < g.n; ++qx) {
      auto q = g.quad(qx, qy);
      // The last corner is stored as -index - 1 to close the polygon; uv_index keeps plain
      // numbers, since the polygons already give the division into faces.
      polygons.insert(polygons.end(), {q[0], q[1], q[2], -q[3] - 1});
      uv_index.insert(uv_index.end(), {q[0], q[1], q[2], q[3]});
      // ByPolygonVertex with Direct needs a normal for every corner, so four go out for each quad
      // even though they are equal.
      for (int k = 0; k < 4; ++k) normals.insert(normals.end(), {0.0, 0.0, 1.0});
    }
  FbxWriter w;
  using W = FbxWriter;
  w.record("FBXHeaderExtension", {}, [&] { w.leaf("FBXVersion", {W::i32(7400)}); });
  w.record("Objects", {}, [&] {
    // Name and class are joined by the bytes 0 and 1, and the length, 4 + 2 + 8 = 14, is passed
    // because the zero would end the text early.
    w.record("Geometry", {W::i64(20), W::str(std::string("Grid\0\x01Geometry", 14)), W::str("Mesh")}, [&] {
      w.leaf("Vertices", {W::array('d', vertices)});
      w.leaf("PolygonVertexIndex", {W::array('i', polygons)});
      w.leaf("GeometryVersion", {W::i32(124)});
      w.record("LayerElementNormal", {W::i32(0)}, [&] {
        w.leaf("Version", {W::i32(101)});
        w.leaf("Name", {W::str("")});
        w.leaf("MappingInformationType", {W::str("ByPolygonVertex")});
        w.leaf("ReferenceInformationType", {W::str("Direct")});
        w.leaf("Normals", {W::array('d', normals)});
      });
      w.record("LayerElementUV", {W::i32(0)}, [&] {
        w.leaf("Version", {W::i32(101)});
        w.leaf("Name", {W::str("map1")});
        w.leaf("MappingInformationType", {W::str("ByPolygonVertex")});
        // UVs are stored once per point and picked for each corner through UVIndex: at side 224,
        // 50625 pairs serve 200704 corners.
        w.leaf("ReferenceInformationType", {W::str("IndexToDirect")});
        w.leaf("UV", {W::array('d', uvs)});
        w.leaf("UVIndex", {W::array('i', uv_index)});
      });
      w.record("Layer", {W::i32(0)}, [&] {
        w.leaf("Version", {W::i32(100)});
        // Type and index together name a layer element; both are numbered 0 within their own kind.
        for (const char* type : {"LayerElementNormal", "LayerElementUV"})
          w.record("LayerElement", {}, [&] {
            w.leaf("Type", {W::str(type)});
            w.leaf("TypedIndex", {W::i32(0)});
          });
      });
    });
    w.record("Model", {W::i64(10), W::str(std::string("Grid\0\x01Model", 11)), W::str("Mesh")},
             [&] { w.leaf("Version", {W::i32(232)}); });
  });
  w.record("Connections", {}, [&] {
    // Child first, then parent: model 10 goes under the root, 0, and geometry 20 under model 10.
    w.leaf("C", {W::str("OO"), W::i64(10), W::i64(0)});
    w.leaf("C", {W::str("OO"), W::i64(20), W::i64(10)});
  });
  // The same 13 zero bytes close the list of top-level records.
  w.out.append(13, '\0');
  out << w.out;
}

// The generated files, made on first use and removed at exit.
struct Files {
  // Keyed by format and requested triangle count. A map does not move its entries when it grows,
  // so the references get returns stay valid while others are added.
  std::map<std::pair<int, int>, std::filesystem::path> made;
  ~Files() {
    std::error_code ec;
    // The form with an error code does not throw, which matters in a destructor; a file already
    // gone is passed over.
    for (auto& [_, p] : made) std::filesystem::remove(p, ec);
  }
  const std::filesystem::path& get(Format f, int triangles) {
    auto [it, fresh] = made.try_emplace({f, triangles});
    // A known pair returns without writing, so the totals for the textured model are set on its
    // first request and remain.
    if (!fresh) return it->second;
    it->second = std::filesystem::temp_directory_path() /
                 fmt::format("orvel-bench-{}-{}-{}.{}", ::getpid(), kName[f], triangles, kExtension[f]);
    std::ofstream out(it->second, std::ios::binary);
    const Grid g{grid_side(triangles)};
    switch (f) {
      case Obj: write_obj(out, g); break;
      case StlBinary: write_stl_binary(out, g); break;
      case StlAscii: write_stl_ascii(out, g); break;
      case Glb: write_glb(out, g); break;
      case FbxBinary: write_fbx_binary(out, g); break;
      case TexturedGlb: write_textured_glb(out, g); break;
      default: break;
    }
    // The stream closes on return, so callers find the finished file.
    return it->second;
  }
} files;

void run_in_process(benchmark::State& state, bool assimp) {
  const auto f = static_cast<Format>(state.range(0));
  const int triangles = static_cast<int>(state.range(1));
  // Fetched before the loop, so a file made on this call does not count in the time.
  const auto& path = files.get(f, triangles);
  QuietStderr quiet;
  Counts counts;
  for (auto _ : state) {
#ifdef ORVEL_BENCH_WITH_ASSIMP
    counts = assimp ? import_assimp(path, f) : import_ours(path, f);
#else
    counts = import_ours(path, f);
#endif
    if (counts.triangles == 0) state.SkipWithError("import failed");
  }
  // The counts are those of the last import, and let the reader of the results check that both
  // sides did the same work.
  state.SetLabel(fmt::format("{} {}", kName[f], counts.text()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// The whole process: the side's own child program beside this one (dedadida_import_child_ours
// or _assimp, each linked with its side's libraries alone), timed from spawning to reaping; the
// child reports its peak resident memory on its standard output.
void run_process(benchmark::State& state, bool assimp) {
  const auto f = static_cast<Format>(state.range(0));
  const int triangles = static_cast<int>(state.range(1));
  const auto& path = files.get(f, triangles);
  double peak = 0;
  // The child turns this number back into a Format, so both programs must be built with the same
  // enum.
  const std::string format = std::to_string(int(f));
  // Looks beside the running program and not in the current folder, so the benchmark can be
  // started from anywhere.
  const std::string exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                           (assimp ? "dedadida_import_child_assimp" : "dedadida_import_child_ours"))
                              .string();
  for (auto _ : state) {
    int out[2];
    if (::pipe(out) != 0) return state.SkipWithError("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end; the read end is closed there, as
    // only the parent uses it.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {exe.c_str(), format.c_str(), path.c_str(), nullptr};
    // The pipe and the actions are set up before the clock starts.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string report;
    char buffer[64];
    // Reads until the pipe ends, which it does because the parent has closed its own write end and
    // the child's go when it exits. If nothing was spawned, the first read finds the end at once.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    if (spawned == 0) ::waitpid(pid, &status, 0);
    // Taken after waitpid, so the child's exit is included; the benchmarks are registered with
    // UseManualTime to report this figure.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // The child exits with 0 only when it read triangles, so an empty import counts as a failure
    // as well as a crash.
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("child failed");
    // The largest peak over the iterations is kept, not the average.
    peak = std::max(peak, std::atof(report.c_str()));
  }
  state.counters["peak_MiB"] = peak;
  state.SetLabel(kName[f]);
}

void args(benchmark::internal::Benchmark* b) {
  // Five formats at two sizes make ten runs; the textured model has arguments of its own below.
  for (int f = 0; f < kFormats; ++f)
    for (int t : {100000, 1000000}) b->Args({f, t});
  b->Unit(benchmark::kMillisecond);
}

void BM_SceneImport(benchmark::State& state) { run_in_process(state, false); }
BENCHMARK(BM_SceneImport)->Apply(args);
void BM_SceneImportProcess(benchmark::State& state) { run_process(state, false); }
BENCHMARK(BM_SceneImportProcess)->Apply(args)->UseManualTime();

#ifdef ORVEL_BENCH_WITH_ASSIMP
void BM_AssimpSceneImport(benchmark::State& state) { run_in_process(state, true); }
BENCHMARK(BM_AssimpSceneImport)->Apply(args);
void BM_AssimpSceneImportProcess(benchmark::State& state) { run_process(state, true); }
BENCHMARK(BM_AssimpSceneImportProcess)->Apply(args)->UseManualTime();
#endif

// A textured model (20k triangles; five 2048² JPEG maps, one progressive, and fifteen 512² PNG
// maps, one with alpha): the whole import, images decoded, against
// assimp's import with every image decoded by stb_image; in process and as a whole process.
constexpr int kTexturedTriangles = 20000;

void textured_args(benchmark::internal::Benchmark* b) {
  // A single run, since the textured model comes in one size.
  b->Args({TexturedGlb, kTexturedTriangles})->Unit(benchmark::kMillisecond);
}
void BM_TexturedGltfImport(benchmark::State& state) { run_in_process(state, false); }
BENCHMARK(BM_TexturedGltfImport)->Apply(textured_args);
void BM_TexturedGltfImportProcess(benchmark::State& state) { run_process(state, false); }
BENCHMARK(BM_TexturedGltfImportProcess)->Apply(textured_args)->UseManualTime();

// What the textured model needs at the least: its decoded pixels, 8 bits a channel in the
// channels each image has, and its geometry as stored. Reported as
// peak_MiB so that a whole process's peak can be set beside it; the time means nothing.
void BM_TexturedGltfPixelsAndGeometry(benchmark::State& state) {
  // Called for its side effect: writing the file sets the two totals, so they must be read after
  // this line. If another benchmark has made the file already, they are still set.
  const auto& path = files.get(TexturedGlb, kTexturedTriangles);
  (void)path;
  const std::size_t pixels = textured_pixel_bytes;
  for (auto _ : state) benchmark::DoNotOptimize(pixels);
  // Comes to about 72.0 MiB, 71.5 of pixels and 0.54 of geometry.
  state.counters["peak_MiB"] = static_cast<double>(pixels + textured_geometry_bytes) / 1048576.0;
  state.SetLabel(fmt::format("pixels={:.1f}MiB geometry={:.1f}MiB", pixels / 1048576.0,
                             textured_geometry_bytes / 1048576.0));
}
BENCHMARK(BM_TexturedGltfPixelsAndGeometry)->Unit(benchmark::kMillisecond);

#ifdef ORVEL_BENCH_WITH_ASSIMP
void BM_AssimpStbTexturedGltfImport(benchmark::State& state) { run_in_process(state, true); }
BENCHMARK(BM_AssimpStbTexturedGltfImport)->Apply(textured_args);
void BM_AssimpStbTexturedGltfImportProcess(benchmark::State& state) { run_process(state, true); }
BENCHMARK(BM_AssimpStbTexturedGltfImportProcess)->Apply(textured_args)->UseManualTime();
#endif

// A scene file into paintable surfaces, as the program takes it in; the number of surfaces made,
// none when it failed.
std::optional<std::size_t> import_into_surfaces(const std::filesystem::path& path) {
  // Made on the first call and shared by later ones; the containers below are new each time, so
  // every import starts from no surfaces.
  static const orvel::model::DomainContainer domains;
  auto scene = orvel::import_scene_file(orvel::PersistentFile::file_system(path), false);
  if (!scene.ok()) return std::nullopt;
  std::vector<orvel::model::TextureSet> sets;
  std::vector<orvel::model::LiveMeshSurface> surfaces;
  std::optional<orvel::model::Index> active;
  auto placeholder = orvel::model::LiveMeshSurface::create_empty();
  // The scene is moved in, so it must not be used after this call; the result is read from
  // surfaces.
  auto result = orvel::model::import_scene_into_surfaces({domains, sets, surfaces, active, placeholder},
                                                         std::move(scene.value()));
  if (!result.ok()) return std::nullopt;
  return surfaces.size();
}

// A generated file into paintable surfaces on every iteration, labelled with the surfaces made.
void run_into_surfaces(benchmark::State& state, Format f, int triangles) {
  const auto& path = files.get(f, triangles);
  QuietStderr quiet;
  std::size_t surfaces_made = 0;
  for (auto _ : state) {
    const auto made = import_into_surfaces(path);
    // Tests whether there is a number at all, not whether it is above 0.
    if (!made) return state.SkipWithError("import failed");
    surfaces_made = *made;
  }
  state.SetLabel(fmt::format("{} surfaces={}", kName[f], surfaces_made));
}

// The full import into paintable surfaces (GLB 1M): reading, preparation, division,
// triangulation, normals and tangents; assimp with the steps that give the same attributes.
void BM_SceneImportSurfaces(benchmark::State& state) { run_into_surfaces(state, Glb, static_cast<int>(state.range(0))); }
// CPU time over all threads: the machine is shared, and our side runs on several.
BENCHMARK(BM_SceneImportSurfaces)->Arg(1000000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The textured model into paintable surfaces: its texture sets' 2048² canvases made from the
// maps besides the import (the peer's figure is its import with every image decoded).
void BM_TexturedGltfImportSurfaces(benchmark::State& state) { run_into_surfaces(state, TexturedGlb, kTexturedTriangles); }
// Runs without arguments: the file and its size are fixed in the function.
BENCHMARK(BM_TexturedGltfImportSurfaces)->Unit(benchmark::kMillisecond);

#ifdef ORVEL_BENCH_WITH_ASSIMP
void BM_AssimpSceneImportSurfaces(benchmark::State& state) {
  // The same file that the surfaces benchmark above reads, written once for both.
  const auto& path = files.get(Glb, static_cast<int>(state.range(0)));
  std::size_t tangents = 0;
  for (auto _ : state) {
    Assimp::Importer importer;
    // Tangents are worked out from normals and UVs, both present in this file; assimp leaves
    // normals that a mesh already has as they are.
    const aiScene* scene = importer.ReadFile(
        path.string(), aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace);
    if (scene == nullptr || scene->mNumMeshes == 0) return state.SkipWithError("assimp import failed");
    // Shows in the label whether tangents were really made: the vertex count if so, otherwise 0.
    // The grid is a single mesh, so the first is enough.
    tangents = scene->mMeshes[0]->mTangents ? scene->mMeshes[0]->mNumVertices : 0;
  }
  state.SetLabel(fmt::format("glb tangents={}", tangents));
}
BENCHMARK(BM_AssimpSceneImportSurfaces)->Arg(1000000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  // One side in this process (the child programs are the usual way; this one carries both sides).
  if (argc == 5 && std::strcmp(argv[1], "--import-child") == 0)
    return run_import_child(std::strcmp(argv[2], "assimp") == 0, static_cast<Format>(std::atoi(argv[3])), argv[4]);
  // The generated inputs kept in a folder, for profiling one side with --import-child.
  if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) {
    // The files are copied because the originals are removed when the program ends. The target
    // folder must exist, or copy_file throws. Names carry the requested count, as in
    // obj-100000.obj.
    for (int f = 0; f < kFormats; ++f)
      for (int t : {100000, 1000000})
        std::filesystem::copy_file(files.get(static_cast<Format>(f), t),
                                   std::filesystem::path(argv[2]) / fmt::format("{}-{}.{}", kName[f], t, kExtension[f]),
                                   std::filesystem::copy_options::overwrite_existing);
    // Added separately, since the loop above stops before TexturedGlb.
    std::filesystem::copy_file(files.get(TexturedGlb, kTexturedTriangles),
                               std::filesystem::path(argv[2]) / fmt::format("{}-{}.glb", kName[TexturedGlb], kTexturedTriangles),
                               std::filesystem::copy_options::overwrite_existing);
    return 0;
  }
  // Takes the library's own flags out of argv, so whatever is left is unknown and ends the run
  // with 1. The two modes above are tested first for the same reason.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
