#pragma once

// glTF documents and GLB containers built in the tests.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvel::testing {

using Json = nlohmann::json;

inline std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8 | std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (bytes.size() - i == 1) {
    const std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const std::uint32_t v = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

template <class T>
std::string raw_bytes(const std::vector<T>& values) {
  std::string out(values.size() * sizeof(T), '\0');
  if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// A document with one binary block; views and accessors are appended to it.
struct GltfBuilder {
  Json doc = {{"asset", {{"version", "2.0"}}}};
  std::string bin;

  // Appends the bytes (4-aligned) as a new buffer view of buffer 0; returns its index.
  std::uint64_t add_view(std::string_view bytes, std::optional<std::uint64_t> stride = std::nullopt) {
    while (bin.size() % 4) bin.push_back('\0');
    Json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
    if (stride) view["byteStride"] = *stride;
    bin.append(bytes);
    doc["bufferViews"].push_back(view);
    return doc["bufferViews"].size() - 1;
  }

  std::uint64_t add_accessor(std::uint64_t view, int component_type, std::uint64_t count, const char* type) {
    doc["accessors"].push_back(
        {{"bufferView", view}, {"componentType", component_type}, {"count", count}, {"type", type}});
    return doc["accessors"].size() - 1;
  }

  template <class T>
  std::uint64_t add_data(const std::vector<T>& values, int component_type, std::uint64_t count, const char* type) {
    return add_accessor(add_view(raw_bytes(values)), component_type, count, type);
  }
  std::uint64_t add_floats(const std::vector<float>& values, std::uint64_t per_element, const char* type) {
    return add_data(values, 5126, values.size() / per_element, type);
  }

  // A mesh with one primitive made of the given attributes; returns the mesh index.
  std::uint64_t add_mesh(Json primitive, std::optional<std::string> name = std::nullopt) {
    Json mesh = {{"primitives", Json::array({std::move(primitive)})}};
    if (name) mesh["name"] = *name;
    doc["meshes"].push_back(mesh);
    return doc["meshes"].size() - 1;
  }

  // A binary container: header, JSON chunk, BIN chunk (when there is binary data).
  std::string glb() const {
    std::string json = doc.dump();
    while (json.size() % 4) json.push_back(' ');
    std::string out = "glTF";
    auto u32 = [&out](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    u32(2);
    u32(0);
    u32(static_cast<std::uint32_t>(json.size()));
    out += "JSON";
    out += json;
    if (!bin.empty()) {
      u32(static_cast<std::uint32_t>(bin.size()));
      out.append("BIN\0", 4);
      out += bin;
    }
    return out;
  }

  // JSON text whose one buffer is a base64 data URI.
  std::string gltf() const {
    Json d = doc;
    if (!bin.empty()) {
      d["buffers"] = Json::array(
          {{{"byteLength", bin.size()}, {"uri", "data:application/octet-stream;base64," + base64(bin)}}});
    } else if (!d.contains("buffers")) {
      d["buffers"] = Json::array();
    }
    return d.dump();
  }
};

}  // namespace orvel::testing
