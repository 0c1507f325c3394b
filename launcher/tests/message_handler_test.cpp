/*
 * Sends messages through a complete application fixture and checks what they leave behind in the
 * editor state, the settings file and the recorded refresh calls. Value edits travel as a std::any
 * together with the id of the tracked value they are meant for, so a test reads an id out of the
 * state, sends the edit and reads the same value again. Several tests hold a lock or borrow across
 * a send to show that the message is then dropped; that guard must be gone before the state is
 * read back. Files are written under the fixture's own paths, and their existence serves as proof
 * of a save.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <limits>
#include <tuple>

#include "core/document/document_controller.h"
#include "core/model/picked_color.h"
#include "core/settings/keymap_message.h"
#include "core/state/app_message.h"
#include "core/state/tool/brush_preview.h"
#include "app_test_support.h"
#include "toolkit/property.h"

namespace orvel {
namespace {

using testing::AppFixture;
using testing::FakeRecord;

// The downcast is unchecked, so this may be called just for records that are FakeRecord. The
// reference stays valid as long as the record does.
const std::string& origin(const std::unique_ptr<HistoryRecord>& record) {
  return static_cast<const FakeRecord&>(*record).origin();
}

// Three steps are asked for and two exist. Records are taken from the back of the list, so
// "second" is undone first and its counter becomes redo[0].
TEST(MessageHandler, UndoStopsWhenTheListRunsOut) {
  AppFixture fx;
  EditorState& editor = fx.editor();
  editor.history.undo.push_back(testing::fake_record("first"));
  editor.history.undo.push_back(testing::fake_record("second"));

  fx.send(HistoryMessage(HistoryMessage::Undo, 3));

  EXPECT_TRUE(editor.history.undo.empty());
  ASSERT_EQ(editor.history.redo.size(), 2u);
  EXPECT_EQ(origin(editor.history.redo[0]), "counter of second");
  EXPECT_EQ(origin(editor.history.redo[1]), "counter of first");
  EXPECT_EQ(editor.history.redo[1]->recorder()->label, "first");
  // One refresh for the whole message, however many steps it undid.
  EXPECT_EQ(fx.count("reset"), 1);

  // Redo also takes from the back, where the counter of "first" lies, so the step undone last is
  // redone first.
  fx.send(HistoryMessage(HistoryMessage::Redo, 1));
  ASSERT_EQ(editor.history.undo.size(), 1u);
  EXPECT_EQ(editor.history.undo[0]->recorder()->label, "first");
}

// The record has no header to pass on, so its counter must get a substitute label for the redo
// list.
TEST(MessageHandler, ARecordWithoutHeaderIsUndoneAsUnknownStep) {
  AppFixture fx;
  fx.editor().history.undo.push_back(std::make_unique<FakeRecord>(std::nullopt, "bare"));
  fx.send(HistoryMessage(HistoryMessage::Undo, 1));
  ASSERT_EQ(fx.editor().history.redo.size(), 1u);
  EXPECT_EQ(fx.editor().history.redo[0]->recorder()->label, "Unknown Step");
}

TEST(MessageHandler, ClearEmptiesBothListsAndStillRefreshes) {
  AppFixture fx;
  fx.editor().history.undo.push_back(testing::fake_record("a"));
  fx.editor().history.redo.push_back(testing::fake_record("b"));
  fx.send(HistoryMessage(HistoryMessage::Clear, 0));
  EXPECT_TRUE(fx.editor().history.undo.empty());
  EXPECT_TRUE(fx.editor().history.redo.empty());
  // The whole call list is compared, so an extra refresh or a changed order fails as well.
  EXPECT_EQ(*fx.calls, (std::vector<std::string>{"brush", "reset"}));
}

// A value of the setting's type that differs from `current`.
template <class T>
T other_value(const T& current) {
  // The cases cover the types a setting may have; whatever is neither bool nor float is treated as
  // an enum with variant names.
  if constexpr (std::is_same_v<T, bool>) {
    return !current;
  } else if constexpr (std::is_same_v<T, float>) {
    return current + 1.0f;
  } else {
    // Steps to the next variant and wraps at the end: with three variants, 2 becomes (2 + 1) % 3 =
    // 0. An enum needs at least two variants for the result to differ.
    const auto count = settings::variant_names(T{}).size();
    return static_cast<T>((static_cast<std::size_t>(current) + 1) % count);
  }
}

TEST(MessageHandler, EachSettingIsSavedAndTheLanguageAppliedOnlyOnARealChange) {
  AppFixture fx;
  auto& cell = *fx.app->settings_store().settings;
  int checked = 0;
  // Takes an accessor for one settings table and runs the check for every key that table lists, so
  // a setting added to keys() is covered without a new line here.
  auto check_table = [&](auto table_of) {
    using Table = std::remove_reference_t<decltype(table_of(*cell.borrow_mut()))>;
    std::apply(
        [&](const auto&... key) {
          (
              [&] {
                // Copies the tracked value. The borrow ends with this statement, before the sends
                // that need the settings themselves.
                const auto current = table_of(*cell.borrow_mut()).*(key.member);
                const auto changed = other_value(current.value);
                // With the file gone, its existence after a send shows that this very send saved
                // it.
                std::filesystem::remove(fx.settings_path);
                const int before = *fx.locale_changes;

                fx.send(PropertyMessage(std::any(current.value), current.id));  // equal: nothing
                EXPECT_FALSE(std::filesystem::exists(fx.settings_path)) << key.name;
                EXPECT_EQ(*fx.locale_changes, before) << key.name;

                fx.send(PropertyMessage(std::any(changed), current.id));
                EXPECT_TRUE(std::filesystem::exists(fx.settings_path)) << key.name;
                // The counter rises for a change of whichever setting is being checked, not just
                // for the language.
                EXPECT_EQ(*fx.locale_changes, before + 1) << key.name;
                EXPECT_EQ((table_of(*cell.borrow_mut()).*(key.member)).value, changed) << key.name;
                // Counted because a fold over an empty key list would pass without checking
                // anything; the total is compared after all six tables.
                ++checked;
              }(),
              ...);
        },
        Table::keys());
  };
  check_table([](settings::UserSettings& s) -> settings::SystemSettings& { return s.system; });
  check_table([](settings::UserSettings& s) -> settings::ThemeSettings& { return s.theme; });
  check_table([](settings::UserSettings& s) -> settings::CameraControlSettings& { return s.camera_control; });
  check_table([](settings::UserSettings& s) -> settings::MorvatInterfaceSettings& { return s.interface; });
  check_table([](settings::UserSettings& s) -> settings::MorvatPerformanceSettings& { return s.performance; });
  check_table([](settings::UserSettings& s) -> settings::MorvatToolSettings& { return s.tool; });
  EXPECT_EQ(checked, 21);
}

TEST(MessageHandler, ValuesOfTheWrongTypeAreIgnored) {
  AppFixture fx;
  EditorState& editor = fx.editor();
  model::TrackedValue<float>& flow = editor.global_tool_state.flow;
  auto& spacing = fx.app->settings_store().settings->borrow_mut()->theme.theme_spacing;
  const UniqueId spacing_id = spacing.id;

  // std::any keeps the exact type and converts nothing, so a double is not taken where a float is
  // stored, although 0.25 fits both.
  fx.send(PropertyMessage(std::any(0.25), flow.id));  // a double, not a float
  EXPECT_EQ(flow.value, 1.0f);
  fx.send(PropertyMessage(std::any(0.25f), flow.id, property_tag::kBegin));
  EXPECT_EQ(flow.value, 0.25f);

  // The plain byte is refused although the setting is an enum: the type has to match, not just the
  // number. The settings file must stay absent too.
  fx.send(PropertyMessage(std::any(std::uint8_t{2}), spacing_id));
  EXPECT_EQ(fx.app->settings_store().settings->borrow()->theme.theme_spacing.value, settings::ThemeSpacing::Default);
  EXPECT_FALSE(std::filesystem::exists(fx.settings_path));

  auto& panel = editor.model.layout.panels.at(0);
  fx.send(PropertyMessage(std::any(0.75f), panel.settings_3d.hdri_intensity.id));
  fx.send(PropertyMessage(std::any(0.3f), editor.model.layout.split_ratio.id));
  EXPECT_EQ(panel.settings_3d.hdri_intensity.value, 0.75f);
  EXPECT_EQ(editor.model.layout.split_ratio.value, 0.3f);
  // Five messages were sent and two of them refused, so the refresh is counted per message and not
  // per accepted value.
  EXPECT_EQ(fx.count("brush"), 5);  // every value change updates the brush preview
}

// A value of a panel setting's type that differs from `current` and is valid.
template <class T>
T other_panel_value(const T& current) {
  // Serves the panel records, which unlike the settings tables also hold colours.
  if constexpr (std::is_same_v<T, bool>) {
    return !current;
  } else if constexpr (std::is_same_v<T, float>) {
    return current + 0.25f;
  } else if constexpr (std::is_same_v<T, model::Color>) {
    // A fixed colour, so the caller's current value must not already be this one.
    return {0.1f, 0.2f, 0.3f, 0.4f};
  } else {
    return static_cast<T>((static_cast<std::size_t>(current) + 1) % model::enum_count<T>());
  }
}

TEST(MessageHandler, EveryPanelSettingOfEveryContentTakesItsOwnValueInItsOwnPanel) {
  AppFixture fx;
  auto& panels = fx.editor().model.layout.panels;
  // Starts from exactly two panels: the first is the bystander, the second receives the edits.
  panels.resize(1);
  panels.push_back(model::Panel{});
  // A full copy taken before the edits. Comparing it at the end shows that the ids reached the
  // second panel alone.
  const model::Panel untouched = panels[0];
  int checked = 0;
  auto check_record = [&](auto record_of) {
    using Record = std::remove_reference_t<decltype(record_of(panels[1]))>;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                // A reference into the panel, used for its current value and its id; the value is
                // looked up afresh after the send.
                const auto& tracked = field.of(record_of(panels[1]));
                const auto changed = other_panel_value(tracked.value);
                fx.send(PropertyMessage(std::any(changed), tracked.id, property_tag::kChange));
                EXPECT_EQ(field.of(record_of(panels[1])).value, changed) << field.name;
                ++checked;
              }(),
              ...);
        },
        Record::fields());
  };
  // The explicit reference return type matters: without it the lambda would return a copy, and the
  // tracked reference in the check would dangle.
  check_record([](model::Panel& p) -> model::Scene3dPanelSettings& { return p.settings_3d; });
  check_record([](model::Panel& p) -> model::Scene2dPanelSettings& { return p.settings_2d; });
  check_record([](model::Panel& p) -> model::ReferenceBoardPanelSettings& { return p.settings_reference_board; });
  EXPECT_EQ(checked, 20);
  EXPECT_EQ(panels[0], untouched);

  // Another one-byte enum, or a byte past the enum's variants, changes nothing.
  model::Scene3dPanelSettings& s = panels[1].settings_3d;
  // The whole record is kept for comparison, so a refused value that landed in some other field
  // would show up too.
  const model::Scene3dPanelSettings before = s;
  fx.send(PropertyMessage(std::any(model::Background2d::Color), s.background.id));
  fx.send(PropertyMessage(std::any(model::LightAnchor::World), s.shading_mode.id));
  fx.send(PropertyMessage(std::any(static_cast<model::ShadingMode>(7)), s.shading_mode.id));
  fx.send(PropertyMessage(std::any(static_cast<model::Background2d>(2)), panels[1].settings_reference_board.background.id));
  EXPECT_EQ(s, before);
  EXPECT_EQ(panels[1].settings_reference_board.background.value, model::Background2d::Color);
}

TEST(MessageHandler, SetupChoicesTakeOnlyTheirOwnTypeWhileTheSetupLasts) {
  AppFixture fx;
  EditorState& editor = fx.editor();
  // The reference points into the optional and is valid until the setup is reset below.
  InitialDocumentSetup& setup = editor.initial_document_setup.emplace();
  const std::array<std::uint32_t, 2> pair{1024, 512};

  fx.send(PropertyMessage(std::any(pair), setup.domain_setup.id));  // a pair is no preset
  fx.send(PropertyMessage(std::any(std::uint8_t{1}), setup.domain_setup.id));  // nor a plain byte
  // The mismatch the other way round: a preset sent to the id that expects a pair of sizes.
  fx.send(PropertyMessage(std::any(DomainSetup::BasicPbr), setup.resolution.id));
  EXPECT_EQ(setup.domain_setup.value, DomainSetup::SingleColor);
  // All three refused messages must have left the setup's starting values in place.
  EXPECT_EQ(setup.resolution.value, (std::array<std::uint32_t, 2>{4096, 4096}));

  fx.send(PropertyMessage(std::any(DomainSetup::BasicPbr), setup.domain_setup.id));
  fx.send(PropertyMessage(std::any(SetupResolutionPolicy::Custom), setup.resolution_policy.id));
  fx.send(PropertyMessage(std::any(pair), setup.resolution.id));
  fx.send(PropertyMessage(std::any(model::TextureSetDisplayMode::GpuForward), setup.texture_set_display_policy.id));
  EXPECT_EQ(setup.domain_setup.value, DomainSetup::BasicPbr);
  EXPECT_EQ(setup.resolution_policy.value, SetupResolutionPolicy::Custom);
  EXPECT_EQ(setup.resolution.value, pair);
  EXPECT_EQ(setup.texture_set_display_policy.value, model::TextureSetDisplayMode::GpuForward);

  // Once the setup has ended its ids address nothing.
  const UniqueId domain_id = setup.domain_setup.id;
  // The id was copied out beforehand because the reset destroys the setup that the reference
  // points to.
  editor.initial_document_setup.reset();
  fx.send(PropertyMessage(std::any(DomainSetup::SingleColor), domain_id));
  // A late message with a stale id must not bring the setup back.
  EXPECT_FALSE(editor.initial_document_setup.has_value());
}

TEST(MessageHandler, ToolEditsReachTheShownPresetThroughTheToolsOwnRules) {
  AppFixture fx;
  SharedToolPreset shown = make_shared_tool_preset(ToolState(std::in_place_index<0>), model::SharedString("Brush"));
  SharedToolPreset overriding = make_shared_tool_preset(ToolState(std::in_place_index<0>), model::SharedString("Other"));
  fx.editor().tool_presets = {shown, overriding};
  fx.editor().selected_tool = shown;
  fx.editor().requested_tool = overriding;  // an override key is held
  // Takes the write lock for the length of the call and returns a reference that outlives it.
  // Calling it while another guard on the same preset is alive would dereference a failed
  // try_write.
  auto brush = [](const SharedToolPreset& p) -> BrushSettings& { return std::get<0>((*p->try_write())->tool.value); };
  // Returns the pixels by value, so a thumbnail stored earlier does not change with the preset.
  auto thumbnail = [&]() { return (*brush(shown).preview->read())->pixels; };
  const UniqueId hardness = brush(shown).falloff.hardness.id;
  // Draws the first thumbnails. Without them there would be no picture to compare with, and a
  // dropped one could not be told from one never drawn.
  refresh_brush_previews(fx.editor().tool_presets);
  const std::vector<std::uint8_t> before = thumbnail();
  ASSERT_FALSE(before.empty());

  {  // a preset being read takes nothing
    auto held = shown->try_read();
    ASSERT_TRUE(held);
    fx.send(PropertyMessage(std::any(0.25f), hardness));
  }
  // Checked after the block, once the read guard is gone. The edit was dropped and not queued, so
  // the value is still the starting 0.8.
  EXPECT_EQ(brush(shown).falloff.hardness.value, 0.8f);

  // Neither NaN nor infinity is taken, although both are floats and pass as far as the type goes.
  for (const float refused : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    fx.send(PropertyMessage(std::any(refused), hardness));
    EXPECT_EQ(brush(shown).falloff.hardness.value, 0.8f);
  }
  // Refused edits must not throw away a thumbnail that is still current.
  EXPECT_EQ(thumbnail(), before);

  fx.send(PropertyMessage(std::any(0.1f), hardness));
  EXPECT_EQ(brush(shown).falloff.hardness.value, 0.1f);
  // The stale thumbnail is dropped and drawn again by the refresh that follows every edit.
  EXPECT_TRUE(thumbnail().empty());
  // In the fixture the refresh is just recorded as a call, which is why the thumbnail is still
  // empty here and the test redraws it itself.
  EXPECT_GT(fx.count("brush"), 0);
  refresh_brush_previews(fx.editor().tool_presets);
  EXPECT_FALSE(thumbnail().empty());
  EXPECT_NE(thumbnail(), before);
  // The overriding preset keeps its own values.
  EXPECT_EQ(brush(overriding).falloff.hardness.value, 0.8f);
}

TEST(MessageHandler, KeymapEditsChangeTheEntryAndSave) {
  using settings::KeymapBinding;
  using settings::KeymapMessage;
  AppFixture fx;
  auto& cell = *fx.app->settings_store().settings;
  // An entry the built-in table does not know.
  cell.borrow_mut()->keymap.entries.push_back({"label", "group", "custom_action", KeymapBinding::single_key(10)});
  const KeymapBinding ctrl_s = KeymapBinding::combination(22, false, true, false);
  const KeymapBinding f12 = KeymapBinding::single_key(69);

  // The cases run in order on the same keymap, and each builds on the one before: the last expects
  // "document_save" to be still unbound from the third. Resetting "custom_action" leaves its
  // binding alone, as no default exists for it. An action that is not found changes no entry, yet
  // the file is still written.
  const struct {
    KeymapMessage message;
    const char* action;
    KeymapBinding binding;
  } cases[] = {
      {KeymapMessage(KeymapMessage::Set{f12, "document_save"}), "document_save", f12},
      {KeymapMessage(KeymapMessage::Reset{"document_save"}), "document_save", ctrl_s},
      {KeymapMessage(KeymapMessage::Unbind{"document_save"}), "document_save", KeymapBinding::disabled()},
      {KeymapMessage(KeymapMessage::Reset{"custom_action"}), "custom_action", KeymapBinding::single_key(10)},
      {KeymapMessage(KeymapMessage::Set{f12, "no_such_action"}), "document_save", KeymapBinding::disabled()},
  };
  for (const auto& c : cases) {
    // Removed before every case, so that each message has to save for itself.
    std::filesystem::remove(fx.settings_path);
    fx.send(c.message);
    EXPECT_EQ(cell.borrow_mut()->keymap.find(c.action)->binding, c.binding) << c.action;
    EXPECT_TRUE(std::filesystem::exists(fx.settings_path)) << c.action;
  }

  // While the settings are held elsewhere the edit is dropped and nothing is saved.
  std::filesystem::remove(fx.settings_path);
  {
    // A shared borrow is enough to keep the handler from changing the settings. It ends with the
    // block, before borrow_mut is called again.
    auto held = cell.borrow();
    fx.send(KeymapMessage(KeymapMessage::Set{f12, "document_new"}));
  }
  EXPECT_NE(cell.borrow_mut()->keymap.find("document_new")->binding, f12);
  EXPECT_FALSE(std::filesystem::exists(fx.settings_path));
}

TEST(MessageHandler, DismissalMovesTheEntryToTheLogUnlessTheCentreIsBusy) {
  AppFixture fx;
  fx.center->add(Notification("one"));
  fx.center->add(Notification("two"));
  fx.center->add(Notification("three"));
  // The middle entry is chosen, so that the two left over show that the id decided and not the
  // position.
  const std::uint64_t id = fx.center->snapshot()[1].id;
  {
    // Holds the centre's list for writing during the send, so the dismissal cannot get at it.
    auto held = fx.center->entries().try_write();
    ASSERT_TRUE(held);
    fx.send(DismissNotification(id));
  }
  // Neither half of the move may happen: the entry stays in the centre and the log stays empty.
  EXPECT_EQ(fx.center->snapshot().size(), 3u);
  EXPECT_TRUE(fx.editor().notification_log.empty());

  // The same id works once the lock is free, so the failed attempt left nothing behind that blocks
  // a second one.
  fx.send(DismissNotification(id));
  const auto left = fx.center->snapshot();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].notification.message, "one");
  EXPECT_EQ(left[1].notification.message, "three");
  ASSERT_EQ(fx.editor().notification_log.size(), 1u);
  EXPECT_EQ(fx.editor().notification_log[0].notification.message, "two");
}

TEST(MessageHandler, ADismissalKeepsTheNewestFiftyInTheLog) {
  AppFixture fx;
  // Fills the log to its limit directly, with the messages "0" to "49".
  for (int i = 0; i < 50; ++i)
    fx.editor().notification_log.push_back(NotificationEntry{Notification(std::to_string(i)), {}, {}, 0});
  fx.center->add(Notification("dismissed"));
  fx.send(DismissNotification(fx.center->snapshot().at(0).id));
  const auto& log = fx.editor().notification_log;
  // The dismissal would make 51 entries. The oldest, "0", falls out at the front, and the new one
  // stands at the back.
  ASSERT_EQ(log.size(), 50u);
  EXPECT_EQ(log.front().notification.message, "1");
  EXPECT_EQ(log.back().notification.message, "dismissed");
}

TEST(MessageHandler, EditorActionsReachTheDispatcher) {
  AppFixture fx;
  const AppMessage message(AppMessage::ToggleInspector{2});
  fx.send(message);
  EXPECT_EQ(fx.editor().open_inspector, 2);
  EXPECT_EQ(message, AppMessage(AppMessage::ToggleInspector{2}));  // the queued one is untouched
}

// Undoing a whole-model step puts its structure back but keeps the paint colours chosen
// since: a colour is not a step.
TEST(MessageHandler, AWholeModelUndoKeepsThePaintColours) {
  AppFixture fx;
  model::Model& m = fx.editor().model;
  // Two steps are recorded so that a single undo removes "Rough" and leaves "Color", whose paint
  // colour can then be examined.
  fx.send(AppMessage(AppMessage::AddDomain{"Color", model::DomainUsage::Color, model::CanvasFormat::ByteColor}));
  fx.send(AppMessage(AppMessage::AddDomain{"Rough", model::DomainUsage::Roughness, model::CanvasFormat::ByteChannel}));
  ASSERT_EQ(m.domains.custom.size(), 2u);
  const model::PickedColor red = model::build_picked_color_from_rgba({1, 0, 0, 1});
  const model::PickedColor blue = model::build_picked_color_from_rgba({0, 0, 1, 1});
  // Ids are taken from the domain that survives the undo and from the mask, so both kinds of
  // domain are covered.
  const UniqueId first = m.domains.custom[0].paint_color.borrow()->primary.id;
  const UniqueId mask = m.domains.mask.paint_color.borrow()->secondary.id;
  fx.send(PropertyMessage(std::any(red), first));
  fx.send(PropertyMessage(std::any(blue), mask));

  // One undo removes the second AddDomain, which shows that the two colour edits sent after it
  // added no steps of their own. The colours are newer than that step, so putting the old model
  // back unaltered would lose them.
  fx.send(HistoryMessage(HistoryMessage::Undo, 1));
  ASSERT_EQ(m.domains.custom.size(), 1u);
  EXPECT_EQ(m.domains.custom[0].paint_color.borrow()->primary.value, red);
  EXPECT_EQ(m.domains.mask.paint_color.borrow()->secondary.value, blue);
}

// The smallest mesh with texture coordinates: one triangle whose corners name position and
// coordinate as "1/1", counted from one as OBJ does.
constexpr std::string_view kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";

// An import is one more undo step: the steps before it stay, and undo takes the import
// away before them.
TEST(MessageHandler, AnImportIsOneStepAndKeepsTheStepsBeforeIt) {
  // Both ways of importing have to obey the same rule, each with a fresh fixture; the flag is
  // printed with a failure to tell them apart.
  for (const bool scene : {false, true}) {
    AppFixture fx;
    const auto path = fx.folder / "triangle.obj";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the import reads it.
    std::ofstream(path) << kTriangleObj;
    const PersistentFile file = PersistentFile::file_system(path);
    model::Model& m = fx.editor().model;
    fx.send(AppMessage(AppMessage::CreateTextureSet{"early"}));  // a whole-model step
    fx.send(AppMessage(AppMessage::CreateTextureSet{"later"}));
    if (scene) {
      fx.send(AppMessage(AppMessage::ImportScene{file}));
    } else {
      fx.send(AppMessage(AppMessage::ImportMeshSurface{file}));
    }
    ASSERT_EQ(m.surfaces.surfaces.size(), 1u) << scene;
    // Two created texture sets and the import: three steps, whatever the import itself added.
    ASSERT_EQ(fx.editor().history.undo.size(), 3u) << scene;
    // Recorded and not written as a number, as an import may bring texture sets of its own; the
    // redo has to restore the same count.
    const std::size_t sets = m.texture_sets.size();

    fx.send(HistoryMessage(HistoryMessage::Undo, 1));
    // The first undo must take the mesh and leave the two earlier sets, which then go with the
    // next two steps.
    EXPECT_TRUE(m.surfaces.surfaces.empty()) << scene;
    EXPECT_EQ(m.texture_sets.size(), 2u) << scene;
    fx.send(HistoryMessage(HistoryMessage::Undo, 2));
    EXPECT_TRUE(m.texture_sets.empty()) << scene;
    // Redoing all three steps brings the mesh back from the history, without another import
    // message.
    fx.send(HistoryMessage(HistoryMessage::Redo, 3));
    EXPECT_EQ(m.surfaces.surfaces.size(), 1u) << scene;
    EXPECT_EQ(m.texture_sets.size(), sets) << scene;
  }
}

// Choosing "Create new" for a received scene while the work is unsaved asks first; Cancel
// goes back to the choice with the scene still there, and an answer that goes on creates
// the document from it.
TEST(MessageHandler, CancelAtCreateNewKeepsTheReceivedScene) {
  AppFixture fx;
  EditorState& editor = fx.editor();
  const auto path = fx.folder / "triangle.obj";
  std::ofstream(path) << kTriangleObj;
  // Creates unsaved work; the question about it is what the first part of the test depends on.
  fx.send(AppMessage(AppMessage::CreateTextureSet{"work"}));
  fx.send(AppMessage(AppMessage::ImportReceivedSceneFile{PersistentFile::file_system(path)}));
  ASSERT_TRUE(editor.pending_scene_import);

  fx.send(AppMessage(AppMessage::CreateDocumentFromPendingScene{}));
  // The command waits for an answer, and until then nothing has been replaced.
  ASSERT_EQ(editor.document_controller->pending_command.tag(), DocumentCommandTag::UnsavedDocument);
  fx.send(ToolkitMessage(ToolkitMessage::ConfirmCancel{}));
  EXPECT_EQ(editor.document_controller->pending_command.tag(), DocumentCommandTag::None);
  // Asserted because the second attempt below needs the scene that Cancel left in place.
  ASSERT_TRUE(editor.pending_scene_import);
  EXPECT_EQ(editor.model.texture_sets.size(), 1u);

  fx.send(AppMessage(AppMessage::CreateDocumentFromPendingScene{}));
  fx.send(ToolkitMessage(ToolkitMessage::ConfirmProceed{}));
  // The results of going on are looked at after a frame has run, whereas those of Cancel were
  // visible straight after the message.
  fx.frame();
  EXPECT_FALSE(editor.pending_scene_import);
  EXPECT_TRUE(editor.initial_document_setup);
  // The new document takes the place of the old one, so the set named "work" is gone while the
  // setup for the received scene is open.
  EXPECT_TRUE(editor.model.texture_sets.empty());
}

}  // namespace
// Export All into a folder: two textures of one name both land, the later one under a name
// of its own, instead of the second replacing the first.
TEST(MessageHandler, ExportingTwoTexturesOfOneNameIntoAFolderKeepsBoth) {
  AppFixture fx;
  EditorState& editor = fx.editor();
  model::TextureSet set;
  set.name = "Body";
  set.reference_resolution = {2, 2};
  editor.model.texture_sets.push_back(std::move(set));
  // The two textures named "Albedo" get different sizes, 2 and 3, so their files cannot be equal.
  // "Normal" shows that a name without a clash gets no suffix.
  for (const auto& [name, side] : {std::pair{"Albedo", 2u}, std::pair{"Albedo", 3u}, std::pair{"Normal", 2u}}) {
    model::ExportTexture texture;
    texture.name_format = model::SharedString(name);
    texture.active.value = true;
    // The override makes each texture use its own size; the 2 by 2 of the texture set would
    // otherwise be open to all of them.
    texture.resolution_policy.value = model::ResultionPolicy::Override;
    texture.resolution_override.value = {side, side};
    editor.model.export_profile.textures.push_back(std::move(texture));
  }
  const std::filesystem::path folder = fx.folder / "out";
  std::filesystem::create_directory(folder);

  fx.send(AppMessage(AppMessage::ExportAllTextures{std::make_shared<const std::filesystem::path>(folder)}));

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
  // A directory iterator gives its entries in no specified order, so the names are sorted before
  // the comparison.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Albedo.png", "Albedo_2.png", "Normal.png"}));
  // Reads the whole file in binary mode, so that no byte is translated on the way.
  auto bytes = [&](const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The names alone would also be right if one texture had been written twice; different contents
  // rule that out.
  EXPECT_NE(bytes("Albedo.png"), bytes("Albedo_2.png")) << "both files hold one of the two textures";
}

}  // namespace orvel
