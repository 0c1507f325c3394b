/*
 * Tests the building of the triangle hierarchy and the sphere and ray queries on it. The tree is
 * checked from within by expect_well_formed, which walks it from the root, and from outside by
 * comparing it node for node with reference::build. Queries are compared with loops over all
 * triangles that use the same closest-point and ray-triangle functions, so those tests show that
 * the traversal loses no triangle, not that the geometry is right. The geometry is covered by
 * small meshes whose answers can be worked out by hand.
 */
#include "mathlib/bvh.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <limits>
#include <random>

#include "bvh_reference.h"

namespace orvel {
namespace {

struct Mesh {
  std::vector<Vec3> positions;
  std::vector<uint32_t> indices;

  BvhArrays build(BvhBuildOptions options = {}) const {
    return Bvh::build(positions, indices, options);
  }
  size_t triangles() const { return indices.size() / 3; }
  // Does no range check, so it is only for triangles whose indices all lie within positions.
  Vec3 corner(size_t t, int k) const { return positions[indices[3 * t + k]]; }
};

// Small random triangles scattered in a cube, each with its own three vertices.
Mesh random_soup(size_t triangles, uint32_t seed, float size = 0.05f) {
  // The seed fixes the engine's sequence, but standard libraries may map it to floats differently,
  // so tests on these meshes should check properties and not fixed coordinates.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> where(-1.0f, 1.0f), offset(-size, size);
  Mesh m;
  for (size_t t = 0; t < triangles; ++t) {
    Vec3 c{where(rng), where(rng), where(rng)};
    for (int k = 0; k < 3; ++k) {
      m.indices.push_back(static_cast<uint32_t>(m.positions.size()));
      m.positions.push_back(c + Vec3{offset(rng), offset(rng), offset(rng)});
    }
  }
  return m;
}

// A regular n x n grid of unit squares in the plane z = 0, two triangles per square sharing the
// diagonal, vertices shared between neighbours.
Mesh grid(uint32_t n) {
  Mesh m;
  for (uint32_t y = 0; y <= n; ++y)
    for (uint32_t x = 0; x <= n; ++x) m.positions.push_back({float(x), float(y), 0});
  // Row by row with n + 1 vertices in each: for n = 2, v(1, 2) is 2 * 3 + 1 = 7.
  auto v = [n](uint32_t x, uint32_t y) { return y * (n + 1) + x; };
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      m.indices.insert(m.indices.end(), {v(x, y), v(x + 1, y), v(x + 1, y + 1)});
      m.indices.insert(m.indices.end(), {v(x, y), v(x + 1, y + 1), v(x, y + 1)});
    }
  return m;
}

// The bounds are inclusive, so a flat box, such as one around the grid at z = 0, still contains
// its own corners. A NaN coordinate is never contained.
bool box_contains(const BvhNode& node, Vec3 p) {
  return node.min.x <= p.x && p.x <= node.max.x && node.min.y <= p.y && p.y <= node.max.y &&
         node.min.z <= p.z && p.z <= node.max.z;
}

// Every triangle in exactly one leaf, leaves over disjoint runs, boxes enclosing their content,
// spare slots empty and unreferenced.
void expect_well_formed(const Mesh& m, const BvhArrays& bvh) {
  ASSERT_EQ(bvh.leaf_entries.size(), m.triangles());
  std::vector<int> entry_owner(bvh.leaf_entries.size(), 0);
  std::vector<int> referenced(bvh.nodes.size(), 0);
  // The root has no parent to count it. Reading it also means that the tree must not be empty, so
  // meshes passed here need at least one triangle.
  referenced[0] = 1;
  std::vector<uint32_t> stack{0};
  while (!stack.empty()) {
    const BvhNode node = bvh.nodes[stack.back()];
    stack.pop_back();
    // A count of 0 marks an inner node, whose offset is the first of two adjacent children;
    // otherwise offset and count describe a run of leaf_entries.
    if (node.count == 0) {
      ASSERT_LT(node.offset + 1, bvh.nodes.size());
      for (uint32_t c : {node.offset, node.offset + 1}) {
        ++referenced[c];
        EXPECT_TRUE(box_contains(node, bvh.nodes[c].min) && box_contains(node, bvh.nodes[c].max));
        stack.push_back(c);
      }
      continue;
    }
    // Widened to size_t so that a bad offset cannot wrap around in 32 bits and pass the check.
    ASSERT_LE(size_t{node.offset} + node.count, bvh.leaf_entries.size());
    for (uint32_t i = node.offset; i < node.offset + node.count; ++i) {
      ++entry_owner[i];
      const uint32_t e = bvh.leaf_entries[i];
      ASSERT_EQ(e % 3, 0u);
      // Entries are three times the triangle number, hence the division.
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(box_contains(node, m.corner(e / 3, k)));
    }
  }
  for (int owners : entry_owner) EXPECT_EQ(owners, 1);
  std::vector<uint32_t> entries = bvh.leaf_entries;
  std::sort(entries.begin(), entries.end());
  // Sorted entries must read 0, 3, 6 and so on, so no triangle is missing or doubled. Together
  // with the owner counts this puts each triangle in exactly one leaf.
  for (size_t t = 0; t < entries.size(); ++t) ASSERT_EQ(entries[t], 3 * t);
  for (size_t i = 0; i < bvh.nodes.size(); ++i) {
    EXPECT_LE(referenced[i], 1);
    if (referenced[i] == 0) {
      EXPECT_EQ(bvh.nodes[i].count, 0u);
      // An inverted box is the mark of a spare slot that was reserved but never filled.
      EXPECT_GT(bvh.nodes[i].min.x, bvh.nodes[i].max.x);
    }
  }
}

TEST(Bvh, NoTrianglesGiveNoNodesAndQueriesFindNothing) {
  Mesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}};
  m.indices = {0, 1};  // a partial triangle is ignored
  BvhArrays bvh = m.build();
  EXPECT_TRUE(bvh.nodes.empty());
  EXPECT_TRUE(bvh.leaf_entries.empty());
  // With no triangles there is not even a root node, so both queries have to accept empty arrays.
  EXPECT_TRUE(
      Bvh::query_sphere(bvh.nodes, bvh.leaf_entries, m.positions, m.indices, {}, 10).empty());
  EXPECT_FALSE(Bvh::raycast_nearest(bvh.nodes, bvh.leaf_entries, m.positions, m.indices, {0, 0, 1},
                                    {0, 0, -1}));
}

