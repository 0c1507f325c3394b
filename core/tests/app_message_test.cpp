/*
 * Checks the value semantics of application messages: samples are cloned through the Message base,
 * compared, copied, moved and finally released. The samples draw on one set of shared handles,
 * whose summed use counts show whether copies add owners and later give them back. Because
 * clone_box returns a base pointer, the tests reach a clone through message_as, which yields null
 * when the concrete type is another one. Toolkit and node messages get the same treatment, and the
 * queue test adds the order in which queued messages are destroyed once the last holder lets go.
 */
#include "core/state/app_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/state/tool_preset.h"
#include "toolkit/frame_output.h"

namespace orvel {
namespace {

using M = AppMessage;
using model::BlendMode;
using model::CanvasFormat;
using model::ChannelPolicty;
using model::Color;
using model::DomainUsage;
using model::ExportChannel;
using model::ImageFormat;
using model::LayerPolicy;
using model::PanelSplitDirection;
using model::ResultionPolicy;
using model::TextureSetDisplayMode;
using model::TextureSetInterpolationMode;
using model::TextureSetUvAspectRatio;
using model::ViewportSceneContent;

// The shared handles the sample messages carry.
struct Handles {
  // Samples 32, 134 and 135 carry this handle, so its count is 4 while one set of samples is
  // alive: this member and three messages.
  SharedPath path = std::make_shared<const std::filesystem::path>("/assets/brushes");
  PersistentFile file = PersistentFile::file_system("/scenes/robot.glb");
  // Presets compare by pointer, so a clone equals its sample only if it refers to this very
  // object.
  SharedToolPreset preset = std::make_shared<RwLock<ToolPreset>>(ToolPreset{ToolState{}, "Soft round", {}});
  AssetEntry asset{"alpha/dots.png", 0x1234'5678'9abc, AssetKind::GrayscaleImage};

