/*
 * Checks which messages the demo document sends and in what order, without applying them to an
 * editor. A lookup supplied by the test decides which files are found, the sent messages are
 * collected, and their variant indices are compared with one expected list. The lookup first finds
 * every name, then none.
 */
#include "launcher/demo_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/state/app_message.h"

namespace orvel {
namespace {

using A = AppMessage;

// Position of T in A::Variant, the same number index() gives for a message holding a T.
template <class T>
constexpr std::size_t action = variant_index_of<T, A::Variant>;

std::vector<A> record(const BuiltinFileLookup& lookup) {
  std::vector<A> sent;
  send_demo_messages(lookup, [&](A message) { sent.push_back(std::move(message)); });
  return sent;
}

std::vector<std::size_t> indices(const std::vector<A>& messages) {
  std::vector<std::size_t> out;
  for (const A& message : messages) out.push_back(message.index());
  return out;
}

TEST(DemoDocument, SendsItsActionsInOrderAndSkipsThoseWithoutAFile) {
  const std::vector<std::size_t> all = {
      action<A::ImportMeshSurface>,        action<A::RenameSurface>,
      action<A::ImportSurfaceNormalMap>,   action<A::AddDomain>,
      action<A::SetDomainEditEnabled>,     action<A::CreateTextureSet>,
      action<A::SetTextureSetPadding>,     action<A::SetTextureSetReferenceResolution>,
      action<A::AssignTextureSetToSurface>, action<A::AddLayer>,
      action<A::RenameLayer>,              action<A::FillLayer>,
      action<A::SetLayerDomainStorage>,    action<A::AddLayer>,
      action<A::RenameLayer>,              action<A::ResizeLayer>,
      action<A::ImportImageToLayer>,       action<A::ActivateLayer>,
      action<A::ImportHdrEnvironment>,
  };
  const std::vector<A> sent = record([](const std::string& name) {
    return std::optional<PersistentFile>(PersistentFile::file_system("/assets/" + name));
  });
  EXPECT_EQ(indices(sent), all);
  // Fatal, unlike the comparison above, because the lines below read elements up to sent[18].
  ASSERT_EQ(sent.size(), 19u);
  EXPECT_EQ(sent[0].get_if<A::ImportMeshSurface>()->file.path(), "/assets/demo/mesh.glb");
  EXPECT_EQ(sent[2].get_if<A::ImportSurfaceNormalMap>()->file.path(), "/assets/demo/normal_map.jpg");
  EXPECT_EQ(sent[16].get_if<A::ImportImageToLayer>()->file.path(), "/assets/demo/color.webp");
  EXPECT_EQ(sent[18].get_if<A::ImportHdrEnvironment>()->file.path(), "/assets/builtin/HDRI/machine_shop_01_1k.exr");
  EXPECT_EQ(*sent[3].get_if<A::AddDomain>(),
            (A::AddDomain{"Color", model::DomainUsage::Color, model::CanvasFormat::ByteColor}));
  EXPECT_EQ(*sent[11].get_if<A::FillLayer>(), (A::FillLayer{0, 0, 1, model::Color{0.5f, 0.5f, 0.5f, 1.0f}}));

  std::vector<std::size_t> without_files;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Positions 0, 2, 16 and 18 are the four imports that carry a file, which leaves 19 - 4 = 15.
    // Inserting or moving an entry in the list above shifts these numbers.
    if (i != 0 && i != 2 && i != 16 && i != 18) without_files.push_back(all[i]);
  }
  // With no file found, the remaining messages must still come, in unchanged order.
  EXPECT_EQ(indices(record([](const std::string&) { return std::optional<PersistentFile>(); })), without_files);
  EXPECT_EQ(without_files.size(), 15u);
}

}  // namespace
}  // namespace orvel
