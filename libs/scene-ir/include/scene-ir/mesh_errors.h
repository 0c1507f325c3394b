#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvel {

// Why a face's contour could not be tessellated.
struct ContourError {
  enum class Kind : uint8_t {
    NonFinitePositions,
    NonPlanarRepeatedVertex,
    EdgesCross,
    EdgeThroughCorner,
    AmbiguousCornerAttributes,  // carries `corner`, a position in the contour
    NoFilledInterior,
    InconsistentProjection,
  };
  Kind kind = Kind::NonFinitePositions;
  uint64_t corner = 0;

  std::string text() const;
  bool operator==(const ContourError&) const = default;
};

struct MeshPreparationErrorKind {
  enum class Tag : uint8_t { Contour, InvalidMeshArrays, ConflictingRedundantCorners };
  Tag tag = Tag::InvalidMeshArrays;
  ContourError contour;  // meaningful when tag is Contour

  std::string reason() const;
  bool operator==(const MeshPreparationErrorKind&) const = default;
};

// A preparation failure, shown to the user as text().
struct MeshPreparationError {
  std::string mesh_name;
  std::optional<uint64_t> face;  // zero-based within the named mesh
  MeshPreparationErrorKind kind;

  // "mesh '<name>'[, face #<n>]: <reason>"
  std::string text() const;
};

}  // namespace orvel
