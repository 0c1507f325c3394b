/*
 * Turns the bytes of an FBX file into a Scene of meshes, materials, textures, videos and a flat
 * list of placed nodes. load_scene parses the bytes into a Document under a memory budget and
 * hands it to a Builder, which indexes objects by id and connections by parent. It then makes
 * videos, textures, layered textures, materials, meshes and nodes in that order, because a stage
 * finds what it links to in id maps filled by earlier ones. The large mesh arrays are charged to
 * the budget before they are made. Parsed arrays are let go as meshes take them over, so a
 * Document serves for one build.
 */
#include "dedadida/fbx/fbx_scene.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "dedadida/fbx/fbx_document.h"
#include "dedadida/import_budget.h"
#include "scene/fresh_arrays.h"

namespace orvel::fbx {

// Deques rather than vectors: emplace_back on a deque leaves the addresses of existing elements
// valid, and the builder hands out plain pointers to these items while it is still adding more.
struct Scene::Storage {
  std::deque<Mesh> meshes;
  std::deque<Material> materials;
  std::deque<Texture> textures;
  std::deque<Video> videos;
};

// The table is indexed by the enumerator's value, so its order must follow MapSlot. The array's
// size comes from kMapSlotCount, so a slot added to the enum without a key here would compile and
// yield a null pointer.
const char* map_slot_key(MapSlot slot) {
  static constexpr const char* kKeys[kMapSlotCount] = {
      "pbr.base_color", "pbr.roughness",    "pbr.metalness",  "pbr.normal_map",
      "pbr.ambient_occlusion", "fbx.diffuse_color", "fbx.normal_map", "fbx.bump"};
  return kKeys[static_cast<std::size_t>(slot)];
}

namespace {

using Mat = std::array<std::array<double, 4>, 4>;  // [row][column]

Mat identity() {
  Mat m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1;
  return m;
}

// Matrices act on column vectors, so in mul(a, b) the transform b applies first and a second. The
// transform chains further down rely on this order.
Mat mul(const Mat& a, const Mat& b) {
  Mat r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// A sign of -1 gives the inverse translation, which is how the pivots are undone in
// local_transform.
Mat translate(const std::array<double, 3>& t, double sign = 1) {
  Mat m = identity();
  for (int i = 0; i < 3; ++i) m[i][3] = sign * t[i];
  return m;
}

Mat scale(const std::array<double, 3>& s) {
  Mat m = identity();
  for (int i = 0; i < 3; ++i) m[i][i] = s[i];
  return m;
}

// Right-handed rotation about one axis (0 = X, 1 = Y, 2 = Z), with the angle in degrees.
Mat axis_rotation(int axis, double degrees) {
  const double r = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  Mat m = identity();
  // The two axes that turn are the next ones in cyclic order, which keeps the sign of the sine
  // right for all three cases. For axis 2 they are 0 and 1, so 90 degrees takes +X to +Y.
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  m[a][a] = c;
  m[a][b] = -s;
  m[b][a] = s;
  m[b][b] = c;
  return m;
}

// Euler angles in degrees; `order` is the FBX rotation order (0 = XYZ: X applied first).
Mat euler(const std::array<double, 3>& e, std::int64_t order) {
  // Each row lists axes in the order they are applied: row 1 applies X, then Z, then Y.
  static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
  // An order outside 0 to 5 falls back to XYZ instead of reading past the table.
  const int* o = kOrders[(order >= 0 && order < 6) ? order : 0];
  Mat m = identity();
  // Each new rotation is multiplied on the left, so it acts after those already in m. For order 0
  // the result is Rz * Ry * Rx.
  for (int k = 0; k < 3; ++k) m = mul(axis_rotation(o[k], e[o[k]]), m);
  return m;
}

// Transposes the upper 3x3 part and drops any translation. For a pure rotation this is the
// inverse, which is the one use made of it here.
Mat transpose3(const Mat& m) {
  Mat r = identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
  return r;
}

// Switches from [row][column] to [column][row] and drops the constant bottom row, so a[3] holds
// the translation.
Affine to_affine(const Mat& m) {
  Affine a{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) a[c][r] = m[r][c];
  return a;
}

// Takes the bare name out of an FBX object name, which carries its class too. Binary files put the
// name first, as in Cube, the bytes 0 and 1, then Model. Text files put it last, as in
// Model::Cube. Both give Cube; text without a separator is returned whole, and a missing or
// non-text property gives an empty view. The view points into the property, so it must not outlive
// it.
std::string_view object_name(const Property* p, bool binary) {
  if (!p || !p->is_text()) return {};
  std::string_view s = p->s;
  if (binary) {
    // The length is passed explicitly because the separator starts with a zero byte, at which a
    // plain C string would end.
    auto sep = s.find(std::string_view("\0\x01", 2));
    return sep == std::string_view::npos ? s : s.substr(0, sep);
  }
  auto sep = s.find("::");
  return sep == std::string_view::npos ? s : s.substr(sep + 2);
}

// One link between two objects. With a property name it attaches the child to that property of the
// parent, for example a texture to a material's DiffuseColor.
struct Connection {
  std::int64_t child = 0;
  std::int64_t parent = 0;
  std::string prop;  // empty for object-object links
};

class Builder {
 public:
  Builder(const Document& doc, const LoadOptions& options, ImportBudget& budget)
      : doc_(doc), options_(options), budget_(budget) {}

  // Runs the stages once and moves the scene out at the end, so a Builder cannot be used for a
  // second build.
  Result<Scene, std::string> build() {
    scene_.version = doc_.version;
    scene_.storage = std::make_shared<Scene::Storage>();
    read_templates();
    const Element* objects = doc_.root.child("Objects");
    if (objects) {
      for (const Element& o : objects->children) {
        const Property* id = o.prop(0);
        if (!id || !id->is_number()) continue;  // an object without an id cannot be linked
        // emplace keeps the first object of a repeated id, so links resolve to that one. The list
        // below still receives each of them, in file order.
        objects_.emplace(id->as_int(), &o);
        object_list_.push_back(&o);
      }
    }
    if (const Element* conns = doc_.root.child("Connections")) {
      for (const Element& c : conns->children) {
        // A usable link needs at least a kind, a child id and a parent id.
        if (c.name != "C" || c.props.size() < 3 || !c.props[0].is_text()) continue;
        Connection k;
        k.child = c.props[1].as_int();
        k.parent = c.props[2].as_int();
        // OP links need a text property name as fourth value; without one they fall through to the
        // next test and are skipped, as is any other kind that is not OO.
        if (c.props[0].s == "OP" && c.props.size() >= 4 && c.props[3].is_text()) k.prop = c.props[3].s;
        else if (c.props[0].s != "OO") continue;
        (k.prop.empty() ? children_oo_ : children_op_)[k.parent].push_back(connections_.size());
        // The index filed just above is the size before this push, which makes it this
        // connection's own position.
        connections_.push_back(std::move(k));
      }
    }
    if (objects) {
      // Separate passes over the list, because the file may name a material before its textures or
      // a texture before its video.
      for (const Element* op : object_list_) {
        const Element& o = *op;
        if (o.name == "Video") build_video(o);
      }
      for (const Element* op : object_list_) {
        const Element& o = *op;
        if (o.name == "Texture") build_texture(o);
      }
      for (const Element* op : object_list_) {
        const Element& o = *op;
        if (o.name == "LayeredTexture") build_layered(o);
      }
      for (const Element* op : object_list_) {
        const Element& o = *op;
        if (o.name == "Material") build_material(o);
      }
      for (const Element* op : object_list_) {
        const Element& o = *op;
        // Geometry objects of other kinds, such as shapes, are passed over; the third property
        // tells them apart.
        if (o.name == "Geometry" && o.prop(2) && o.prop(2)->is_text() && o.prop(2)->s == "Mesh") {
          auto r = build_mesh(o);
          if (!r) return Err{std::move(r.error())};
        }
      }
    }
    build_nodes();
    // Videos, textures and nodes return no error when a charge is refused; they only leave data
    // out. This check turns such a partial scene into a failure.
    if (budget_.exceeded()) return Err{std::string("the scene needs more memory than the import allows")};
    return std::move(scene_);
  }

 private:
  // Files the default properties of each object type under the type's name, such as Material.
  // emplace keeps the first template of a type. It must run before any property lookup, since
  // find_p falls back on these.
  void read_templates() {
    const Element* defs = doc_.root.child("Definitions");
    if (!defs) return;
    for (const Element& t : defs->children) {
      if (t.name != "ObjectType" || !t.prop(0) || !t.prop(0)->is_text()) continue;
      for (const Element& pt : t.children) {
        if (pt.name != "PropertyTemplate") continue;
        if (const Element* p70 = pt.child("Properties70")) templates_.emplace(t.prop(0)->s, p70);
      }
    }
  }

  // The first "P" of `name` in a property list. Short lists are scanned; longer ones (the
  // templates, which every object of their type falls back on) are indexed on first use,
  // so a lookup never costs the length of the list.
  const Element* find_in(const Element& p70, std::string_view name) const {
    static constexpr std::size_t kScanned = 16;
    auto matches = [](const Element& p) { return p.name == "P" && p.prop(0) && p.prop(0)->is_text(); };
    if (p70.children.size() <= kScanned) {
      for (const Element& p : p70.children) {
        if (matches(p) && p.prop(0)->s == name) return &p;
      }
      return nullptr;
    }
    // The index is keyed by the element's address and its names are views into the document, so
    // the elements must stay in place while the builder lives. try_emplace on the inner map keeps
    // the first entry of a name, which matches what the scan returns for short lists.
    auto [it, fresh] = property_index_.try_emplace(&p70);
    if (fresh) {
      it->second.reserve(p70.children.size());
      for (const Element& p : p70.children) {
        if (matches(p)) it->second.try_emplace(p.prop(0)->s, &p);
      }
    }
    auto found = it->second.find(name);
    return found == it->second.end() ? nullptr : found->second;
  }

  // A property set on the object itself wins; otherwise the template of the object's type answers.
  // Null means that neither has it.
  const Element* find_p(const Element& obj, std::string_view name) const {
    if (const Element* p70 = obj.child("Properties70")) {
      if (const Element* p = find_in(*p70, name)) return p;
    }
    auto t = templates_.find(obj.name);
    return t == templates_.end() ? nullptr : find_in(*t->second, name);
  }

  template <std::size_t N>
  std::optional<std::array<double, N>> p_numbers(const Element& obj, std::string_view name) const {
    const Element* p = find_p(obj, name);
    if (!p) return std::nullopt;
    std::array<double, N> v{};
    std::size_t k = 0;
    // The first four values of a P record are its name, type, label and flags, so the numbers
    // start at index 4. Values that are not numbers are skipped, and places left over stay 0: a
    // three-number colour read with N = 4 gives {r, g, b, 0}.
    for (std::size_t i = 4; i < p->props.size() && k < N; ++i) {
      if (p->props[i].is_number()) v[k++] = p->props[i].as_double();
    }
    // No number at all counts as not set, so that callers can tell it from a real zero.
    if (k == 0) return std::nullopt;
    return v;
  }

  std::array<double, 3> vec3(const Element& obj, std::string_view name, std::array<double, 3> fallback) const {
    auto v = p_numbers<3>(obj, name);
    return v ? *v : fallback;
  }

  std::string p_text(const Element& obj, std::string_view name) const {
    const Element* p = find_p(obj, name);
    if (!p || !p->prop(4) || !p->prop(4)->is_text()) return {};
    return p->prop(4)->s;
  }

  // Reads the text of a direct child element, unlike p_text, which looks in the property list and
  // its template. An absent child and an empty text both come back as an empty string.
  static std::string element_text(const Element& obj, std::string_view name) {
    const Element* e = obj.child(name);
    if (!e || !e->prop(0) || !e->prop(0)->is_text()) return {};
    return e->prop(0)->s;
  }

  std::string name_of(const Element& o) const { return std::string(object_name(o.prop(1), doc_.binary)); }

  // Needs a first property to be there. build() put only objects with a numeric id into
  // object_list_, and the build functions are given objects from that list.
  std::int64_t id_of(const Element& o) const { return o.prop(0)->as_int(); }

  // Copies a video record with its embedded bytes, if it has any. When the budget refuses the
  // bytes, content stays empty.
  void build_video(const Element& o) {
    Video& v = scene_.storage->videos.emplace_back();
    v.name = name_of(o);
    v.filename = element_text(o, "Filename");
    if (v.filename.empty()) v.filename = element_text(o, "FileName");
    v.relative_filename = element_text(o, "RelativeFilename");
    if (const Element* c = o.child("Content"); c && c->prop(0) && c->prop(0)->is_text()) {
      if (charge(c->prop(0)->s.size(), 1, "video '" + v.name + "'")) v.content = c->prop(0)->s;
    }
    // For repeated ids or names the first video stays the one that lookups find.
    videos_by_id_.emplace(id_of(o), &v);
    videos_by_name_.emplace(v.name, &v);
    scene_.videos.push_back(&v);
  }

  // Makes a file texture and ties it to its video, first through a connection and, failing that,
  // through the name in its Media element.
  void build_texture(const Element& o) {
    Texture& t = scene_.storage->textures.emplace_back();
    t.name = name_of(o);
    t.absolute_filename = element_text(o, "FileName");
    t.relative_filename = element_text(o, "RelativeFilename");
    t.filename = t.absolute_filename;
    if (const Element* c = o.child("Content"); c && c->prop(0) && c->prop(0)->is_text()) {
      if (charge(c->prop(0)->s.size(), 1, "texture '" + t.name + "'")) t.content = c->prop(0)->s;
    }
    for (std::size_t ci : children_of(id_of(o))) {
      auto v = videos_by_id_.find(connections_[ci].child);
      if (v != videos_by_id_.end()) {
        t.video = v->second;
        break;
      }
    }
    if (!t.video) {
      std::string media(object_name(o.child("Media") ? o.child("Media")->prop(0) : nullptr, doc_.binary));
      auto v = videos_by_name_.find(media);
      // Videos without a name are filed under the empty string, so an empty Media must not be
      // looked up as a match.
      if (!media.empty() && v != videos_by_name_.end()) t.video = v->second;
    }
    t.uv_set = p_text(o, "UVSet");
    if (t.uv_set == "default") t.uv_set.clear();  // the file's way of naming no particular set
    const auto tr = vec3(o, "Translation", {0, 0, 0});
    const auto ro = vec3(o, "Rotation", {0, 0, 0});
    const auto sc = vec3(o, "Scaling", {1, 1, 1});
    // Compared exactly with the defaults: this only records that some offset, rotation or scale is
    // set, and the values themselves are not kept.
    t.has_uv_transform = tr != std::array<double, 3>{0, 0, 0} || ro != std::array<double, 3>{0, 0, 0} ||
                         sc != std::array<double, 3>{1, 1, 1};
    textures_by_id_.emplace(id_of(o), &t);
    scene_.textures.push_back(&t);
  }

  // A layered texture is a Texture with a list of file textures and no filename of its own. It
  // goes into the same id map, so a material finds it in the same way as a plain one.
  void build_layered(const Element& o) {
    Texture& t = scene_.storage->textures.emplace_back();
    t.name = name_of(o);
    for (std::size_t ci : children_of(id_of(o))) {
      auto f = textures_by_id_.find(connections_[ci].child);
      // A child that already has a list of its own is left out, so that this list holds no such
      // nested layers.
      if (f != textures_by_id_.end() && f->second->file_textures.empty()) t.file_textures.push_back(f->second);
    }
    textures_by_id_.emplace(id_of(o), &t);
    scene_.textures.push_back(&t);
  }

  const std::vector<std::size_t>& children_of(std::int64_t id) const {
    // Static, so that a reference can be returned for an id without children.
    static const std::vector<std::size_t> kNone;
    auto it = children_oo_.find(id);
    return it == children_oo_.end() ? kNone : it->second;
  }

  // Finds the texture linked to one named property of a material. Links to that property whose
  // child is not a known texture are passed over and the search goes on, so the first real texture
  // wins.
  const Texture* texture_on(std::int64_t material, std::string_view prop) const {
    auto it = children_op_.find(material);
    if (it == children_op_.end()) return nullptr;
    for (std::size_t ci : it->second) {
      if (connections_[ci].prop != prop) continue;
      auto t = textures_by_id_.find(connections_[ci].child);
      if (t != textures_by_id_.end()) return t->second;
    }
    return nullptr;
  }

  // Fills one map slot from a value property and a texture connection, whose names can differ. An
  // absent value leaves the old value in place, but the texture is always overwritten, even with
  // null. A caller that sets a slot twice has to save the texture first, as build_material does.
  void set_map(Material& m, MapSlot slot, const Element& o, std::int64_t id, std::string_view value_prop,
               std::string_view texture_prop) {
    MaterialMap& map = m.map(slot);
    if (auto v = p_numbers<4>(o, value_prop)) {
      map.value = *v;
      map.has_value = true;
    }
    map.texture = texture_on(id, texture_prop);
  }

  void build_material(const Element& o) {
    Material& m = scene_.storage->materials.emplace_back();
    m.name = name_of(o);
    // Taken before the push at the end, so it equals the material's position in scene_.materials.
    m.index = scene_.materials.size();
    const std::int64_t id = id_of(o);
    set_map(m, MapSlot::FbxDiffuseColor, o, id, "DiffuseColor", "DiffuseColor");
    if (!m.map(MapSlot::FbxDiffuseColor).has_value) {
      // The older "Diffuse" names fill what "DiffuseColor" left out, never replacing a
      // texture connected there.
      const Texture* connected = m.map(MapSlot::FbxDiffuseColor).texture;
      set_map(m, MapSlot::FbxDiffuseColor, o, id, "Diffuse", "Diffuse");
      if (connected) m.map(MapSlot::FbxDiffuseColor).texture = connected;
    }
    m.map(MapSlot::FbxNormalMap).texture = texture_on(id, "NormalMap");
    m.map(MapSlot::FbxBump).texture = texture_on(id, "Bump");
    // The 3ds Max properties decide which set of PBR slots is read. The first match wins, and the
    // Blender conversion applies only when neither Max form is present and the option asks for it.
    if (find_p(o, "3dsMax|main|basecolor") || find_p(o, "3dsMax|main|base_color_map")) {
      build_max_pbr(m, o, id);
    } else if (find_p(o, "3dsMax|Parameters|base_color") || find_p(o, "3dsMax|Parameters|base_color_map")) {
      build_max_physical(m, o, id);
    } else if (options_.blender_pbr) {
      build_blender_pbr(m, o, id);
    }
    materials_by_id_.emplace(id, &m);
    scene_.materials.push_back(&m);
  }

  // Reads the 3ds Max material whose properties start with the prefix below. Values and texture
  // links use the same prefixed names, so one key serves both.
  void build_max_pbr(Material& m, const Element& o, std::int64_t id) {
    static constexpr std::string_view kPre = "3dsMax|main|";
    auto key = [](std::string_view s) { return std::string(kPre) + std::string(s); };
    auto slot = [&](MapSlot s, std::string_view value, std::string_view map) {
      set_map(m, s, o, id, key(value), key(map));
      // The switch is named after the map, for example 3dsMax|main|base_color_map_on. Without it,
      // texture_enabled keeps its default.
      if (auto on = p_numbers<1>(o, key(std::string(map) + "_on"))) m.map(s).texture_enabled = (*on)[0] != 0;
    };
    slot(MapSlot::PbrBaseColor, "basecolor", "base_color_map");
    slot(MapSlot::PbrMetalness, "metalness", "metalness_map");
    slot(MapSlot::PbrRoughness, "roughness", "roughness_map");
    // Glossiness is the opposite of roughness and is used only when no roughness value was found:
    // a glossiness of 0.25 gives a roughness of 0.75.
    if (!m.map(MapSlot::PbrRoughness).has_value) {
      if (auto g = p_numbers<1>(o, key("glossiness"))) {
        m.map(MapSlot::PbrRoughness).value = {1 - (*g)[0], 0, 0, 0};
        m.map(MapSlot::PbrRoughness).has_value = true;
      }
    }
    slot(MapSlot::PbrNormalMap, "norm_map", "norm_map");
    slot(MapSlot::PbrAmbientOcclusion, "ao_map", "ao_map");
  }

  // 3ds Max's Physical Material: its base colour, metalness, roughness (or glossiness, when
  // inverted) and bump maps; the bump map of a painted scene is its normal map.
  void build_max_physical(Material& m, const Element& o, std::int64_t id) {
    static constexpr std::string_view kPre = "3dsMax|Parameters|";
    auto key = [](std::string_view s) { return std::string(kPre) + std::string(s); };
    auto slot = [&](MapSlot s, std::string_view value, std::string_view map) {
      set_map(m, s, o, id, key(value), key(map));
      if (auto on = p_numbers<1>(o, key(std::string(map) + "_on"))) m.map(s).texture_enabled = (*on)[0] != 0;
    };
    slot(MapSlot::PbrBaseColor, "base_color", "base_color_map");
    slot(MapSlot::PbrMetalness, "metalness", "metalness_map");
    slot(MapSlot::PbrRoughness, "roughness", "roughness_map");
    MaterialMap& rough = m.map(MapSlot::PbrRoughness);
    // The flag says the stored number is a glossiness, so 0.25 becomes 0.75. Without a stored
    // value there is nothing to turn round.
    if (auto inverted = p_numbers<1>(o, key("roughness_inv")); inverted && (*inverted)[0] != 0 && rough.has_value) {
      rough.value[0] = 1 - rough.value[0];
    }
    slot(MapSlot::PbrNormalMap, "bump_map", "bump_map");
    m.map(MapSlot::PbrNormalMap).has_value = false;  // a map without a value of its own
  }

  // Derives PBR slots from the classic FBX material properties. The diffuse slot has to be filled
  // beforehand, because the base colour is a copy of it, texture included.
  void build_blender_pbr(Material& m, const Element& o, std::int64_t id) {
    m.map(MapSlot::PbrBaseColor) = m.map(MapSlot::FbxDiffuseColor);
    MaterialMap& rough = m.map(MapSlot::PbrRoughness);
    // A material without a shininess (Lambert) has no highlight at all: exponent 0, fully rough.
    const auto e = p_numbers<1>(o, "ShininessExponent");
    // Maps the exponent to roughness as 1 - sqrt(e) / 10. An exponent of 25 gives 0.5, and 100
    // gives 0. Larger ones go below zero and are clamped to 0, and a negative exponent counts as
    // 0, which gives 1.
    const double r = 1.0 - std::sqrt(std::max(e ? (*e)[0] : 0.0, 0.0)) / 10.0;
    // clamp would let a NaN through, so a result that is not finite is replaced by 0 first.
    rough.value = {std::clamp(std::isfinite(r) ? r : 0.0, 0.0, 1.0), 0, 0, 0};
    rough.has_value = true;
    rough.texture = texture_on(id, "ShininessExponent");
    set_map(m, MapSlot::PbrMetalness, o, id, "ReflectionFactor", "ReflectionFactor");
    m.map(MapSlot::PbrNormalMap).texture = texture_on(id, "NormalMap");
  }

  // ---- meshes ----

  // Counts memory against the import's budget; false past it.
  bool charge(std::uint64_t count, std::uint64_t item_bytes, std::string_view what) {
    return budget_.charge(count, item_bytes, what);
  }

  // The array property of a child element, or none.
  static const Property* array_of(const Element& parent, std::string_view name) {
    const Element* e = parent.child(name);
    return (e && e->prop(0)) ? e->prop(0) : nullptr;
  }

  // Counts the numbers a property holds: a lone scalar counts as one, and a missing or non-numeric
  // property as none. Callers may therefore pass null.
  static std::size_t value_count(const Property* p) {
    if (!p) return 0;
    if (p->is_array()) return p->size();
    return p->is_number() ? 1 : 0;
  }

  // A number of an array as an integer; a scalar goes through its double, as it always has.
  static std::int64_t integer_at(const Property& p, std::size_t i) {
    if (p.is_array()) return p.integer_at(i);
    Property scalar;
    scalar.kind = Property::Kind::Float;
    scalar.d = p.as_double();
    return scalar.as_int();
  }

  // Groups of N numbers of an array property: doubles are used where they lie, other types
  // are converted once.
  template <std::size_t N>
  std::optional<SharedArray<std::array<double, N>>> chunk(const Property* p, std::string_view what) {
    using Group = std::array<double, N>;
    // Integer division drops an incomplete last group: 10 numbers with N = 3 make 3 groups.
    const std::size_t n = value_count(p) / N;
    // Nullopt means the budget refused the memory, while an empty array means there was no data.
    // Callers treat only the first as an error.
    if (!charge(n, sizeof(Group), what)) return std::nullopt;
    if (n == 0) return SharedArray<Group>();
    if (p->stored == Property::Stored::Double) {
      // An array of N doubles is laid out as N doubles in a row, so the flat data can be viewed as
      // groups without a copy. The aliasing shared_ptr points at the groups but shares ownership
      // of the property's storage, so the numbers stay alive after release().
      const auto* groups = reinterpret_cast<const Group*>(p->template data<double>());
      return SharedArray<Group>(std::shared_ptr<const Group[]>(p->storage(), groups), n);
    }
    Group* out;
    auto made = SharedArray<Group>::fresh(n, out);
    prepare_fresh_memory(out, n * sizeof(Group));
    auto fill = [&](auto read) {
      // Each piece writes only its own groups, so the pieces need no locking.
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1 << 14), [&](const auto& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i)
          for (std::size_t k = 0; k < N; ++k) out[i][k] = read(i * N + k);
      });
    };
    if (p->stored == Property::Stored::Float) {
      const float* v = p->template data<float>();
      fill([v](std::size_t k) { return static_cast<double>(v[k]); });
    } else {
      fill([p](std::size_t k) { return p->double_at(k); });
    }
    return made;
  }