TEST(Bvh, SmallRangesAndCoincidentCentroidsBecomeOneLeaf) {
  Mesh eight = random_soup(8, 1);
  BvhArrays small = eight.build();
  ASSERT_EQ(small.nodes.size(), 1u);
  EXPECT_EQ(small.nodes[0].count, 8u);
  EXPECT_EQ(small.nodes[0].offset, 0u);

  // 200 copies of one triangle: no split is possible, so the root stays a leaf and its two
  // reserved child slots stay spare.
  Mesh stack;
  stack.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 200; ++i) stack.indices.insert(stack.indices.end(), {0, 1, 2});
  BvhArrays one = stack.build();
  ASSERT_EQ(one.nodes.size(), 3u);
  // The leaf size is a target and not a hard limit: identical centroids have zero extent on every
  // axis and cannot be separated.
  EXPECT_EQ(one.nodes[0].count, 200u);
  expect_well_formed(stack, one);
}

TEST(Bvh, RangesAboveTheLeafSizeReserveTwoChildSlots) {
  // These sizes lie just above the leaf size of 8 and around twice that value. Up to 16 triangles
  // the cost may still favour a leaf after the slots were reserved, so the node count can only be
  // bounded from below.
  for (size_t n : {9u, 12u, 16u, 17u}) {
    Mesh m = random_soup(n, static_cast<uint32_t>(n));
    BvhArrays bvh = m.build();
    EXPECT_GE(bvh.nodes.size(), 3u) << n;
    expect_well_formed(m, bvh);
  }
}

