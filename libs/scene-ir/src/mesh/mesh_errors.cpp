/*
 * Turns mesh preparation failures into one-line messages, each level wrapping the text of the one
 * below: contour fault, then reason, then mesh and face.
 */
#include "scene-ir/mesh_errors.h"

#include <fmt/format.h>

namespace orvel {

std::string ContourError::text() const {
  switch (kind) {
    case Kind::NonFinitePositions: return "contour has non-finite positions";
    case Kind::NonPlanarRepeatedVertex: return "repeated-vertex contour is not planar";
    case Kind::EdgesCross: return "contour edges cross";
    case Kind::EdgeThroughCorner: return "contour edge passes through another corner";
    case Kind::AmbiguousCornerAttributes:
      return fmt::format("cannot unambiguously preserve attributes at corner {}", corner);
    case Kind::NoFilledInterior: return "non-collinear contour has no filled interior";
    case Kind::InconsistentProjection: return "contour cannot be projected consistently";
  }
  return {};
}

std::string MeshPreparationErrorKind::reason() const {
  switch (tag) {
    // The contour is read under this tag alone; invalid_arrays leaves it value-initialised, so its
    // kind means nothing there.
    case Tag::Contour: return contour.text();
    case Tag::InvalidMeshArrays: return "invalid mesh arrays or positions";
    case Tag::ConflictingRedundantCorners: return "redundant corners have conflicting attributes";
  }
  // A tag matching no case gives an empty reason, so the message would end after the colon.
  return {};
}

std::string MeshPreparationError::text() const {
  // The name can also be a node's (its mesh index is out of range) or the scene's (it has no
  // meshes).
  std::string out = fmt::format("mesh '{}'", mesh_name);
  // prepare counts faces from zero within the placed mesh: merged face 12 in a part starting at 10
  // prints as #2.
  if (face) out += fmt::format(", face #{}", *face);
  out += ": ";
  out += kind.reason();
  return out;
}

}  // namespace orvel
