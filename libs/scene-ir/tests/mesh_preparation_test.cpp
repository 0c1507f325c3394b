/*
 * Sends whole scenes through mesh preparation and compares the one merged mesh, or the error, with
 * what is expected. Nodes place and transform meshes, and a mesh that no node names is placed once
 * as it stands; optional arrays are evened out, equal vertices welded, and repeated or degenerate
 * faces dropped. The preparing call leaves the scene as it was, while the taking call may empty
 * meshes. The random test carries the result through splitting, triangulation and normals, in that
 * order.
 */
#include "scene-ir/mesh_preparation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mesh_helpers.h"
#include "scene-ir/fan_triangulation.h"
#include "scene-ir/manifold.h"
#include "scene-ir/normals.h"

namespace orvel {
namespace {

using testing::count_non_manifold_edges;
using testing::make_mesh;

IrMesh unit_triangle(std::string name) {
  IrMesh mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, {3});
  mesh.name = std::move(name);
  return mesh;
}

Mat4 translation(float x, float y, float z) {
  Mat4 m = Mat4::identity();
  // Elements 12 to 14 hold the offset, so the point (1, 0, 0) moves to (1 + x, y, z).
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

TEST(MeshPreparation, SingleMeshWithoutNodesIsWeldedAndRepaired) {
  // Vertices 1 and 4 coincide, so welding turns face (0, 4, 2) into (0, 1, 2), a repeat of the
  // second face; vertex 3 is used by no face.
  IrMesh mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {7, 7, 7}, {1, 0, 0}}, {0, 4, 2, 0, 1, 2}, {3, 3});
  mesh.name = "solo";
  IrScene scene;
  scene.meshes.push_back(mesh);
  auto result = prepare_ir_mesh(scene);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->name, "solo");
  EXPECT_EQ(result->positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));  // unused vertex gone
  EXPECT_EQ(result->indices, (std::vector<uint64_t>{0, 1, 2}));                      // duplicate face gone
  EXPECT_EQ(scene.meshes[0].positions.size(), 5u);
}

TEST(MeshPreparation, TakingGivesTheSameMeshAndEmptiesOnlyMeshesPlacedOnce) {
  // Mesh 0 is placed once, mesh 1 twice: only mesh 0's arrays may be taken.
  IrScene scene;
  IrMesh quad = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3}, {4});
  quad.name = "quad";
  quad.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  scene.meshes.push_back(quad);
  scene.meshes.push_back(unit_triangle("tri"));
  scene.nodes.push_back(IrNode{translation(5, 0, 0), 1, "a"});
  scene.nodes.push_back(IrNode{translation(9, 0, 0), 1, "b"});
  auto copied = prepare_ir_mesh(scene);
  // Has to follow the copying call, because it empties mesh 0 and would leave nothing to compare
  // with.
  auto taken = take_prepared_ir_mesh(scene);
  ASSERT_TRUE(copied && taken);
  EXPECT_EQ(taken->name, copied->name);
  EXPECT_EQ(taken->positions, copied->positions);
  EXPECT_EQ(taken->indices, copied->indices);
  EXPECT_EQ(taken->face_sizes, copied->face_sizes);
  EXPECT_EQ(taken->uvs, copied->uvs);
  EXPECT_EQ(scene.meshes[0].name, "quad");
  EXPECT_TRUE(scene.meshes[0].positions.empty());
  EXPECT_FALSE(scene.meshes[0].uvs);
  EXPECT_EQ(scene.meshes[1].positions.size(), 3u);
}

TEST(MeshPreparation, InstancesArePlacedTransformedAndWelded) {
  // Three nodes place one triangle side by side: copies share their touching corners.
  IrScene scene;
  scene.meshes.push_back(unit_triangle("tri"));
  for (int i = 0; i < 3; ++i) scene.nodes.push_back(IrNode{translation(float(i), 0, 0), 0, "n"});
  auto result = prepare_ir_mesh(scene);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->face_sizes.size(), 3u);
  EXPECT_EQ(result->positions.size(), 7u);  // 9 corners, two shared points
  // Corner 6 is the first corner of the third triangle, moved by 2 along x; the shared points are
  // (1, 0, 0) and (2, 0, 0).
  EXPECT_EQ(result->positions[result->indices[6]], (Vec3{2, 0, 0}));
}