  // Sums the owners of the four handles into one number, to be compared before and after a block.
  // Only the difference means something: the total also contains this object's own references and
  // those of the samples alive at the time.
  long holders() const {
    return path.use_count() + file.shared_path().use_count() + preset.use_count() +
           asset.name.use_count();
  }
};

// The number is written by hand beside the message, so that it can be checked against both the
// row's position and the variant's index.
struct Row {
  std::size_t number;
  AppMessage message;
};

// One message of every variant, numbered as the dispatcher numbers them, with payloads
// unlike the defaults so that a dropped or swapped field shows.
std::vector<Row> sample_messages(const Handles& h) {
  // Designated initialisers must stay in the order in which Pointer declares its fields, or this
  // does not compile.
  const InputEvent::Pointer pen{.x = 10.5f, .y = 20.25f, .tilt_x = 3, .tilt_y = -4,
                                .pressure = 0.75f, .distance = 1, .index = 1,
                                .phase = PointerPhase::Drag, .kind = PointerKind::Pen};
  const TrackEvent tap{TrackEventKind::MultiFingerTap, 2, 5, 2, 7.5f, 8.5f};
  const CameraGizmoEvent axis{CameraGizmoEventKind::SelectAxis, 1, true, true, 0.5f, -0.5f};
  const InputEvent text = InputEvent::Text{InputEvent::TextKind::Commit, "zoom", 0, 0};
  const InputEvent wheel = InputEvent::Wheel{0, 1.5f, -2, 30, 40};
  const Color red{1, 0, 0, 1};
  // The messages built from this alias share the path behind the file, which is why holders() also
  // counts shared_path().
  const PersistentFile& f = h.file;
  // A new message type needs a row at its own index, and the rows after it move up by one. The
  // vector copies its rows from the initialiser list, so AppMessage has to be copyable; those
  // temporaries are gone when the function returns and do not disturb a later holder count.
  return {
      {0, M::ToolInput{pen, 1}},
      {1, M::PanelTrackEvent{1, tap}},
      {2, M::PanelCameraInput{1, wheel}},
      {3, M::PanelCameraCommand{1, axis}},
      {4, M::CameraInput{text}},
      {5, M::StartInteractionModal{2}},
      {6, M::StopInteractionModal{}},
      {7, M::StartInteractionModalCentered{3}},
      {8, M::AdjustInteractionModal{-0.25f}},
      {9, M::CancelInteraction{}},
      {10, M::ToggleInspector{255}},
      {11, M::SetSceneInspectorTab{2}},
      {12, M::SetToolInspectorTab{3}},
      {13, M::SetColorChartKind{4}},
      {14, M::SetColorSlidersKind{1}},
      {15, M::SetHexColorVisible{true}},
      {16, M::SetTouchToPaint{true}},
      {17, M::SelectTool{14}},
      {18, M::ActivateToolPreset{h.preset}},
      {19, M::SelectToolByShortcut{4}},
      {20, M::ReactivateTool{}},
      {21, M::ResetBrushRadius{}},
      {22, M::AdjustBrushRadius{12.5f}},
      {23, M::SetBrushRadius{0.3f}},
      {24, M::ResetBrushFlow{}},
      {25, M::SetPanelSplit{true}},
      {26, M::SwapPanels{}},
      {27, M::ClosePanel{1}},
      {28, M::SetPanelSplitDirection{PanelSplitDirection::Vertical}},
      {29, M::SetPanelContent{1, ViewportSceneContent::ReferenceBoard}},
      {30, M::SetPanelProjection{1, 1}},
      {31, M::SetAssetBrowserOpen{true}},
      {32, M::AddAssetDirectory{h.path}},
      {33, M::SelectAssetDirectory{3}},
      {34, M::RenameAssetDirectory{3, "Brushes"}},
      {35, M::ReloadAssetDirectory{3}},
      {36, M::RemoveAssetDirectory{3}},
      {37, M::AssetManagerThumbnailsUpdated{}},
      {38, M::SetAssetSearchQuery{"dots"}},
      {39, M::UseAsset{h.asset, 2}},
      {40, M::ClearToolAssetSlot{1}},
      {41, M::ImportMeshSurface{f}},
      {42, M::SelectSurface{4}},
      {43, M::RemoveSurface{4}},
      {44, M::RenameSurface{4, "Helmet"}},
      {45, M::ToggleSurfaceMute{4}},
      {46, M::ToggleSurfaceSolo{4}},
      {47, M::ShowAllSurfaces{}},
      {48, M::ClearSurfaceTextureSet{4}},
      {49, M::ImportSurfaceNormalMap{4, f}},
      {50, M::ClearSurfaceNormalMap{4}},
      {51, M::SetSurfaceSymmetry{4, 2, 1}},
      {52, M::SetSurfaceUvSymmetry{4, 1, 1}},
      {53, M::ClearSymmetryTranslation{4}},
      {54, M::CenterSymmetryOrigin{4}},
      {55, M::TranslateSymmetryToSelection{4}},
      {56, M::ClearSymmetryRotation{4}},
      {57, M::SetSymmetryRotation{4, 90}},
      {58, M::TranslateUvSymmetryToSelection{4}},
      {59, M::ClearUvSymmetryRotation{4}},
      {60, M::ClearUvSymmetryTranslation{4}},
      {61, M::SetAllTriangleSelectionOnActiveSurface{1}},
      {62, M::SetAllTriangleSelection{4, 1}},
      {63, M::InvertTriangleSelection{4}},
      {64, M::SetAllTriangleVisibility{4, 1}},
      {65, M::InvertTriangleVisibility{4}},
      {66, M::HideSelectedTriangles{4}},
      {67, M::ImportHdrEnvironment{f}},
      {68, M::CreateTextureSet{"Body"}},
      {69, M::RemoveTextureSet{5}},
      {70, M::RenameTextureSet{5, "Armour"}},
      {71, M::AssignTextureSetToSurface{4, 5}},
      {72, M::SetTextureSetReferenceResolution{5, 2048, 1024}},
      {73, M::SetTextureSetPadding{5, 8}},
      {74, M::SetTextureSetDisplayMode{5, TextureSetDisplayMode::GpuForward}},
      {75, M::SetTextureSetUvAspectRatio{5, TextureSetUvAspectRatio::Square}},
      {76, M::SetTextureSetInterpolationMode{5, TextureSetInterpolationMode::Linear}},
      {77, M::ActivateLayer{5, 6}},
      {78, M::SetLayerVisibility{5, 6, true}},
      {79, M::RepositionLayer{5, 6, 2}},
      {80, M::DeleteLayer{5, 6}},
      {81, M::DuplicateLayer{5, 6}},
      {82, M::RenameLayer{5, 6, "Dirt"}},
      {83, M::AddLayer{5, 1}},
      {84, M::SetLayerOpacity{5, 6, 0.5f}},
      {85, M::ResizeLayer{5, 6, 512, 256}},
      {86, M::SetLayerBlendMode{5, 6, BlendMode::Overlay}},
      {87, M::SetLayerAlphaLock{5, 6, true}},
      {88, M::SetLayerDomainStorage{5, 6, 2, DomainStorageKind::Canvas}},
      {89, M::SetLayerDomainConstantColor{5, 6, 2, red}},
      {90, M::FillLayer{5, 6, 2, red}},
      {91, M::MergeLayerDown{5, 6}},
      {92, M::CollapseAllBelow{5, 6}},
      {93, M::AddLayerMask{5, 6, 1}},
      {94, M::InvertLayerMask{5, 6}},
      {95, M::ClearLayerMask{5, 6}},
      {96, M::ImportImageToLayer{5, 6, 2, f}},
      {97, M::ExportLayerImage{5, 6, 2, f}},
      {98, M::ImportImageToActiveLayer{2, f}},
      {99, M::AddDomain{"Gloss", DomainUsage::Roughness, CanvasFormat::FloatChannel}},
      {100, M::RemoveDomain{2}},
      {101, M::RenameDomain{2, "Wear"}},
      {102, M::SetDomainUsage{2, DomainUsage::Metalness}},
      {103, M::SetDomainFormat{2, CanvasFormat::ByteChannel}},
      {104, M::SetDomainStochasticDithering{2, true}},
      {105, M::SetDomainEditEnabled{2, true}},
      {106, M::ToggleDomainEditEnabled{2}},
      {107, M::SoloDomainEditing{2}},
      {108, M::SetDisplayColorOverride{0}},
      {109, M::SwapDomainPaintColors{2}},
      {110, M::SwapAllDomainPaintColors{}},
      {111, M::ImportReferenceImage{f}},
      {112, M::FocusReferenceImage{7}},
      {113, M::DeleteReferenceImage{7}},
      {114, M::ToggleReferenceImageVisibility{7}},
      {115, M::ResetPanelViewOffsets{}},
      {116, M::ResetPanelViewRotations{}},
      {117, M::ResetPanelViewZooms{}},
      {118, M::FramePanelContent{1}},
      {119, M::SelectSurfaceAtPixel{1, 320, 240}},
      {120, M::CreateExportTexture{"Albedo"}},
      {121, M::RemoveExportTexture{8}},
      {122, M::DuplicateExportTexture{8}},
      {123, M::SelectExportTexture{8}},
      {124, M::SetExportTextureName{8, "{}_{}"}},
      {125, M::SetExportFileFormat{8, ImageFormat::Exr}},
      {126, M::SetExportTextureSet{8, 5}},
      {127, M::SetExportChannelPolicy{8, ChannelPolicty::RGBAChannels}},
      {128, M::SetExportLayerPolicy{8, LayerPolicy::SingleLayer}},
      {129, M::SetExportLayerIndex{8, 6}},
      {130, M::SetExportResolutionPolicy{8, ResultionPolicy::Override}},
      {131, M::SetExportResolutionOverride{8, 4096, 2048}},
      {132, M::SetExportTextureActive{8, true}},
      {133, M::SetExportChannel{8, 3, ExportChannel{2, 1}}},
      {134, M::ExportTexture{8, h.path}},
      {135, M::ExportAllTextures{h.path}},
      {136, M::ClearExportProfile{}},
      {137, M::GenerateDefaultExportProfile{}},
      {138, M::SetAllExportTexturesActive{true}},
      {139, M::ImportScene{f}},
      {140, M::ImportReceivedSceneFile{f}},
      {141, M::ConfirmPendingSceneImport{}},
      {142, M::CreateDocumentFromPendingScene{}},
      {143, M::DiscardPendingSceneImport{}},
      {144, M::LoadSetupScene{f}},
      {145, M::ClearSetupScene{}},
      {146, M::SetupDocument{}},
      {147, M::ResetDomainsToDefault{}},
  };
}

// Three numbers must agree for each row: its position, the number written beside it and the
// variant index. AddAssetDirectory, for example, has to be the row at position 32, say 32 and
// report index 32. Moving a type within the variant therefore fails here even if the list still
// compiles.
TEST(AppMessage, EveryVariantKeepsItsNumberAndClonesEqual) {
  const Handles h;
  const auto rows = sample_messages(h);
  // Stops the test when a type was added or removed without its row, before the loop reports a
  // mismatch for the rows that follow.
  ASSERT_EQ(rows.size(), kAppMessageVariantCount);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const AppMessage& original = rows[i].message;
    EXPECT_EQ(rows[i].number, i);
    EXPECT_EQ(original.index(), rows[i].number);

    const std::unique_ptr<Message> boxed = original.clone_box();
    const AppMessage* clone = message_as<AppMessage>(*boxed);
    // The comparison below dereferences the clone, so a null result has to end the test here.
    ASSERT_NE(clone, nullptr);
    // A different address rules out that the equality below compares the message with itself.
    EXPECT_NE(clone, &original);
    EXPECT_EQ(*clone, original);
    // The same box must refuse the other message types, which shows that message_as looks at the
    // concrete type.
    EXPECT_EQ(message_as<ToolkitMessage>(*boxed), nullptr);
    EXPECT_EQ(message_as<RefreshMessage>(*boxed), nullptr);
  }
}

// Cloning must add owners to the existing handles instead of copying what they point to, and
// destroying the clones must return exactly those references.
TEST(AppMessage, ClonesShareHandlesAndReleaseThem) {
  const Handles h;
  const auto rows = sample_messages(h);
  // Taken after the samples are built, so their references are part of the baseline and only the
  // clones can change the sum.
  const long before = h.holders();
  {
    std::vector<std::unique_ptr<Message>> clones;
    for (const Row& row : rows) clones.push_back(row.message.clone_box());
    EXPECT_GT(h.holders(), before);

    // The positions 32, 18, 139 and 39 are variant numbers, and the results of message_as and
    // get_if are dereferenced without a check. If the sample list is renumbered, these indices
    // have to follow.
    const auto& dir = *message_as<AppMessage>(*clones[32])->get_if<M::AddAssetDirectory>();
    EXPECT_EQ(dir.path.get(), h.path.get());
    const auto& preset = *message_as<AppMessage>(*clones[18])->get_if<M::ActivateToolPreset>();
    EXPECT_EQ(preset.preset.get(), h.preset.get());
    const auto& scene = *message_as<AppMessage>(*clones[139])->get_if<M::ImportScene>();
    EXPECT_EQ(scene.file.shared_path().get(), h.file.shared_path().get());
    const auto& use = *message_as<AppMessage>(*clones[39])->get_if<M::UseAsset>();
    // The name is a counted string instead of a pointer, so sharing is asked of the string itself.
    EXPECT_TRUE(use.asset.name.shares_storage_with(h.asset.name));
  }
  // The clones died with the inner block; a reference that one of them failed to give back would
  // leave the sum above the baseline.
  EXPECT_EQ(h.holders(), before);
}

// One target passes through all the samples in turn, so each assignment has to destroy a payload
// of one type and build one of another. The holder count at the end shows that replaced, moved and
// self-assigned payloads were released exactly once.
TEST(AppMessage, AssignmentsReplaceThePayloadAndReleaseTheOldOne) {
  const Handles h;
  const auto rows = sample_messages(h);
  const long before = h.holders();
  {
    AppMessage target = M::SwapPanels{};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.number);
      // Replaces what the previous round left behind. In round 33, for example,
      // SelectAssetDirectory takes the place of AddAssetDirectory, which must drop its reference
      // to the path.
      target = row.message;
      EXPECT_EQ(target, row.message);
      // The target is moved from here and then assigned again, so a moved-from message must still
      // accept a new value.
      AppMessage moved(std::move(target));
      EXPECT_EQ(moved, row.message);
      // Gives the target a payload with a text of its own, so that the move assignment after it
      // has something to replace.
      target = M::RenameLayer{1, 2, "scratch"};
      target = std::move(moved);
      EXPECT_EQ(target, row.message);
      // Self-assignment through a reference: an operator that destroyed the old payload before
      // reading the source would lose the value here.
      const AppMessage& self = target;
      target = self;
      EXPECT_EQ(target, row.message);
    }
  }
  // Both target and moved are out of scope, so only the handles and the samples may still hold
  // references.
  EXPECT_EQ(h.holders(), before);
}

