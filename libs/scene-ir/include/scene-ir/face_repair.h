#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "scene-ir/ir_scene.h"
#include "scene-ir/mesh_errors.h"

namespace orvel {

// The face arrays rebuilt face by face. Optional arrays are present exactly when the source mesh
// has them.
struct RepairedFaces {
  std::vector<uint64_t> indices;
  std::vector<uint16_t> face_sizes;
  std::optional<std::vector<Vec2>> uvs;
  std::optional<std::vector<Vec3>> normals;
  std::optional<std::vector<Vec4>> tangents;
  std::optional<std::vector<uint8_t>> materials;

  // Empty arrays, present where `mesh` has the attribute.
  static RepairedFaces matching(const IrMesh& mesh);
};

// Canonical vertex cycles of the faces emitted so far; a face and its reverse share one cycle.
class FaceSet {
 public:
  // Inserts the canonical cycle; false when it was already there.
  bool insert(std::span<const uint64_t> canonical_cycle);
  // Starts loading the table slot where inserting the cycle will first look: the table is read
  // at random, so a caller that knows its next cycles can overlap their cache misses.
  void prefetch(std::span<const uint64_t> canonical_cycle) const;
  // Room for `faces` cycles of up to four vertices without rehashing.
  void reserve(size_t faces);

 private:
  // Cycles of up to four vertices below 2^32 are kept inline in a flat open-addressing table;
  // others back to back in one pool with a table of their own, so no face allocates on its own.
  struct SmallCycle {
    std::array<uint32_t, 4> v{};
    uint32_t length = 0;
    bool operator==(const SmallCycle&) const = default;
  };
  struct LargeCycle {
    uint64_t offset = 0;  // into large_pool_
    uint64_t length = 0;
  };
  bool insert_large(std::span<const uint64_t> cycle);
  void grow();
  void grow_large();
  std::span<const uint64_t> large_cycle(const LargeCycle& c) const {
    return {large_pool_.data() + c.offset, c.length};
  }
  std::vector<SmallCycle> small_;
  // Low half: index + 1 into small_, 0 when free; high half: the high half of the cycle's hash,
  // so most slots of other cycles are passed over without reading small_.
  std::vector<uint64_t> slots_;
  static constexpr uint64_t kIndexMask = 0xFFFFFFFFull;
  static uint64_t tag_of(size_t hash) { return static_cast<uint64_t>(hash) & ~kIndexMask; }
  std::vector<LargeCycle> large_;
  std::vector<uint64_t> large_pool_;
  std::vector<uint64_t> large_slots_;  // index + 1 into large_, 0 when free
};

struct ContourWorkspaceData;

// Storage reused by the contour tessellation from one contour to the next.
class ContourWorkspace {
 public:
  ContourWorkspace();
  ~ContourWorkspace();
  ContourWorkspace(const ContourWorkspace&) = delete;
  ContourWorkspace& operator=(const ContourWorkspace&) = delete;
  ContourWorkspaceData& data() { return *data_; }

 private:
  std::unique_ptr<ContourWorkspaceData> data_;
};

// Everything one preparation shares between its faces; buffers are reused from face to face.
struct FaceRepairState {
  FaceSet faces;
  std::unique_ptr<ContourWorkspace> workspace;  // made by the first face that needs it
  std::vector<uint64_t> list;                   // working corner list
  std::vector<Vec3> contour;
};

// True when corners a and b have the same vertex and equal uvs, normals and tangents (those the
// mesh has), compared as floats: 0 equals -0, NaN never matches.
bool corners_match(const IrMesh& mesh, uint64_t a, uint64_t b);

// Emits the face with corner list `corners` (at least one corner) unless an earlier face had the
// same canonical cycle. Per-corner attributes follow the corners; the material is that of `face`.
void canonicalize_repaired_face(const IrMesh& mesh, RepairedFaces& out, FaceSet& faces,
                                std::span<const uint64_t> corners, uint64_t face);

// What repair_face would do with a face of three distinct vertices (corners first .. first +
// count - 1 of a valid mesh), without writing it anywhere: true when the face stays as it is
// (its cycle is new and is now recorded in `faces`), false when an earlier face had its cycle
// (the face is dropped). Nothing for any other face, which needs repair_face.
std::optional<bool> keep_triangle_as_is(const IrMesh& mesh, uint64_t first, uint64_t count, FaceSet& faces);
// Prefetches what keep_triangle_as_is will read in `faces` for the same face; nothing else.
void prefetch_triangle(const IrMesh& mesh, uint64_t first, uint64_t count, const FaceSet& faces);

// Rebuilds face `face` (corners first .. first + count - 1 of a valid mesh) into `out`: repeated
// corners are shortened, repeated cycles cut to one pass, degenerate and duplicate faces dropped,
// and faces that still touch a vertex twice or whose repeats disagree are tessellated. Fails with
// ConflictingRedundantCorners or a contour error.
Result<void, MeshPreparationErrorKind> repair_face(const IrMesh& mesh, uint64_t face, uint64_t first, uint64_t count,
                                                    RepairedFaces& out, FaceRepairState& state);

// Triangulates the closed contour through the positions of the corners' vertices, keeping the
// regions of non-zero winding number. Each triangle is three positions in `corners`, turning like
// the contour around it. Empty for fewer than three points or a collinear contour. The result
// stays valid until the workspace is used again. Safe on any input.
Result<std::span<const std::array<uint32_t, 3>>, ContourError> tessellate_contour(
    ContourWorkspace& workspace, std::span<const Vec3> contour, std::span<const uint64_t> corners, const IrMesh& mesh);

std::unique_ptr<ContourWorkspace> make_contour_workspace();

}  // namespace orvel
