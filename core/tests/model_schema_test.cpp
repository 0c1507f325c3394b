/*
 * Fixes the names, order and kinds that the model's types expose to the codecs, so that a change
 * to the document format shows up as a failing test or a failed build. Enumerations and variants
 * are compared with literal tables, and records are compared through for_each_field, which yields
 * the field names and the rule for a missing field. A last test walks the types from Document
 * downward without any values, sorting each field type into a known kind. Much of this is checked
 * by static_assert, so a mismatch there stops compilation rather than a test run.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/model.h"
#include "core/model/value_traits.h"

namespace orvel::model {
namespace {

// Checks one enumeration in both directions, index to value to name and back, then the inputs that
// must be refused. The order of variants is part of the check, since each position is taken as the
// expected index.
template <UnitEnum E>
void expect_enum_table(std::string_view name, std::vector<std::string_view> variants) {
  // Adds the type's name to failure messages, which would otherwise point at the same lines for
  // every enumeration.
  SCOPED_TRACE(std::string(name));
  EXPECT_EQ(EnumInfo<E>::name, name);
  // Must stop the function on a mismatch: the loop dereferences enum_from_index without a test,
  // which is valid just for indices below the real count.
  ASSERT_EQ(enum_count<E>(), variants.size());
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const E e = *enum_from_index<E>(i);
    EXPECT_EQ(enum_index(e), i);
    EXPECT_EQ(enum_name(e), variants[i]);
    EXPECT_EQ(enum_from_name<E>(variants[i]), e);
  }
  // With variants 0 to n - 1, the index n is the first that must be refused.
  EXPECT_EQ(enum_from_index<E>(variants.size()), std::nullopt);
  // The largest 64-bit index catches a range check made after narrowing to a smaller type, where
  // high bits would be lost.
  EXPECT_EQ(enum_from_index<E>(~std::uint64_t{0}), std::nullopt);
  EXPECT_EQ(enum_from_name<E>(""), std::nullopt);
  // Names match exactly and case-sensitively.
  std::string lower(variants[0]);
  // Flipping bit 0x20 swaps the case of an ASCII letter: 'B' (0x42) becomes 'b' (0x62), turning
  // "ByteColor" into "byteColor". This needs the first variant to begin with a letter.
  lower[0] = static_cast<char>(lower[0] ^ 0x20);
  EXPECT_EQ(enum_from_name<E>(lower), std::nullopt);
  EXPECT_EQ(enum_from_name<E>(std::string(variants[0]) + " "), std::nullopt);
}

// Each list is in index order, so a new variant belongs at the end: inserting one in the middle
// shifts the index of those after it. Spellings are compared as they stand, "ChannelPolicty" and
// "ResultionPolicy" included.
TEST(ModelEnums, NamesAndIndicesRoundTrip) {
  expect_enum_table<CanvasFormat>("CanvasFormat", {"ByteColor", "FloatColor", "ByteChannel", "FloatChannel"});
  expect_enum_table<DomainUsage>("DomainUsage",
                                 {"LayerMask", "Color", "Bump", "Albedo", "Metalness", "Roughness"});
  expect_enum_table<TextureSetInterpolationMode>("TextureSetInterpolationMode", {"Nearest", "Linear"});
  expect_enum_table<TextureSetDisplayMode>("TextureSetDisplayMode", {"CpuDeferred", "GpuForward"});
  expect_enum_table<TextureSetUvAspectRatio>("TextureSetUvAspectRatio", {"ReferenceResolution", "Square"});
  expect_enum_table<BlendMode>("BlendMode",
                               {"Mix", "Interpolate", "Multiply", "Screen", "Overlay", "Darken", "Lighten",
                                "ColorDodge", "ColorBurn", "HardLight", "SoftLight", "Difference",
                                "Exclusion"});
  expect_enum_table<PanelDistribution>("PanelDistribution", {"Single", "Split"});
  expect_enum_table<PanelSplitDirection>("PanelSplitDirection", {"Horizontal", "Vertical"});
  expect_enum_table<ViewportSceneContent>("ViewportSceneContent", {"Scene3d", "Uv2d", "ReferenceBoard"});
  expect_enum_table<ShadingMode>("ShadingMode", {"Flat", "Shaded", "Pbr"});
  expect_enum_table<LightAnchor>("LightAnchor", {"Camera", "World"});
  expect_enum_table<Background3d>("Background3d", {"Default", "Color", "Environment"});
  expect_enum_table<Background2d>("Background2d", {"Default", "Color"});
  expect_enum_table<ImageFormat>("ImageFormat", {"Png", "Jpg", "Tiff", "Exr"});
  expect_enum_table<ChannelPolicty>("ChannelPolicty", {"SingleChannel", "RGBChannels", "RGBAChannels"});
  expect_enum_table<LayerPolicy>("LayerPolicy", {"AllLayers", "SingleLayer"});
  expect_enum_table<ResultionPolicy>("ResultionPolicy", {"TextureSet", "LargestLayer", "Override"});
}

// Does for std::variant-based types what expect_enum_table does for plain ones. Names and
// alternatives are kept separately, so their counts are both compared with the table before the
// loop indexes into the names.
template <DataEnum D>
void expect_variant_table(std::string_view name, std::vector<std::string_view> variants) {
  SCOPED_TRACE(std::string(name));
  EXPECT_EQ(D::type_name, name);
  ASSERT_EQ(D::variant_names.size(), variants.size());
  // Catches an alternative added to the variant without a name, or the reverse, either of which
  // would leave an index without its counterpart.
  ASSERT_EQ(std::variant_size_v<decltype(D::value)>, variants.size());
  for (std::size_t i = 0; i < variants.size(); ++i) {
    EXPECT_EQ(D::variant_names[i], variants[i]);
    EXPECT_EQ(variant_index_from_name<D>(variants[i]), i);
  }
  EXPECT_EQ(variant_index_from_name<D>("nope"), std::nullopt);
}

TEST(ModelEnums, DataVariantsInIndexOrder) {
  expect_variant_table<DomainStorage>("DomainStorage", {"Disabled", "Constant", "Canvas"});
  expect_variant_table<CanvasStorage>("CanvasStorage", {"Rgba8", "Rgba32F", "R8", "R32F"});
  expect_variant_table<ProjectionType>("ProjectionType", {"Perspective", "Orthographic"});

  EXPECT_EQ(variant_name(DomainStorage::constant(Color{})), "Constant");
  EXPECT_EQ(variant_name(ProjectionType::orthographic(2.0f)), "Orthographic");
  // The storage variant of each format sits at the format's index.
  const CanvasStorage storages[] = {{CanvasStorage::Rgba8{}}, {CanvasStorage::Rgba32F{}},
                                    {CanvasStorage::R8{}}, {CanvasStorage::R32F{}}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(enum_index(storages[i].format()), i);
  }
  // Size is channels times bytes per channel: 4 * 1, 4 * 4, 1 * 1 and 1 * 4. Padding in a texel
  // type would show here.
  EXPECT_EQ(sizeof(CanvasStorage::Rgba8::texel_type), 4u);
  EXPECT_EQ(sizeof(CanvasStorage::Rgba32F::texel_type), 16u);
  EXPECT_EQ(sizeof(CanvasStorage::R8::texel_type), 1u);
  EXPECT_EQ(sizeof(CanvasStorage::R32F::texel_type), 4u);
}

// Collects the names in schema order, leaving out fields whose written flag is off, so the result
// can be shorter than the record's field list.
template <Record R>
std::vector<std::string_view> written_names() {
  std::vector<std::string_view> names;
  for_each_field<R>([&](const auto& f) {
    if (f.written) names.push_back(f.name);
  });
  return names;
}

// Builds one letter per field in schema order. Unlike written_names it keeps unwritten fields, so
// TextureSet gives nine letters here but eight names there.
template <Record R>
std::string presences() {
  std::string out;
  for_each_field<R>([&](const auto& f) {
    // The presence value is used directly as an index, so its enumerators must keep the order
    // required, optional, default, map-only default; swapping two would swap their letters.
    out += "RODM"[static_cast<int>(f.presence)];
  });
  return out;
}

// Field names and their order are the document format; a typo here breaks every file.
TEST(ModelSchema, FieldsInWrittenOrder) {
  using V = std::vector<std::string_view>;
  // Vectors are compared element by element, so a swap of two fields fails just as a misspelling
  // does.
  EXPECT_EQ(written_names<Document>(), V({"model"}));
  EXPECT_EQ(written_names<Model>(),
            V({"domains", "texture_sets", "surfaces", "layout", "references", "export_profile"}));
  EXPECT_EQ(written_names<DomainContainer>(), V({"mask", "custom", "display_color_override"}));
  EXPECT_EQ(written_names<Domain>(),
            V({"name", "format", "usage", "edit_enabled", "paint_color", "stochastic_dithering"}));
  EXPECT_EQ(written_names<PaintColor>(), V({"primary", "secondary"}));
  EXPECT_EQ(written_names<PickedColor>(), V({"rgba", "hsv", "hsl"}));
  EXPECT_EQ(written_names<Color>(), V({"r", "g", "b", "a"}));
  EXPECT_EQ(written_names<U8Color>(), V({"r", "g", "b", "a"}));
  EXPECT_EQ(written_names<TextureSet>(),
            V({"name", "active_layer_idx", "layers", "reference_resolution", "padding",
               "interpolation_mode", "display_mode", "uv_aspect_ratio"}));
  EXPECT_EQ(written_names<CanvasLayer>(), V({"name", "visible", "blend_factor", "blend_mode", "resolution",
                                             "domain_storages", "alpha_lock"}));
  EXPECT_EQ(written_names<CanvasStorage::R8>(), V({"width", "height", "pages"}));
  EXPECT_EQ(written_names<SurfaceContainer>(), V({"surfaces", "active_surface_idx"}));
  EXPECT_EQ(written_names<MeshSurface>(),
            V({"name", "source_mesh", "source_triangle_states", "normal_map", "texture_set_idx", "symmetry",
               "visibility_mute", "visibility_solo"}));
  EXPECT_EQ(written_names<TriangleMesh>(), V({"positions", "indices", "uvs", "normals", "tangents"}));
  EXPECT_EQ(written_names<NormalMapData>(), V({"pixels", "resolution"}));
  EXPECT_EQ(written_names<SymmetryConfig>(), V({"local_space", "axis", "uv_axis", "uv_local_space"}));
  EXPECT_EQ(written_names<PanelLayout>(), V({"panels", "distribution", "split_direction", "split_ratio"}));
  EXPECT_EQ(written_names<Panel>(),
            V({"content", "id_hash", "camera_3d", "camera_2d", "camera_reference_board", "settings_3d",
               "settings_2d", "settings_reference_board"}));
  EXPECT_EQ(written_names<ViewportCamera3D>(), V({"camera", "origin"}));
  EXPECT_EQ(written_names<ViewportCamera2D>(), V({"camera"}));
  EXPECT_EQ(written_names<Camera>(), V({"position", "forward", "up", "near", "far", "projection"}));
  EXPECT_EQ(written_names<Camera2D>(), V({"position", "up", "size"}));
  EXPECT_EQ(written_names<Scene3dPanelSettings>(),
            V({"shading_mode", "use_normal_mapping", "light_anchor", "shaded_light_intensity",
               "shaded_ambient_intensity", "shaded_specular", "shaded_roughness", "background",
               "background_color", "hdri_intensity", "wireframe_value", "wireframe_opacity"}));
  EXPECT_EQ(written_names<Scene2dPanelSettings>(),
            V({"use_pixel_grid", "uv_wire_value", "uv_wire_opacity", "uv_padding_opacity", "background",
               "background_color"}));
  EXPECT_EQ(written_names<ReferenceBoardPanelSettings>(), V({"background", "background_color"}));
  EXPECT_EQ(written_names<ReferencesContainer>(), V({"images"}));
  EXPECT_EQ(written_names<ImageReference>(),
            V({"name", "pixels", "resolution", "visible", "position", "scale"}));
  EXPECT_EQ(written_names<ExportProfile>(), V({"textures"}));
  EXPECT_EQ(written_names<ExportTexture>(),
            V({"name_format", "file_format", "texture_set", "channel_policy", "layer_policy",
               "layer_export_index", "resolution_policy", "resolution_override", "active", "channels"}));
  EXPECT_EQ(written_names<ExportChannel>(), V({"source_domain", "source_channel"}));
}

// R required, O optional (nil = none), D default in every form, M default in map form only.
TEST(ModelSchema, WhatAMissingFieldReadsAs) {
  // Read the letters against the field names by position: here mask and custom are required, while
  // display_color_override may be absent.
  EXPECT_EQ(presences<DomainContainer>(), "RRO");
  // The one D falls on stochastic_dithering, so a domain without it still reads, whereas a missing
  // name does not.
  EXPECT_EQ(presences<Domain>(), "RRRRRD");
  EXPECT_EQ(presences<TextureSet>(), "RORRRDDDD");
  EXPECT_EQ(presences<CanvasLayer>(), "RRRRRRD");
  // The two O letters are normal_map and texture_set_idx, the fields that are nullopt in a new
  // surface.
  EXPECT_EQ(presences<MeshSurface>(), "RRROORRR");
  EXPECT_EQ(presences<SurfaceContainer>(), "RO");
  EXPECT_EQ(presences<SymmetryConfig>(), "RRRD");
  // One M for each of the twelve settings, so a new setting means changing this count as well as
  // the name list.
  EXPECT_EQ(presences<Scene3dPanelSettings>(), std::string(12, 'M'));
  EXPECT_EQ(presences<Scene2dPanelSettings>(), std::string(6, 'M'));
  EXPECT_EQ(presences<ReferenceBoardPanelSettings>(), "MM");
  EXPECT_EQ(presences<ExportTexture>(), std::string(10, 'R'));
  EXPECT_EQ(presences<PanelLayout>(), "RRRR");
  EXPECT_EQ(presences<Panel>(), std::string(8, 'R'));

  // Only TextureSet keeps a field it never writes.
  static_assert(field_count<TextureSet>() == 9 && written_field_count<TextureSet>() == 8);
  static_assert(written_field_count<Model>() == 6 && written_field_count<MeshSurface>() == 8);
  static_assert(written_field_count<Domain>() == 6 && written_field_count<CanvasLayer>() == 7);
}

TEST(ModelSchema, BlobsAreToldFromListsByElementType) {
  // A type counted as a blob element is stored as raw bytes back to back, while a record is
  // written field by field. The two groups must not overlap, or a list of that type could be
  // encoded either way.
  static_assert(BlobElement<Vec3f> && BlobElement<std::uint32_t> && BlobElement<Rgb8>);
  static_assert(BlobElement<TriangleState> && BlobElement<Rgba8Texel> && BlobElement<Rgba32FTexel>);
  static_assert(BlobElement<std::uint8_t> && BlobElement<float>);
  // U8Color and Rgba8Texel both hold four 8-bit channels, yet they differ in kind: U8Color is a
  // record with the fields r, g, b and a, and Rgba8Texel is a blob element.
  static_assert(!BlobElement<U8Color> && !BlobElement<Color> && !BlobElement<Domain>);
  static_assert(Record<U8Color> && Record<CanvasStorage::Rgba32F> && !Record<TriangleState>);
  static_assert(DataEnum<DomainStorage> && !DataEnum<Color>);
  static_assert(UnitEnum<BlendMode>);
}


// The value kinds a codec meets, decided by type alone (see schema.h). Walking the model
// from Document down shows that every field of every record falls into one of them.
struct KindCounts {
  // These count visits, not distinct types: Camera2D, reached through two cameras of a panel, adds
  // to records twice.
  int records = 0, data_enums = 0, unit_enums = 0, scalars = 0, texts = 0, blobs = 0, lists = 0;
};

// Declared ahead because walk_record and walk_alternatives call it while it calls them. The
// recursion ends at leaf kinds, so a record that contained a list of itself would never finish.
template <class T>
constexpr void walk_value(KindCounts& k);

template <Record R>
constexpr void walk_record(KindCounts& k) {
  ++k.records;
  // The field descriptor serves just for its type. It arrives as a const reference, which has to
  // be stripped before member_type can be named. Unwritten fields are walked as well.
  for_each_field<R>([&](const auto& f) {
    walk_value<typename std::remove_cvref_t<decltype(f)>::member_type>(k);
  });
}

// Visits the alternatives from index 0 upward, whichever one a real value would hold, so types
// used in rarely chosen alternatives are covered too.
template <class V, std::size_t... I>
constexpr void walk_alternatives(KindCounts& k, std::index_sequence<I...>) {
  (walk_value<std::variant_alternative_t<I, V>>(k), ...);
}

// Classifies T by the first branch that matches and discards the others at compile time. Wrappers
// add nothing to the counts and pass their inner type on, so TrackedValue<PickedColor> is counted
// as the record PickedColor. An empty alternative, std::monostate, counts as nothing.
template <class T>
constexpr void walk_value(KindCounts& k) {
  if constexpr (std::is_same_v<T, std::monostate>) {
  } else if constexpr (UnitEnum<T>) {
    ++k.unit_enums;
  } else if constexpr (std::is_arithmetic_v<T>) {
    ++k.scalars;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SharedString>) {
    ++k.texts;
  } else if constexpr (is_shared_array<T>::value || is_canvas_page<T>::value) {
    // Shared arrays and canvas pages have no list form, so an element type that is not a blob
    // element stops the build.
    static_assert(BlobElement<typename T::value_type>);
    ++k.blobs;
  } else if constexpr (is_vector<T>::value) {
    using E = typename T::value_type;
    // The element type decides the form: the vector of TriangleState is a single blob, and a
    // vector of records is a list.
    if constexpr (BlobElement<E>) {
      ++k.blobs;
    } else if constexpr (is_vector<E>::value || is_canvas_page<E>::value) {
      static_assert(BlobElement<typename E::value_type>, "lists of blobs only");
      // A list of pages adds one list and one blob however many pages a canvas may have, since no
      // values exist here.
      ++k.lists;
      ++k.blobs;
    } else {
      // Rejects lists of anything else, such as a vector of strings.
      static_assert(Record<E> || DataEnum<E>, "lists hold records or data enumerations");
      ++k.lists;
      walk_value<E>(k);
    }
  } else if constexpr (is_optional<T>::value || is_std_array<T>::value || is_tracked<T>::value) {
    walk_value<typename T::value_type>(k);
  } else if constexpr (is_guarded<T>::value) {
    // Finds the type inside the cell from what borrow() yields. The expression sits in decltype
    // and is not evaluated, so no cell is built or held.
    walk_value<std::remove_cvref_t<decltype(*std::declval<T>().borrow())>>(k);
  } else if constexpr (DataEnum<T>) {
    ++k.data_enums;
    using V = decltype(T::value);
    walk_alternatives<V>(k, std::make_index_sequence<std::variant_size_v<V>>{});
  } else {
    // Whatever has matched no earlier branch must be a record, so a field of a new kind fails to
    // compile until it has a branch of its own.
    static_assert(Record<T>, "every field type is a kind the codecs know");
    walk_record<T>(k);
  }
}

TEST(ModelSchema, EveryFieldIsAKindTheCodecsKnow) {
  KindCounts k;
  walk_value<Document>(k);
  // Lower bounds leave room for the model to grow.
  EXPECT_GT(k.records, 30);
  // An exact count of visits: a second field holding one of these three types would raise it even
  // without a new type.
  EXPECT_EQ(k.data_enums, 3);  // DomainStorage, CanvasStorage, ProjectionType
  EXPECT_GT(k.blobs, 8);
}

}  // namespace
}  // namespace orvel::model
