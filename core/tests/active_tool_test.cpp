/*
 * Drives update_active_tool through strokes and checks its outcome, the record left open in the
 * tool state and the steps it called. The real steps are replaced by lambdas that log, so no
 * painting happens. Phases are plain numbers: 0 begins a stroke, 1 continues it, 2 hovers and
 * higher ones end it. State lives in the ToolState from one sample to the next, so the order of
 * the calls within a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/state/surface_record.h"
#include "core/state/tool/active_tool.h"
#include "editor_test_support.h"

namespace orvel {
namespace {

// Takes the phase as a raw number, so that a test can send 7 as well as 3.
ToolSample sample(std::uint8_t phase, float x = 10.0f, float y = 20.0f) {
  ToolSample s;
  s.x = x;
  s.y = y;
  s.phase = static_cast<PointerPhase>(phase);
  return s;
}

// The steps of the stroke tools and the sampler, each logging its calls.
struct StepLog {
  std::vector<std::string> calls;
  // The lambdas hold `this`, so the log must stay in place while the steps are in use. Each call
  // gives new steps that write to the same log. preview_tool and triangle_tool are left as they
  // are; tests that need them set their own.
  ToolSteps steps() {
    ToolSteps s;
    s.smudge = [this](SmudgeBrushTool&, const ToolContext&, const ToolSample&) { calls.push_back("smudge"); };
    s.smooth = [this](SmoothBrushTool&, const ToolContext&, const ToolSample&) { calls.push_back("smooth"); };
    s.pixel_pencil = [this](PixelPencilTool&, const ToolContext&, std::size_t mirror, float, float) {
      calls.push_back("pencil " + std::to_string(mirror));
    };
    s.sampler = [this](SamplerTool&, const ToolContext&, float, float) { calls.push_back("sampler"); };
    s.fill = [this](FillTool&, const ToolContext&, float, float) { calls.push_back("fill"); };
    s.set_initial_from_pick = [this](SurfaceInfluenceProvider&, const ToolContext&, float, float) {
      calls.push_back("pick");
    };
    return s;
  }
};

// The tools that open a history record at the begin and hand it over at the end.
const ToolVariant kStrokeTools[] = {ToolVariant::SmudgeBrush, ToolVariant::SmoothBrush, ToolVariant::PixelPencil,
                                    ToolVariant::Fill};

bool has_open_record(ToolState& state) {
  return std::visit(
      [](auto& tool) {
        // Chosen at compile time for each tool type: one without a `history` member has nothing to
        // open and counts as closed.
        if constexpr (requires { tool.history.get(); }) {
          return tool.history.get() != nullptr;
        } else {
          return false;
        }
      },
      state.value);
}

class ActiveToolTest : public ::testing::Test {
 protected:
  // Called for its effect, before the test body, because records create folders on disk.
  void SetUp() override { (void)testing::test_cache_folder(); }
  ToolContext context;
  StepLog log;
};

TEST_F(ActiveToolTest, HoverChangesNothingInAnyArm) {
  // The casts cover variants 0 to 14, so a new variant is tested only once this bound is raised.
  for (std::size_t v = 0; v < 15; ++v) {
    ToolState state = make_tool_state(static_cast<ToolVariant>(v));
    const ToolUpdateOutcome outcome = update_active_tool(state, context, sample(2), log.steps());
    EXPECT_FALSE(outcome.is_finished()) << "variant " << v;
    EXPECT_FALSE(has_open_record(state));
  }
  // The log is not cleared between variants, so this one check covers all of them.
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(ActiveToolTest, StrokeToolsHandTheirRecordOverAtTheEnd) {
  for (ToolVariant v : kStrokeTools) {
    for (std::uint8_t end_phase : {3, 7}) {  // any phase above 2 ends the stroke
      // A fresh state for each end phase, so nothing carries over from the stroke before.
      ToolState state = make_tool_state(v);
      EXPECT_FALSE(update_active_tool(state, context, sample(0), log.steps()).is_finished());
      EXPECT_TRUE(has_open_record(state));
      EXPECT_FALSE(update_active_tool(state, context, sample(1), log.steps()).is_finished());
      ToolUpdateOutcome end = update_active_tool(state, context, sample(end_phase), log.steps());
      ASSERT_TRUE(end.is_finished());
      // Asserted rather than expected, because the next line dereferences the record.
      ASSERT_TRUE(end.record);
      EXPECT_EQ(end.record->label().empty(), false);
      // The outcome took the record over, so the tool must no longer hold it.
      EXPECT_FALSE(has_open_record(state));
    }
  }
}

TEST_F(ActiveToolTest, AnEndWithoutABeginRunsTheStepOnceAndMakesNoRecord) {
  for (ToolVariant v : kStrokeTools) {
    // The fixture's log is shared by the whole loop, and the count below is for one tool.
    log.calls.clear();
    ToolState state = make_tool_state(v);
    const ToolUpdateOutcome end = update_active_tool(state, context, sample(3), log.steps());
    EXPECT_TRUE(end.is_finished());
    EXPECT_FALSE(end.record);
    EXPECT_EQ(log.calls.size(), 1u) << static_cast<int>(v);
  }
}

TEST_F(ActiveToolTest, TwoBeginsDropTheFirstRecordAndItsFolder) {
  ToolState state = make_tool_state(ToolVariant::Fill);
  ToolSteps steps = log.steps();
  std::vector<std::filesystem::path> folders;
  // Runs at both begins and at the end, three times in all. The size check keeps the end from
  // adding a third folder. Reading the header here also requires the record to be open before the
  // step is called.
  steps.fill = [&](FillTool& tool, const ToolContext&, float, float) {
    // Stands for a page saved by the step: the record's folder exists from then on.
    if (folders.size() < 2) folders.push_back(create_recorder_directory(tool.history.get()->header).value());
  };
  update_active_tool(state, context, sample(0), steps);
  update_active_tool(state, context, sample(0), steps);
  ASSERT_EQ(folders.size(), 2u);
  // Dropping the unfinished first record has to remove its folder, or abandoned strokes would pile
  // up on disk.
  EXPECT_FALSE(std::filesystem::exists(folders[0]));
  EXPECT_TRUE(std::filesystem::exists(folders[1]));
  const ToolUpdateOutcome end = update_active_tool(state, context, sample(3), steps);
  ASSERT_TRUE(end.record);
  // The folder is named after the recorder's id, which proves that the record handed over is the
  // second one.
  EXPECT_EQ(folders[1].filename().string(), end.record->recorder()->id);
  EXPECT_EQ(end.record->label(), "Fill");
}

TEST_F(ActiveToolTest, ScreenBrushesPickTheStrokeStartAtTheBeginOnly) {
  ToolState state = make_tool_state(ToolVariant::SmudgeBrush);
  update_active_tool(state, context, sample(0), log.steps());
  update_active_tool(state, context, sample(1), log.steps());
  update_active_tool(state, context, sample(3), log.steps());
  // One pick for three samples, ahead of the first smudge; the end sample still runs the step.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"pick", "smudge", "smudge", "smudge"}));
}

TEST_F(ActiveToolTest, PixelPencilStepsOncePerMirror) {
  model::MeshSurface surface;
  // Two mirrored axes double the stroke twice, giving 2 * 2 = 4 positions; with no axis one is
  // left.
  surface.symmetry.axis = {true, false, true};
  context.surface = &surface;
  ToolState state = make_tool_state(ToolVariant::PixelPencil);
  // A planted leftover from an earlier stroke, which the begin has to clear.
  state.get<ToolVariant::PixelPencil>().last_texel = 12;
  update_active_tool(state, context, sample(0), log.steps());
  EXPECT_FALSE(state.get<ToolVariant::PixelPencil>().last_texel);
  update_active_tool(state, context, sample(1), log.steps());
  const std::vector<std::string> four = {"pencil 0", "pencil 1", "pencil 2", "pencil 3"};
  // Two samples, begin and move, each run the four mirrors in order, so eight calls are expected.
  std::vector<std::string> expected = four;
  expected.insert(expected.end(), four.begin(), four.end());
  EXPECT_EQ(log.calls, expected);

  log.calls.clear();
  // The context points at this surface, so the next update sees the change without being set up
  // again.
  surface.symmetry.axis = {false, false, false};
  update_active_tool(state, context, sample(3), log.steps());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"pencil 0"}));
}

model::Domain domain(model::DomainUsage usage, bool editable, float red) {
  model::Domain d;
  d.usage = usage;
  d.edit_enabled = editable;
  // Only the red channel differs between domains, so it tells which one a colour came from.
  d.paint_color.borrow_mut()->primary.value.rgba = {red, 0, 0, 1};
  return d;
}

TEST_F(ActiveToolTest, SamplerRemembersThePreviousColourByItsRules) {
  model::DomainContainer domains;
  domains.mask = domain(model::DomainUsage::LayerMask, false, 0.1f);
  domains.custom = {domain(model::DomainUsage::Roughness, true, 0.2f), domain(model::DomainUsage::Albedo, false, 0.3f)};
  model::CanvasLayer layer;
  // The storages line up with the domains, mask first. Only index 1 is a canvas, and its domain,
  // with red 0.2, is also the only editable one.
  layer.domain_storages = {model::DomainStorage::disabled(), model::DomainStorage::canvas({}),
                           model::DomainStorage::constant({})};
  context.domains = &domains;

  struct Case {
    std::vector<std::uint64_t> targets;
    const model::CanvasLayer* layer;
    bool any_colour_domain;
    std::optional<float> expected;
  };
  const Case cases[] = {
      {{2}, &layer, true, 0.3f},           // the first paint target
      {{}, &layer, true, 0.2f},            // the first editable canvas domain of the layer
      {{}, nullptr, true, 0.3f},           // the first Color or Albedo domain
      {{}, nullptr, false, std::nullopt},  // none
  };
  for (const Case& c : cases) {
    log.calls.clear();
    // Turning the Albedo domain into Metalness leaves no colour domain, which the last case needs.
    domains.custom[1].usage = c.any_colour_domain ? model::DomainUsage::Albedo : model::DomainUsage::Metalness;
    context.paint_domains.clear();
    // The second field is the domain index. Counting the mask as 0, target 2 is custom[1], whose
    // red is 0.3.
    for (std::uint64_t d : c.targets) context.paint_domains.push_back({nullptr, d, 0, 0});
    // The cast is valid because `layer` itself is not const; only the pointer in the case table
    // is.
    context.active_layer = const_cast<model::CanvasLayer*>(c.layer);
    ToolState state = make_tool_state(ToolVariant::Sampler);
    // A planted old colour, so the case that expects none proves that the value was cleared.
    state.get<ToolVariant::Sampler>().previous_color = model::Color{9, 9, 9, 9};
    update_active_tool(state, context, sample(0), log.steps());
    const auto& previous = state.get<ToolVariant::Sampler>().previous_color;
    ASSERT_EQ(previous.has_value(), c.expected.has_value());
    if (c.expected) {
      // Compared exactly, as the colour should arrive as a plain copy with no arithmetic.
      EXPECT_EQ(previous->r, *c.expected);
    }
    EXPECT_EQ(log.calls, (std::vector<std::string>{"sampler"}));
    const ToolUpdateOutcome end = update_active_tool(state, context, sample(3), log.steps());
    EXPECT_TRUE(end.is_finished());
    EXPECT_FALSE(end.record);
  }
}

TEST_F(ActiveToolTest, EveryPreviewToolRunsThePreviewStep) {
  for (ToolVariant v : {ToolVariant::Gradient, ToolVariant::ShapeClip, ToolVariant::Filter, ToolVariant::Stamp,
                        ToolVariant::Decal}) {
    std::vector<ToolVariant> seen;
    ToolSteps steps;
    // Logs the variant it is handed, so the check below proves both that the step ran exactly once
    // and that it got the right state.
    steps.preview_tool = [&](ToolState& state, const ToolContext&, const ToolSample&) {
      seen.push_back(state.variant());
      return ToolUpdateOutcome::finished();
    };
    ToolState state = make_tool_state(v);
    EXPECT_TRUE(update_active_tool(state, context, sample(3), steps).is_finished());
    EXPECT_EQ(seen, std::vector<ToolVariant>{v}) << int(v);
  }
}

// A triangle tool whose surface record cannot be written still makes its change, and its
// stroke ends without an undo entry.
TEST_F(ActiveToolTest, AFailedSurfaceRecordLeavesTheChangeAndNoEntry) {
  model::MeshSurface surface;
  surface.source_triangle_states = {model::TriangleState{}};
  HistoryRecorder blocked = new_history_recorder("history.tool.partial_visibility");
  const std::filesystem::path root = history_root_directory().value();
  // A plain file under the name of the record's folder makes creating that folder fail. The
  // temporary stream closes at the end of the statement, so the file is on disk before the stroke
  // starts.
  std::ofstream(root / blocked.id) << "not a folder";

  ToolSteps steps;
  steps.triangle_tool = [&](ToolState& state, const ToolContext&, const ToolSample&) {
    // Opening fails here, yet the step goes on to change the surface and finish, as a real tool
    // would.
    OpenSurfaceRecorder record = open_surface_history_record(blocked, surface, 0);
    surface.visibility_mute = true;  // the change
    (void)state;
    return finish_with_record(record);
  };
  ToolState state = make_tool_state(ToolVariant::PartialVisibility);
  ::testing::internal::CaptureStderr();
  const ToolUpdateOutcome outcome = update_active_tool(state, context, sample(3), steps);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(outcome.is_finished());
  EXPECT_FALSE(outcome.record);
  EXPECT_TRUE(surface.visibility_mute);
  // The message names the history key, not the readable label that a finished record shows.
  EXPECT_NE(err.find("History record not written, no undo step for \"history.tool.partial_visibility\""),
            std::string::npos)
      << err;
  std::filesystem::remove(root / blocked.id);

  // Written: the record is handed over.
  OpenSurfaceRecorder written = open_surface_history_record("history.tool.partial_visibility", surface, 0);
  // Passing a key instead of a recorder avoids the blocked id, so this record opens and can be
  // handed over.
  ASSERT_TRUE(written.get());
  const ToolUpdateOutcome kept = finish_with_record(written);
  ASSERT_TRUE(kept.record);
  EXPECT_EQ(kept.record->label(), "Partial Visibility");
}

}  // namespace
}  // namespace orvel