  // Lets an array property go once the scene holds its values: the builder owns the parsed
  // document (see load_scene), and no array of a geometry is read twice except tangent and
  // binormal layers, which are kept. The document's arrays and the scene's copies of them are
  // then never all alive at once.
  static void release(const Property* p) {
    if (p) const_cast<Property&>(*p).release_array();
  }

  // The top 32-bit value is reserved to mean no index. Negative numbers and those too large for 32
  // bits become that marker instead of wrapping round to a valid-looking index.
  static std::uint32_t to_index(std::int64_t v) {
    return (v < 0 || v >= 0xFFFFFFFFll) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
  }

  // Per-corner value indices for a layer element, whatever its mapping. `corner_face` (the
  // face of each corner) is made on first need.
  std::optional<SharedArray<std::uint32_t>> corner_indices(const Element& le, std::string_view index_name,
                                                           const Mesh& mesh, std::vector<std::uint32_t>& corner_face,
                                                           std::string_view what) {
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    const std::string mapping = element_text(le, "MappingInformationType");
    const std::string reference = element_text(le, "ReferenceInformationType");
    // Some writers say IndexToDirect and give no index list: the values are then direct.
    const Property* idx = (reference == "IndexToDirect" || reference == "Index") ? array_of(le, index_name) : nullptr;
    // idx_count is 0 when there is no list. It is the bound for each read from the list below.
    const std::size_t idx_count = value_count(idx);
    if (!charge(mesh.corner_vertices.size(), sizeof(std::uint32_t), what)) return std::nullopt;
    enum class Mapping { Corner, Vertex, Face, Same, Unknown };
    // An unrecognised mapping is not an error: its corners all get the no-index marker.
    const Mapping m = mapping == "ByPolygonVertex" ? Mapping::Corner
                      : (mapping == "ByVertice" || mapping == "ByVertex" || mapping == "ByControlPoint")
                          ? Mapping::Vertex
                      : mapping == "ByPolygon" ? Mapping::Face
                      : mapping == "AllSame"   ? Mapping::Same
                                               : Mapping::Unknown;
    const std::size_t corners = mesh.corner_vertices.size();
    // The size doubles as the sign that the table was already made for this mesh, so later
    // by-polygon layers reuse it.
    if (m == Mapping::Face && corner_face.size() != corners) {
      reserve_fresh(corner_face, corners);
      for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        // Faces cover the corners in order and without gaps, so repeating each face number count
        // times gives exactly one entry per corner. Faces of 3 and 4 corners give 0 0 0 1 1 1 1.
        corner_face.insert(corner_face.end(), mesh.faces[f].count, static_cast<std::uint32_t>(f));
      }
    }
    std::uint32_t* out;
    auto made = SharedArray<std::uint32_t>::fresh(corners, out);
    prepare_fresh_memory(out, corners * sizeof(std::uint32_t));
    // `key` gives a corner's position in the values (or index list), kNone for none;
    // `through` turns a position into a value index. Corners are independent: filled in
    // parallel pieces.
    auto emit = [&](auto key, auto through) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, corners, 1 << 15), [&](const auto& r) {
        for (std::size_t c = r.begin(); c < r.end(); ++c) {
          const std::uint64_t k = key(c);
          // In vertex mapping, a corner whose own vertex index is the marker has no position, and
          // it stays without a value.
          out[c] = k == kNone ? kNone : through(k);
        }
      });
    };
    // Combines the mapping with the way an index is read. For a by-polygon layer with the index
    // list {2, 0}, every corner of face 1 has position 1 and gets value index 0.
    auto by_mapping = [&](auto through) {
      switch (m) {
        case Mapping::Corner: emit([](std::size_t c) { return std::uint64_t{c}; }, through); break;
        case Mapping::Vertex: emit([&](std::size_t c) { return std::uint64_t{mesh.corner_vertices[c]}; }, through); break;
        case Mapping::Face: emit([&](std::size_t c) { return std::uint64_t{corner_face[c]}; }, through); break;
        case Mapping::Same: emit([](std::size_t) { return std::uint64_t{0}; }, through); break;
        default: std::fill(out, out + corners, kNone);
      }
    };
    if (!idx) {
      // Without an index list the position is itself the value index; one too large for 32 bits
      // becomes the marker.
      by_mapping([](std::uint64_t k) { return k >= kNone ? kNone : static_cast<std::uint32_t>(k); });
    } else if (idx->is_array() && idx->stored == Property::Stored::Int32) {
      // The common 32-bit case reads the raw array directly; other types go through integer_at.
      // Both give the marker for a negative entry or a position past the end of the list.
      const std::int32_t* ix = idx->data<std::int32_t>();
      by_mapping([=](std::uint64_t k) {
        return k < idx_count && ix[k] >= 0 ? static_cast<std::uint32_t>(ix[k]) : kNone;
      });
    } else {
      by_mapping([=](std::uint64_t k) { return k < idx_count ? to_index(integer_at(*idx, k)) : kNone; });
    }
    return made;
  }

  // Reads one layer element into values plus one index per corner. It returns false only when the
  // budget refuses, and `into` is then left untouched. With read_once, the document's arrays are
  // released once both parts are made, so the same layer must not be read again.
  template <std::size_t N>
  bool attribute(std::optional<CornerAttribute<N>>& into, const Element& le, std::string_view data,
                 std::string_view index, const Mesh& mesh, std::vector<std::uint32_t>& corner_face,
                 std::string_view what, bool read_once = true) {
    auto values = chunk<N>(array_of(le, data), what);
    if (!values) return false;
    auto indices = corner_indices(le, index, mesh, corner_face, what);
    if (!indices) return false;
    if (read_once) {
      release(array_of(le, data));
      release(array_of(le, index));
    }
    into.emplace();
    into->values = std::move(*values);
    into->indices = std::move(*indices);
    return true;
  }

  Result<void, std::string> build_mesh(const Element& g) {
    // The mesh is made in place in the storage, but it is listed in the scene only at the end,
    // once all its parts have succeeded.
    Mesh& mesh = scene_.storage->meshes.emplace_back();
    mesh.name = name_of(g);
    const std::string what = "mesh '" + mesh.name + "'";
    const auto too_large = [] { return Err{std::string("the scene needs more memory than the import allows")}; };
    auto points = chunk<3>(array_of(g, "Vertices"), what);
    if (!points) return too_large();
    mesh.control_points = std::move(*points);
    release(array_of(g, "Vertices"));
    const Property* pvi = array_of(g, "PolygonVertexIndex");
    const std::size_t corners = value_count(pvi);
    // A negative index ends a polygon (it is the complement of the real one).
    auto faces_and_corners = [&](auto read) -> bool {
      std::size_t face_count = 0;
      for (std::size_t c = 0; c < corners; ++c) face_count += read(c) < 0;
      if (corners != 0 && read(corners - 1) >= 0) ++face_count;  // an unterminated last polygon still counts
      if (!charge(corners, sizeof(std::uint32_t) + sizeof(std::uint64_t), what) ||
          !charge(face_count, sizeof(Face), what)) {
        return false;
      }
      reserve_fresh(mesh.corner_vertices, corners);
      reserve_fresh(mesh.faces, face_count);
      std::uint64_t first = 0;
      for (std::size_t c = 0; c < corners; ++c) {
        const std::int64_t v = read(c);
        // The complement undoes the end mark: the list 0, 1, -3 is one triangle with the vertices
        // 0, 1 and 2.
        mesh.corner_vertices.push_back(to_index(v < 0 ? ~v : v));
        // The last corner closes a face even without an end mark, which must agree with the extra
        // face counted above. Each face thus has at least one corner, and the faces together cover
        // all of them.
        if (v < 0 || c + 1 == corners) {
          mesh.faces.push_back({first, c + 1 - first});
          first = c + 1;
        }
      }
      return true;
    };
    bool counted;
    if (corners != 0 && pvi->is_array() && pvi->stored == Property::Stored::Int32) {
      const std::int32_t* v = pvi->data<std::int32_t>();
      counted = faces_and_corners([v](std::size_t c) { return std::int64_t{v[c]}; });
    } else {
      counted = faces_and_corners([pvi](std::size_t c) { return integer_at(*pvi, c); });
    }
    if (!counted) return too_large();
    std::vector<std::uint32_t> corner_face;
    mesh.corner_count = mesh.corner_vertices.size();
    // The corners now live in the mesh, and `corners` was taken before this, so pvi is not read
    // from here on.
    release(pvi);

    std::vector<const Element*> uvs;
    // Tangent and binormal layers by their UV set's name (the first of a name), and in order.
    std::vector<const Element*> tangents, binormals;
    std::unordered_map<std::string, const Element*> tangent_by_name, binormal_by_name;
    // UV, tangent and binormal layers are only collected in this loop, because a tangent layer can
    // come before the UV layer it belongs to. Of the normal, colour and material layers, the first
    // that has data is used.
    for (const Element& le : g.children) {
      // A layer element whose data array is missing or empty is absent: exporters write
      // empty ones (Blender's normals for loose edges and points).
      static constexpr std::pair<std::string_view, std::string_view> kData[] = {
          {"LayerElementNormal", "Normals"}, {"LayerElementColor", "Colors"}, {"LayerElementUV", "UV"},
          {"LayerElementTangent", "Tangents"}, {"LayerElementBinormal", "Binormals"}};
      bool empty = false;
      for (const auto& [kind, data] : kData) {
        if (le.name == kind && value_count(array_of(le, data)) == 0) empty = true;
      }
      if (empty) continue;
      if (le.name == "LayerElementNormal" && !mesh.normal) {
        if (!attribute<3>(mesh.normal, le, "Normals", "NormalsIndex", mesh, corner_face, what)) return too_large();
      } else if (le.name == "LayerElementColor" && !mesh.color) {
        if (!attribute<4>(mesh.color, le, "Colors", "ColorIndex", mesh, corner_face, what)) return too_large();
      } else if (le.name == "LayerElementUV") {
        uvs.push_back(&le);
      } else if (le.name == "LayerElementTangent") {
        tangents.push_back(&le);
        tangent_by_name.try_emplace(element_text(le, "Name"), &le);
      } else if (le.name == "LayerElementBinormal") {
        binormals.push_back(&le);
        binormal_by_name.try_emplace(element_text(le, "Name"), &le);
      } else if (le.name == "LayerElementMaterial" && mesh.face_materials.empty()) {
        const Property* mats = array_of(le, "Materials");
        const std::size_t count = value_count(mats);
        const std::string mapping = element_text(le, "MappingInformationType");
        if (count != 0) {
          if (!charge(mesh.faces.size(), sizeof(std::int64_t), what)) return too_large();
          // Faces past the end of a short list keep material 0.
          mesh.face_materials.assign(mesh.faces.size(), 0);
          for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            // Any mapping other than AllSame is read as one entry per face.
            if (mapping == "AllSame") mesh.face_materials[f] = integer_at(*mats, 0);
            else if (f < count) mesh.face_materials[f] = integer_at(*mats, f);
          }
        }
      }
    }
    auto matching = [](const std::vector<const Element*>& list,
                       const std::unordered_map<std::string, const Element*>& by_name, std::size_t i,
                       const std::string& name) -> const Element* {
      // A layer with the UV set's name is preferred, wherever it stands. Otherwise the layer at
      // the same position is taken, and null is returned when there are fewer layers than that.
      if (!name.empty()) {
        auto it = by_name.find(name);
        if (it != by_name.end()) return it->second;
      }
      return i < list.size() ? list[i] : nullptr;
    };
    for (std::size_t i = 0; i < uvs.size(); ++i) {
      UvSet set;
      set.name = element_text(*uvs[i], "Name");
      if (!attribute<2>(set.uv, *uvs[i], "UV", "UVIndex", mesh, corner_face, what)) return too_large();
      if (const Element* t = matching(tangents, tangent_by_name, i, set.name)) {
        // Kept in the document (the final false) because two UV sets can end up with the same
        // layer, one by name and one by position.
        if (!attribute<3>(set.tangent, *t, "Tangents", "TangentsIndex", mesh, corner_face, what, false)) {
          return too_large();
        }
      }
      if (const Element* b = matching(binormals, binormal_by_name, i, set.name)) {
        if (!attribute<3>(set.bitangent, *b, "Binormals", "BinormalsIndex", mesh, corner_face, what, false)) {
          return too_large();
        }
      }
      if (!charge(1, sizeof(UvSet), what)) return too_large();
      mesh.uv_sets.push_back(std::move(set));
    }
    if (!uvs.empty()) {
      // The default set shares the first set's arrays by copy: count them again.
      const UvSet& first_set = mesh.uv_sets[0];
      // Counts how many attributes get copied. A set with UVs and tangents but no binormals gives
      // 2, which is charged as two indices and two value groups per corner.
      const std::uint64_t copied = (first_set.uv ? 1 : 0) + (first_set.tangent ? 1 : 0) + (first_set.bitangent ? 1 : 0);
      if (!charge(copied * corners, sizeof(std::uint32_t) + sizeof(std::array<double, 3>), what)) return too_large();
      mesh.uv = first_set.uv;
      mesh.tangent = first_set.tangent;
      mesh.bitangent = first_set.bitangent;
    } else {
      // Without any UV set there is nothing to match against, so the first layer of each kind goes
      // to the mesh itself.
      if (!tangents.empty() &&
          !attribute<3>(mesh.tangent, *tangents[0], "Tangents", "TangentsIndex", mesh, corner_face, what, false)) {
        return too_large();
      }
      if (!binormals.empty() &&
          !attribute<3>(mesh.bitangent, *binormals[0], "Binormals", "BinormalsIndex", mesh, corner_face, what, false)) {
        return too_large();
      }
    }
    if (!mesh.normal && options_.generate_missing_normals) {
      // These are the sizes generate_normals allocates: 24 bytes (three doubles) for each control
      // point and each face, and 28 for each corner, which is a normal plus a 4-byte index. The
      // charge comes first because that function cannot report a refusal.
      const std::uint64_t bytes = mesh.control_points.size() * 24 + mesh.faces.size() * 24 + corners * 28;
      if (!charge(bytes, 1, what)) return too_large();
      generate_normals(mesh);
    }
    meshes_by_id_.emplace(id_of(g), &mesh);
    scene_.meshes.push_back(&mesh);
    return {};
  }


  // Smooth normals by control point; a corner whose smoothed normal vanishes takes its
  // face normal, and a degenerate face gives +Z. Out-of-range corners take the face normal.
  static void generate_normals(Mesh& mesh) {
    const std::size_t np = mesh.control_points.size();
    // The sum of the unit normals of the faces round each control point. As unit vectors are
    // added, a large face weighs no more than a small one.
    std::vector<std::array<double, 3>> acc(np, {0, 0, 0});
    std::vector<std::array<double, 3>> face_normals(mesh.faces.size(), {0, 0, 1});
    auto pos = [&](std::uint64_t c) -> std::array<double, 3> {
      const std::uint32_t v = mesh.corner_vertices[c];
      // An out-of-range vertex stands at the origin while face normals are worked out.
      return v < np ? mesh.control_points[v] : std::array<double, 3>{0, 0, 0};
    };
    auto normalized = [](std::array<double, 3> n, bool& ok) {
      const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // Rejects lengths too near zero to divide by, as well as infinity and NaN. The vector then
      // comes back undivided, and the caller must look at ok.
      ok = len > 1e-20 && std::isfinite(len);
      if (ok) {
        for (double& x : n) x /= len;
      }
      return n;
    };
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
      const Face& face = mesh.faces[f];
      std::array<double, 3> n{0, 0, 0};  // Newell's method
      for (std::uint64_t k = 0; k < face.count; ++k) {
        const auto a = pos(face.first + k);
        // The remainder wraps the last corner round to the first. The count is at least 1, so it
        // never divides by zero.
        const auto b = pos(face.first + (k + 1) % face.count);
        // Sums over all the edges, so it also works for polygons with many corners or slightly
        // bent ones. The unit square (0,0), (1,0), (1,1), (0,1) at z = 0 sums to (0, 0, 2), which
        // becomes +Z: counter-clockwise faces point at the viewer.
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
      }
      bool ok;
      n = normalized(n, ok);
      // A degenerate face keeps its preset +Z and adds nothing to its control points, so it does
      // not bend the normals of its neighbours.
      if (!ok) continue;
      face_normals[f] = n;
      for (std::uint64_t k = 0; k < face.count; ++k) {
        const std::uint32_t v = mesh.corner_vertices[face.first + k];
        if (v < np)
          for (int i = 0; i < 3; ++i) acc[v][i] += n[i];
      }
    }
    const std::size_t corners = mesh.corner_vertices.size();
    std::array<double, 3>* values;
    std::uint32_t* indices;
    CornerAttribute<3> out;
    out.values = SharedArray<std::array<double, 3>>::fresh(corners, values);
    out.indices = SharedArray<std::uint32_t>::fresh(corners, indices);
    std::fill(values, values + corners, std::array<double, 3>{0, 0, 0});
    std::fill(indices, indices + corners, 0u);
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
      for (std::uint64_t k = 0; k < mesh.faces[f].count; ++k) {
        const std::uint64_t c = mesh.faces[f].first + k;
        const std::uint32_t v = mesh.corner_vertices[c];
        bool ok = false;
        std::array<double, 3> n{};
        if (v < np) n = normalized(acc[v], ok);
        // Two faces back to back on the same points cancel out in acc; each corner then takes the
        // normal of its own face.
        values[c] = ok ? n : face_normals[f];
        // Each corner has its own entry, even where control points are shared, because the
        // fallback can differ from face to face.
        indices[c] = static_cast<std::uint32_t>(c);
      }
    }
    mesh.normal = std::move(out);
    mesh.normals_generated = true;
  }

  // ---- nodes ----

  Mat local_transform(const Element& m) const {
    const auto t = vec3(m, "Lcl Translation", {0, 0, 0});
    const auto r = vec3(m, "Lcl Rotation", {0, 0, 0});
    const auto s = vec3(m, "Lcl Scaling", {1, 1, 1});
    const auto roff = vec3(m, "RotationOffset", {0, 0, 0});
    const auto rp = vec3(m, "RotationPivot", {0, 0, 0});
    const auto pre = vec3(m, "PreRotation", {0, 0, 0});
    const auto post = vec3(m, "PostRotation", {0, 0, 0});
    const auto soff = vec3(m, "ScalingOffset", {0, 0, 0});
    const auto sp = vec3(m, "ScalingPivot", {0, 0, 0});
    auto order_p = p_numbers<1>(m, "RotationOrder");
    const std::int64_t order = order_p ? static_cast<std::int64_t>((*order_p)[0]) : 0;
    // The product is built from left to right, and the rightmost factor acts on a point first.
    // Scaling about its pivot therefore comes first, then rotation about its pivot, then the
    // translation. With a rotation pivot of (1, 0, 0) and 90 degrees about Z, the point (1, 0, 0)
    // moves to the origin, turns there and moves back, so it stays put.
    Mat l = translate(t);
    l = mul(l, translate(roff));
    l = mul(l, translate(rp));
    // Pre- and post-rotation use XYZ order whatever RotationOrder says; only the main rotation
    // follows it.
    l = mul(l, euler(pre, 0));
    l = mul(l, euler(r, order));
    // Post-rotation enters as its inverse, which for a rotation is the transpose.
    l = mul(l, transpose3(euler(post, 0)));
    l = mul(l, translate(rp, -1));
    l = mul(l, translate(soff));
    l = mul(l, translate(sp));
    l = mul(l, scale(s));
    l = mul(l, translate(sp, -1));
    return l;
  }

  // An extra transform for the geometry attached to a model. Child models do not inherit it, so
  // build_nodes keeps it out of the matrix it hands down.
  Mat geometric_transform(const Element& m) const {
    const auto t = vec3(m, "GeometricTranslation", {0, 0, 0});
    const auto r = vec3(m, "GeometricRotation", {0, 0, 0});
    const auto s = vec3(m, "GeometricScaling", {1, 1, 1});
    return mul(mul(translate(t), euler(r, 0)), scale(s));
  }

  void build_nodes() {
    // Depth first from the root (id 0), children in connection order; each model once.
    struct Item {
      std::int64_t id;
      Mat parent;
    };
    // An explicit stack instead of recursion, so a deeply nested file cannot exhaust the call
    // stack. Each item carries its parent's world matrix.
    std::vector<Item> stack{{0, identity()}};
    std::unordered_set<std::int64_t> seen{0};
    while (!stack.empty()) {
      Item item = stack.back();
      stack.pop_back();
      Mat world = item.parent;
      // Id 0 is the scene root: it has no object element and makes no node, and only its children
      // are followed.
      if (item.id != 0) {
        // at() finds the id because a child is pushed only after it was found in objects_.
        const Element& m = *objects_.at(item.id);
        world = mul(item.parent, local_transform(m));
        if (!charge(1, sizeof(Node), "the scene's nodes")) return;
        Node node;
        node.name = name_of(m);
        node.node_to_world = to_affine(world);
        node.geometry_to_world = to_affine(mul(world, geometric_transform(m)));
        for (std::size_t ci : children_of(item.id)) {
          const std::int64_t child = connections_[ci].child;
          // Only the first connected mesh is kept, while materials are all kept in connection
          // order, repeats included.
          if (!node.mesh) {
            auto g = meshes_by_id_.find(child);
            if (g != meshes_by_id_.end()) node.mesh = g->second;
          }
          auto mat = materials_by_id_.find(child);
          if (mat != materials_by_id_.end()) node.materials.push_back(mat->second);
        }
        // Added before its children are visited, so a parent stands before its descendants in
        // scene_.nodes.
        scene_.nodes.push_back(std::move(node));
      }
      const auto& kids = children_of(item.id);
      // Pushed in reverse so that the first child is on top of the stack and is visited first.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        const std::int64_t child = connections_[*it].child;
        auto o = objects_.find(child);
        if (o == objects_.end() || o->second->name != "Model") continue;
        // Marked when pushed, not when visited, so a model linked twice gets one node and a cycle
        // of links comes to an end.
        if (!seen.insert(child).second) continue;
        stack.push_back({child, world});
      }
    }
  }

  // References held for the whole build: the document, options and budget must outlive the
  // builder.
  const Document& doc_;
  const LoadOptions& options_;
  ImportBudget& budget_;
  Scene scene_;
  // Mutable because it is only a cache, filled by the const lookup functions.
  mutable std::unordered_map<const Element*, std::unordered_map<std::string_view, const Element*>> property_index_;
  std::unordered_map<std::string, const Element*> templates_;
  std::unordered_map<std::int64_t, const Element*> objects_;
  std::vector<const Element*> object_list_;
  std::vector<Connection> connections_;
  // Parent id to positions in connections_, in file order. Positions are stored rather than
  // pointers because connections_ may move its elements while it grows.
  std::unordered_map<std::int64_t, std::vector<std::size_t>> children_oo_, children_op_;
  // These maps hold pointers into the scene's storage; an id that is absent is either unknown or
  // names an object of another kind.
  std::unordered_map<std::int64_t, const Video*> videos_by_id_;
  std::unordered_map<std::string, const Video*> videos_by_name_;
  std::unordered_map<std::int64_t, const Texture*> textures_by_id_;
  std::unordered_map<std::int64_t, const Material*> materials_by_id_;
  std::unordered_map<std::int64_t, const Mesh*> meshes_by_id_;
};

}  // namespace

Result<Scene, std::string> load_scene(std::span<const std::uint8_t> bytes, const LoadOptions& options) {
  ImportBudget own(bytes.size());
  // A caller's budget is used as it stands, so what was already charged to it counts here too.
  // Otherwise a local one based on the input size applies.
  ImportBudget& budget = options.budget ? *options.budget : own;
  DocumentLimits limits;
  limits.keep_content = options.load_embedded;
  limits.scene_records_only = true;
  // Parsing and building charge the same budget, so the limit covers both together.
  limits.budget = &budget;
  auto doc = parse_document(bytes, limits);
  if (!doc) return Err{std::move(doc.error())};
  // The document is a local, non-const object that nothing else uses, which is what allows the
  // builder to cast away const and release its arrays. It is destroyed on return; arrays the scene
  // shares with it live on through their shared pointers.
  Builder builder(doc.value(), options, budget);
  return builder.build();
}

}  // namespace orvel::fbx
