#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "gltf/gltf_internal.h"

namespace orvel {

namespace {

// Builds the DOM through nlohmann's own builder, refusing nesting past the limit.
class DepthLimitedBuilder {
 public:
  using Inner = nlohmann::detail::json_sax_dom_parser<Json>;
  explicit DepthLimitedBuilder(Json& root) : inner_(root, false) {}

  bool null() { return inner_.null(); }
  bool boolean(bool v) { return inner_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return inner_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return inner_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return inner_.number_float(v, s); }
  bool string(Json::string_t& v) { return inner_.string(v); }
  bool binary(Json::binary_t& v) { return inner_.binary(v); }
  bool key(Json::string_t& v) { return inner_.key(v); }
  bool start_object(std::size_t n) { return enter() && inner_.start_object(n); }
  bool end_object() { return leave() && inner_.end_object(); }
  bool start_array(std::size_t n) { return enter() && inner_.start_array(n); }
  bool end_array() { return leave() && inner_.end_array(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_position = position;
    error_text = ex.what();
    return false;
  }

  bool too_deep = false;
  std::size_t error_position = 0;
  std::string error_text;

 private:
  bool enter() {
    if (++depth_ > kGltfJsonMaxDepth) too_deep = true;
    return !too_deep;
  }
  bool leave() {
    --depth_;
    return true;
  }
  Inner inner_;
  int depth_ = 0;
};

// The reader's message without its "[json.exception...]" tag and "parse error at ...:" lead.
std::string describe(const std::string& what) {
  std::string_view s = what;
  if (!s.empty() && s.front() == '[') {
    auto close = s.find("] ");
    if (close != std::string_view::npos) s.remove_prefix(close + 2);
  }
  if (s.starts_with("parse error")) {
    auto colon = s.find(": ");
    if (colon != std::string_view::npos) s.remove_prefix(colon + 2);
  }
  std::string out(s);
  // The reader spells control characters of the text it last read as "<U+000A>"; such a
  // token reads as garbage in a message, and the line and column already say where it is.
  constexpr std::string_view kLastRead = "; last read: '";
  if (auto start = out.find(kLastRead); start != std::string::npos) {
    const std::size_t token = start + kLastRead.size();
    std::size_t end = out.find("'; ", token);
    if (end == std::string::npos) end = out.size() - 1;
    if (end >= token && out[end] == '\'' && out.find("<U+", token) < end) out.erase(start, end + 1 - start);
  }
  // A text that stops in the middle of a value is what a cut-off download or copy leaves.
  if (out.find("unexpected end of input") != std::string::npos) out.insert(0, kGltfTruncatedLead);
  return out;
}

// Line (1-based) and column of the reader after it has consumed `consumed` characters,
// counted the way the reader counts them (the column restarts at 0 after a line feed).
std::pair<std::size_t, std::size_t> line_and_column(ByteSpan text, std::size_t consumed) {
  const std::size_t end = std::min(consumed, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, consumed - line_start};
}

// Where the nesting first passes the limit; the text before it is known to be valid JSON.
std::size_t too_deep_offset(ByteSpan text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kGltfJsonMaxDepth) return i;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return text.size();
}

std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);  // little-endian host
  return v;
}

// A decimal u32 with an optional leading '+'; none otherwise.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

Result<Json, SceneIoError> parse_gltf_json(ByteSpan text) {
  Json root;
  DepthLimitedBuilder builder(root);
  const char* begin = reinterpret_cast<const char*>(text.data());
  if (Json::sax_parse(begin, begin + text.size(), &builder)) return root;
  std::string description;
  std::size_t consumed;
  if (builder.too_deep) {
    description = fmt::format("nesting deeper than {} levels", kGltfJsonMaxDepth);
    consumed = too_deep_offset(text) + 1;
  } else {
    description = describe(builder.error_text);
    consumed = builder.error_position;
  }
  auto [line, column] = line_and_column(text, consumed);
  return Err{SceneIoError::invalid_gltf(fmt::format("{} at line {} column {}", description, line, column))};
}

