/*
 * Pairs each enumeration with an EnumInfo specialisation that carries its name and its variants'
 * spellings as compile-time data, so generic code can go between a value and its text without a
 * switch per type. The enumerators have no explicit values and count up from 0, so entry i of a
 * string list names the enumerator of value i. The compiler does not compare the two lists: a
 * variant added, moved or renamed must change in both.
 */
#pragma once

// Every unit enumeration of the document model, variants in index order. Documents hold
// the variant names, never the indices (readers accept either).

#include <array>
#include <cstdint>
#include <string_view>

#include "record/schema.h"

namespace orvel::model {

// `#E` turns the enum's identifier into the stored name, so renaming a type here also changes that
// string. The array takes its length from the arguments, and the closing semicolon comes from the
// line that uses the macro.
#define ORVEL_MODEL_ENUM_INFO(E, ...)                                              \
  template <>                                                                      \
  struct EnumInfo<E> {                                                             \
    static constexpr std::string_view name = #E;                                   \
    static constexpr auto variants = std::to_array<std::string_view>({__VA_ARGS__}); \
  }

// Texel format of a domain; its index is also the index of the CanvasStorage variant.
enum class CanvasFormat : std::uint8_t { ByteColor, FloatColor, ByteChannel, FloatChannel };
// CanvasStorage::format() casts its variant index straight to this enum: a canvas holding R8 has
// index 2, which reads as ByteChannel. Reordering the enumerators without the variant's
// alternatives would mislabel canvases.
ORVEL_MODEL_ENUM_INFO(CanvasFormat, "ByteColor", "FloatColor", "ByteChannel", "FloatChannel");

enum class DomainUsage : std::uint8_t { LayerMask, Color, Bump, Albedo, Metalness, Roughness };
ORVEL_MODEL_ENUM_INFO(DomainUsage, "LayerMask", "Color", "Bump", "Albedo", "Metalness", "Roughness");

enum class TextureSetInterpolationMode : std::uint8_t { Nearest, Linear };
ORVEL_MODEL_ENUM_INFO(TextureSetInterpolationMode, "Nearest", "Linear");

enum class TextureSetDisplayMode : std::uint8_t { CpuDeferred, GpuForward };
ORVEL_MODEL_ENUM_INFO(TextureSetDisplayMode, "CpuDeferred", "GpuForward");

enum class TextureSetUvAspectRatio : std::uint8_t { ReferenceResolution, Square };
ORVEL_MODEL_ENUM_INFO(TextureSetUvAspectRatio, "ReferenceResolution", "Square");

// Values run from Mix = 0 to Exclusion = 12; a mode inserted before the end shifts the index of
// those after it, which matters to input that gives an index.
enum class BlendMode : std::uint8_t {
  Mix,
  Interpolate,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
};
ORVEL_MODEL_ENUM_INFO(BlendMode, "Mix", "Interpolate", "Multiply", "Screen", "Overlay", "Darken",
                      "Lighten", "ColorDodge", "ColorBurn", "HardLight", "SoftLight", "Difference",
                      "Exclusion");

enum class PanelDistribution : std::uint8_t { Single, Split };
ORVEL_MODEL_ENUM_INFO(PanelDistribution, "Single", "Split");

enum class PanelSplitDirection : std::uint8_t { Horizontal, Vertical };
ORVEL_MODEL_ENUM_INFO(PanelSplitDirection, "Horizontal", "Vertical");

enum class ViewportSceneContent : std::uint8_t { Scene3d, Uv2d, ReferenceBoard };
ORVEL_MODEL_ENUM_INFO(ViewportSceneContent, "Scene3d", "Uv2d", "ReferenceBoard");

enum class ShadingMode : std::uint8_t { Flat, Shaded, Pbr };
ORVEL_MODEL_ENUM_INFO(ShadingMode, "Flat", "Shaded", "Pbr");

enum class LightAnchor : std::uint8_t { Camera, World };
ORVEL_MODEL_ENUM_INFO(LightAnchor, "Camera", "World");

enum class Background3d : std::uint8_t { Default, Color, Environment };
ORVEL_MODEL_ENUM_INFO(Background3d, "Default", "Color", "Environment");

// Shares indices 0 and 1 with Background3d but has no counterpart to its index 2, Environment.
enum class Background2d : std::uint8_t { Default, Color };
ORVEL_MODEL_ENUM_INFO(Background2d, "Default", "Color");

enum class ImageFormat : std::uint8_t { Png, Jpg, Tiff, Exr };
ORVEL_MODEL_ENUM_INFO(ImageFormat, "Png", "Jpg", "Tiff", "Exr");

// The two export policy names below are spelled as documents store them.
enum class ChannelPolicty : std::uint8_t { SingleChannel, RGBChannels, RGBAChannels };
ORVEL_MODEL_ENUM_INFO(ChannelPolicty, "SingleChannel", "RGBChannels", "RGBAChannels");

enum class LayerPolicy : std::uint8_t { AllLayers, SingleLayer };
ORVEL_MODEL_ENUM_INFO(LayerPolicy, "AllLayers", "SingleLayer");

enum class ResultionPolicy : std::uint8_t { TextureSet, LargestLayer, Override };
// The stored type name is "ResultionPolicy", taken from the identifier as spelled.
ORVEL_MODEL_ENUM_INFO(ResultionPolicy, "TextureSet", "LargestLayer", "Override");

#undef ORVEL_MODEL_ENUM_INFO

}  // namespace orvel::model
