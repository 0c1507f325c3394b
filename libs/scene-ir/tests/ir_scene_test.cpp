/*
 * Pins down which array lengths make a mesh valid and which nodes a scene gets when they are
 * created by default. Each table row edits a fresh two-triangle mesh and compares the verdict. An
 * absent optional array passes, while a present one must match: colors the vertices, materials the
 * faces, and uvs, normals and tangents the corners.
 */
#include "scene-ir/ir_scene.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel {
namespace {

// Two triangles over four vertices, every optional array absent.
IrMesh two_triangles() {
  IrMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  mesh.indices = {0, 1, 2, 0, 2, 3};
  mesh.face_sizes = {3, 3};
  return mesh;
}

TEST(IrMeshValidity, TableOfMeshes) {
  struct Case {
    const char* what;
    std::function<void(IrMesh&)> edit;
    bool valid;
  };
  // The starting mesh has four vertices, six corners and two faces, so an array counted by the
  // wrong one of these cannot fit by chance. The wrapping row sums to 131072, which is 0 in 16
  // bits.
  const Case cases[] = {
      {"empty mesh with every optional array absent", [](IrMesh& m) { m = IrMesh{}; }, true},
      {"empty mesh with every optional array present and empty",
       [](IrMesh& m) {
         m = IrMesh{};
         m.colors.emplace();
         m.materials.emplace();
         m.uvs.emplace();
         m.normals.emplace();
         m.tangents.emplace();
       },
       true},
      {"faces (3, 3) over six corners", [](IrMesh&) {}, true},
      {"faces (3, 3) over five corners", [](IrMesh& m) { m.indices.pop_back(); }, false},
      {"index equal to the vertex count", [](IrMesh& m) { m.indices[4] = 4; }, false},
      {"index far beyond the vertex count", [](IrMesh& m) { m.indices[0] = ~uint64_t{0}; }, false},
      {"corners but no face sizes", [](IrMesh& m) { m.face_sizes.clear(); }, false},
      {"face sizes whose sum wraps in 16 bits",
       [](IrMesh& m) { m.face_sizes = {65535, 65535, 2}; }, false},
      {"colors per vertex", [](IrMesh& m) { m.colors.emplace(4, Vec4{1, 1, 1, 1}); }, true},
      {"colors per corner", [](IrMesh& m) { m.colors.emplace(6, Vec4{1, 1, 1, 1}); }, false},
      {"uvs per corner", [](IrMesh& m) { m.uvs.emplace(6); }, true},
      {"uvs per vertex", [](IrMesh& m) { m.uvs.emplace(4); }, false},
      {"normals present and empty", [](IrMesh& m) { m.normals.emplace(); }, false},
      {"tangents one short", [](IrMesh& m) { m.tangents.emplace(5); }, false},
      {"materials per face", [](IrMesh& m) { m.materials.emplace(2, uint8_t{3}); }, true},
      {"materials present and empty", [](IrMesh& m) { m.materials.emplace(); }, false},
      {"a face of seven corners", [](IrMesh& m) {
         // Vertices repeat within the face, which is still valid: lengths and index range decide,
         // not shape.
         m.indices = {0, 1, 2, 3, 0, 1, 2};
         m.face_sizes = {7};
       }, true},
  };
  for (const Case& c : cases) {
    IrMesh mesh = two_triangles();
    c.edit(mesh);
    EXPECT_EQ(IrMesh::is_valid(mesh), c.valid) << c.what;
  }
}

// Three vertices and three corners make both readings of the color array the same length, and only
// the length can be seen.
TEST(IrMeshValidity, ColorsPerCornerPassWhenCountsAgree) {
  IrMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.indices = {0, 1, 2};
  mesh.face_sizes = {3};
  mesh.colors.emplace(3);
  EXPECT_TRUE(IrMesh::is_valid(mesh));
}

TEST(IrSceneDefaultNodes, OneIdentityNodePerMeshNamedAfterIt) {
  IrScene scene;
  // With no meshes, even a node naming mesh 7 is dropped and nothing replaces it.
  scene.nodes.push_back(IrNode{Mat4::identity(), 7, "stale"});
  IrScene::create_default_nodes(scene);
  EXPECT_TRUE(scene.nodes.empty());

  scene.meshes.resize(3);
  scene.meshes[0].name = "body";
  scene.meshes[2].name = "wheel";
  IrNode stale;
  stale.transform.m[12] = 5;
  stale.mesh = 2;
  // Two stale nodes against three meshes show that the list is replaced, not extended or patched.
  scene.nodes = {stale, stale};
  IrScene::create_default_nodes(scene);
  ASSERT_EQ(scene.nodes.size(), 3u);
  const char* names[] = {"body", "", "wheel"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(scene.nodes[i].mesh, i);
    EXPECT_EQ(scene.nodes[i].name, names[i]);
    EXPECT_TRUE(scene.nodes[i].transform.is_identity());
  }
}

}  // namespace
}  // namespace orvel