TEST(MeshPreparation, NormalsAndTangentsFollowTheLinearPart) {
  IrScene scene;
  IrMesh mesh = unit_triangle("t");
  mesh.normals = std::vector<Vec3>(3, Vec3{0, 0, 1});
  mesh.tangents = std::vector<Vec4>(3, Vec4{1, 0, 0, -1});
  scene.meshes.push_back(mesh);
  Mat4 scale = Mat4::identity();
  scale.m[0] = 2, scale.m[10] = 3;  // non-uniform, no inverse transpose
  scene.nodes.push_back(IrNode{scale, 0, "n"});
  auto result = prepare_ir_mesh(scene);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->positions[1], (Vec3{2, 0, 0}));
  // The matrix turns the normal into (0, 0, 3) and the tangent into (2, 0, 0); both come back to
  // unit length, and the sign in w is carried over.
  EXPECT_EQ((*result->normals)[0], (Vec3{0, 0, 1}));
  EXPECT_EQ((*result->tangents)[0], (Vec4{1, 0, 0, -1}));
}

TEST(MeshPreparation, OptionalArraysAreFilledWhereOneMeshLacksThem) {
  IrScene scene;
  scene.meshes.push_back(unit_triangle("a"));
  IrMesh b = unit_triangle("b");
  // Moves the second triangle off the first, or the two would weld into the same three vertices
  // and one face would be dropped as a repeat.
  for (Vec3& p : b.positions) p.z = 5;
  b.uvs = std::vector<Vec2>{{1, 1}, {1, 1}, {1, 1}};
  b.materials = std::vector<uint8_t>{4};
  scene.meshes.push_back(b);
  auto result = prepare_ir_mesh(scene);
  ASSERT_TRUE(result);
  // The first mesh has no uvs or materials, so its three corners get (0, 0) and its face gets
  // material 0.
  EXPECT_EQ(*result->uvs, (std::vector<Vec2>{{0, 0}, {0, 0}, {0, 0}, {1, 1}, {1, 1}, {1, 1}}));
  EXPECT_EQ(*result->materials, (std::vector<uint8_t>{0, 4}));
  EXPECT_FALSE(result->normals || result->tangents || result->colors);
  EXPECT_TRUE(IrMesh::is_valid(*result));
}

TEST(MeshPreparation, WeldingKeys) {
  // The next float above 1 is about 1.2e-7 away and must stay apart, while a value only 1e-12 from
  // zero is welded.
  const float next_above_one = std::nextafter(1.0f, 2.0f);
  struct Case {
    Vec3 a, b;
    bool welded;
  };
  const Case cases[] = {
      {{0.0f, 1, 1}, {-0.0f, 1, 1}, true},
      {{0, 1, 1}, {1e-12f, 1, 1}, true},
      {{1, 1, 1}, {next_above_one, 1, 1}, false},
      {{1e12f, 1, 1}, {1e12f, 1, 1}, true},  // saturating keys still compare equal
  };
  for (const Case& c : cases) {
    // Points a and b are vertices 0 and 3, and the faces share the other two, so a weld leaves
    // three vertices and no weld leaves four.
    IrMesh mesh = make_mesh({c.a, {5, 0, 0}, {0, 5, 0}, c.b}, {0, 1, 2, 3, 2, 1}, {3, 3});
    deduplicate_vertices(mesh);
    EXPECT_EQ(mesh.positions.size(), c.welded ? 3u : 4u);
  }
  IrMesh colored = make_mesh({{0, 0, 0}, {5, 0, 0}, {0, 5, 0}, {0, 0, 0}}, {0, 1, 2, 3, 2, 1}, {3, 3});
  // Vertices 0 and 3 share a position but are red and green, and color is part of the key.
  colored.colors = std::vector<Vec4>{{1, 0, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 0, 1}};
  deduplicate_vertices(colored);
  EXPECT_EQ(colored.positions.size(), 4u);
  EXPECT_EQ(colored.colors->size(), 4u);
}