TEST(Bvh, CentroidsThatDifferOnlyInYSplitAlongY) {
  Mesh m;
  for (uint32_t i = 0; i < 40; ++i) {
    float y = float(i);
    uint32_t b = static_cast<uint32_t>(m.positions.size());
    // The corners average to a centroid of (0, y, 0), so x and z have no extent and only y can be
    // split.
    m.positions.insert(m.positions.end(), {{-1, y, 0}, {1, y - 0.1f, 0}, {0, y + 0.1f, 0}});
    m.indices.insert(m.indices.end(), {b, b + 1, b + 2});
  }
  BvhArrays bvh = m.build();
  ASSERT_EQ(bvh.nodes[0].count, 0u);
  const BvhNode& left = bvh.nodes[bvh.nodes[0].offset];
  const BvhNode& right = bvh.nodes[bvh.nodes[0].offset + 1];
  // Each triangle reaches 0.1 to either side of its y and neighbours are 1 apart, so two halves
  // split along y leave a gap of about 0.8.
  EXPECT_LT(left.max.y, right.min.y);
  expect_well_formed(m, bvh);
}

TEST(Bvh, BuildIsWellFormedForEachOptionAndSize) {
  struct Case {
    size_t triangles;
    BvhBuildOptions options;
  };
  for (Case c : {Case{100, {8, false}}, Case{5000, {8, false}}, Case{60000, {8, false}},
                 Case{5000, {8, true}}, Case{3000, {1, false}}, Case{3000, {0, false}},
                 Case{2000, {32, false}}}) {
    Mesh m = random_soup(c.triangles, static_cast<uint32_t>(c.triangles), 0.2f);
    SCOPED_TRACE(::testing::Message() << c.triangles << " leaf " << c.options.max_leaf_size
                                      << " midpoint " << c.options.midpoint_only);
    BvhArrays bvh = m.build(c.options);
    expect_well_formed(m, bvh);
    for (const BvhNode& node : bvh.nodes) {
      // Above twice the leaf size the cost can no longer stop a split. Midpoint builds lack that
      // rule, and a leaf size of 0 would make the limit 0, so both are left out.
      if (node.count != 0 && !c.options.midpoint_only && c.options.max_leaf_size > 0) {
        EXPECT_LE(node.count, 2 * c.options.max_leaf_size);
      }
    }
  }
}

TEST(Bvh, ResultDoesNotDependOnTheThreadCount) {
  // Above the parallel preparation threshold, with a grid part full of equal-area candidates.
  Mesh m = random_soup(70000, 7, 0.3f);
  Mesh g = grid(60);
  // The shift is the number of vertices already in m, so the indices must be appended before the
  // grid's positions are.
  for (uint32_t i : g.indices) m.indices.push_back(i + static_cast<uint32_t>(m.positions.size()));
  m.positions.insert(m.positions.end(), g.positions.begin(), g.positions.end());

  BvhArrays one, eight;
  // The arena caps the number of threads for the build inside it. If ties between equal costs went
  // to whichever task finished first, the runs would differ.
  tbb::task_arena(1).execute([&] { one = m.build(); });
  tbb::task_arena(8).execute([&] { eight = m.build(); });
  EXPECT_TRUE(one.nodes == eight.nodes);
  EXPECT_TRUE(one.leaf_entries == eight.leaf_entries);
  BvhArrays again;
  tbb::task_arena(3).execute([&] { again = m.build({8, true}); });
  BvhArrays serial;
  tbb::task_arena(1).execute([&] { serial = m.build({8, true}); });
  EXPECT_TRUE(again.nodes == serial.nodes);
  EXPECT_TRUE(again.leaf_entries == serial.leaf_entries);
}

