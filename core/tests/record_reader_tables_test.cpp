/*
 * Feeds short MessagePack inputs to the record reader, type by type, and compares either the
 * decoded value or the exact error text. The shared strings at the top are well-formed records in
 * array form, used whole, nested in larger inputs or retyped with an element more or less. The
 * table then goes to `run_cases`, which runs every input through both document families and
 * expects the same text from each. A view lambda picks the fields a case shows, so the fields it
 * leaves out are only checked for being readable.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <sstream>
#include <string>

#include "core/model/model.h"
#include "core/model/record_reader.h"
#include "record_reader_cases.h"

namespace orvel::model {
namespace {

using namespace reader_cases;

// ---- record tables ----------------------------------------------------------------------

std::string vec(const auto& v) {
  // Takes anything with `size()` and indexing, so the same helper shows colour triples, matrices,
  // integer vectors and the arrays that the views build on the spot.
  std::ostringstream out;
  // The unary plus promotes small integers to `int`. Without it a one-byte integer would be
  // streamed as a character: the value 10 would come out as a line feed instead of the text "10".
  for (std::size_t i = 0; i < v.size(); ++i) out << (i ? "," : "") << +v[i];
  // Commas join the elements of one vector while `show` puts spaces between values, so "3,4 2"
  // reads as a position of 3,4 followed by a size of 2. An empty input gives an empty string.
  return out.str();
}

// Field order, counts, defaults, key indices, variant tables and expecting texts of each
// record, enumeration and fixed-length value.
TEST(RecordReader, RecordsByTheirOwnTables) {
  // The wanted text for a case without a view, where `read_case` returns a bare "ok". With a view
  // the text is "ok", a space and whatever the view shows, so this constant would not match there.
  const std::string ok = "ok";
  // The marker 95 announces five elements, one fewer than the six the error text names for
  // `Domain`, and it still reads: the last field may be left out. Ending before the paint gives
  // four elements and "invalid length 4". The string is also the mask of the `DomainContainer`
  // cases, so its marker must agree with its contents, or the elements after it would be read out
  // of step.
  const std::string domain5 = "95 " + k("d") + k("ByteColor") + k("Color") + "c3 " + kPaint;
  // Six of the seven `CanvasLayer` fields; the one left out is `alpha_lock`, which the case shows
  // as 0. Dropping the final empty list leaves five and is an error, while eight elements give
  // "CountMismatch 7". The map case addresses the fourth field by the number 03 instead of a name,
  // counting from zero, which is the place where "Mix" stands here.
  const std::string layer6 = "96 " + k("l") + "c3 01 " + k("Mix") + "92 01 01 90 ";
  // Width 1, height 1 and an empty page list. In the canvas cases it follows a variant wrapper:
  // "81 02 81 03" picks variant 2 of the storage, then variant 3 of the canvas, and the case shows
  // format 3. Behind the unknown name `Rgba16` the same data is never reached, since the variant
  // name is rejected first.
  const std::string data3 = "93 01 01 90 ";
  // All eight fields of a `MeshSurface`. The "c4 00" is an empty byte string standing for an empty
  // list of triangle states, and the two c0 markers are nil, which the view shows as an absent
  // normal map and an absent texture set. The neighbouring cases retype the record with the last
  // flag removed or one more added, giving "invalid length 7" and "CountMismatch 8".
  const std::string surface8 = "98 " + k("s") + kMesh + "c4 00 c0 c0 " + kSymmetry + "c2 c2 ";
  // Six elements, all of them needed: without the last one, the scale, the error is "invalid
  // length 5", and with a nil added it is "CountMismatch 6". The 90 is an empty pixel list and the
  // c3 is the visible flag.
  const std::string image6 = "96 " + k("i") + "90 92 00 00 c3 92 00 00 01 ";
  // The marker 9a announces ten elements, the last being the four channel slots, all nil. Its case
  // only asks that the record reads. The 99 case stops before the slots and fails on length; the
  // 9b case adds a nil after them and gives "CountMismatch 10".
  const std::string texture10 = "9a " + k("x") + k("Png") + "00 " + k("SingleChannel") + k("AllLayers") + "00 " +
                                k("TextureSet") + "92 00 00 c2 94 c0 c0 c0 c0 ";
  // The sixteen values of a 4 by 4 identity matrix, written as integers although the fields are
  // floats. The array header is kept apart so that cases can vary it: "dc 00 10" announces 16
  // elements, while "dc 00 11" with one more 00 behind announces 17 and gives "CountMismatch 16".
  // A short one-byte array marker stops at 15, hence the longer header.
  const std::string sixteen = "01 00 00 00 00 01 00 00 00 00 01 00 00 00 00 01 ";
  // Some rules recur through the table. Too few elements report the length found, while too many
  // report the number the record took, as in "CountMismatch 3" for a four-element triple. A byte
  // string can stand for a list of small integers, and there surplus bytes pass: "c4 03 10 20 63"
  // reads as 16,32. Maps may name fields by text or by position and may hold unknown keys. When
  // several required fields are missing, the first in field order is named: a `Domain` map with
  // only `format` reports `name`, not `usage`.
  run_cases({
      // Domain and its container.
      read_case<Domain>(domain5, "ok 1", [](const Domain& d) { return show(d.stochastic_dithering); }),
      read_case<Domain>("94 " + k("d") + k("ByteColor") + k("Color") + "c3", "invalid length 4, expected struct Domain with 6 elements"),
      read_case<Domain>("82 " + k("name") + k("d") + k("format") + "03", "missing field `usage`"),
      read_case<Domain>("81 " + k("format") + "03", "missing field `name`"),
      read_case<CanvasFormat>("81 " + k("FloatChannel") + "c0", "ok 3", [](CanvasFormat f) { return show(int(f)); }),
      read_case<CanvasFormat>("81 03 c0", "ok 3", [](CanvasFormat f) { return show(int(f)); }),
      read_case<CanvasFormat>(k("floatChannel"), "unknown variant `floatChannel`, expected one of `ByteColor`, `FloatColor`, `ByteChannel`, `FloatChannel`"),
      read_case<DomainUsage>("06", "invalid value: integer `6`, expected variant index 0 <= i < 6"),
      read_case<DomainUsage>("d0 01", "invalid type: integer `1`, expected variant identifier"),
      read_case<DomainContainer>("93 " + domain5 + "90 c0", "ok 0", [](const DomainContainer& c) { return show(c.display_color_override.has_value()); }),
      read_case<DomainContainer>("93 " + domain5 + "90 ff", "invalid value: integer `-1`, expected usize"),
      read_case<DomainContainer>("92 " + domain5 + "90", "invalid length 2, expected struct DomainContainer with 3 elements"),
      read_case<DomainContainer>("80", "missing field `mask`"),
      read_case<DomainContainer>("c4 01 05", "invalid type: integer `5`, expected struct Domain"),
      // Colours.
      read_case<PickedColor>("93 " + kColor + bin(3, 10) + "93 00 00 00", "ok 10,11,12", [](const PickedColor& p) { return vec(p.hsv); }),
      read_case<PickedColor>("93 " + kColor + "93 00 00 00 92 00 01", "invalid length 2, expected a tuple of size 3"),
      read_case<PickedColor>("93 " + kColor + "93 00 00 00 94 00 01 00 07", "CountMismatch 3"),
      read_case<PickedColor>("93 " + kColor + "80 93 00 00 00", "invalid type: map, expected a tuple of size 3"),
      read_case<PickedColor>("c4 01 00", "invalid type: integer `0`, expected struct Color"),
      read_case<PaintColor>("93 " + kPicked + kPicked + kPicked, "CountMismatch 2"),
      read_case<PaintColor>("c4 01 00", "invalid type: integer `0`, expected struct PickedColor"),
      read_case<Color>("c4 05 10 20 30 40 50", "ok 16 32 48 64", [](const Color& c) { return show(c.r, c.g, c.b, c.a); }),
      read_case<Color>("c4 03 10 20 30", "invalid length 3, expected struct Color with 4 elements"),
      read_case<Color>("83 a1 \"r\" 00 a1 \"g\" 00 a1 \"b\" 00", "missing field `a`"),
      read_case<Color>("85 a3 \"red\" 01 a1 \"r\" 02 a1 \"g\" ff a1 \"b\" 00 a1 \"a\" 01", "ok 2 -1 0 1", [](const Color& c) { return show(c.r, c.g, c.b, c.a); }),
      read_case<Background3d>("c4 0b \"Environment\"", "ok 2", [](Background3d b) { return show(int(b)); }),
      read_case<Background2d>(k("color"), "unknown variant `color`, expected `Default` or `Color`"),
      read_case<LightAnchor>("02", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      read_case<ShadingMode>("02", "ok 2", [](ShadingMode m) { return show(int(m)); }),
      read_case<ShadingMode>("80", "CountMismatch 0"),
      // Texture sets and layers.
      read_case<TextureSet>("85 " + k("name") + k("t") + k("layers") + "90 " + k("reference_resolution") + "92 01 02 " + k("padding") + "00 06 " + k("Linear"),
                            "ok 0 1 0 0", [](const TextureSet& t) { return show(t.active_layer_idx.has_value(), int(t.interpolation_mode), int(t.display_mode), int(t.uv_aspect_ratio)); }),
      read_case<TextureSet>("9a " + k("t") + "c0 90 92 01 02 00 c2 00 00 00 c0", "CountMismatch 9"),
      read_case<TextureSet>("81 " + k("transparent") + "c0", "invalid type: unit value, expected a boolean"),
      read_case<TextureSet>("81 " + k("active_layer_idx") + "ff", "invalid value: integer `-1`, expected usize"),
      read_case<TextureSetInterpolationMode>("02", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      read_case<TextureSetInterpolationMode>(k("linear"), "unknown variant `linear`, expected `Nearest` or `Linear`"),
      read_case<CanvasLayer>(layer6, "ok 0", [](const CanvasLayer& l) { return show(l.alpha_lock); }),
      read_case<CanvasLayer>("95 " + k("l") + "c3 01 " + k("Mix") + "92 01 01", "invalid length 5, expected struct CanvasLayer with 7 elements"),
      read_case<CanvasLayer>("98 " + k("l") + "c3 01 " + k("Mix") + "92 01 01 90 c2 c2", "CountMismatch 7"),
      read_case<CanvasLayer>("83 " + k("name") + k("l") + k("visible") + "c3 03 " + k("Overlay"), "missing field `blend_factor`"),
      read_case<BlendMode>("0d", "invalid value: integer `13`, expected variant index 0 <= i < 13"),
      read_case<BlendMode>(k("overlay"), "unknown variant `overlay`, expected one of `Mix`, `Interpolate`, `Multiply`, `Screen`, `Overlay`, `Darken`, `Lighten`, `ColorDodge`, `ColorBurn`, `HardLight`, `SoftLight`, `Difference`, `Exclusion`"),
      read_case<IVec2>("92 ff cd 08 00", "ok -1,2048", [](const IVec2& v) { return vec(v); }),
      read_case<IVec2>("91 cd 04 00", "invalid length 1, expected a sequence of 2 i32 values"),
      read_case<IVec2>("93 01 02 03", "CountMismatch 2"),
      read_case<IVec2>("c4 03 10 20 63", "ok 16,32", [](const IVec2& v) { return vec(v); }),
      read_case<IVec2>("92 ce b2 d0 5e 00 01", "invalid value: integer `3000000000`, expected i32"),
      read_case<UVec2>("92 cf 00 00 00 01 00 00 00 00 01", "invalid value: integer `4294967296`, expected u32"),
      // Domain storages and canvases.
      read_case<DomainStorage>("00", "ok 0", [](const DomainStorage& d) { return show(d.value.index()); }),
      read_case<DomainStorage>("01", "invalid type: unit variant, expected newtype variant"),
      read_case<DomainStorage>("03", "invalid value: integer `3`, expected variant index 0 <= i < 3"),
      read_case<DomainStorage>("81 " + k("Disabled") + "00", "UnexpectedMarker 00"),
      read_case<DomainStorage>("81 " + k("Canvas") + k("Rgba8"), "invalid type: unit variant, expected newtype variant"),
      read_case<DomainStorage>("81 " + k("Canvas") + "80", "CountMismatch 0"),
      read_case<DomainStorage>("81 " + k("Canvas") + "81 " + k("Rgba16") + data3, "unknown variant `Rgba16`, expected one of `Rgba8`, `Rgba32F`, `R8`, `R32F`"),
      read_case<DomainStorage>("81 02 81 03 " + data3, "ok 3", [](const DomainStorage& d) { return show(int(d.canvas_storage()->format())); }),
      read_case<CanvasStorage::R32F>("82 " + k("width") + "01 " + k("height") + "01", "missing field `pages`"),
      read_case<CanvasStorage::R32F>("82 " + k("width") + "01 " + k("width") + "01", "duplicate field `width`"),
      read_case<CanvasStorage::R32F>("84 " + k("depth") + "91 01 " + k("width") + "01 " + k("height") + "02 " + k("pages") + "90", "ok 1 2", [](const CanvasStorage::R32F& c) { return show(c.width, c.height); }),
      read_case<CanvasStorage::R32F>("92 01 01", "invalid length 2, expected struct CanvasData with 3 elements"),
      read_case<CanvasStorage::R32F>("94 01 01 90 c0", "CountMismatch 3"),
      read_case<CanvasStorage::R32F>("c4 05 01 02 09 04 05", "invalid type: integer `9`, expected a sequence of byte arrays"),
      read_case<CanvasStorage::R32F>("c4 02 01 02", "invalid length 2, expected struct CanvasData with 3 elements"),
      read_case<CanvasStorage::R32F>("93 ff 01 90", "invalid value: integer `-1`, expected usize"),
      read_case<CanvasStorage::R32F>("93 01 01 c4 00", "ok 0", [](const CanvasStorage::R32F& c) { return show(c.pages.size()); }),
      read_case<CanvasStorage::R32F>("93 01 01 c4 01 07", "invalid type: integer `7`, expected byte array"),
      read_case<CanvasStorage::R8>("93 07 01 91 " + bin(7), "ok 7", [](const CanvasStorage::R8& c) { return show(c.pages.at(0).size()); }),
      read_case<CanvasStorage::Rgba8>("93 01 01 91 " + bin(6), "page byte length not aligned to element size"),
      read_case<CanvasStorage::Rgba32F>("93 01 01 91 c4 00", "ok 0", [](const CanvasStorage::Rgba32F& c) { return show(c.pages.at(0).size()); }),
      read_case<CanvasStorage::Rgba32F>("93 02 01 91 c4 20 00 00 80 3f 00 00 00 40 00 00 40 40 00 00 80 40 00 00 a0 40 00 00 c0 40 00 00 e0 40 00 00 00 41",
                                        "ok 1 2 3 4 5 6 7 8", [](const CanvasStorage::Rgba32F& c) {
                                          // The page is a byte string of hex 20, that is 32 bytes:
                                          // two pixels of four floats at four bytes each, matching
                                          // width 2 and height 1. Page floats are little-endian,
                                          // so "00 00 80 3f" is 1. A single MessagePack float is
                                          // big-endian, as in "ca 3f 00 00 00" for 0.5 elsewhere
                                          // in the table. A page whose length is not a whole
                                          // number of pixels is refused, as the six bytes of the
                                          // `Rgba8` case show.
                                          const auto& p = c.pages.at(0);
                                          // The channels hold 1 to 8 in storage order, all
                                          // different, so a swapped channel, a wrong pixel stride
                                          // or a reversed byte order would change the text. Whole
                                          // floats stream without a decimal point, hence "1" and
                                          // not "1.0".
                                          return show(p[0].r, p[0].g, p[0].b, p[0].a, p[1].r, p[1].g, p[1].b, p[1].a);
                                        }),
      // Surfaces, normal maps and symmetry.
      read_case<SurfaceContainer>("81 " + k("surfaces") + "90", "ok 0", [](const SurfaceContainer& c) { return show(c.active_surface_idx.has_value()); }),
      read_case<SurfaceContainer>("80", "missing field `surfaces`"),
      read_case<SurfaceContainer>("93 90 c0 c0", "CountMismatch 2"),
      read_case<SurfaceContainer>("92 c4 01 07 05", "invalid type: integer `7`, expected struct MeshSurface"),
      read_case<SurfaceContainer>("92 c4 00 05", "ok 1", [](const SurfaceContainer& c) { return show(c.active_surface_idx == 5u); }),
      read_case<MeshSurface>(surface8, "ok 0 0", [](const MeshSurface& s) { return show(s.normal_map.has_value(), s.texture_set_idx.has_value()); }),
      read_case<MeshSurface>("97 " + k("s") + kMesh + "c4 00 c0 c0 " + kSymmetry + "c2", "invalid length 7, expected struct MeshSurface with 8 elements"),
      read_case<MeshSurface>("99 " + k("s") + kMesh + "c4 00 c0 c0 " + kSymmetry + "c2 c2 c2", "CountMismatch 8"),
      read_case<MeshSurface>("87 " + k("name") + k("s") + k("source_mesh") + kMesh + k("source_triangle_states") + "c4 00 03 c0 " + k("symmetry") + kSymmetry + k("visibility_mute") + "c2 09 c3", "missing field `visibility_solo`"),
      read_case<MeshSurface>("80", "missing field `name`"),
      read_case<NormalMapData>("93 c4 00 92 00 00 c0", "CountMismatch 2"),
      read_case<NormalMapData>("80", "missing field `pixels`"),
      read_case<NormalMapData>("81 " + k("pixels") + "c4 00", "missing field `resolution`"),
      read_case<SymmetryConfig>(kSymmetry, "ok 1,0,0,0,1,0,0,0,1", [](const SymmetryConfig& c) { return vec(c.uv_local_space); }),
      read_case<SymmetryConfig>("83 " + k("local_space") + "dc 00 10 " + sixteen + k("axis") + "93 c2 c3 c2 " + k("uv_axis") + "92 c2 c2", "ok 1,0,0,0,1,0,0,0,1 0,1,0", [](const SymmetryConfig& c) { return show(vec(c.uv_local_space), vec(c.axis)); }),
      read_case<SymmetryConfig>("92 dc 00 10 " + sixteen + "93 c3 c2 c2", "invalid length 2, expected struct SymmetryConfig with 4 elements"),
      read_case<SymmetryConfig>("83 " + k("local_space") + "dc 00 10 " + sixteen + k("uv_axis") + "92 c2 c2 " + k("uv_local_space") + "99 01 00 00 00 01 00 00 00 01", "missing field `axis`"),
      read_case<SymmetryConfig>("93 9f 01 00 00 00 00 01 00 00 00 00 01 00 00 00 00 93 c3 c2 c2 92 c2 c2", "invalid length 15, expected a sequence of 16 f32values"),
      read_case<SymmetryConfig>("93 dc 00 11 " + sixteen + "00 93 c3 c2 c2 92 c2 c2", "CountMismatch 16"),
      read_case<SymmetryConfig>("93 d4 00 00 93 c3 c2 c2 92 c2 c2", "invalid type: newtype struct, expected a sequence of 16 f32values"),
      read_case<SymmetryConfig>("93 dc 00 10 " + sixteen + "93 01 00 00 92 c2 c2", "invalid type: integer `1`, expected a boolean"),
      read_case<SymmetryConfig>("93 dc 00 10 " + sixteen + "92 c3 c2 92 c2 c2", "invalid length 2, expected an array of length 3"),
      read_case<SymmetryConfig>("94 dc 00 10 " + sixteen + "93 c3 c2 c2 92 c2 c2 c4 09 01 00 00 00 01 00 00 00 01", "ok 1,0,0,0,1,0,0,0,1", [](const SymmetryConfig& c) { return vec(c.uv_local_space); }),
      // Panels and their layout.
      read_case<PanelLayout>("84 " + k("panels") + "90 " + k("distribution") + k("Single") + k("split_direction") + k("Horizontal") + k("split_ratio") + "91 ca 3f 00 00 00", "ok 0 0 0 0.5", [](const PanelLayout& l) { return show(l.panels.size(), int(l.distribution), int(l.split_direction), l.split_ratio.value); }),
      read_case<PanelLayout>("83 " + k("panels") + "90 " + k("distribution") + "01 " + k("split_direction") + "01", "missing field `split_ratio`"),
      read_case<PanelLayout>("82 " + k("panels") + "90 " + k("split_direction") + "01", "missing field `distribution`"),
      read_case<PanelLayout>("93 90 " + k("Split") + k("Vertical"), "invalid length 3, expected struct PanelLayout with 4 elements"),
      read_case<PanelLayout>("c4 00", "invalid length 0, expected struct PanelLayout with 4 elements"),
      read_case<PanelLayout>("c4 01 05", "invalid type: integer `5`, expected a sequence"),
      read_case<PanelLayout>("94 c4 00 01 00 01", "ok 0 1 0 1", [](const PanelLayout& l) { return show(l.panels.size(), int(l.distribution), int(l.split_direction), l.split_ratio.value); }),
      read_case<PanelDistribution>("02", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      read_case<PanelDistribution>(k("split"), "unknown variant `split`, expected `Single` or `Split`"),
      read_case<ViewportSceneContent>("81 " + k("Uv2d") + "c0", "ok 1", [](ViewportSceneContent c) { return show(int(c)); }),
      read_case<ViewportSceneContent>("03", "invalid value: integer `3`, expected variant index 0 <= i < 3"),
      read_case<Panel>("80", "missing field `content`"),
      // Cameras.
      read_case<Camera>(kCamera, "ok 5 0 1", [](const Camera& c) { return show(c.position[2], c.projection.value.index(), c.projection.parameter()); }),
      read_case<Camera>("96 c4 03 01 02 03 93 00 00 ff 93 00 01 00 00 64 81 01 0a", "ok 1,2,3 1 10", [](const Camera& c) { return show(vec(c.position), c.projection.value.index(), c.projection.parameter()); }),
      read_case<Camera>("96 94 00 00 05 00 93 00 00 ff 93 00 01 00 00 64 81 00 01", "CountMismatch 3"),
      read_case<Camera>("95 93 00 00 05 93 00 00 ff 93 00 01 00 00 64", "invalid length 5, expected struct Camera with 6 elements"),
      read_case<Camera>("84 " + k("position") + "93 00 00 05 " + k("forward") + "93 00 00 ff " + k("up") + "93 00 01 00 " + k("near") + "00", "missing field `far`"),
      read_case<Camera>("c4 00", "invalid length 0, expected struct Camera with 6 elements"),
      read_case<Camera>("c4 01 05", "invalid type: integer `5`, expected a sequence of 3 f32 values"),
      read_case<ProjectionType>("81 " + k("Perspective") + "ca 3f 4c cc cd", "ok 0 0.8", [](const ProjectionType& p) { return show(p.value.index(), p.parameter()); }),
      read_case<ProjectionType>("81 c4 0c \"Orthographic\" 02", "ok 1 2", [](const ProjectionType& p) { return show(p.value.index(), p.parameter()); }),
      read_case<ProjectionType>("81 ff 01", "invalid type: integer `-1`, expected variant identifier"),
      read_case<ProjectionType>("81 02 01", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      read_case<ProjectionType>("81 " + k("perspective") + "01", "unknown variant `perspective`, expected `Perspective` or `Orthographic`"),
      read_case<ProjectionType>("80", "CountMismatch 0"),
      read_case<Camera2D>("83 " + k("size") + "02 " + k("up") + "92 00 01 " + k("position") + "92 03 04", "ok 3,4 2", [](const Camera2D& c) { return show(vec(c.position), c.size); }),
      read_case<Camera2D>("84 " + k("size") + "02 03 c0 " + k("zoom") + "c3 " + k("position") + "92 03 04", "missing field `up`"),
      read_case<Camera2D>("92 92 00 00 92 00 01", "invalid length 2, expected struct Camera2D with 3 elements"),
      read_case<Camera2D>("94 92 00 00 92 00 01 0a 0a", "CountMismatch 3"),
      read_case<ViewportCamera3D>("82 " + k("origin") + "93 01 02 03 " + k("camera") + kCamera, "ok 1,2,3", [](const ViewportCamera3D& c) { return vec(c.origin); }),
      read_case<ViewportCamera3D>("81 " + k("origin") + "93 01 02 03", "missing field `camera`"),
      read_case<ViewportCamera3D>("93 " + kCamera + "93 01 02 03 c0", "CountMismatch 2"),
      read_case<ViewportCamera3D>("c4 01 05", "invalid type: integer `5`, expected struct Camera"),
      read_case<ViewportCamera2D>("80", "missing field `camera`"),
      read_case<ViewportCamera2D>("82 " + k("Camera") + kCamera2d + "05 c0", "missing field `camera`"),
      read_case<ViewportCamera2D>("92 " + kCamera2d + kCamera2d, "CountMismatch 1"),
      read_case<ViewportCamera2D>("90", "invalid length 0, expected struct ViewportCamera2D with 1 element"),
      read_case<ViewportCamera2D>("c4 01 05", "invalid type: integer `5`, expected struct Camera2D"),
      // Reference images.
      read_case<ReferencesContainer>("91 90", "ok 0", [](const ReferencesContainer& c) { return show(c.images.size()); }),
      read_case<ReferencesContainer>("80", "missing field `images`"),
      read_case<ReferencesContainer>("92 90 90", "CountMismatch 1"),
      read_case<ImageReference>(image6, "ok 1 1", [](const ImageReference& i) { return show(i.visible, i.scale); }),
      read_case<ImageReference>("95 " + k("i") + "90 92 00 00 c3 92 00 00", "invalid length 5, expected struct ImageReference with 6 elements"),
      read_case<ImageReference>("97 " + k("i") + "90 92 00 00 c3 92 00 00 01 c0", "CountMismatch 6"),
      read_case<ImageReference>("82 " + k("name") + k("i") + "05 02", "missing field `pixels`"),
      read_case<ImageReference>("96 " + k("i") + "92 c4 05 0a 14 1e 28 32 84 a1 \"r\" 01 a1 \"g\" 02 a1 \"b\" 03 a1 \"a\" 04 92 02 01 c3 c4 02 07 09 01",
                                "ok 10,20,30,40 1,2,3,4 7,9", [](const ImageReference& i) {
                                  // The two pixels arrive in different forms. The first is a byte
                                  // string of five values, 0a 14 1e 28 32, of which the first four
                                  // become 10,20,30,40 and the fifth is passed over. The second is
                                  // a map with the keys r, g, b and a, giving 1,2,3,4. The
                                  // position is a byte string as well, "c4 02 07 09", read as 7,9.
                                  const auto& p = i.pixels;
                                  // Each pixel is copied into a small array so that `vec` can join
                                  // its channels with commas, leaving the spaces to part the two
                                  // pixels and the position. A braced list is evaluated left to
                                  // right, so `at` is called before the plain indexing of the same
                                  // pixel.
                                  return show(vec(std::array{p.at(0).r, p[0].g, p[0].b, p[0].a}), vec(std::array{p.at(1).r, p[1].g, p[1].b, p[1].a}), vec(i.position));
                                }),
      read_case<ImageReference>("96 " + k("i") + "91 c4 03 01 02 03 92 00 00 c3 92 00 00 01", "invalid length 3, expected struct U8Color with 4 elements"),
      read_case<ImageReference>("96 " + k("i") + "c4 01 09 92 00 00 c3 92 00 00 01", "invalid type: integer `9`, expected struct U8Color"),
      read_case<ImageReference>("96 " + k("i") + "90 92 00 00 c3 93 00 00 00 01", "CountMismatch 2"),
      read_case<ImageReference>("c4 01 05", "invalid type: integer `5`, expected a string"),
      // Export profile, textures and channels.
      read_case<ExportProfile>("91 90", "ok 0", [](const ExportProfile& p) { return show(p.textures.size()); }),
      read_case<ExportProfile>("80", "missing field `textures`"),
      read_case<ExportProfile>("91 c4 01 05", "invalid type: integer `5`, expected struct ExportTexture"),
      read_case<ExportTexture>(texture10, ok),
      read_case<ExportTexture>("99 " + k("x") + k("Png") + "00 " + k("SingleChannel") + k("AllLayers") + "00 " + k("TextureSet") + "92 00 00 c2", "invalid length 9, expected struct ExportTexture with 10 elements"),
      read_case<ExportTexture>("9b " + k("x") + k("Png") + "00 " + k("SingleChannel") + k("AllLayers") + "00 " + k("TextureSet") + "92 00 00 c2 94 c0 c0 c0 c0 c0", "CountMismatch 10"),
      read_case<ExportTexture>("81 " + k("name_format") + "a1 ff", "InvalidUtf8"),
      read_case<ExportTexture>("81 0c c0", "missing field `name_format`"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("94 c0 82 ae \"source_channel\" 02 ad \"source_domain\" 01 92 01 02 c4 03 01 02 09", "ok 0 1.2 1.2 1.2",
                                                             [](const std::array<std::optional<ExportChannel>, 4>& c) {
                                                               // Turns one slot into text so that four encodings
                                                               // can be compared side by side. The input holds a
                                                               // nil, a map with the channel ahead of the domain,
                                                               // an array "92 01 02" and a byte string "c4 03 01 02
                                                               // 09" with a surplus byte. The last three must all
                                                               // come out as "1.2": keys decide in the map,
                                                               // position decides in the other two, and the 09 is
                                                               // passed over.
                                                               auto one = [](const std::optional<ExportChannel>& e) {
                                                                 // The domain is printed before the channel, so
                                                                 // reading the array form in the wrong order would
                                                                 // show "2.1". An absent slot prints "0" without a
                                                                 // dot and cannot be mistaken for a present one,
                                                                 // whose text has a dot even when both numbers are
                                                                 // zero.
                                                                 return e ? std::to_string(e->source_domain) + "." + std::to_string(e->source_channel) : std::string("0");
                                                               };
                                                               // Slots are shown in array order, so the nil must
                                                               // stay in the first place and not be skipped, which
                                                               // would shift the other three. Exactly four elements
                                                               // are accepted: the cases that follow give three,
                                                               // five and none, and each is an error.
                                                               return show(one(c[0]), one(c[1]), one(c[2]), one(c[3]));
                                                             }),
      read_case<std::array<std::optional<ExportChannel>, 4>>("93 c0 c0 c0", "invalid length 3, expected an array of length 4"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("95 c0 c0 c0 c0 c0", "CountMismatch 4"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("c4 00", "invalid length 0, expected an array of length 4"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("c4 01 05", "invalid type: integer `5`, expected option"),
      read_case<std::array<bool, 3>>("c4 01 01", "invalid type: integer `1`, expected a boolean"),
      read_case<UVec2>("c4 01 01", "invalid length 1, expected a sequence of 2 u32 values"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("80", "invalid type: map, expected an array of length 4"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("94 81 ae \"source_channel\" 02 c0 c0 c0", "missing field `source_domain`"),
      read_case<LayerPolicy>("02", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      read_case<ImageFormat>("c4 04 \"Tiff\"", "ok 2", [](ImageFormat f) { return show(int(f)); }),
      // Tracked numbers: a number, or one number in an array.
      read_case<TrackedValue<float>>("cf ff ff ff ff ff ff ff ff", "ok 1.84467e+19", [](const TrackedValue<float>& t) { return show(t.value); }),
      read_case<TrackedValue<float>>("cb 3f b9 99 99 99 99 99 9a", "ok 1", [](const TrackedValue<float>& t) { return show(t.value == 0.1f); }),
      read_case<TrackedValue<float>>("91 01", "ok 1", [](const TrackedValue<float>& t) { return show(t.value); }),
      read_case<TrackedValue<float>>("90", "data did not match any variant of untagged enum ScalarOrVector"),
      read_case<TrackedValue<float>>("91 91 ca 3f 00 00 00", "data did not match any variant of untagged enum ScalarOrVector"),
      read_case<TrackedValue<float>>("c0", "data did not match any variant of untagged enum ScalarOrVector"),
      read_case<TrackedValue<float>>("c4 01 01", "data did not match any variant of untagged enum ScalarOrVector"),
      read_case<TrackedValue<float>>("81 00 01", "data did not match any variant of untagged enum ScalarOrVector"),
      read_case<TrackedValue<float>>("91", "MarkerReadFailed"),
  });
}


}  // namespace
}  // namespace orvel::model