TEST(MeshPreparation, InvalidInputIsRejectedWithItsName) {
  struct Case {
    const char* what;
    std::function<void(IrScene&)> edit;
    const char* text;
  };
  // The name in the error tells where to look: the mesh's own, the node's when its mesh number is
  // out of range, and the scene's when there are no meshes.
  const Case cases[] = {
      {"node past the meshes", [](IrScene& s) { s.nodes.push_back(IrNode{Mat4::identity(), 2, "ghost"}); },
       "mesh 'ghost': invalid mesh arrays or positions"},
      {"NaN in a transform", [](IrScene& s) {
         IrNode node{Mat4::identity(), 1, "n"};
         node.transform.m[5] = NAN;
         s.nodes.push_back(node);
       },
       "mesh 'second': invalid mesh arrays or positions"},
      {"transform overflowing the positions", [](IrScene& s) {
         IrNode node{translation(3e38f, 0, 0), 1, "n"};
         // Vertex (1, 0, 0) lands at 3e38 + 3e38, beyond the largest float of about 3.4e38, though
         // the matrix itself holds only finite values.
         node.transform.m[0] = 3e38f;
         s.nodes.push_back(node);
       },
       "mesh 'second': invalid mesh arrays or positions"},
      {"infinite position", [](IrScene& s) { s.meshes[1].positions[0].y = INFINITY; },
       "mesh 'second': invalid mesh arrays or positions"},
      {"corners without face sizes", [](IrScene& s) { s.meshes[0].face_sizes.clear(); },
       "mesh 'first': invalid mesh arrays or positions"},
      {"index out of range", [](IrScene& s) { s.meshes[1].indices[2] = 3; },
       "mesh 'second': invalid mesh arrays or positions"},
      {"uvs per vertex of a quad mesh", [](IrScene& s) {
         s.meshes[0].uvs = std::vector<Vec2>(2);
       },
       "mesh 'first': invalid mesh arrays or positions"},
      {"no meshes at all", [](IrScene& s) { s.meshes.clear(); }, "mesh 'scene': invalid mesh arrays or positions"},
  };
  for (const Case& c : cases) {
    IrScene scene;
    scene.name = "scene";
    scene.meshes = {unit_triangle("first"), unit_triangle("second")};
    c.edit(scene);
    auto result = prepare_ir_mesh(scene);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().text(), c.text) << c.what;
  }
}

TEST(MeshPreparation, FailingFaceIsNumberedWithinItsMesh) {
  // First mesh: 12 good triangles; second: five good ones, then one with redundant corners that
  // disagree.
  auto strip = [](float z, size_t faces) {
    IrMesh mesh;
    for (size_t i = 0; i < faces + 2; ++i) mesh.positions.push_back({float(i), float(i % 2), z});
    for (size_t i = 0; i < faces; ++i) {
      mesh.indices.insert(mesh.indices.end(), {i, i + 1, i + 2});
      mesh.face_sizes.push_back(3);
    }
    return mesh;
  };
  IrScene scene;
  scene.meshes.push_back(strip(0, 12));
  scene.meshes[0].name = "first";
  IrMesh second = strip(1, 5);
  second.name = "second";
  // The face goes round the same triangle twice, so its last three corners repeat the first three.
  second.indices.insert(second.indices.end(), {0, 1, 2, 0, 1, 2});
  second.face_sizes.push_back(6);
  second.normals = std::vector<Vec3>(second.indices.size(), Vec3{0, 0, 1});
  // Only the last corner disagrees with its twin, the third corner of the face, on the normal at
  // vertex 2.
  second.normals->back() = Vec3{1, 0, 0};
  scene.meshes.push_back(second);
  auto result = prepare_ir_mesh(scene);
  ASSERT_FALSE(result);
  // Counted from zero within the second mesh; across the whole scene the face would be number 17,
  // after the twelve of the first.
  EXPECT_EQ(result.error().face, std::optional<uint64_t>{5});
  EXPECT_EQ(result.error().text(), "mesh 'second', face #5: redundant corners have conflicting attributes");
}

