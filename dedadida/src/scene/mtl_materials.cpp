#include <cmath>

#include "obj_reader.h"

namespace orvel {

using scene_text::parse_number;
using scene_text::tokenize;
using scene_text::trim;
using wavefront::join_tokens;

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The file name of a texture statement: the tokens after its options, joined by spaces.
// The standard options ("-bm 1.0", "-o 0 0 0", "-clamp on", ...) are read past; an option
// this reader does not know is taken as part of the name.
std::string texture_reference(std::span<const std::string_view> t) {
  struct Option {
    std::string_view name;
    std::size_t min_args, max_args;  // extra arguments are taken only while they are numbers
  };
  static constexpr Option kOptions[] = {{"-blendu", 1, 1}, {"-blendv", 1, 1}, {"-boost", 1, 1}, {"-mm", 2, 2},
                                        {"-o", 1, 3},      {"-s", 1, 3},      {"-t", 1, 3},     {"-texres", 1, 1},
                                        {"-clamp", 1, 1},  {"-bm", 1, 1},     {"-imfchan", 1, 1}, {"-type", 1, 1},
                                        {"-cc", 1, 1}};
  std::size_t i = 0;
  while (i < t.size()) {
    const Option* option = nullptr;
    for (const Option& o : kOptions) {
      if (equals_ignoring_case(t[i], o.name)) option = &o;
    }
    if (!option) break;
    std::size_t args = 0;
    while (args < option->max_args && i + 1 + args < t.size() &&
           (args < option->min_args || parse_number(t[i + 1 + args]))) {
      ++args;
    }
    i += 1 + args;
  }
  return join_tokens(t.subspan(i));
}

}  // namespace

std::vector<MtlMaterial> parse_mtl_materials(std::string_view text) {
  std::vector<MtlMaterial> out;
  std::optional<MtlMaterial> current;
  std::vector<std::string_view> t;
  scene_text::for_each_line(text, [&](std::string_view raw) {
    std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#') return;
    tokenize(line, t);
    // Exporters differ in letter case ("map_Bump", "map_kd"): keywords are matched without it.
    auto is = [&](std::string_view keyword) { return equals_ignoring_case(t[0], keyword); };
    // A number that is missing, not a number or not finite takes the default.
    auto number_or = [&](std::size_t i, float fallback) {
      const auto v = i < t.size() ? parse_number(t[i]) : std::nullopt;
      return v && std::isfinite(*v) ? *v : fallback;
    };
    if (is("newmtl")) {
      if (current) out.push_back(std::move(*current));
      current = MtlMaterial{};
      current->name = join_tokens(std::span(t).subspan(1));
      return;
    }
    if (!current) return;
    if (is("Kd")) {
      current->base_color = {number_or(1, 0.8f), number_or(2, 0.8f), number_or(3, 0.8f), 1};
    } else if (is("Ks")) {
      current->metallic = (number_or(1, 0) + number_or(2, 0) + number_or(3, 0)) / 3;
    } else if (is("Ns")) {
      // A value that is not finite says nothing: the material keeps its roughness.
      if (t.size() > 1 && parse_number(t[1]) && !std::isfinite(*parse_number(t[1]))) return;
      float n = number_or(1, 0);
      current->roughness = 1 - std::min(std::max(n / 1000, 0.0f), 1.0f);
    } else if (is("map_Kd") || is("bump") || is("map_bump")) {
      std::string ref = texture_reference(std::span(t).subspan(1));
      if (ref.empty()) return;
      (is("map_Kd") ? current->diffuse_map : current->bump_map) = std::move(ref);
    }
  });
  if (current) out.push_back(std::move(*current));
  return out;
}

}  // namespace orvel
