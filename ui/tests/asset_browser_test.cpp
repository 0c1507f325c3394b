/*
 * Tests the asset browser: search ranking, listing, thumbnails, header, directory rows, folder
 * picking and scroll position. Library makes an editor state whose thumbnail requests the test can
 * read, build_asset_browser turns that state into a node tree, and the helpers search the tree for
 * widgets. Most checks read a button's prepared output or call a callback directly instead of
 * simulating input. Only the scroll test runs in a ViewHarness, because it needs a real layout and
 * a position that survives rebuilds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_state.h"
#include "support/editor_state_builder.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/line_edit.h"
#include "toolkit/scroll_container.h"
#include "toolkit/string_input_modal.h"
#include "toolkit/texture_view.h"
#include "toolkit/view_test_kit.h"
#include "ui/asset_browser.h"

namespace orvel {
namespace {

using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::find_node;
using uitest::StateView;
using uitest::widgets_in;

const AppMessage* app_message(const Message& message) { return message_as<AppMessage>(message); }

// The kind is the same for every asset; tests tell assets apart by name and key.
AssetEntry asset(std::string name, std::uint64_t key) { return AssetEntry{std::move(name), key, AssetKind::ColorImage}; }

AssetDirectory loaded(std::string name, std::vector<AssetEntry> assets) {
  return AssetDirectory{AssetDirectory::Loaded(std::move(assets)), std::move(name),
                        std::make_shared<const std::filesystem::path>("/library/" + name)};
}

// Only the receiving half goes into the directory, and the sender dies when this function returns,
// so no listing ever arrives and the directory stays without assets.
AssetDirectory scanning(std::string name) {
  auto channel = make_channel<std::vector<AssetEntry>>();
  return AssetDirectory{std::move(channel.second), std::move(name),
                        std::make_shared<const std::filesystem::path>("/library/" + name)};
}

// The thumbnail store of a test state sends its requests here; nothing answers them.
struct Library {
  // Both ends stay here: the sender is handed to each state built, and the receiver lets
  // requested() see what was asked for. States of one Library therefore share a single queue.
  std::pair<Sender<ThumbnailRequest>, Receiver<ThumbnailRequest>> requests = make_channel<ThumbnailRequest>();
  // One sender per state built, newest last, so a test can answer a request through
  // results.back(). Keeping them also keeps the result channels open.
  std::vector<Sender<ThumbnailResult>> results;

  // The directories are moved into the state, so a caller that needs them twice has to build them
  // again.
  EditorState state(std::vector<AssetDirectory> dirs, std::optional<std::size_t> selected, std::string query) {
    auto channel = make_channel<ThumbnailResult>();
    results.push_back(std::move(channel.first));
    EditorStateBuilder builder;
    builder.with([&](EditorState& e) {
      e.asset_manager->thumbnails = AssetThumbnails(requests.first, std::move(channel.second));
      e.asset_manager->directories = std::move(dirs);
      e.asset_manager->selected_directory = selected;
      e.asset_manager->search_query = std::move(query);
    });
    return builder.build();
  }
  // Returns the keys in the order they were asked for and empties the queue without blocking. A
  // second call therefore reports only requests made since the first.
  std::vector<std::uint64_t> requested() {
    std::vector<std::uint64_t> keys;
    while (auto r = requests.second.try_recv()) keys.push_back(r->key);
    return keys;
  }
};

// Returns an output for whatever asset it is given, which makes every tile clickable.
AssetPickCallback pick_all() {
  return std::make_shared<const std::function<std::optional<FrameOutput>(const AssetEntry&)>>(
      [](const AssetEntry& a) -> std::optional<FrameOutput> {
        return FrameOutput::message(std::make_unique<AppMessage>(AppMessage::UseAsset{a, 6}));
      });
}

// Searches depth first and tests a parent before its children. The result is null when nothing
// matches; otherwise it points into the tree and is valid only while that tree lives unchanged.
Node* first_node(Node& root, const std::function<bool(const Node&)>& match) {
  if (match(root)) return &root;
  for (Node& child : root.children)
    if (Node* found = first_node(child, match)) return found;
  return nullptr;
}

// The dynamic_cast also accepts widgets derived from W.
template <class W>
Node* first_widget(Node& root) {
  return first_node(root, [](const Node& n) { return dynamic_cast<const W*>(n.widget.get()) != nullptr; });
}

// The grid's cells as the user sees them: a tile's path, "*" marking a clickable one, and
// "" for an empty filler cell.
std::vector<std::string> cells(Node& browser) {
  std::vector<std::string> out;
  Node* grid = first_widget<Grid>(browser);
  // Without a grid the list is empty, which differs from a grid of fillers, where each cell adds
  // an empty string.
  if (!grid) return out;
  for (Node& cell : grid->children) {
    const bool clickable = dynamic_cast<Button*>(cell.widget.get()) != nullptr;
    std::vector<Label*> labels = widgets_in<Label>(cell);
    // The last label is the path, since a tile without an image has a placeholder text before it.
    // A cell without a label becomes "?", so a filler is expected to hold a label with empty text.
    std::string text = labels.empty() ? "?" : *labels.back()->text;
    out.push_back(clickable ? "*" + text : text);
  }
  return out;
}

// The message is looked up by its text, which is also its node id.
bool shows_no_assets(Node& browser) { return find_node(browser, "No Assets") != nullptr; }

// Gives what a click would send without sending it. The cast is to a reference, so a node that is
// not a button throws and fails the test.
const FrameOutput& click_of(Node& node) { return dynamic_cast<Button&>(*node.widget).prepared_output(); }

// An empty query matches with score 0, which is different from no match at all. In "rocks.png" the
// k comes after the c, so "kcor" finds its k but no c behind it; "rocks" fails on "rock.png" for
// want of an s.
TEST(FuzzyMatch, MatchesSubsequencesIgnoringCaseAndRanksBetterMatchesHigher) {
  EXPECT_EQ(fuzzy_match_score("", "anything"), 0);
  EXPECT_TRUE(fuzzy_match_score("RcK", "rocks/granite.png"));
  EXPECT_TRUE(fuzzy_match_score("gran", "Rocks/GRANITE.png"));
  EXPECT_FALSE(fuzzy_match_score("kcor", "rocks.png")) << "order counts";
  EXPECT_FALSE(fuzzy_match_score("rocks", "rock.png"));
  EXPECT_FALSE(fuzzy_match_score("longer than text", "short"));

  struct Better {
    const char* query;
    const char* better;
    const char* worse;
  };
  // Each pair isolates one ranking rule, and both texts contain the query. In the last pair "tile"
  // is an unbroken run in both, but it opens "TileFloor" and starts at the second letter of
  // "stilettos".
  const Better cases[] = {
      {"rock", "rock.png", "r_o_c_k.png"},              // one run beats scattered letters
      {"wood", "old/wood.png", "oldwood.png"},          // a word start beats mid-word
      {"bark", "bark.png", "trees/old/bark.png"},       // an earlier hit
      {"ab", "x_ab.png", "a_xxb.png"},                  // the best placement, not the first
      {"tile", "TileFloor.png", "stilettos.png"},
  };
  for (const Better& c : cases) {
    const auto better = fuzzy_match_score(c.query, c.better);
    const auto worse = fuzzy_match_score(c.query, c.worse);
    // Both scores must exist before they are dereferenced below, so this has to be an ASSERT.
    ASSERT_TRUE(better && worse) << c.query;
    EXPECT_GT(*better, *worse) << c.query << ": " << c.better << " vs " << c.worse;
  }
}

TEST(AssetBrowser, ListsTheSelectionOrEverythingFilteredBestFirstAndPadsToTheCrossCount) {
  // A function rather than a shared list, because each case moves the directories into its own
  // state. The order matters: the cases select by index, where 1 is still scanning and 3 is loaded
  // but empty.
  const auto library = [] {
    std::vector<AssetDirectory> dirs;
    dirs.push_back(loaded("Stone", {asset("rocks/granite.png", 1), asset("rocks/slate.png", 2), asset("sand.png", 3)}));
    dirs.push_back(scanning("Pending"));
    dirs.push_back(loaded("Wood", {asset("oak.png", 4), asset("pine.png", 5), asset("rocks/moss.png", 6)}));
    dirs.push_back(loaded("Empty", {}));
    return dirs;
  };
  struct Case {
    const char* what;
    std::optional<std::size_t> selected;
    std::string query;
    std::uint64_t cross_count;
    std::vector<std::string> cells;
  };
  // Padding only reaches the cross count; it does not complete later rows: three hits at a cross
  // count of 2 stay three cells, one hit at 3 becomes three, and none at 6 becomes six fillers.
  // For "sa", slate has one letter between its s and a, while granite must take the s of "rocks"
  // and has three, so slate comes first. Index 9 is past the four directories and counts as no
  // selection.
  const std::vector<Case> cases = {
      {"everything in directory order", std::nullopt, "", 2,
       {"*rocks/granite.png", "*rocks/slate.png", "*sand.png", "*oak.png", "*pine.png", "*rocks/moss.png"}},
      {"the selected directory", 2, "", 2, {"*oak.png", "*pine.png", "*rocks/moss.png"}},
      {"a stale selection lists everything", 9, "", 6,
       {"*rocks/granite.png", "*rocks/slate.png", "*sand.png", "*oak.png", "*pine.png", "*rocks/moss.png"}},
      {"a folder in the path matches all below it", std::nullopt, "ROCKS", 2,
       {"*rocks/granite.png", "*rocks/slate.png", "*rocks/moss.png"}},
      {"equal scores keep the listing order", std::nullopt, "rocks", 2,
       {"*rocks/granite.png", "*rocks/slate.png", "*rocks/moss.png"}},
      {"the best match first", std::nullopt, "sa", 2, {"*sand.png", "*rocks/slate.png", "*rocks/granite.png"}},
      {"fewer than the cross count are padded", 0, "sand", 3, {"*sand.png", "", ""}},
      {"no match", std::nullopt, "zzz", 2, {"", ""}},
      {"a selected directory still scanning", 1, "", 2, {"", ""}},
      {"an empty directory", 3, "", 6, {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    // A new Library for each case keeps the thumbnail requests of one build away from the next.
    Library lib;
    EditorState state = lib.state(library(), c.selected, c.query);
    Node browser = build_asset_browser(state, c.cross_count, false, true, pick_all());
    EXPECT_EQ(cells(browser), c.cells) << c.what;
    // A filler in first place means that nothing was listed, and exactly then the "No Assets"
    // message must appear.
    const bool empty = c.cells.empty() || c.cells.front().empty();
    EXPECT_EQ(shows_no_assets(browser), empty) << c.what;
  }

  Library lib;
  // With no directories at all the grid is still padded and the message still shown.
  EditorState none = lib.state({}, std::nullopt, "");
  Node browser = build_asset_browser(none, 2, true, false, pick_all());
  EXPECT_EQ(cells(browser), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(shows_no_assets(browser));
}

TEST(AssetBrowser, TilesFollowThePickCallbackAndThumbnailsAreAskedForListedAssetsOnly) {
  Library lib;
  std::vector<AssetDirectory> dirs;
  // The third name has a line break, so the expected cells also check that a tile shows only the
  // first line.
  dirs.push_back(loaded("Stone", {asset("granite.png", 1), asset("slate.png", 2), asset("marble.png\nsecond", 3)}));
  EditorState state = lib.state(std::move(dirs), std::nullopt, "");
  auto texture = std::make_shared<const TextureResource>();
  // Slate's texture is in the store before the build, so its tile shows an image and key 2 is
  // missing from the requests. The mutable borrow ends with this statement, before the build reads
  // the store.
  state.asset_manager->thumbnails.textures().borrow_mut()->emplace(2, texture);

  // Only slate is pickable; the callback's reference is released by the time the build ends.
  auto pick = std::make_shared<const std::function<std::optional<FrameOutput>(const AssetEntry&)>>(
      [](const AssetEntry& a) -> std::optional<FrameOutput> {
        // Returning no output leaves a tile listed but not clickable, which cells() shows by the
        // missing star.
        if (a.key != 2) return std::nullopt;
        return FrameOutput::message(std::make_unique<AppMessage>(AppMessage::UseAsset{a, 5}));
      });
  Node browser = build_asset_browser(state, 2, true, false, pick);
  EXPECT_EQ(pick.use_count(), 1);
  EXPECT_EQ(cells(browser), (std::vector<std::string>{"granite.png", "*slate.png", "marble.png"}));

  Node* grid = first_widget<Grid>(browser);
  ASSERT_NE(grid, nullptr);
  // Cell 1 is slate, the only one with a button; the others would make click_of throw.
  const FrameOutput& out = click_of(grid->children[1]);
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(app_message(*out.messages[0])->get_if<AppMessage::UseAsset>()->asset.key, 2u);
  auto images = widgets_in<TextureImage>(browser);
  ASSERT_EQ(images.size(), 1u);
  // Compares the pointers, so the tile must share the stored texture and not hold a copy of it.
  EXPECT_EQ(images[0]->texture, texture);
  const std::vector<Label*> placeholder = widgets_in<Label>(grid->children[0]);
  // The first label is the placeholder in the image's place and the second is the name.
  ASSERT_EQ(placeholder.size(), 2u);
  EXPECT_EQ(*placeholder[0]->text, "Loading");
  // Reading the queue also empties it, so the check after the next build sees new requests only.
  EXPECT_EQ(lib.requested(), (std::vector<std::uint64_t>{1, 3}));

  // The next build asks for nothing again, and a filter that drops granite never asks for it.
  Node again = build_asset_browser(state, 2, true, false, pick);
  EXPECT_TRUE(lib.requested().empty());
  // A separate Library has a store that has not asked for anything yet, so the missing key 1 can
  // only come from the filter.
  Library other;
  std::vector<AssetDirectory> more;
  more.push_back(loaded("Stone", {asset("granite.png", 1), asset("slate.png", 2)}));
  EditorState filtered = other.state(std::move(more), std::nullopt, "slate");
  Node f = build_asset_browser(filtered, 2, true, false, pick);
  EXPECT_EQ(other.requested(), (std::vector<std::uint64_t>{2}));
}

TEST(AssetBrowser, AnAssetWhosePreviewFailedShowsNoPreviewInsteadOfLoadingAndIsNotAskedForAgain) {
  Library lib;
  std::vector<AssetDirectory> dirs;
  dirs.push_back(loaded("Sky", {asset("empty.exr", 1), asset("clouds.png", 2)}));
  EditorState state = lib.state(std::move(dirs), std::nullopt, "");
  Node first = build_asset_browser(state, 2, true, false, pick_all());
  // Both previews must have been asked for before one can be answered; this also clears the queue
  // for the last check.
  EXPECT_EQ(lib.requested(), (std::vector<std::uint64_t>{1, 2}));
  // A result without a texture is how a failed preview arrives. It changes the tile only after
  // drain_finished has taken it from the channel and the browser is built again.
  lib.results.back().send({1, {}});
  state.asset_manager->thumbnails.drain_finished();

  Node browser = build_asset_browser(state, 2, true, false, pick_all());
  Node* grid = first_widget<Grid>(browser);
  ASSERT_NE(grid, nullptr);
  const std::vector<Label*> broken = widgets_in<Label>(grid->children[0]);
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_EQ(*broken[0]->text, "No Preview");
  // Clouds got no answer, so it must still say "Loading": a failure affects only the asset with
  // its key.
  const std::vector<Label*> waiting = widgets_in<Label>(grid->children[1]);
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(*waiting[0]->text, "Loading");
  // Neither asset is asked for again, the failed one no more than the one still waiting.
  EXPECT_TRUE(lib.requested().empty());
}

TEST(AssetBrowser, HeaderHasTheClearButtonOnlyWithAQueryAndTheCloseButtonOnlyWhenClosable) {
  Library lib;
  // Runs the four combinations of query and closable, so neither button can depend on the other's
  // condition.
  for (const std::string query : {"", "oak"}) {
    for (const bool closable : {false, true}) {
      EditorState state = lib.state({}, std::nullopt, query);
      Node browser = build_asset_browser(state, 2, false, closable, pick_all());
      Node* header = find_node(browser, "asset_browser_header");
      ASSERT_NE(header, nullptr);
      Node* clear = find_node(browser, "asset_browser_clear_search_btn");
      EXPECT_EQ(clear != nullptr, !query.empty());
      if (clear) {
        const FrameOutput& out = click_of(*clear);
        ASSERT_EQ(out.messages.size(), 1u);
        // Clearing is an ordinary query message with an empty string.
        EXPECT_EQ(*app_message(*out.messages[0]), AppMessage(AppMessage::SetAssetSearchQuery{""}));
      }
      std::vector<const FrameOutput*> closes;
      // Collects the header's own buttons except the clear button. When that one is absent the
      // pointer is null and excludes nothing.
      for (Node& child : header->children)
        if (auto* b = dynamic_cast<Button*>(child.widget.get()); b && &child != clear) closes.push_back(&b->prepared_output());
      ASSERT_EQ(closes.size(), closable ? 1u : 0u);
      if (closable) {
        EXPECT_EQ(*app_message(*closes[0]->messages.at(0)), AppMessage(AppMessage::SetAssetBrowserOpen{false}));
      }

      Node* field = find_node(browser, "asset_browser_search_field");
      ASSERT_NE(field, nullptr);
      auto& edit = dynamic_cast<LineEdit&>(*field->widget);
      EXPECT_EQ(edit.property.value, query);
      EXPECT_EQ(edit.controller.placeholder, "Search...");
      // Works on a copy, so the field's own controller keeps its text. The copy is emptied first
      // so that the whole limit is available: of 10000 inserted characters, 256 remain.
      LineEditController pasted = edit.controller;  // a pasted page is cut to a search's length
      pasted.set_text("");
      pasted.insert_text(std::string(10000, 'x'));
      EXPECT_EQ(pasted.text, std::string(256, 'x'));
      Property<std::string> typed;
      typed.value = "new text";
      // Calls the commit handler as the field would, and checks the message it returns instead of
      // a changed state.
      auto sent = (*edit.binding.on_commit)(typed);
      EXPECT_EQ(*app_message(*sent), AppMessage(AppMessage::SetAssetSearchQuery{"new text"}));
    }
  }
}

TEST(AssetBrowser, DirectoryRowsSelectAndOnlyTheSelectedRowHasTheMenu) {
  Library lib;
  std::vector<AssetDirectory> dirs;
  dirs.push_back(loaded("Stone", {}));
  // This name has two lines: the row's id and the rename field keep the whole name, while the
  // label shows just "Wood".
  dirs.push_back(loaded("Wood\nsecond line", {}));
  dirs.push_back(scanning("Metal"));
  // Index 1 is selected, so the loop below expects the menu and the fill on that row alone.
  EditorState state = lib.state(std::move(dirs), 1, "");
  Node browser = build_asset_browser(state, 2, false, true, pick_all());
  Node* column = find_node(browser, "asset_browser_directories");
  ASSERT_NE(column, nullptr);

  const char* names[] = {"Stone", "Wood\nsecond line", "Metal"};
  for (std::size_t i = 0; i < 3; ++i) {
    Node* row = find_node(*column, names[i]);
    ASSERT_NE(row, nullptr) << i;
    const FrameOutput& out = click_of(*row);
    ASSERT_EQ(out.messages.size(), 1u);
    // The message carries the row's index, and a directory that is still scanning can be selected
    // like the others.
    EXPECT_EQ(*app_message(*out.messages[0]), AppMessage(AppMessage::SelectAssetDirectory{i}));
    const std::vector<Label*> labels = widgets_in<Label>(*row);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(*labels.front()->text, i == 1 ? "Wood" : names[i]) << "first line only";
    EXPECT_EQ(row->paint_hooks.size(), i == 1 ? 1u : 0u) << "the selected row's fill";

    // The menu has the third cell of the row's content. In an unselected row this cell is an empty
    // 28 px square, so the space stays reserved although there is no button.
    Node& menu_cell = row->children.at(0).children.at(2);
    if (i != 1) {
      EXPECT_EQ(menu_cell.preferred_override, (Size2{28 * 256, 28 * 256}));
      EXPECT_EQ(dynamic_cast<Button*>(menu_cell.widget.get()), nullptr);
      continue;
    }
    const FrameOutput& open = click_of(menu_cell);
    // The button opens the menu as a new layer, so its entries are reached through the layer's
    // root widget and not through the browser's tree.
    ASSERT_EQ(open.layer_ops.size(), 1u);
    auto& menu = dynamic_cast<ContextualMenuView&>(*open.layer_ops[0].layer->root_widget);
    ASSERT_EQ(menu.entries.size(), 4u);
    auto& rename = std::get<MenuEntry::Action>(menu.entries[0].form);
    EXPECT_EQ(rename.label, "Rename");
    // Rename does not send a message itself: its output opens a text dialog, already filled with
    // the full name, and the dialog's commit sends the new one.
    auto& modal = dynamic_cast<StringInputView&>(*rename.output.layer_ops.at(0).layer->root_widget);
    EXPECT_EQ(modal.title, "Directory Name");
    EXPECT_EQ(modal.property.value, names[1]);
    // An empty text is sent as well, so the dialog does not filter names; whatever handles the
    // message receives it.
    for (const std::string text : {"", "Timber"}) {
      Property<std::string> typed;
      typed.value = text;
      EXPECT_EQ(*app_message(*(*modal.binding.on_commit)(typed)),
                AppMessage(AppMessage::RenameAssetDirectory{1, text}));
    }
    auto& reload = std::get<MenuEntry::Send>(menu.entries[1].form);
    EXPECT_EQ(reload.label, "Reload");
    // Reload and Remove hold their message directly. Both carry index 1, the row the menu was
    // opened from, so it must still refer to the same directory when it is handled.
    EXPECT_EQ(*app_message(*reload.message), AppMessage(AppMessage::ReloadAssetDirectory{1}));
    EXPECT_TRUE(std::holds_alternative<MenuEntry::Separator>(menu.entries[2].form));
    auto& remove = std::get<MenuEntry::Send>(menu.entries[3].form);
    EXPECT_EQ(remove.label, "Remove");
    EXPECT_EQ(*app_message(*remove.message), AppMessage(AppMessage::RemoveAssetDirectory{1}));
  }
}

TEST(AssetBrowser, AddFolderAsksForAFolderAndAddsWhatWasChosen) {
  Library lib;
  EditorState state = lib.state({}, std::nullopt, "");
  Node browser = build_asset_browser(state, 2, false, true, pick_all());
  Node* add = find_node(browser, "asset_browser_scan_btn");
  ASSERT_NE(add, nullptr);
  const FrameOutput& out = click_of(*add);
  // The click asks the platform for a folder dialog and adds nothing by itself; the message comes
  // only from the callback.
  ASSERT_EQ(out.platform_requests.size(), 1u);
  const auto& pick = std::get<PickFolderRequest>(out.platform_requests[0]);
  EXPECT_EQ(pick.start_directory, nullptr);
  ASSERT_TRUE(pick.callback);

  // A cancelled dialog calls back without a path and must produce no message.
  EXPECT_TRUE((*pick.callback)(std::nullopt).empty()) << "cancelled";
  MessageList added = (*pick.callback)(std::filesystem::path("/textures/stone"));
  ASSERT_EQ(added.size(), 1u);
  // The expected message has its own shared pointer, so the two are equal only if the paths
  // themselves are compared.
  EXPECT_EQ(*app_message(*added[0]),
            AppMessage(AppMessage::AddAssetDirectory{std::make_shared<const std::filesystem::path>("/textures/stone")}));
}

// The asset area's scroll position lives under the query's identity.
TEST(AssetBrowser, ANewQueryStartsTheAssetAreaScrolledBackToItsStart) {
  Library lib;
  std::vector<AssetEntry> many;
  // All sixty names contain both "stone" and "ston", so changing the query later leaves the
  // listing as it is. The keys start at 1.
  for (std::uint64_t i = 0; i < 60; ++i) many.push_back(asset("stone_" + std::to_string(i) + ".png", i + 1));
  std::vector<AssetDirectory> dirs;
  dirs.push_back(loaded("Stone", std::move(many)));
  // The app owns the state and the view builds from it, so a change to app.editor shows at the
  // next rebuild.
  EditorApp app(lib.state(std::move(dirs), std::nullopt, "stone"));
  testkit::ViewHarness harness(std::make_unique<StateView>([](const EditorState& e) {
                                 return build_asset_browser(e, 2, false, true, nullptr);
                               }),
                               1000, 220);
  harness.app = &app;
  // The app is attached after the harness was made, so the view must be built again to show its
  // state.
  harness.rebuild();

  // Looks the scroller up by the query on every call, because a rebuild may replace the nodes and
  // a kept reference could dangle.
  const auto scroller = [&harness](const char* query) -> ScrollContainer& {
    Node* node = harness.find(query);
    EXPECT_NE(node, nullptr);
    return harness.widget_of<ScrollContainer>(*node);
  };
  // The content has to be wider than the view; without a range to scroll, the offsets below would
  // prove nothing.
  ASSERT_GT(scroller("stone").state.range_x, 0);
  // Scrolling forward makes the offset negative: -100 * 256 = -25600 is 100 px into the listing.
  scroller("stone").state.offset_x = -100 * 256;
  harness.rebuild();
  EXPECT_EQ(scroller("stone").state.offset_x, -100 * 256) << "same query keeps the position";

  // The same sixty assets still match, so an offset of 0 comes from the new identity and not from
  // a shorter listing.
  app.editor.asset_manager->search_query = "ston";
  harness.rebuild();
  EXPECT_EQ(scroller("ston").state.offset_x, 0);
}

}  // namespace
}  // namespace orvel