// Texts are copied, unlike the shared handles: equal contents at different addresses show that
// changing or destroying one message cannot touch the other.
TEST(AppMessage, CopiesOwnTheirTexts) {
  const AppMessage named = M::AddDomain{"Gloss", DomainUsage::Color, CanvasFormat::ByteColor};
  const AppMessage copy = named;
  const auto& a = *named.get_if<M::AddDomain>();
  const auto& b = *copy.get_if<M::AddDomain>();
  // The optional is dereferenced below, so it must be known to hold a name first.
  ASSERT_TRUE(b.name.has_value());
  EXPECT_EQ(*b.name, "Gloss");
  EXPECT_NE(b.name->data(), a.name->data());

  // An absent name must stay absent in the copy. Usage and format match those of the named
  // message, so the inequality at the end rests on the name alone.
  const AppMessage unnamed =
      M::AddDomain{std::nullopt, DomainUsage::Color, CanvasFormat::ByteColor};
  const AppMessage unnamed_copy = unnamed;
  EXPECT_FALSE(unnamed_copy.get_if<M::AddDomain>()->name.has_value());
  EXPECT_NE(unnamed, named);
}

TEST(AppMessage, ComparesPathsByTextAndPresetsByIdentity) {
  // Makes a new path object on each call, so two equal results can only come from comparing the
  // text, not the pointers.
  const auto dir = [](const char* p) {
    return AppMessage(M::AddAssetDirectory{std::make_shared<const std::filesystem::path>(p)});
  };
  EXPECT_EQ(dir("/a"), dir("/a"));
  EXPECT_NE(dir("/a"), dir("/b"));
  const SharedPath a = std::make_shared<const std::filesystem::path>("/a");
  // Null paths take part in comparisons: null differs from a real path, and two nulls are equal,
  // so the operator has to test the pointers before it reads the text.
  EXPECT_NE(AppMessage(M::ExportAllTextures{a}), AppMessage(M::ExportAllTextures{nullptr}));
  EXPECT_EQ(AppMessage(M::ExportTexture{1, nullptr}), AppMessage(M::ExportTexture{1, nullptr}));

  EXPECT_EQ(AppMessage(M::ImportScene{PersistentFile::file_system("/x.obj")}),
            AppMessage(M::ImportScene{PersistentFile::file_system("/x.obj")}));
  // The same text compares unequal when one file is on disk and the other embedded, so the kind of
  // file counts as well as its path.
  EXPECT_NE(AppMessage(M::ImportScene{PersistentFile::file_system("/x.obj")}),
            AppMessage(M::ImportScene{PersistentFile::embedded("/x.obj")}));

  // Each call builds a separate preset with identical contents, so only identity can tell two
  // results apart.
  const auto preset = [] { return std::make_shared<RwLock<ToolPreset>>(ToolPreset{ToolState{}, "Soft", {}}); };
  const SharedToolPreset soft = preset();
  EXPECT_EQ(AppMessage(M::ActivateToolPreset{soft}), AppMessage(M::ActivateToolPreset{soft}));
  // Same contents, different objects: unequal. Comparing presets therefore needs no look behind
  // their locks.
  EXPECT_NE(AppMessage(M::ActivateToolPreset{soft}), AppMessage(M::ActivateToolPreset{preset()}));
}

