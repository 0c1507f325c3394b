#pragma once

// Helpers of the document file tests: a populated valid model, console capture with the
// timings blanked out, and file contents as bytes.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/new_document.h"
#include "core/model/model.h"

namespace orvel::testing {

// Every record kind with its cross-references intact (two domains, a texture set with a
// painted and a flat layer, a surface with a normal map, two panels, a reference image and
// an export texture); no NaN, so models compare with ==.
inline model::Model populated_model() {
  using namespace model;
  Model m = new_document_model();
  Domain color = new_domain("Färbe", CanvasFormat::FloatColor, DomainUsage::Albedo);
  color.edit_enabled = true;
  m.domains.custom.push_back(color);
  m.domains.display_color_override = 1;

  TextureSet set;
  set.name = "Body";
  set.reference_resolution = {2, 2};
  set.padding = 300;
  set.interpolation_mode = TextureSetInterpolationMode::Linear;
  CanvasLayer painted;
  painted.name = "Base";
  painted.blend_mode = BlendMode::Multiply;
  painted.resolution = {2, 2};
  painted.domain_storages = {
      DomainStorage::canvas({CanvasStorage::R8{2, 2, {{7, 9, 11, 13}}}}),
      DomainStorage::canvas({CanvasStorage::Rgba32F{2, 2, {{{0.5f, -0.0f, 1, 1}, {1, 2, 3, 4}, {}, {-1, -2, -3, -4}}}}}),
  };
  CanvasLayer flat;
  flat.name = "Flat";
  flat.alpha_lock = true;
  flat.domain_storages = {DomainStorage::disabled(), DomainStorage::constant({0.25f, 0.5f, 0.75f, 1.0f})};
  set.layers = {painted, flat};
  set.active_layer_idx = 1;
  m.texture_sets.push_back(set);

  MeshSurface surface;
  surface.name = "Cube";
  surface.source_mesh.positions = SharedArray<Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  surface.source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2});
  surface.source_mesh.uvs = SharedArray<Vec2f>({{0, 0}, {1, 0}, {0, 1}});
  surface.source_triangle_states = {TriangleState{1, 0}};
  surface.normal_map = NormalMapData{SharedArray<Rgb8>({{128, 128, 255}}), {1, 1}};
  surface.texture_set_idx = 0;
  m.surfaces.surfaces.push_back(surface);
  m.surfaces.active_surface_idx = 0;

  Panel uv = new_default_panel();
  uv.content = ViewportSceneContent::Uv2d;
  m.layout.panels.push_back(uv);
  m.layout.distribution = PanelDistribution::Split;
  m.layout.split_ratio.value = 0.25f;

  ImageReference image;
  image.name = "ref";
  image.pixels = {{200, 100, 0, 255}, {1, 2, 3, 4}};
  image.resolution = {2, 1};
  m.references.images.push_back(image);

  ExportTexture tex;
  tex.name_format = "{}_{}";
  tex.file_format.value = model::ImageFormat::Tiff;
  tex.channels[0] = ExportChannel{1, 3};
  m.export_profile.textures.push_back(tex);
  return m;
}

// A model whose file is tens of kilobytes even compressed: a reference of random pixels.
inline model::Model large_model() {
  model::Model m = populated_model();
  model::ImageReference noise;
  noise.name = "noise";
  noise.resolution = {128, 64};
  std::mt19937 rng(7);
  for (int i = 0; i < 128 * 64; ++i) {
    noise.pixels.push_back({static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                            static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())});
  }
  m.references.images.push_back(noise);
  return m;
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::byte> file_bytes(const std::filesystem::path& path) {
  const std::string text = file_text(path);
  const auto* p = reinterpret_cast<const std::byte*>(text.data());
  return {p, p + text.size()};
}

// Timings as "<t>", so that console texts compare exactly
// (digits, a point, two digits, then s, ms, \u00b5s or ns).
inline std::string blank_timings(const std::string& text) {
  const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  // Length of the timing that starts at i (0: none).
  const auto timing_at = [&](std::size_t i) -> std::size_t {
    std::size_t j = i;
    while (digit(j)) ++j;
    if (j == i || j >= text.size() || text[j] != '.' || !digit(j + 1) || !digit(j + 2)) return 0;
    const std::string_view rest = std::string_view(text).substr(j + 3);
    for (std::string_view unit : {"ms", "\u00b5s", "ns", "s"}) {
      if (rest.starts_with(unit)) return j + 3 + unit.size() - i;
    }
    return 0;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = timing_at(i); n > 0) {
      out += "<t>";
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

inline void capture_console() {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
}

struct Console {
  std::string out;
  std::string err;
};

inline Console captured_console() {
  Console c;
  c.out = blank_timings(::testing::internal::GetCapturedStdout());
  c.err = ::testing::internal::GetCapturedStderr();
  return c;
}

}  // namespace orvel::testing
