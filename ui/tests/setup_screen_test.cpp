/*
 * Builds the document setup screen, its form fields and the pending-import dialog as node trees,
 * then checks which parts and labels appear and which messages their controls produce. Most tests
 * need no input events: they read a button's prepared output or call a binding directly, and
 * compare the message with the expected one. The tap test instead puts the screen in a view
 * harness with an editor state and sends presses and releases. Tests that look for visible text
 * set the locale to "en" before building, since labels are matched by their exact English wording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "support/editor_state_builder.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "ui/import_pending_dialog.h"
#include "ui/setup_fields.h"
#include "toolkit/view_test_kit.h"
#include "ui/setup_screen.h"

namespace orvel {
namespace {

using uitest::find_node;
using uitest::widgets_in;
using Mode = model::TextureSetDisplayMode;

// The meshes and textures are default-constructed entries: the tests use only how many there are,
// and the name.
IrScene scene_named(std::string name, std::size_t meshes, std::size_t textures) {
  IrScene scene;
  scene.name = std::move(name);
  scene.meshes.resize(meshes);
  scene.textures.resize(textures);
  return scene;
}

// The one application message of a click output.
const AppMessage* app_message_of(const FrameOutput& output) {
  // Null covers both no message and several, so a test that gets a pointer back also knows that
  // the click sent nothing else.
  if (output.messages.size() != 1) return nullptr;
  return message_as<AppMessage>(*output.messages[0]);
}

// Every button's click output in tree order.
std::vector<const FrameOutput*> button_outputs(Node& root) {
  // The pointers refer to outputs reached through the buttons, so the tree must stay alive and
  // unchanged while the vector is in use.
  std::vector<const FrameOutput*> out;
  for (Button* button : widgets_in<Button>(root)) out.push_back(&button->prepared_output());
  return out;
}

std::vector<std::string> label_texts(Node& root) {
  std::vector<std::string> out;
  // Copies the strings, so the result can be kept or compared without the tree.
  for (Label* label : widgets_in<Label>(root)) out.push_back(*label->text);
  return out;
}

// Matches a whole label, not a part of one: "Robot" would not be found in a label reading "Robot
// arm".
bool has_label(Node& root, std::string_view text) {
  const auto texts = label_texts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(SetupScreen, ImportScreenWithoutASceneAndTheFormWithOne) {
  set_current_locale("en");
  InitialDocumentSetup setup;
  // A setup without a scene selects the import variant; the same function is called again below
  // once a scene is set.
  Node import = build_setup_screen(setup);
  const auto& backdrop = dynamic_cast<PaddedBox&>(*import.widget);
  EXPECT_TRUE(backdrop.block_pointer);
  EXPECT_EQ(backdrop.style, BoxStyleRef::of(BoxStyle{0x7F000000u}));
  Node* panel = find_node(import, "initial_setup_inspector_panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->min_override, (Size2{600 * 256, 400 * 256}));
  EXPECT_TRUE(dynamic_cast<PaddedBox&>(*panel->widget).block_pointer);
  EXPECT_NE(find_node(import, "initial_setup_scene_hash_panel"), nullptr);
  EXPECT_NE(find_node(import, "initial_setup_import_scene_button"), nullptr);
  // The scene header and the import button exclude each other: here the button is present and the
  // header absent, and with a scene it is the other way round.
  EXPECT_EQ(find_node(import, "initial_setup_scene_info_header"), nullptr);
  EXPECT_TRUE(has_label(import, "Supported Scene/Mesh Formats:"));
  EXPECT_TRUE(has_label(import, ".obj, .glb, .gltf, .fbx, .vrm, .stl"));
  // Skip first (top right), then the import button with its dialog request.
  const auto outputs = button_outputs(import);
  // Stops the test on a wrong count, because the outputs are indexed below and their order tells
  // the two buttons apart.
  ASSERT_EQ(outputs.size(), 2u);
  const AppMessage* skip = app_message_of(*outputs[0]);
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(*skip, AppMessage(AppMessage::ResetDomainsToDefault{}));
  // The import click only asks the platform for a file dialog. No application message exists until
  // the request's callback runs with the chosen paths.
  ASSERT_EQ(outputs[1]->platform_requests.size(), 1u);
  EXPECT_TRUE(outputs[1]->messages.empty());
  const auto* request = std::get_if<OpenFilesRequest>(&outputs[1]->platform_requests[0]);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->multiple, 0);
  // The request carries no extension filter, so the callback has to accept a path of any type.
  EXPECT_TRUE(request->extensions.empty());
  EXPECT_EQ(request->start_directory, nullptr);
  // Calling the callback by hand takes the place of the platform's answer: one path in, one load
  // message out.
  const MessageList chosen = (*request->callback)({"/scenes/robot.glb"});
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(*message_as<AppMessage>(*chosen[0]),
            AppMessage(AppMessage::LoadSetupScene{PersistentFile::file_system("/scenes/robot.glb")}));

  // Only the scene changes, so the differences below come from its presence alone. The counts 3
  // and 2 must reappear in the label "3 meshes, 2 textures".
  setup.scene = scene_named("Robot", 3, 2);
  Node form = build_setup_screen(setup);
  EXPECT_NE(find_node(form, "initial_setup_inspector_panel"), nullptr);
  EXPECT_NE(find_node(form, "initial_setup_scene_hash_panel"), nullptr);
  EXPECT_NE(find_node(form, "initial_setup_scene_info_header"), nullptr);
  EXPECT_EQ(find_node(form, "initial_setup_import_scene_button"), nullptr);
  EXPECT_TRUE(has_label(form, "Robot"));
  EXPECT_TRUE(has_label(form, "3 meshes, 2 textures"));
  // The header's close button, then "Create Document" (the choices build their buttons later).
  const auto form_outputs = button_outputs(form);
  ASSERT_EQ(form_outputs.size(), 2u);
  EXPECT_EQ(*app_message_of(*form_outputs[0]), AppMessage(AppMessage::ClearSetupScene{}));
  EXPECT_EQ(*app_message_of(*form_outputs[1]), AppMessage(AppMessage::SetupDocument{}));
  EXPECT_TRUE(has_label(form, "Create Document"));
}

TEST(SetupScreen, ASceneWithoutMeshesOrTexturesShowsBothCountsZero) {
  set_current_locale("en");
  // The scene is a separate argument and the setup itself holds none, so the counts on the form
  // are taken from that argument.
  Node form = build_setup_form(InitialDocumentSetup{}, scene_named("", 0, 0));
  EXPECT_TRUE(has_label(form, "0 meshes, 0 textures"));
}

TEST(SetupScreen, TheDialogLoadsOnlyTheFirstChosenFile) {
  const PersistentFile first = PersistentFile::file_system("/scenes/first.glb");
  const PersistentFile second = PersistentFile::embedded("second.vrm");
  // An entry of the dialog result may hold no file, hence the optional elements. An empty "loaded"
  // means that no message may be sent.
  struct Case {
    const char* what;
    std::vector<std::optional<PersistentFile>> chosen;
    std::optional<PersistentFile> loaded;
  };
  const Case cases[] = {
      {"cancelled", {}, std::nullopt},
      {"one file", {first}, first},
      {"two files", {first, second}, first},
      {"first entry without a file", {std::nullopt, second}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Only the first entry counts, even when it has no file: for {nullopt, second} the result is
    // empty, and the second entry is not used as a fallback.
    const MessageList out = setup_scene_dialog_result_message(c.chosen);
    // The expected size follows from the case, 1 with a file to load and 0 without. Asserting it
    // also protects the access to out[0] below.
    ASSERT_EQ(out.size(), c.loaded ? 1u : 0u) << c.what;
    if (c.loaded) {
      EXPECT_EQ(*message_as<AppMessage>(*out[0]), AppMessage(AppMessage::LoadSetupScene{*c.loaded})) << c.what;
    }
  }

  // The platform answers with paths: each becomes a file-system file, whatever its type.
  PlatformRequest request = setup_scene_open_request();
  // The reference points into the request, which therefore has to outlive the calls.
  const auto& callback = *std::get<OpenFilesRequest>(request).callback;
  // No paths is how a cancelled dialog looks at this level, and it yields no message.
  EXPECT_TRUE(callback({}).empty());
  // The .txt path comes first and is the one loaded, although the second path has a supported
  // scene extension: neither the order nor the type is corrected.
  const MessageList two = callback({"/x/a.txt", "/x/b.glb"});
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(*message_as<AppMessage>(*two[0]),
            AppMessage(AppMessage::LoadSetupScene{PersistentFile::file_system("/x/a.txt")}));
}

TEST(SetupFields, PropertiesCarryTheRecordsIdsAndValues) {
  InitialDocumentSetup setup;
  setup.domain_setup.value = DomainSetup::BasicPbr;
  // Replaces the value but carries the existing id over, since the property and its commit message
  // are matched to the field by that id.
  setup.resolution = {{1024, 512}, setup.resolution.id};
  setup.texture_set_display_policy.value = Mode::GpuForward;

  // The ids are compared with those of this setup object, while the id texts are fixed strings.
  // The value must be the one stored above, not a default.
  const auto domain = domain_setup_property(setup);
  EXPECT_EQ(domain.id, setup.domain_setup.id);
  EXPECT_EQ(domain.value, DomainSetup::BasicPbr);
  EXPECT_EQ(domain.id_text(), "initial_document_setup.domain_setup");
  const auto policy = resolution_policy_property(setup);
  EXPECT_EQ(policy.id, setup.resolution_policy.id);
  EXPECT_EQ(policy.id_text(), "initial_document_setup.resolution_policy");
  const auto resolution = setup_resolution_property(setup);
  EXPECT_EQ(resolution.id, setup.resolution.id);
  EXPECT_EQ(resolution.value, (WidthHeight{1024, 512}));
  // The default is held as a function in the first alternative of a variant. It gives 4096 x 4096
  // even though the stored value is 1024 x 512, so it does not follow the current value.
  EXPECT_EQ(std::get<0>(resolution.default_value)(), (WidthHeight{4096, 4096}));
  EXPECT_EQ(resolution.id_text(), "initial_document_setup.resolution");
  const auto display = display_policy_property(setup);
  EXPECT_EQ(display.id, setup.texture_set_display_policy.id);
  EXPECT_EQ(display.id_text(), "initial_document_setup.texture_set_display_policy");
  // Passes only if all three bounds are null; one that is set makes the whole expression true.
  EXPECT_FALSE(domain.min.get() || domain.max.get() || resolution.max.get());

  // The commit of the custom resolution: the pair, the id, tag 2.
  const auto message = make_resolution_property_message(resolution);
  const auto* commit = message_as<PropertyMessage>(*message);
  ASSERT_NE(commit, nullptr);
  EXPECT_EQ(commit->id, setup.resolution.id);
  EXPECT_EQ(commit->tag, property_tag::kCommit);
  // The typed access gives a pointer, so it is checked before the value is read.
  ASSERT_NE(commit->value_as<WidthHeight>(), nullptr);
  EXPECT_EQ(*commit->value_as<WidthHeight>(), (WidthHeight{1024, 512}));
}

// Picking each option of a choice control sends its value with the field's id into the
// queue; the stored value is the one marked.
template <class T>
void expect_choices(Node node, UniqueId id, std::vector<T> values, std::size_t selected, std::uint64_t layout_kind) {
  // A cast to a reference throws when the widget is of another type, so a wrong control fails here
  // and not in a later check.
  auto& choices = dynamic_cast<ChoiceButtons<T>&>(*node.widget);
  EXPECT_EQ(choices.layout_kind, layout_kind);
  // The layout kind also decides the background: kind 1 has one, and kind 0, used by the domain
  // presets, has none.
  EXPECT_EQ(choices.background.has_value(), layout_kind == 1);
  EXPECT_EQ(choices.highlight_style, BoxStyleRef::surface(2));
  EXPECT_FALSE(choices.close_on_pick);
  // The index comes from the stored value. With Custom stored and the options {Default, Custom},
  // it is 1.
  EXPECT_EQ(choices.selected_index(), selected);
  // The loop indexes both lists with the same counter, so their lengths must agree first.
  ASSERT_EQ(choices.choices.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(choices.choices[i].value, values[i]);
    // Asks the binding what a pick would send, without a click. The setup is not changed by this,
    // so the options can be tried one after another.
    const FrameOutput out = choices.binding.pick_output(values[i]);
    ASSERT_EQ(out.messages.size(), 1u);
    const auto* message = message_as<PropertyMessage>(*out.messages[0]);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->id, id);
    ASSERT_NE(message->value_as<T>(), nullptr);
    EXPECT_EQ(*message->value_as<T>(), values[i]);
  }
}

TEST(SetupFields, EachChoiceSendsItsValueWithItsFieldsId) {
  set_current_locale("en");
  InitialDocumentSetup setup;
  // Two fields are moved to their second option, which is why index 1 is expected for them below.
  // The domain setup keeps its initial value and is expected at index 0.
  setup.resolution_policy.value = SetupResolutionPolicy::Custom;
  setup.texture_set_display_policy.value = Mode::GpuForward;
  expect_choices<DomainSetup>(build_domain_preset_choices(setup), setup.domain_setup.id,
                              {DomainSetup::SingleColor, DomainSetup::BasicPbr}, 0, 0);
  expect_choices<SetupResolutionPolicy>(build_resolution_policy_choices(setup), setup.resolution_policy.id,
                                        {SetupResolutionPolicy::Default, SetupResolutionPolicy::Custom}, 1, 1);
  expect_choices<Mode>(build_display_policy_choices(setup), setup.texture_set_display_policy.id,
                       {Mode::CpuDeferred, Mode::GpuForward}, 1, 1);

  // A preset card: the paint icon, the title and the description.
  ChoiceOption<DomainSetup> card = build_domain_preset_card("Title", "Words", DomainSetup::BasicPbr);
  EXPECT_EQ(card.value, DomainSetup::BasicPbr);
  ASSERT_NE(card.label.node(), nullptr);
  // The helpers take a mutable Node, so they work on a copy and leave the card's own label alone.
  Node label = clone_node(*card.label.node());
  EXPECT_EQ(label_texts(label), (std::vector<std::string>{"Title", "Words"}));
  // One icon and two labels make three children; the count is asserted before the first one is
  // taken as the icon.
  ASSERT_EQ(label.children.size(), 3u);
  EXPECT_EQ(dynamic_cast<Icon&>(*label.children[0].widget).name, "tool::paint");
}

TEST(SetupFields, TheResolutionRowOnlyForCustomKeepingTheCustomValue) {
  set_current_locale("en");
  InitialDocumentSetup setup;
  setup.scene = scene_named("Cube", 1, 0);
  setup.resolution.value = {2048, 1024};
  // Going from Custom to Default and back shows that hiding the row does not lose the custom size:
  // 2048 x 1024 is set once, before the loop, and must show up in both Custom passes.
  for (const auto policy : {SetupResolutionPolicy::Custom, SetupResolutionPolicy::Default,
                            SetupResolutionPolicy::Custom}) {
    setup.resolution_policy.value = policy;
    Node form = build_setup_form(setup, *setup.scene);
    const auto buttons = widgets_in<ResolutionValueButton>(form);
    const bool custom = policy == SetupResolutionPolicy::Custom;
    ASSERT_EQ(buttons.size(), custom ? 1u : 0u);
    // Both the policy row ("setup.resolution" in English) and the custom row are "Resolution".
    std::vector<Node*> all;
    // The two rows share one id and find_node gives back a single node, so the whole tree is
    // collected and the matches are counted.
    collect_preorder(form, all);
    const auto rows = std::count_if(all.begin(), all.end(), [](Node* n) { return n->id == node_id("Resolution"); });
    EXPECT_EQ(rows, custom ? 2 : 1);
    if (!custom) continue;
    const ResolutionValueButton& button = *buttons[0];
    EXPECT_EQ(button.property.value, (WidthHeight{2048, 1024}));
    EXPECT_EQ(button.property.id, setup.resolution.id);
    EXPECT_EQ(button.max_width, 65536u);
    EXPECT_EQ(button.max_height, 65536u);
    // Only the commit callback is bound. Nothing is reported when an edit begins or while it is in
    // progress.
    EXPECT_FALSE(button.binding.target || button.binding.on_begin || button.binding.on_change);
    ASSERT_TRUE(button.binding.on_commit);
    // The callback takes the property as its argument and packs that property's value into the
    // message.
    const auto commit = (*button.binding.on_commit)(button.property);
    EXPECT_EQ(*message_as<PropertyMessage>(*commit)->value_as<WidthHeight>(), (WidthHeight{2048, 1024}));
  }
}

// Taps through the driver: a tapped option reaches the application as a commit message with
// the field's id, and the custom resolution opens its selector.
TEST(SetupFields, TappedOptionsReachTheApplicationWithTheFieldsId) {
  set_current_locale("en");
  // The setup must exist before the view is built, because the builder below dereferences it. The
  // scene selects the form over the import screen, and the Custom policy puts the resolution
  // button into the tree for the last step.
  uitest::EditorApp app(uitest::EditorStateBuilder()
                            .with([](EditorState& e) {
                              InitialDocumentSetup& setup = e.initial_document_setup.emplace();
                              setup.scene = scene_named("Robot", 1, 1);
                              setup.resolution_policy.value = SetupResolutionPolicy::Custom;
                            })
                            .build());
  testkit::ViewHarness harness(std::make_unique<uitest::StateView>(
                                   [](const EditorState& e) { return build_setup_screen(*e.initial_document_setup); }),
                               900, 700);
  // The application is attached before the rebuild, since the view is built from its editor state.
  harness.app = &app;
  harness.rebuild();
  const InitialDocumentSetup& setup = *app.editor.initial_document_setup;

  // Presses and releases at the centre of the node with 50 ms between them, then runs a frame. A
  // node at (10, 20) sized 100 x 40 is tapped at (60, 40).
  const auto tap = [&](const Node& node) {
    const testkit::RectPx r = testkit::rect_px(node);
    harness.press(r.x + r.width / 2, r.y + r.height / 2);
    harness.advance_ms(50);
    harness.release(r.x + r.width / 2, r.y + r.height / 2);
    harness.frame();
  };
  // The loop does not stop at a match, so the last node with this exact text is tapped. The
  // assertion leaves only the lambda, not the test.
  const auto tap_label = [&](std::string_view text) {
    Node* found = nullptr;
    for (Node* node : harness.all_nodes()) {
      auto* label = dynamic_cast<Label*>(node->widget.get());
      if (label && *label->text == text) found = node;
    }
    ASSERT_NE(found, nullptr) << text;
    tap(*found);
  };
  // The fields have different value types, so each case brings its own check of the value.
  struct Case {
    const char* label;
    UniqueId id;
    std::function<bool(const PropertyMessage&)> holds;
  };
  const Case cases[] = {
      {"Basic PBR", setup.domain_setup.id,
       [](const PropertyMessage& m) { return m.value_as<DomainSetup>() && *m.value_as<DomainSetup>() == DomainSetup::BasicPbr; }},
      {"Default (4K)", setup.resolution_policy.id,
       [](const PropertyMessage& m) {
         const auto* v = m.value_as<SetupResolutionPolicy>();
         return v && *v == SetupResolutionPolicy::Default;
       }},
      {"Transparent", setup.texture_set_display_policy.id,
       [](const PropertyMessage& m) { return m.value_as<Mode>() && *m.value_as<Mode>() == Mode::GpuForward; }},
  };
  for (const Case& c : cases) {
    tap_label(c.label);
    // Taking the messages after each tap keeps the cases apart. The list stays in a variable
    // because the pointers in "changes" refer to its messages.
    const MessageList got = harness.take_messages();
    const auto changes = testkit::ViewHarness::messages_of<PropertyMessage>(got);
    ASSERT_EQ(changes.size(), 1u) << c.label;
    EXPECT_EQ(changes[0]->id, c.id) << c.label;
    EXPECT_EQ(changes[0]->tag, property_tag::kCommit) << c.label;
    EXPECT_TRUE(c.holds(*changes[0])) << c.label;
  }

  // The taps above were collected as messages and not applied to the setup, so the policy is still
  // Custom and the button is still there.
  Node* resolution = harness.find_widget<ResolutionValueButton>();
  ASSERT_NE(resolution, nullptr);
  tap(*resolution);
  // Layer 0 is the screen itself; the selector opens as a second layer above it.
  ASSERT_EQ(harness.layers().size(), 2u);
  EXPECT_EQ(harness.layer(1).name, "resolution_selector");
}

TEST(ImportPendingDialog, ThreeAnswersAndTheNameFillingTheTitle) {
  set_current_locale("en");
  for (const char* name : {"Statue", ""}) {
    Node dialog = build_import_pending_dialog(scene_named(name, 1, 1));
    const auto& backdrop = dynamic_cast<PaddedBox&>(*dialog.widget);
    // Unlike the setup screen's backdrop, this one does not block the pointer, though both have
    // the same style.
    EXPECT_FALSE(backdrop.block_pointer);
    EXPECT_EQ(backdrop.style, BoxStyleRef::of(BoxStyle{0x7F000000u}));
    EXPECT_EQ(dialog.fill, (std::array<std::uint8_t, 2>{1, 1}));
    Node* panel = find_node(dialog, "import_pending_dialog_panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->min_override, (Size2{400 * 256, 0}));
    EXPECT_EQ(dynamic_cast<PaddedBox&>(*panel->widget).style, BoxStyleRef::background(0));

    // Compares the full list in tree order, so an extra or moved label fails too. The scene's name
    // comes first, as the title.
    EXPECT_EQ(label_texts(dialog), (std::vector<std::string>{name, "Import scene file", "Add to Current Document",
                                                             "Create New Document"}));
    // The title fills its row, so the close button stays at the right end.
    Node& title_row = panel->children.at(0).children.at(0);
    ASSERT_EQ(title_row.children.size(), 2u);
    EXPECT_EQ(title_row.children[0].fill[0], 1);

    const auto outputs = button_outputs(dialog);
    // Three buttons against four labels: the close button has no text, while the title and "Import
    // scene file" are plain labels. Closing discards the pending import.
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(*app_message_of(*outputs[0]), AppMessage(AppMessage::DiscardPendingSceneImport{}));
    EXPECT_EQ(*app_message_of(*outputs[1]), AppMessage(AppMessage::ConfirmPendingSceneImport{}));
    EXPECT_EQ(*app_message_of(*outputs[2]), AppMessage(AppMessage::CreateDocumentFromPendingScene{}));
  }
}

}  // namespace
}  // namespace orvel