TEST(MeshPreparation, DegenerateFacesAreDroppedWithoutRefusingTheScene) {
  // Each mesh: a good triangle, then faces (a, b, a, c). On one line they are dropped silently;
  // off it they are spikes with nothing inside, dropped and counted per mesh.
  auto mesh = [](std::string name, std::vector<Vec3> c_points) {
    IrMesh m = unit_triangle(std::move(name));
    // Vertices 3 and 4 set the line with step (-1, 5, 0.75). Three steps from vertex 3 reach (7,
    // 35, 12.25), which lies on it; the two spike points each differ from that in one coordinate.
    m.positions.insert(m.positions.end(), {{10, 20, 10}, {9, 25, 10.75f}});
    for (Vec3 c : c_points) {
      const uint64_t v = m.positions.size();
      m.positions.push_back(c);
      m.indices.insert(m.indices.end(), {3, 4, 3, v});
      m.face_sizes.push_back(4);
    }
    return m;
  };
  IrScene scene;
  scene.meshes.push_back(mesh("line", {{7, 35, 12.25f}}));
  scene.meshes.push_back(mesh("spikes", {{7, 35, 13}, {7, 36, 12.25f}}));
  scene.meshes.push_back(mesh("clean", {}));
  ::testing::internal::CaptureStderr();
  auto result = prepare_ir_mesh(scene);
  // Also ends the capture, so it comes before the assertion that can leave the test. The line mesh
  // and the mesh without extra faces print nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Mesh 'spikes': 2 degenerate faces dropped\n");
  ASSERT_TRUE(result) << result.error().text();
  // The three unit triangles weld into one; nothing else is left.
  EXPECT_EQ(result->face_sizes, (std::vector<uint16_t>{3}));
  EXPECT_EQ(result->indices.size(), 3u);
}

// Random polygon soups through every mesh step: no crash, and valid triangles or an error.
TEST(MeshPreparation, RandomSoupsGiveValidMeshesOrErrors) {
  uint64_t state = 2024;
  auto next = [&](uint64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % bound;
  };
  size_t prepared = 0, failed = 0;
  for (int round = 0; round < 300; ++round) {
    IrScene scene;
    const size_t meshes = 1 + next(3);
    for (size_t m = 0; m < meshes; ++m) {
      IrMesh mesh;
      mesh.name = "soup";
      const size_t vertices = 3 + next(10);
      const bool planar = next(2) == 0;  // planar soups reach the tessellation more often
      for (size_t v = 0; v < vertices; ++v)
        mesh.positions.push_back({float(next(5)), float(next(5)), planar ? 0.0f : float(next(3))});
      const size_t faces = 1 + next(8);
      for (size_t f = 0; f < faces; ++f) {
        // About nine in ten sizes run from 0 to 8, empty faces included; the rest run from 17 to
        // 40.
        const uint16_t n = uint16_t(next(10) == 0 ? 17 + next(24) : next(9));  // some above 16 corners
        mesh.face_sizes.push_back(n);
        for (uint16_t k = 0; k < n; ++k) mesh.indices.push_back(next(vertices));
      }
      if (next(2)) {
        mesh.uvs.emplace();
        // Corners at one vertex can get different u values, which lets repeated corners conflict.
        for (size_t c = 0; c < mesh.indices.size(); ++c) mesh.uvs->push_back({float(next(2)), 0});
      }
      if (next(3) == 0) mesh.materials = std::vector<uint8_t>(faces, uint8_t(m));
      scene.meshes.push_back(std::move(mesh));
    }
    if (next(2)) scene.nodes.push_back(IrNode{translation(0, 0, float(next(2))), next(meshes), "n"});
    auto result = prepare_ir_mesh(scene);
    if (!result) {
      ++failed;
      EXPECT_FALSE(result.error().text().empty());
      continue;
    }
    ++prepared;
    IrMesh& mesh = *result;
    ASSERT_TRUE(IrMesh::is_valid(mesh)) << round;
    for (uint16_t n : mesh.face_sizes) ASSERT_GE(n, 3) << round;
    // Splitting comes first, while the faces are still polygons; normals come last because they
    // have one entry per corner and triangulation changes the corners.
    split_non_manifold_edges(mesh);
    EXPECT_EQ(count_non_manifold_edges(mesh), 0u) << round;
    triangulate_polygon_faces(mesh);
    generate_missing_normals(mesh);
    ASSERT_TRUE(IrMesh::is_valid(mesh)) << round;
    ASSERT_TRUE(mesh.normals) << round;
    EXPECT_EQ(mesh.corner_count(), mesh.face_count() * 3) << round;
  }
  // Both outcomes have to occur, or one branch of the loop would go untested.
  EXPECT_GT(prepared, 0u);
  EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace orvel