const Json& json_member(const Json& v, std::string_view key) {
  static const Json kNull;
  if (!v.is_object()) return kNull;
  auto it = v.find(key);
  return it == v.end() ? kNull : *it;
}

std::optional<std::uint64_t> json_index(const Json& v) {
  if (!v.is_number_unsigned()) return std::nullopt;
  return v.get<std::uint64_t>();
}

std::optional<float> json_float(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  return static_cast<float>(v.get<double>());
}

Result<GltfInput, SceneIoError> read_gltf_container(ByteSpan data) {
  GltfInput input;
  ByteSpan json_text = data;
  if (data.size() >= 12 && std::memcmp(data.data(), "glTF", 4) == 0) {
    input.is_glb = true;
    const std::uint32_t version = load_u32(data.data() + 4);
    if (version != 2) return Err{SceneIoError::unsupported_gltf_version(version)};
    if (data.size() < 20 || std::memcmp(data.data() + 16, "JSON", 4) != 0) {
      return Err{SceneIoError::invalid_directory()};
    }
    const std::uint64_t json_length = load_u32(data.data() + 12);
    if (data.size() < json_length + 20) {
      return Err{SceneIoError::invalid_gltf(std::string(kGltfTruncatedLead) + "its JSON chunk is cut short")};
    }
    json_text = data.subspan(20, json_length);
    // The BIN chunk follows the JSON bytes exactly as their length says; when it is
    // missing, of another type or cut short, the binary data is empty.
    if (data.size() >= json_length + 28) {
      const std::uint8_t* header = data.data() + 20 + json_length;
      const std::uint64_t bin_length = load_u32(header);
      if (std::memcmp(header + 4, "BIN\0", 4) == 0 && json_length + 28 + bin_length <= data.size()) {
        input.binary = data.subspan(json_length + 28, bin_length);
      } else if (std::memcmp(header + 4, "BIN\0", 4) == 0) {
        input.binary_cut_short = true;
      }
    } else if (data.size() > json_length + 20) {
      input.binary_cut_short = true;  // a second chunk header that is itself cut off
    }
  } else {
    std::string_view as_text(reinterpret_cast<const char*>(data.data()), data.size());
    if (!is_valid_utf8(as_text)) return Err{SceneIoError::invalid_directory()};
  }
  auto document = parse_gltf_json(json_text);
  if (!document.ok()) return Err{std::move(document.error())};
  input.document = std::move(*document);
  return input;
}

Result<void, SceneIoError> check_gltf_asset_version(const Json& document) {
  const Json& asset = json_member(document, "asset");
  const Json& version = json_member(asset, "version");
  if (!asset.is_object() || !version.is_string()) return Err{SceneIoError::invalid_directory()};
  const std::string& text = version.get_ref<const std::string&>();
  if (text == "2.0") return {};
  const std::string_view major = std::string_view(text).substr(0, text.find('.'));
  return Err{SceneIoError::unsupported_gltf_version(parse_u32(major).value_or(0))};
}

std::optional<std::string> find_unsupported_gltf_extensions(const Json& document, bool geometry_only) {
  const Json& required = json_member(document, "extensionsRequired");
  if (!required.is_array()) return std::nullopt;
  static constexpr std::string_view kUnreadable[] = {"KHR_mesh_quantization", "EXT_meshopt_compression",
                                                     "KHR_draco_mesh_compression", "KHR_texture_basisu"};
  std::vector<std::string_view> found;
  for (const Json& entry : required) {
    if (!entry.is_string()) continue;
    const std::string_view name = entry.get_ref<const std::string&>();
    if (geometry_only && name == "KHR_texture_basisu") continue;
    if (std::find(std::begin(kUnreadable), std::end(kUnreadable), name) == std::end(kUnreadable)) continue;
    if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  }
  if (found.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(found, ", "));
}

}  // namespace orvel