TEST(Bvh, BuildMatchesTheLevelByLevelDescriptionNodeForNode) {
  // Triangles along x at 2^-k: binning peels off a few at a time, so the tree is deep and
  // lopsided and crosses from the level-by-level part into whole subtrees at many depths.
  Mesh peeled;
  for (uint32_t t = 0; t < 30000; ++t) {
    // t = 125 gives 2^-5 + 1 = 1.03125. Beside a whole part of 1 or more, powers from 2^-24 down
    // are lost to rounding, so most triangles in each later group of 120 share one x.
    const float x = std::ldexp(1.0f, -int(t % 120)) + float(t / 120);
    for (int k = 0; k < 3; ++k) {
      peeled.indices.push_back(static_cast<uint32_t>(peeled.positions.size()));
      peeled.positions.push_back({x + 0.01f * k, float(k == 1), float(t % 7)});
    }
  }
  Mesh mixed = random_soup(90000, 11, 0.2f);
  Mesh g = grid(150);
  for (uint32_t i : g.indices) mixed.indices.push_back(i + static_cast<uint32_t>(mixed.positions.size()));
  mixed.positions.insert(mixed.positions.end(), g.positions.begin(), g.positions.end());
  // 9003 triangles with at most three distinct centroids, so large leaves cannot be avoided.
  Mesh stacked = random_soup(3, 5);
  for (int copy = 0; copy < 3000; ++copy)
    for (uint32_t k = 0; k < 9; ++k) stacked.indices.push_back(k);
  // Large ranges are partitioned on the pool: with triangles in falling x, the low side of an x
  // split starts at the back of the range, so nearly every prim moves, in long one-sided runs
  // that cross the pool's chunk borders.
  Mesh falling = random_soup(80000, 13, 0.01f);
  {
    std::vector<uint32_t> order(falling.triangles());
    for (uint32_t t = 0; t < order.size(); ++t) order[t] = t;
    // The comparison reads falling.indices through corner, so only the order is sorted here, and
    // the new index list is built aside and moved in at the end.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return falling.corner(a, 0).x > falling.corner(b, 0).x;
    });
    std::vector<uint32_t> indices;
    for (uint32_t t : order)
      for (int k = 0; k < 3; ++k) indices.push_back(falling.indices[3 * t + k]);
    falling.indices = std::move(indices);
  }
  // Some corners at the float limit, at infinity or NaN: areas and costs overflow to infinity or
  // turn NaN, and neither may pass for the cost of a real split.
  Mesh wild = random_soup(20000, 17, 0.2f);
  {
    const float far[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    // 89 shares no factor with 3, and the values repeat every five steps, so each axis meets each
    // value: v = 0 sets x to the float maximum, v = 89 sets z to its negative, v = 178 sets y to
    // infinity.
    for (size_t v = 0; v < wild.positions.size(); v += 89) {
      Vec3& p = wild.positions[v];
      (v % 3 == 0 ? p.x : v % 3 == 1 ? p.y : p.z) = far[(v / 89) % std::size(far)];
    }
  }

  for (const Mesh* m : {&peeled, &mixed, &stacked, &g, &falling, &wild})
    for (const BvhBuildOptions options : {BvhBuildOptions{8, false}, BvhBuildOptions{8, true},
                                          BvhBuildOptions{2, false}}) {
      SCOPED_TRACE(testing::Message() << m->triangles() << " triangles, leaf size "
                                      << options.max_leaf_size << ", midpoint "
                                      << options.midpoint_only);
      const BvhArrays expected = reference::build(m->positions, m->indices, options);
      const BvhArrays got = m->build(options);
      // Equal sizes are required first, since the loop below indexes both arrays with the same i.
      ASSERT_EQ(got.nodes.size(), expected.nodes.size());
      // A NaN in a box would fail this comparison even if both builds had it; the reference keeps
      // NaN out of its boxes in Box::grow.
      for (size_t i = 0; i < got.nodes.size(); ++i) ASSERT_EQ(got.nodes[i], expected.nodes[i]) << i;
      ASSERT_TRUE(got.leaf_entries == expected.leaf_entries);
    }
}

std::vector<uint32_t> brute_sphere(const Mesh& m, Vec3 c, float r) {
  std::vector<uint32_t> out;
  for (uint32_t t = 0; t < m.triangles(); ++t) {
    Vec3 q = bvh::closest_point_on_triangle(c, m.corner(t, 0), m.corner(t, 1), m.corner(t, 2));
    // Compares squared distances and includes the radius itself. The triangles come out in
    // ascending order, which the caller relies on.
    if ((q - c).length_squared() <= r * r) out.push_back(t);
  }
  return out;
}

