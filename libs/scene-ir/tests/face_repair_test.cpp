/*
 * Tests how mesh preparation repairs faces that repeat a vertex or duplicate another face, and how
 * single contours are split into triangles. The FaceRepair tests wrap one mesh in a scene, run
 * prepare_ir_mesh and compare the surviving faces or the exact error text. The ContourTessellation
 * tests call tessellate_contour directly with a workspace that is reused between calls. Hand-made
 * cases pin down single outcomes, and a seeded random run checks the triangles against an
 * independently computed winding number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mesh_helpers.h"
#include "scene-ir/face_repair.h"
#include "scene-ir/mesh_preparation.h"

namespace orvel {
namespace {

using testing::face_vertices;
using testing::make_mesh;

// Takes the mesh by value, so a test that passes a named mesh still owns it and can alter it for
// another run.
IrScene scene_of(IrMesh mesh) {
  IrScene scene;
  scene.meshes.push_back(std::move(mesh));
  return scene;
}

// Vertex cycle of face f rotated to start at its smallest vertex (winding kept).
std::vector<uint64_t> rotated(std::vector<uint64_t> cycle) {
  // Faces that differ only in their starting corner now compare equal: {4, 0, 3} becomes {0, 3,
  // 4}, while the reversed cycle {3, 0, 4} becomes {0, 4, 3} and stays different.
  std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
  return cycle;
}

// Walks face_sizes, so a mesh that leaves it empty yields no faces here, even if it has indices.
std::vector<std::vector<uint64_t>> faces_of(const IrMesh& mesh) {
  std::vector<std::vector<uint64_t>> faces;
  for (size_t f = 0; f < mesh.face_sizes.size(); ++f) faces.push_back(rotated(face_vertices(mesh, f)));
  return faces;
}

// Six distinct points of the z = 0 plane, far enough apart that welding keeps them.
std::vector<Vec3> plane_points() {
  return {{0, 0, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}, {-2, -1, 0}, {0, 3, 0}};
}

TEST(FaceRepair, RepeatsAndDuplicatesTable) {
  struct Case {
    const char* what;
    std::vector<uint64_t> indices;
    std::vector<uint16_t> sizes;
    std::vector<std::vector<uint64_t>> expected;  // welded vertex numbers = order of first use
  };
  // Expected numbers follow first use, not the input: in the pentagon {0, 1, 2, 5, 3} point 5 is
  // met fourth and becomes 3, and point 3 becomes 4. The last case keeps both faces because {0, 2,
  // 1, 3, 4} is neither a rotation nor a reversal of {0, 1, 2, 3, 4}.
  const Case cases[] = {
      {"quad with a doubled matching corner", {0, 1, 1, 2}, {4}, {{0, 1, 2}}},
      {"face closing on its first vertex", {0, 1, 2, 0}, {4}, {{0, 1, 2}}},
      {"face running twice around a cycle", {0, 1, 2, 0, 1, 2}, {6}, {{0, 1, 2}}},
      {"back and forth", {0, 1, 0, 1}, {4}, {}},
      {"one vertex three times", {0, 0, 0}, {3}, {}},
      {"short faces", {0, 0, 1, 0, 1}, {0, 1, 2, 2}, {}},
      {"reversed duplicate", {0, 1, 2, 2, 1, 0}, {3, 3}, {{0, 1, 2}}},
      {"rotated duplicate", {0, 1, 2, 1, 2, 0}, {3, 3}, {{0, 1, 2}}},
      {"plain pentagon stays a polygon", {0, 1, 2, 5, 3}, {5}, {{0, 1, 2, 3, 4}}},
      {"reversed duplicate pentagon", {0, 1, 2, 5, 3, 3, 5, 2, 1, 0}, {5, 5}, {{0, 1, 2, 3, 4}}},
      {"pentagons on the same vertices in another order",
       {0, 1, 2, 5, 3, 0, 2, 1, 5, 3},
       {5, 5},
       {{0, 1, 2, 3, 4}, {0, 2, 1, 3, 4}}},
  };
  for (const Case& c : cases) {
    // Dropping every face is still a success: the cases with an empty expectation must return a
    // valid mesh, not an error.
    auto result = prepare_ir_mesh(scene_of(make_mesh(plane_points(), c.indices, c.sizes)));
    ASSERT_TRUE(result) << c.what << ": " << result.error().text();
    EXPECT_EQ(faces_of(*result), c.expected) << c.what;
    EXPECT_TRUE(IrMesh::is_valid(*result)) << c.what;
  }
}

TEST(FaceSet, CyclesOfEveryLengthSurviveTheTablesGrowing) {
  FaceSet set;
  auto cycle = [](uint64_t i) {
    // Cycle i uses the numbers from i * 16 up to at most i * 16 + 7, so no two cycles share a
    // vertex and each first insert must report a new face.
    std::vector<uint64_t> c(3 + i % 6);  // lengths 3 to 8: inline and pooled
    for (size_t k = 0; k < c.size(); ++k) c[k] = i * 16 + k;
    return c;
  };
  for (uint64_t i = 0; i < 3000; ++i) ASSERT_TRUE(set.insert(cycle(i))) << i;
  // Runs only after all 3000 are stored, so entries made before any growth must still be found.
  for (uint64_t i = 0; i < 3000; ++i) ASSERT_FALSE(set.insert(cycle(i))) << i;
  // cycle(5) holds the eight numbers 80 to 87. With a ninth it merely begins like a stored face,
  // and must count as new.
  std::vector<uint64_t> longer = cycle(5);
  longer.push_back(999999);
  EXPECT_TRUE(set.insert(longer));
}

TEST(FaceRepair, RedundantCornersMustAgree) {
  IrMesh mesh = make_mesh(plane_points(), {0, 1, 2, 0, 1, 2}, {6});
  // The face runs twice around one triangle, so corners 1 and 4 sit on the same vertex. Giving
  // corner 4 another normal means the second lap can't be dropped without losing data.
  mesh.normals = std::vector<Vec3>(6, Vec3{0, 0, 1});
  (*mesh.normals)[4] = Vec3{0, 1, 0};
  auto result = prepare_ir_mesh(scene_of(mesh));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "mesh '', face #0: redundant corners have conflicting attributes");

  // -0 and 0 agree; NaN never does.
  (*mesh.normals)[4] = Vec3{-0.0f, 0, 1};
  EXPECT_TRUE(prepare_ir_mesh(scene_of(mesh)));
  // The normals agree by now, so only the uvs can cause the failure. All six hold the same NaN,
  // yet NaN compares unequal even to itself.
  mesh.uvs = std::vector<Vec2>(6, Vec2{NAN, 0});
  EXPECT_FALSE(prepare_ir_mesh(scene_of(mesh)));
}

TEST(FaceRepair, DoubledCornerWithOtherUvsCannotKeepBoth) {
  IrMesh mesh = make_mesh(plane_points(), {0, 1, 1, 2}, {4});
  mesh.name = "crate";
  // Corners 1 and 2 share vertex 1 but have u = 1 and u = 0.5. A triangle has room for one of
  // them, so the face is refused.
  mesh.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0.5f, 0}, {1, 1}};
  auto result = prepare_ir_mesh(scene_of(mesh));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "mesh 'crate', face #0: cannot unambiguously preserve attributes at corner 2");
}

TEST(FaceRepair, BowTieBecomesOneTrianglePerLoopTurningLikeIt) {
  // Loops (0, 1, 2) and (0, 3, 4) around the shared vertex 0; the second once reversed.
  for (bool reversed : {false, true}) {
    std::vector<uint64_t> indices = reversed ? std::vector<uint64_t>{0, 1, 2, 0, 4, 3}
                                             : std::vector<uint64_t>{0, 1, 2, 0, 3, 4};
    IrMesh mesh = make_mesh(plane_points(), indices, {6});
    // Uvs go by corner position. In the reversed run corner 4 is point 4, which welding numbers 3,
    // so {2, 0} belongs to welded vertex 3 in both runs.
    mesh.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 0}, {2, 0}, {2, 2}};
    auto result = prepare_ir_mesh(scene_of(mesh));
    ASSERT_TRUE(result) << result.error().text();
    auto faces = faces_of(*result);
    // The order in which the two triangles come out is not part of the check.
    std::sort(faces.begin(), faces.end());
    // Welding numbers vertices by first use, so the second loop reads 0, 3, 4 either way.
    EXPECT_EQ(faces, (std::vector<std::vector<uint64_t>>{{0, 1, 2}, {0, 3, 4}}));
    // Every corner keeps the attributes of a corner of the face on the same vertex.
    for (size_t c = 0; c < result->indices.size(); ++c) {
      const Vec2 uv = (*result->uvs)[c];
      const uint64_t v = result->indices[c];
      const bool known = (v == 0 && uv == Vec2{0, 0}) || (v == 1 && uv == Vec2{1, 0}) || (v == 2 && uv == Vec2{1, 1}) ||
                         (v == 3 && uv == Vec2{2, 0}) || (v == 4 && uv == Vec2{2, 2});
      EXPECT_TRUE(known) << c;
    }
  }
}

// Sums half the z of each triangle's cross product: counter-clockwise counts as positive,
// clockwise as negative. (0, 0), (4, 0), (4, 4) gives 16 / 2 = 8. Reads indices in threes, so it
// suits only meshes made of triangles.
double signed_area_z(const IrMesh& mesh) {
  double area = 0;
  for (size_t c = 0; c + 2 < mesh.indices.size(); c += 3) {
    const Vec3 a = mesh.positions[mesh.indices[c]], b = mesh.positions[mesh.indices[c + 1]],
               d = mesh.positions[mesh.indices[c + 2]];
    area += 0.5 * (b - a).cross(d - a).z;
  }
  return area;
}

TEST(FaceRepair, BridgedHoleKeepsTheRingAndLeavesTheHoleEmpty) {
  // Outer square counter-clockwise, a bridge to an inner square run clockwise, and back.
  const std::vector<Vec3> points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                                    {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
  for (bool flip : {false, true}) {
    // Points 0 and 4 appear twice: the bridge runs 0 to 4 in the middle of the loop and 4 back to
    // 0 as its closing edge.
    std::vector<uint64_t> loop = {0, 1, 2, 3, 0, 4, 5, 6, 7, 4};
    if (flip) std::reverse(loop.begin(), loop.end());
    auto result = prepare_ir_mesh(scene_of(make_mesh(points, loop, {10})));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_TRUE(std::all_of(result->face_sizes.begin(), result->face_sizes.end(), [](auto n) { return n == 3; }));
    // The outer square covers 4 * 4 = 16 and the hole 2 * 2 = 4, which leaves 12; reversing the
    // loop flips the sign.
    EXPECT_NEAR(signed_area_z(*result), flip ? -12.0 : 12.0, 1e-9);
    // Triangles turning opposite ways would cancel in the signed sum but not in this one, so both
    // have to reach 12.
    double absolute = 0;
    for (size_t c = 0; c < result->indices.size(); c += 3) {
      const Vec3 a = result->positions[result->indices[c]], b = result->positions[result->indices[c + 1]],
                 d = result->positions[result->indices[c + 2]];
      absolute += std::fabs(0.5 * (b - a).cross(d - a).z);
      const Vec3 centroid = (a + b + d) * (1.0f / 3);
      EXPECT_FALSE(centroid.x > 1 && centroid.x < 3 && centroid.y > 1 && centroid.y < 3) << "triangle in the hole";
    }
    EXPECT_NEAR(absolute, 12.0, 1e-9);  // all triangles turn the same way
  }
}

TEST(FaceRepair, ContourErrorsTable) {
  struct Case {
    const char* what;
    std::vector<Vec3> points;
    std::vector<uint64_t> indices;
    const char* text;
  };
  const std::vector<Vec3> p = plane_points();
  // Each contour visits point 0 twice, which makes it a repeated-vertex face. In the first, the
  // edge from (1, 2) to (3, -2) meets the edge at x = 2 in (2, 0). In the third, the last point
  // lies 1e-7 above point 1. In the last, the edge from (0, 0) to (2, 0) runs through the corner
  // at (1, 0).
  const Case cases[] = {
      {"two loops whose edges cross",
       {{0, 0, 0}, {2, -1, 0}, {2, 1, 0}, {1, 2, 0}, {3, -2, 0}},
       {0, 1, 2, 0, 3, 4},
       "contour edges cross"},
      {"a corner lifted out of the plane",
       {{0, 0, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}, {-2, -1, 0.01f}},
       {0, 1, 2, 0, 3, 4},
       "repeated-vertex contour is not planar"},
      {"two points projecting onto one",
       {{0, 0, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}, {2, -1, 1e-7f}},
       {0, 1, 2, 0, 3, 4},
       "contour cannot be projected consistently"},
      {"an edge through another corner",
       {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 2, 0}},
       {0, 1, 3, 0, 2, 4},
       "contour edge passes through another corner"},
  };
  for (const Case& c : cases) {
    IrMesh mesh = make_mesh(c.points, c.indices, {static_cast<uint16_t>(c.indices.size())});
    mesh.name = "m";
    auto result = prepare_ir_mesh(scene_of(mesh));
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().text(), std::string("mesh 'm', face #0: ") + c.text) << c.what;
  }
}

TEST(ContourTessellation, DegenerateContoursGiveNoTriangles) {
  auto workspace = make_contour_workspace();
  // The mesh has no positions; the geometry comes in through the contour argument.
  IrMesh mesh = make_mesh({}, {0, 1, 2, 3}, {4});
  const std::vector<uint64_t> corners = {0, 1, 2, 3};
  const std::vector<Vec3> collinear = {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}, {1, 1, 1}};
  const std::vector<Vec3> coincident(4, Vec3{5, 5, 5});
  // Exactly on one line, though no normalised cross product of them comes out as zero.
  const std::vector<Vec3> skew_line = {{10, 20, 10}, {9, 25, 10.75f}, {10, 20, 10}, {7, 35, 12.25f}};
  for (const auto& contour : {collinear, coincident, skew_line}) {
    // No area is a success with an empty list, so callers can tell it from a contour that failed.
    auto result = tessellate_contour(*workspace, contour, corners, mesh);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
  }
  // A non-finite coordinate must be an error, not one more empty result.
  const std::vector<Vec3> infinite = {{0, 0, 0}, {1, 0, 0}, {INFINITY, 1, 0}, {1, 0, 0}};
  auto bad = tessellate_contour(*workspace, infinite, corners, mesh);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "contour has non-finite positions");
}

TEST(ContourTessellation, BackAndForthAlongOneEdgeHasNoInterior) {
  // Every edge is run once each way, so no region has a non-zero winding number.
  auto workspace = make_contour_workspace();
  IrMesh mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2, 1, 0, 1}, {6});
  const std::vector<uint64_t> corners = {0, 1, 2, 3, 4, 5};
  const std::vector<Vec3> contour = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}};
  // The three distinct points don't lie on one line, so the outcome is an error rather than the
  // empty list collinear points give.
  auto result = tessellate_contour(*workspace, contour, corners, mesh);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "non-collinear contour has no filled interior");
}

// Winding number of the closed polygon `loop` around point p (z = 0 plane).
int winding_around(const std::vector<Vec3>& loop, double px, double py) {
  int winding = 0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const Vec3 a = loop[i], b = loop[(i + 1) % loop.size()];
    // Positive when p lies to the left of the edge from a to b.
    const double side = (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
    // An edge includes its lower end and excludes its upper one, so a vertex level with p isn't
    // counted twice. For the square (0, 0), (2, 0), (2, 2), (0, 2) and p = (1, 1), the right edge
    // rises with side = 2 and adds one; the left edge falls, also with side = 2, and subtracts
    // nothing, giving 1.
    if (a.y <= py && b.y > py && side > 0) ++winding;
    if (a.y > py && b.y <= py && side < 0) --winding;
  }
  return winding;
}

// Random contours on a small grid (repeated vertices, collinear runs, crossings): never a crash, and
// every triangle has three distinct corners, lies where the contour winds and turns with its winding.
TEST(ContourTessellation, RandomContoursGiveFilledTrianglesOrAnError) {
  // The fixed seed makes every run produce the same contours, so a printed round number is enough
  // to reproduce a failure.
  uint64_t state = 77;
  auto next = [&](uint64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Uses the high bits, because the low bits of a generator that wraps at 2^64 repeat after
    // short periods.
    return (state >> 33) % bound;
  };
  auto workspace = make_contour_workspace();
  size_t tessellated = 0, failed = 0;
  for (int round = 0; round < 3000; ++round) {
    // Gives 3 to 12 points on a grid of 16 places, so repeats and collinear runs are common.
    const size_t n = 3 + next(10);
    IrMesh mesh;
    std::vector<Vec3> contour;
    std::vector<uint64_t> corners;
    for (size_t i = 0; i < n; ++i) {
      const Vec3 p{float(next(4)), float(next(4)), 0};
      contour.push_back(p);
      // Corner i is contour point i, which lets the checks below index contour directly with a
      // triangle's entries.
      corners.push_back(i);
      mesh.positions.push_back(p);
      mesh.indices.push_back(i);
    }
    auto result = tessellate_contour(*workspace, contour, corners, mesh);
    if (!result) {
      ++failed;
      continue;
    }
    for (const auto& t : *result) {
      ASSERT_TRUE(t[0] < n && t[1] < n && t[2] < n);
      const Vec3 a = contour[t[0]], b = contour[t[1]], c = contour[t[2]];
      const double area = double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y);
      // Compares positions, not numbers: two different corners may sit on the same grid point.
      ASSERT_FALSE(a == b || b == c || c == a) << round;
      // Projection rounds, so three points on one line of the grid may still form a sliver.
      if (area == 0) continue;
      // The centroid lies strictly inside any triangle with area, away from its own edges.
      const int winding = winding_around(contour, (a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0);
      ASSERT_NE(winding, 0) << round;
      EXPECT_EQ(area > 0, winding > 0) << round;
    }
    tessellated += !result->empty();
  }
  // Keeps the test from passing emptily: if nearly every round failed, the triangle checks would
  // hardly run. Successes without triangles count towards neither total.
  EXPECT_GT(tessellated, 100u);
  EXPECT_GT(failed, 100u);
}

}  // namespace
}  // namespace orvel
