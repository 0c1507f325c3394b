// Storage kinds, constant colours, fills and layer masks through the dispatcher, each
// undone back to the layer it started from.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/notification_center.h"
#include "core/model/canvas_storage.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/layer_content_actions.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "notified_editor.h"
#include "test_dir.h"

namespace orvel {
namespace {

using M = AppMessage;
using model::CanvasStorage;
using model::DomainStorage;

// Starts each case from one 2 x 2 patterned layer. The domains come first because the layer's
// storages are made from them, and the document's runtime state is reset last, when the model it
// belongs to is complete.
struct Fixture : testing::NotifiedEditor {
  Fixture() {
    testing::add_format_domains(editor.model);
    model::TextureSet set;
    set.layers.push_back(testing::patterned_layer(editor.model, "base", 2, 2, 3));
    set.active_layer_idx = 0;
    editor.model.texture_sets.push_back(std::move(set));
    reset_document_runtime(editor);
  }
  model::CanvasLayer& layer() { return editor.model.texture_sets[0].layers[0]; }
};

// The storage must hold a canvas, as the pointer is not checked. A canvas of another format makes
// std::get throw, which fails the test, so naming Data also checks the format.
template <class Data>
const Data& data_of(const DomainStorage& s) {
  return std::get<Data>(s.canvas_storage()->value);
}

// The size is fixed at 2 x 2 on a single page, so it needs exactly four texels, in row order.
DomainStorage byte_channel(std::vector<std::uint8_t> texels) {
  return DomainStorage::canvas(CanvasStorage{CanvasStorage::R8{2, 2, {model::CanvasPage<std::uint8_t>(texels)}}});
}

// An empty setup leaves the Fixture as built, and an empty check means the layer must not change.
// entry tells whether one undo step is expected, which is a separate question: some actions change
// nothing and still file one.
struct Case {
  std::string what;
  std::function<void(Fixture&)> setup;
  AppMessage message;
  std::function<void(const model::CanvasLayer&)> check;
  std::vector<std::string> messages = {};
  bool entry = true;
};

TEST(LayerContentActions, StoragesAndMasksUndoToTheLayerTheyStartedFrom) {
  const model::Color paint{0.2f, 0.4f, 0.6f, 1.0f};
  const std::vector<Case> cases = {
      {"canvas set to canvas again is cleared", {}, M::SetLayerDomainStorage{0, 0, 1, DomainStorageKind::Canvas},
       [](const model::CanvasLayer& l) {
         // Asking for the kind it already has is not skipped: the patterned texels are replaced by
         // blank ones at the same size.
         const auto& d = data_of<CanvasStorage::Rgba8>(l.domain_storages[1]);
         EXPECT_EQ(d.width, 2u);
         EXPECT_EQ(d.pages[0], (model::CanvasPage<model::Rgba8Texel>(4, model::Rgba8Texel{})));
       }},
      {"an unknown kind byte makes a canvas of the domain's format", {},
       M::SetLayerDomainStorage{0, 0, 3, static_cast<DomainStorageKind>(9)},
       [](const model::CanvasLayer& l) { EXPECT_EQ(data_of<CanvasStorage::R32F>(l.domain_storages[3]).pages[0][2], 0.0f); }},
      {"a filled canvas over a constant starts as the constant",
       [](Fixture& f) { f.layer().domain_storages[1] = DomainStorage::constant({0.2f, 0.4f, 0.6f, 0.8f}); },
       M::SetLayerDomainStorage{0, 0, 1, kFilledCanvasStorage},
       [](const model::CanvasLayer& l) {
         // The constant is converted to bytes by * 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153
         // and 0.8 gives 204.
         EXPECT_EQ(data_of<CanvasStorage::Rgba8>(l.domain_storages[1]).pages[0],
                   (model::CanvasPage<model::Rgba8Texel>(4, model::Rgba8Texel{51, 102, 153, 204})));
       }},
      {"a filled canvas over a canvas starts blank", {},
       M::SetLayerDomainStorage{0, 0, 3, kFilledCanvasStorage},
       [](const model::CanvasLayer& l) {
         // Only a constant supplies a starting colour. The old canvas is not carried over, so its
         // pattern must be gone.
         EXPECT_EQ(data_of<CanvasStorage::R32F>(l.domain_storages[3]).pages[0], (model::CanvasPage<float>(4, 0.0f)));
       }},
      {"constant storage is opaque black", {}, M::SetLayerDomainStorage{0, 0, 2, DomainStorageKind::Constant},
       [](const model::CanvasLayer& l) {
         EXPECT_EQ(l.domain_storages[2], DomainStorage::constant({0, 0, 0, 1}));
       }},
      {"a storage index past the layer changes nothing but keeps the entry", {},
       M::SetLayerDomainStorage{0, 0, 4, DomainStorageKind::Disabled}, {}},
      {"a constant colour on a canvas changes nothing", {}, M::SetLayerDomainConstantColor{0, 0, 1, paint}, {}},
      {"a constant colour on a constant",
       [](Fixture& f) { f.layer().domain_storages[2] = DomainStorage::constant({1, 1, 1, 1}); },
       M::SetLayerDomainConstantColor{0, 0, 2, paint},
       [&](const model::CanvasLayer& l) { EXPECT_EQ(l.domain_storages[2], DomainStorage::constant(paint)); }},
      {"fill a ByteColor canvas", {}, M::FillLayer{0, 0, 1, {1.2f, 0.5f, -1.0f, 1.0f}},
       [](const model::CanvasLayer& l) {
         // A byte canvas clamps the fill colour: 1.2 becomes 255 and -1 becomes 0, while 0.5
         // rounds up from 127.5 to 128.
         EXPECT_EQ(data_of<CanvasStorage::Rgba8>(l.domain_storages[1]).pages[0],
                   (model::CanvasPage<model::Rgba8Texel>(4, model::Rgba8Texel{255, 128, 0, 255})));
       }},
      {"fill a FloatChannel canvas keeps red", {}, M::FillLayer{0, 0, 3, {-2.5f, 0.5f, 0, 1}},
       [](const model::CanvasLayer& l) {
         // A float canvas takes the red value without clamping, so -2.5 is stored as it is. Green,
         // blue and alpha are dropped.
         EXPECT_EQ(data_of<CanvasStorage::R32F>(l.domain_storages[3]).pages[0], (model::CanvasPage<float>(4, -2.5f)));
       }},
      {"fill leaves Disabled alone", [](Fixture& f) { f.layer().domain_storages[2] = DomainStorage::disabled(); },
       M::FillLayer{0, 0, 2, paint}, [](const model::CanvasLayer& l) { EXPECT_TRUE(l.domain_storages[2].is_disabled()); }},
      {"mask 0.5", {}, M::AddLayerMask{0, 0, 0.5f},
       [](const model::CanvasLayer& l) {
         // The layer already had a patterned mask, which the new one replaces. 0.5 * 255 = 127.5
         // rounds up to 128.
         EXPECT_EQ(data_of<CanvasStorage::R8>(l.domain_storages[0]).pages[0], (model::CanvasPage<std::uint8_t>(4, 128)));
       },
       {"Layer mask added"}},
      {"mask 2.0 clamps", [](Fixture& f) { f.layer().domain_storages[0] = DomainStorage::disabled(); },
       M::AddLayerMask{0, 0, 2.0f},
       [](const model::CanvasLayer& l) {
         EXPECT_EQ(data_of<CanvasStorage::R8>(l.domain_storages[0]).pages[0], (model::CanvasPage<std::uint8_t>(4, 255)));
       },
       {"Layer mask added"}},
      {"invert a ByteChannel mask", [](Fixture& f) { f.layer().domain_storages[0] = byte_channel({0, 255, 100, 1}); },
       M::InvertLayerMask{0, 0},
       [](const model::CanvasLayer& l) {
         // Each byte becomes 255 minus itself, so 100 gives 155 and 1 gives 254.
         EXPECT_EQ(data_of<CanvasStorage::R8>(l.domain_storages[0]).pages[0],
                   (model::CanvasPage<std::uint8_t>{255, 0, 155, 254}));
       },
       {"Layer mask inverted"}},
      {"invert a FloatColor mask",
       [](Fixture& f) {
         // The domain's format is changed along with the canvas so that the two agree when the
         // action runs.
         f.editor.model.domains.mask.format = model::CanvasFormat::FloatColor;
         f.layer().domain_storages[0] = DomainStorage::canvas(CanvasStorage{*model::allocate_float_color_pages(
             2, 2, {0.25f, 0.25f, 0.25f, 0.5f})});
       },
       M::InvertLayerMask{0, 0},
       [](const model::CanvasLayer& l) {
         // Colour channels become one minus their value and alpha is left at 0.5. A constant mask,
         // in the next case, is treated differently: its red alone is inverted, spread to grey and
         // given alpha 1.
         EXPECT_EQ(data_of<CanvasStorage::Rgba32F>(l.domain_storages[0]).pages[0],
                   (model::CanvasPage<model::Rgba32FTexel>(4, model::Rgba32FTexel{0.75f, 0.75f, 0.75f, 0.5f})));
       },
       {"Layer mask inverted"}},
      {"invert a constant mask", [](Fixture& f) { f.layer().domain_storages[0] = DomainStorage::constant({0.25f, 0, 0, 0}); },
       M::InvertLayerMask{0, 0},
       [](const model::CanvasLayer& l) { EXPECT_EQ(l.domain_storages[0], DomainStorage::constant({0.75f, 0.75f, 0.75f, 1})); },
       {"Layer mask inverted"}},
      {"clear the mask", {}, M::ClearLayerMask{0, 0},
       [](const model::CanvasLayer& l) { EXPECT_TRUE(l.domain_storages[0].is_disabled()); }, {"Layer mask cleared"}},
      {"a mask action on a layer without storages says nothing",
       [](Fixture& f) { f.layer().domain_storages.clear(); }, M::ClearLayerMask{0, 0}, {}, {}, false},
      {"a layer that is not there", {}, M::FillLayer{0, 1, 1, paint}, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    if (c.setup) c.setup(f);
    // Copied after setup and before the action, because undo has to lead back to the prepared
    // layer and not to the one the Fixture built.
    const model::CanvasLayer before = f.layer();
    apply_editor_action(f.editor, c.message, nullptr, {});
    if (c.check) {
      c.check(f.layer());
    } else {
      EXPECT_EQ(f.layer(), before);
    }
    EXPECT_EQ(f.messages(), c.messages);
    // Asserted, since the undo below needs exactly this one step on the stack. Cases that expect
    // no step have nothing to undo and end here.
    ASSERT_EQ(f.editor.history.undo.size(), c.entry ? 1u : 0u);
    if (!c.entry) continue;
    ASSERT_EQ(undo_history(f.editor, 1), 1u);
    EXPECT_EQ(f.layer(), before);
  }
}


// The device's texture side holds for the canvases these actions make.
TEST(LayerContentActions, CanvasesPastTheDeviceLimitAreRefused) {
  const std::vector<AppMessage> cases = {M::SetLayerDomainStorage{0, 0, 1, DomainStorageKind::Canvas},
                                         M::AddLayerMask{0, 0, 0.5f}};
  for (const AppMessage& message : cases) {
    Fixture f;
    // The layer is 2 x 2, so a limit of 1 refuses any canvas of its size. The refusal comes before
    // a step is filed.
    f.editor.max_texture_side = 1;
    const model::CanvasLayer before = f.layer();
    apply_editor_action(f.editor, message, nullptr, {});
    EXPECT_EQ(f.layer(), before);
    EXPECT_TRUE(f.editor.history.undo.empty());
    EXPECT_EQ(f.messages(), (std::vector<std::string>{"Layer size 2 x 2 is too large"}));
  }
}

// Running out of memory for a new canvas is told as a size that is too large, and changes and
// records nothing; the program goes on. Run in a child process whose address space is capped.
TEST(LayerContentActions, RunningOutOfMemoryForACanvasIsToldNotFatal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
#else
  testing::TestDir dir;
  // Written before the address space is capped, so only the import itself runs short. The image is
  // tiny; the large canvas comes from the size of the layer.
  const PersistentFile image = testing::write_test_png(dir / "a.png", "a", 2, 2, std::vector<Vec4>(4, Vec4{1, 0, 0, 1}));
  const std::vector<AppMessage> cases = {M::SetLayerDomainStorage{0, 0, 2, DomainStorageKind::Canvas},
                                         M::AddLayerMask{0, 0, 0.5f}, M::ImportImageToLayer{0, 0, 2, image}};
  for (const AppMessage& message : cases) {
    SCOPED_TRACE(message.index());
    Fixture f;
    // 8192 x 8192 without canvases: what a new one needs (64 MiB to 1 GiB) is past the cap.
    f.layer().resolution = {8192, 8192};
    // Dropping the 2 x 2 canvases keeps the layer consistent with its new resolution without
    // allocating anything large in the parent.
    for (auto& storage : f.layer().domain_storages) storage = DomainStorage::disabled();
    const model::CanvasLayer before = f.layer();
    // fork copies unwritten stdio buffers too, so without this the same output could be printed by
    // both processes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::ifstream statm("/proc/self/statm");
      std::uint64_t pages = 0;
      statm >> pages;
      // The first number in statm is the process's present size in pages. The cap lies 32 MiB
      // above it: room for small allocations such as the message, but less than the 64 MiB the
      // smallest canvas needs.
      const rlim_t cap = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (32u << 20);
      const rlimit limit{cap, cap};
      // A failed EXPECT in the child would not reach the parent's results, so each check has its
      // own exit code. _exit also skips destructors and exit handlers, which keeps the child from
      // removing the parent's test directory.
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
      apply_editor_action(f.editor, message, nullptr, {});
      if (!(f.layer() == before)) ::_exit(3);
      if (!f.editor.history.undo.empty()) ::_exit(4);
      if (f.messages() != std::vector<std::string>{"Layer size 8192 x 8192 is too large"}) ::_exit(5);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An allocation failure that nobody catches ends the child by a signal instead of an exit, and
    // that is told apart here.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // 0 means all checks held. Otherwise 2 is the cap not being set, 3 a changed layer, 4 a filed
    // step and 5 the wrong message.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
#endif
}

}  // namespace
}  // namespace orvel