TEST(Bvh, SphereQueryEqualsBruteForce) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    Mesh m = random_soup(3000, seed, 0.1f);
    BvhArrays bvh = m.build();
    std::mt19937 rng(seed + 100);
    // Centres may lie outside the cube and radii may be close to 0, so queries with few or no hits
    // occur too.
    std::uniform_real_distribution<float> where(-1.2f, 1.2f), radius(0.0f, 0.4f);
    for (int q = 0; q < 200; ++q) {
      Vec3 c{where(rng), where(rng), where(rng)};
      float r = radius(rng);
      std::vector<uint32_t> got =
          Bvh::query_sphere(bvh.nodes, bvh.leaf_entries, m.positions, m.indices, c, r);
      // The query promises no order, so its result is sorted before it is checked for duplicates
      // and compared.
      std::vector<uint32_t> sorted = got;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
      ASSERT_EQ(sorted, brute_sphere(m, c, r));
    }
  }
}

TEST(Bvh, SphereQueryReportsATriangleExactlyAtTheRadius) {
  Mesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.indices = {0, 1, 2};
  BvhArrays bvh = m.build();
  // The centre lies 2 above (0.25, 0.25), which is inside the triangle because 0.25 + 0.25 is
  // below 1. The squared distance is exactly 4, so <= must accept it, while 1.99 squared is about
  // 3.96.
  EXPECT_EQ(Bvh::query_sphere(bvh.nodes, bvh.leaf_entries, m.positions, m.indices,
                              {0.25f, 0.25f, 2}, 2.0f),
            std::vector<uint32_t>{0});
  EXPECT_TRUE(Bvh::query_sphere(bvh.nodes, bvh.leaf_entries, m.positions, m.indices,
                                {0.25f, 0.25f, 2}, 1.99f)
                  .empty());
}

std::optional<float> brute_ray(const Mesh& m, Vec3 o, Vec3 d) {
  bvh::WatertightRay ray(o, d);
  std::optional<float> best;
  for (uint32_t t = 0; t < m.triangles(); ++t) {
    std::optional<float> hit = ray.intersect(m.corner(t, 0), m.corner(t, 1), m.corner(t, 2));
    // Hits at t = 0 or behind the origin do not count, the same rule the query has to follow.
    if (hit && *hit > 0 && (!best || *hit < *best)) best = hit;
  }
  return best;
}

TEST(Bvh, RayQueryEqualsBruteForce) {
  for (uint32_t seed : {4u, 5u, 6u}) {
    Mesh m = random_soup(3000, seed, 0.1f);
    BvhArrays bvh = m.build();
    std::mt19937 rng(seed + 100);
    std::uniform_real_distribution<float> where(-1.5f, 1.5f), dir(-1.0f, 1.0f);
    for (int q = 0; q < 300; ++q) {
      Vec3 o{where(rng), where(rng), where(rng)};
      Vec3 d{dir(rng), dir(rng), dir(rng)};
      // The random direction is drawn first and then replaced, so the sequence for later rays
      // stays the same. Zero components are the awkward case for box tests that divide by the
      // direction.
      if (q % 10 == 0) d = {0, 0, q % 20 == 0 ? 1.0f : -1.0f};  // axis-parallel rays too
      std::optional<float> expected = brute_ray(m, o, d);
      std::optional<BvhRayHit> hit =
          Bvh::raycast_nearest(bvh.nodes, bvh.leaf_entries, m.positions, m.indices, o, d);
      ASSERT_EQ(hit.has_value(), expected.has_value());
      if (!hit) continue;
      // Two triangles may be hit at the same distance, so the reported triangle is intersected
      // again and its t compared, instead of demanding one particular triangle.
      std::optional<float> t = bvh::WatertightRay(o, d).intersect(
          m.corner(hit->triangle, 0), m.corner(hit->triangle, 1), m.corner(hit->triangle, 2));
      ASSERT_TRUE(t.has_value());
      // Exact equality is fair here, because both values come from WatertightRay with the same
      // origin and direction.
      EXPECT_EQ(*t, *expected);
      EXPECT_EQ(hit->point, o + d * *expected);
    }
  }
}