// The array below is in the order of the kind numbers, so the loop index is also the expected
// kind. A new kind has to be added at its own position.
TEST(ToolkitMessage, KindsCarryAFileOnlyWhereTheyShould) {
  const PersistentFile file = PersistentFile::file_system("/docs/robot.orv");
  // Read before the array exists, so the messages are not yet part of the count.
  const long before = file.shared_path().use_count();
  using T = ToolkitMessage;
  const ToolkitMessage messages[] = {
      T::OpenDocument{file}, T::NewDocument{},    T::SaveDocument{},   T::SaveDocumentVersion{},
      T::SaveDocumentAs{file}, T::ConfirmSave{},  T::ConfirmSaveAs{file}, T::ConfirmProceed{},
      T::ConfirmCancel{},      T::QuitRequested{}};
  for (std::size_t kind = 0; kind < std::size(messages); ++kind) {
    SCOPED_TRACE(kind);
    const ToolkitMessage& original = messages[kind];
    EXPECT_EQ(original.kind(), kind);
    // Positions of OpenDocument, SaveDocumentAs and ConfirmSaveAs, the three entries built with a
    // file.
    const bool has_file = kind == 0 || kind == 4 || kind == 6;

    const std::unique_ptr<Message> boxed = original.clone_box();
    const ToolkitMessage* clone = message_as<ToolkitMessage>(*boxed);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(message_as<AppMessage>(*boxed), nullptr);
    EXPECT_EQ(*clone, original);
    EXPECT_EQ(clone->kind(), kind);
    // Has to stop the test on a mismatch, since the next check dereferences the file of the clone.
    ASSERT_EQ(clone->file() != nullptr, has_file);
    if (has_file) {
      EXPECT_EQ(clone->file()->shared_path().get(), file.shared_path().get());
    }
  }
  // Three messages hold the file; their clones are gone.
  EXPECT_EQ(file.shared_path().use_count(), before + 3);
}

