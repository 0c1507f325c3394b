/*
 * Builds triangulations from small hand-made point sets and from random ones, inserts constraints
 * between point indices, and checks both the reported result and the mesh itself. Each case starts
 * with reset, which replaces the points and drops earlier constraints. The shared checker then
 * walks all faces and relies on the signs of orient2d and incircle, so a refused constraint must
 * leave a valid mesh too.
 */
#include "mathlib/constrained_triangulation.h"

#include <gtest/gtest.h>

#include <set>

namespace orvel {
namespace {

using CT = ConstrainedTriangulation;

// Checks orientation, neighbour symmetry, constraint symmetry and the constrained Delaunay property.
void expect_valid(const CT& ct) {
  // Three vertices beyond the given points also appear in faces. With those three as the outer
  // triangle, n points give 2(n + 3) - 2 - 3 = 2n + 1 faces, so a square has 9.
  const uint32_t all = static_cast<uint32_t>(ct.vertex_count() + 3);
  EXPECT_EQ(ct.face_count(), 2 * ct.vertex_count() + 1);
  for (uint32_t f = 0; f < ct.face_count(); ++f) {
    const CT::Face& t = ct.face(f);
    // Exactly 1 demands counterclockwise order and rules out flat faces. A failed ASSERT leaves
    // only this helper, not the calling test.
    ASSERT_EQ(orient2d(ct.point(t.v[0]), ct.point(t.v[1]), ct.point(t.v[2])), 1) << f;
    for (uint32_t i = 0; i < 3; ++i) {
      ASSERT_LT(t.v[i], all);
      // Edge i lies opposite vertex i and runs from a to b. The neighbour, also counterclockwise,
      // must hold it as b to a.
      const uint32_t a = t.v[(i + 1) % 3], b = t.v[(i + 2) % 3];
      if (t.next[i] == CT::kNone) continue;
      const CT::Face& s = ct.face(t.next[i]);
      bool found = false;
      for (uint32_t j = 0; j < 3; ++j)
        if (s.v[(j + 1) % 3] == b && s.v[(j + 2) % 3] == a) {
          found = true;
          EXPECT_EQ(s.next[j], f);
          EXPECT_EQ(s.constrained[j], t.constrained[i]);
          // Constrained edges are exempt from the empty-circle rule. Zero is allowed because
          // either diagonal of four cocircular points is valid.
          if (!t.constrained[i]) {
            EXPECT_LE(incircle(ct.point(t.v[0]), ct.point(t.v[1]), ct.point(t.v[2]), ct.point(s.v[j])), 0);
          }
        }
      EXPECT_TRUE(found);
    }
  }
}

TEST(ConstrainedTriangulation, SquareWithDiagonalConstraint) {
  const DVec2 square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  CT ct;
  // The diagonals cross, so at most one can exist after reset and at least one pass has to create
  // its edge.
  for (auto [a, b] : {std::pair{0u, 2u}, std::pair{1u, 3u}}) {
    ct.reset(square);
    EXPECT_EQ(ct.insert_constraint(a, b), CT::ConstraintResult::Inserted);
    EXPECT_EQ(ct.insert_constraint(b, a), CT::ConstraintResult::AlreadyConstrained);
    EXPECT_NE(ct.find_edge(a, b).face, CT::kNone);
    EXPECT_NE(ct.find_edge(b, a).face, CT::kNone);
    // The other diagonal now crosses a constraint.
    EXPECT_EQ(ct.insert_constraint((a + 1) % 4, (b + 1) % 4), CT::ConstraintResult::CrossesConstraint);
    expect_valid(ct);
  }
}

TEST(ConstrainedTriangulation, SegmentThroughAVertexIsRefused) {
  const DVec2 points[] = {{0, 0}, {1, 1}, {2, 2}, {2, 0}, {0, 2}};
  CT ct;
  ct.reset(points);
  // Point 1 at (1, 1) is the midpoint of both 0-2 and 3-4, while segments that merely end there
  // are accepted below.
  EXPECT_EQ(ct.insert_constraint(0, 2), CT::ConstraintResult::ThroughVertex);
  EXPECT_EQ(ct.insert_constraint(3, 4), CT::ConstraintResult::ThroughVertex);
  EXPECT_EQ(ct.insert_constraint(0, 1), CT::ConstraintResult::Inserted);
  EXPECT_EQ(ct.insert_constraint(3, 1), CT::ConstraintResult::Inserted);
  // 4 -> 3 passes through 1; 2 -> ... crossing is checked along the whole segment.
  EXPECT_EQ(ct.insert_constraint(4, 3), CT::ConstraintResult::ThroughVertex);
  expect_valid(ct);
}

TEST(ConstrainedTriangulation, PointOnAnEdgeAndCollinearConstraints) {
  const DVec2 points[] = {{3, 1}, {0, 0}, {2, 2}, {1, 1}, {0, 1}};
  CT ct;
  ct.reset(points);
  expect_valid(ct);
  EXPECT_EQ(ct.insert_constraint(0, 1), CT::ConstraintResult::Inserted);
  expect_valid(ct);
  // Point 3 at (1, 1) lies between (0, 0) and (2, 2).
  EXPECT_EQ(ct.insert_constraint(1, 2), CT::ConstraintResult::ThroughVertex);
  expect_valid(ct);
}

TEST(ConstrainedTriangulation, RandomPointsAndLongConstraints) {
  uint64_t state = 99;
  auto next = [&](int bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves 31 bits, so the result is non-negative and fits an int.
    return static_cast<int>((state >> 33) % bound);
  };
  CT ct;
  for (int round = 0; round < 40; ++round) {
    std::set<std::pair<int, int>> seen;
    std::vector<DVec2> points;
    const int n = 3 + next(200);
    const int grid = round % 2 ? 16 : 1000;  // small grids are full of cocircular and collinear points
    // At most 202 distinct points are needed and the small grid has 256 cells, so this loop can
    // finish.
    while (static_cast<int>(points.size()) < n) {
      int x = next(grid), y = next(grid);
      // Duplicates are caught on the integers, before scaling by 0.1 rounds the coordinates and
      // turns some collinear triples into nearly collinear ones.
      if (seen.insert({x, y}).second) points.push_back({x * 0.1, y * 0.1});
    }
    ct.reset(points);
    expect_valid(ct);
    for (int k = 0; k < 30; ++k) {
      uint32_t a = next(n), b = next(n);
      if (a == b) continue;
      auto result = ct.insert_constraint(a, b);
      // Random segments may also hit a vertex or cross a constraint, so only accepted ones must
      // exist as marked edges.
      if (result == CT::ConstraintResult::Inserted || result == CT::ConstraintResult::AlreadyConstrained) {
        CT::EdgeRef e = ct.find_edge(a, b);
        ASSERT_NE(e.face, CT::kNone);
        EXPECT_TRUE(ct.face(e.face).constrained[e.edge]);
      }
    }
    expect_valid(ct);
  }
}

}  // namespace
}  // namespace orvel