TEST(Bvh, RayThroughASharedEdgeNeverMisses) {
  Mesh m = grid(16);
  BvhArrays bvh = m.build();
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> tilt(-0.7f, 0.7f), along(0.0f, 1.0f);
  int rays = 0;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      // Points on the shared diagonal and on the shared vertical and horizontal edges.
      const float s = along(rng);
      for (Vec3 target : {Vec3{x + s, y + s, 0}, Vec3{float(x), y + s, 0}, Vec3{x + s, float(y), 0},
                          Vec3{float(x), float(y), 0}}) {
        if (target.x <= 0 || target.y <= 0) continue;  // grid border: one triangle only
        for (Vec3 d :
             {Vec3{0, 0, -1}, Vec3{tilt(rng), tilt(rng), -1}, Vec3{tilt(rng), tilt(rng), 1}}) {
          // Steps back three directions, so the target lies at t = 3. Rounding may move the ray
          // slightly off the edge, but then it must hit one of the neighbours.
          Vec3 o = target - d * 3.0f;
          ++rays;
          EXPECT_TRUE(
              Bvh::raycast_nearest(bvh.nodes, bvh.leaf_entries, m.positions, m.indices, o, d)
                  .has_value())
              << target.x << "," << target.y << " dir " << d.x << "," << d.y << "," << d.z;
        }
      }
    }
  // About 960 targets remain after the border is skipped, with three rays each, so this fails if
  // the skip rule ever empties the test.
  EXPECT_GT(rays, 1000);
}

TEST(Bvh, RayReportsTheNearerOfTwoAndIgnoresAHitAtItsOrigin) {
  Mesh m;
  m.positions = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {-1, -1, 2}, {0, 1, 2}, {1, -1, 2}};
  m.indices = {0, 1, 2, 3, 4, 5};  // the second triangle winds the other way
  BvhArrays bvh = m.build();
  auto cast = [&](Vec3 o, Vec3 d) {
    return Bvh::raycast_nearest(bvh.nodes, bvh.leaf_entries, m.positions, m.indices, o, d);
  };
  // The upper triangle at z = 2 is met at t = 3 and the lower one at t = 5. The ray meets the
  // upper one from behind, so back faces must count as hits.
  std::optional<BvhRayHit> down = cast({0, 0, 5}, {0, 0, -1});
  ASSERT_TRUE(down);
  EXPECT_EQ(down->triangle, 1u);
  EXPECT_EQ(down->point, (Vec3{0, 0, 2}));
  // The direction has length 2, so the lower triangle is met at t = 2.5, and the point is still o
  // + d * t without any normalising.
  std::optional<BvhRayHit> up = cast({0, 0, -5}, {0, 0, 2});
  ASSERT_TRUE(up);
  EXPECT_EQ(up->triangle, 0u);
  EXPECT_EQ(up->point, (Vec3{0, 0, 0}));
  // Starting on the lower triangle: t = 0 is no hit, the upper one is found.
  std::optional<BvhRayHit> from_surface = cast({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(from_surface);
  EXPECT_EQ(from_surface->triangle, 1u);
  // Downwards the only contact is the one at t = 0, so nothing is left to report.
  EXPECT_FALSE(cast({0, 0, 0}, {0, 0, -1}));
  EXPECT_FALSE(cast({5, 5, 5}, {0, 0, 0}));  // no direction
}

TEST(Bvh, BrokenIndicesReadAsTheOrigin) {
  Mesh m;
  m.positions = {{1, 1, 1}, {2, 1, 1}};
  // Only positions 0 and 1 exist, so 99 and 7 are out of range and both triangles get (0, 0, 0) as
  // their third corner.
  m.indices = {0, 1, 99, 0, 1, 7};
  BvhArrays bvh = m.build();
  ASSERT_EQ(bvh.nodes.size(), 1u);
  EXPECT_EQ(bvh.nodes[0].min, (Vec3{0, 0, 0}));
  // A sphere of radius 0 at the origin touches both triangles at that corner, so the query must
  // replace bad indices in the same way as the build.
  EXPECT_EQ(Bvh::query_sphere(bvh.nodes, bvh.leaf_entries, m.positions, m.indices, {0, 0, 0}, 0.0f)
                .size(),
            2u);
}

}  // namespace
}  // namespace orvel