// A node message owns its inner message through the Message base, so copying it has to clone that
// message by its real type. Both ways to copy are covered: clone_box with a RefreshMessage and the
// copy constructor with an AppMessage.
TEST(NodeMessage, CloneAddressesTheSameNodeWithItsOwnInnerMessage) {
  const NodeAddress address{7, NodePath::of({0, 3})};
  const NodeMessage refresh(std::make_unique<RefreshMessage>(), address);
  const std::unique_ptr<Message> boxed = refresh.clone_box();
  const NodeMessage* clone = message_as<NodeMessage>(*boxed);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->address, address);
  ASSERT_NE(message_as<RefreshMessage>(*clone->message), nullptr);
  // Each wrapper must own a separate inner message; with a shared one, destroying both wrappers
  // would free it twice.
  EXPECT_NE(clone->message.get(), refresh.message.get());
  EXPECT_EQ(message_as<AppMessage>(*clone->message), nullptr);

  const NodeMessage rename(std::make_unique<AppMessage>(M::RenameSurface{2, "Visor"}), address);
  const NodeMessage rename_clone = rename;
  const auto* inner = message_as<AppMessage>(*rename_clone.message);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(*inner, *message_as<AppMessage>(*rename.message));
  // The copy goes all the way down: even the text inside the inner message has its own storage.
  EXPECT_NE(inner->get_if<M::RenameSurface>()->name.data(),
            message_as<AppMessage>(*rename.message)->get_if<M::RenameSurface>()->name.data());
}

// Records its release in a shared log.
struct Traced : MessageOf<Traced> {
  // Shared with the test, so the log can still be read after the messages that wrote to it are
  // gone.
  std::shared_ptr<std::vector<int>> log;
  int id = 0;
  Traced(std::shared_ptr<std::vector<int>> l, int i) : log(std::move(l)), id(i) {}
  // A copy keeps the id and the log and would record its own release too. The queue test hands its
  // messages over by pointer, so each id shows up once.
  Traced(const Traced&) = default;
  ~Traced() override { log->push_back(id); }
};

// Queued messages must survive while any holder of the queue remains, and then be destroyed front
// to back.
TEST(MessageQueue, LastHolderReleasesQueuedMessagesInOrder) {
  auto log = std::make_shared<std::vector<int>>();
  const SharedPath path = std::make_shared<const std::filesystem::path>("/assets");
  SharedMessageQueue queue = std::make_shared<MessageQueue>();
  {
    // The write access lasts until the end of this block and must be over before the queue is
    // released below.
    auto list = queue->write().value();
    list->push_back(std::make_unique<Traced>(log, 0));
    list->push_back(std::make_unique<AppMessage>(M::AddAssetDirectory{path}));
    list->push_back(std::make_unique<Traced>(log, 1));
    // Wrapped in a node message, so id 2 appears between 1 and 3 only if the wrapper frees its
    // inner message when its own turn comes.
    list->push_back(std::make_unique<NodeMessage>(std::make_unique<Traced>(log, 2), NodeAddress{}));
    list->push_back(std::make_unique<Traced>(log, 3));
  }
  SharedMessageQueue other_holder = queue;
  queue.reset();
  EXPECT_TRUE(log->empty());
  // One reference is the local path, the other the message still waiting in the queue.
  EXPECT_EQ(path.use_count(), 2);

  other_holder.reset();
  EXPECT_EQ(*log, (std::vector<int>{0, 1, 2, 3}));
  // The AppMessage leaves nothing in the log, so its release shows in this count instead.
  EXPECT_EQ(path.use_count(), 1);
}

}  // namespace
}  // namespace orvel
