/*
 * Builds the asset browser as a node tree from the editor state: a directory column on the left, a
 * search header above a scrolling asset grid on the right. The selected directory and the search
 * query live in the asset manager; they decide which assets are listed, and a fuzzy score orders
 * the matches. Controls do not change that state themselves but carry messages, or a folder
 * request whose callback returns messages, and the next build shows the result. The one thing
 * building can alter is the thumbnail store, which may be asked for missing previews. The editor's
 * asset_manager is dereferenced unchecked, so it must be set before building.
 */
#include "ui/asset_browser.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/asset/asset_preview.h"
#include "core/state/editor_state.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/line_edit.h"
#include "toolkit/painter.h"
#include "toolkit/scroll_container.h"
#include "toolkit/string_input_modal.h"
#include "toolkit/texture_view.h"
#include "toolkit/widgets.h"
#include "ui/app_builders.h"
#include "partials/app_output.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

// One pixel in 8.8 fixed point, the unit of the node sizes below: 64 px is stored as 64 * 256 =
// 16384.
constexpr std::int32_t kPx = 256;
constexpr Size2 kThumbnailSize{64 * kPx, 64 * kPx};
constexpr Size2 kMenuCellSize{28 * kPx, 28 * kPx};
constexpr std::int32_t kDirectoryColumnWidth = 200 * kPx;

// Match scores: every matched character counts, runs of consecutive characters and hits at
// word starts count more, and the later the first hit the less it is worth.
constexpr std::int32_t kCharScore = 16;
// Added when a character directly follows the previous match. It outweighs the word-start bonus,
// so with equal gains otherwise a run beats a jump to a new word.
constexpr std::int32_t kRunBonus = 24;
constexpr std::int32_t kWordStartBonus = 12;
// Kept below kCharScore so that a matched first character is still worth at least 16 - 15 = 1,
// however late it comes.
constexpr std::int32_t kMaxLeadPenalty = 15;
// Marks "no match ends here". Real scores start at 1 and grow with each matched character, so they
// cannot be mistaken for it.
constexpr std::int32_t kNoMatch = -(1 << 29);

// Folds ASCII letters only and ignores the locale; bytes of multi-byte UTF-8 characters pass
// through unchanged and must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Position 0, a character after a separator, or an ASCII capital after a small letter counts as a
// start: in "wallTile" these are 0 and 4. `at` must be a valid index into the text.
bool word_start(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  const char before = text[at - 1];
  if (before == '/' || before == '\\' || before == '_' || before == '-' || before == ' ' || before == '.') return true;
  return before >= 'a' && before <= 'z' && text[at] >= 'A' && text[at] <= 'Z';
}

Node grow(Node node, bool horizontal, bool vertical) { return grown(std::move(node), horizontal, vertical); }

// Sets the minimum and the preferred size together, so the node asks for the same space whatever
// its content.
Node fixed(Node node, Size2 size) {
  node.min_override = size;
  node.preferred_override = size;
  return node;
}

Node spacer() { return Node(std::make_unique<Empty>()); }


Node icon(std::string_view name, ColorRef color, std::uint8_t size_class) {
  auto widget = std::make_unique<Icon>(name);
  widget->color = color;
  widget->icon_style = size_class;
  return Node(std::move(widget));
}

// A one-line label elided to its width; the Label keeps only the first line of the text.
Node line_label(std::string_view text, std::uint8_t h_align, ColorRef color, std::uint8_t text_style) {
  auto label = std::make_unique<Label>(text);
  label->h_align = h_align;
  label->v_align = 1;
  label->color = color;
  label->text_style = text_style;
  label->flags = Label::kCutToFit;
  return Node(std::move(label));
}

// With no click output the button is still built and styled but has nothing to emit.
Node plain_button(std::optional<FrameOutput> click, ButtonHighlight highlight, BoxStyleRef style = BoxStyleRef::overlay()) {
  auto button = std::make_unique<Button>();
  button->style = style;
  button->highlight = highlight;
  button->click_output = std::move(click);
  return Node(std::move(button));
}

// Paints the selected directory row's fill; the theme is read at paint time.
class SelectedRowFill final : public NodeHook {
 public:
  std::unique_ptr<NodeHook> clone_box() const override { return std::make_unique<SelectedRowFill>(*this); }
  void paint(Painter& painter) override {
    // Without a theme there is no tint to look up, so the row keeps its plain look.
    if (!painter.theme) return;
    const std::optional<BoxStyle> style = painter.theme->outline_style(OutlineStyle::AccentTint);
    if (style) painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height, *style);
  }
};

// Points into the asset manager's directories instead of copying them. The list is valid only
// while those directories and their entries stay unchanged, which is enough for one build.
struct Listed {
  const AssetEntry* asset;
  const AssetDirectory* directory;
  std::int32_t score;
};

// The selected directory's assets, or every directory's when nothing valid is
// selected; then, with a query, the matches best first, equal scores in listing order.
std::vector<Listed> listed_assets(const AssetManager& assets) {
  std::vector<Listed> out;
  const auto take = [&out](const AssetDirectory& dir) {
    // A directory whose entries() is null has no list to show and adds nothing.
    if (const AssetDirectory::Loaded* entries = dir.entries())
      for (const AssetEntry& entry : *entries) out.push_back({&entry, &dir, 0});
  };
  // The index may be past the end, for instance when the list has become shorter since the
  // selection; it then counts as no selection.
  if (assets.selected_directory && *assets.selected_directory < assets.directories.size()) {
    take(assets.directories[*assets.selected_directory]);
  } else {
    for (const AssetDirectory& dir : assets.directories) take(dir);
  }
  // Without a query there is nothing to score, so the listing order stands.
  if (assets.search_query.empty()) return out;
  // The predicate does two jobs: it drops assets the query does not match and stores the score in
  // those it keeps, for the sort that follows.
  std::erase_if(out, [&assets](Listed& item) {
    const std::optional<std::int32_t> score = fuzzy_match_score(assets.search_query, item.asset->name.view());
    if (!score) return true;
    item.score = *score;
    return false;
  });
  std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.score > b.score; });
  return out;
}

// Returns the texture when the store has one, otherwise a placeholder of the same 64 px size, so
// the cell keeps its dimensions when the preview arrives. Asking the store may start a request,
// and this happens on each build until a texture is there.
Node thumbnail_or_placeholder(AssetThumbnails& thumbnails, const Listed& item) {
  // The listing knows the asset's folder, so finding its file needs no search; a thumbnail
  // already asked for needs no file at all.
  const AssetDirectory* directory = item.directory;
  const AssetThumbnails* store = &thumbnails;
  // Yields no file when the directory has no path or the key is already pending; the pending check
  // avoids building the path again on each rebuild while a preview loads.
  const AssetThumbnails::FindFile find = [directory, store](const AssetEntry& e) -> std::optional<PersistentFile> {
    if (!directory->path || store->is_pending(e.key)) return std::nullopt;
    return PersistentFile::file_system(asset_entry_path(*directory->path, e));
  };
  if (SharedTexture texture = thumbnails.thumbnail_or_request(*item.asset, find))
    return fixed(Node(std::make_unique<TextureImage>(std::move(texture))), kThumbnailSize);

  // A file that cannot be previewed shows a broken mark instead of loading for ever; the
  // reason went to the notifications.
  const bool broken = asset_preview_failed(thumbnails, item.asset->key);
  Node column = fixed(flex_box(1), kThumbnailSize);
  Node loading = grow(icon(broken ? "app::close" : "inspector::loading", ColorRef::text(1), 1), true, true);
  loading.align_x = loading.align_y = 1;
  column.push_child(std::move(loading));
  auto text = std::make_unique<Label>(ui_text_or_key(broken ? "asset.no_preview" : "asset.loading"));
  text->h_align = 1;
  text->v_align = 1;
  text->color = ColorRef::text_role(1);
  text->text_style = 1;
  column.push_child(grow(Node(std::move(text)), true, false));
  Node wrapper = fixed(padded_box(BoxStyleRef::background(2), SizeRef{0, 0}), kThumbnailSize);
  wrapper.push_child(std::move(column));
  return wrapper;
}

// A cell becomes a button only if the pick callback returns an output for this asset; otherwise
// the bare tile is shown and cannot be clicked.
Node asset_cell(AssetThumbnails& thumbnails, const Listed& item, const AssetPickCallback& on_pick) {
  const AssetEntry& asset = *item.asset;
  Node tile = flex_box(1);
  tile.push_child(thumbnail_or_placeholder(thumbnails, item));
  tile.push_child(grow(line_label(asset.name.view(), 0, ColorRef::text_role(0), 0), true, false));
  // The callback runs now, while the grid is built, and not on the click: its result is stored in
  // the button. It therefore runs once per listed asset on each build and must not act as if the
  // user had picked something. Both the holder and the function inside it may be empty.
  std::optional<FrameOutput> picked = on_pick && *on_pick ? (*on_pick)(asset) : std::nullopt;
  if (!picked) return tile;
  Node button = plain_button(std::move(picked), ButtonHighlight::AccentOutline);
  button.push_child(std::move(tile));
  return button;
}

constexpr std::uint64_t kSearchQueryMaxChars = 256;

// The search field is filled from the stored query, and a commit sends the new text back as a
// message. The clear button appears only while there is a query, the close button only when the
// host allows closing.
Node header(const EditorState& editor, bool closable) {
  const std::string& query = editor.asset_manager->search_query;
  Property<std::string> text;  // a fresh id every build
  text.value = query;
  PropertyBinding<std::string> binding;
  binding.on_commit.emplace(&asset_search_changed);
  auto field = std::make_unique<LineEdit>(std::move(text), std::move(binding));
  field->controller.placeholder = ui_text_or_key("asset.search_placeholder");
  // A pasted page of text would otherwise be shaped and matched against every asset path.
  field->controller.max_chars = kSearchQueryMaxChars;

  Node row = grow(flex_box(0), true, false).with_id("asset_browser_header");
  row.push_child(grow(Node(std::move(field)), true, true).with_id("asset_browser_search_field"));
  if (!query.empty()) {
    Node clear = plain_button(send(AppMessage::SetAssetSearchQuery{}), ButtonHighlight::NoHighlight)
                     .with_id("asset_browser_clear_search_btn");
    clear.push_child(icon("app::close", ColorRef::text(0), 0));
    row.push_child(std::move(clear));
  }
  row.push_child(grow(spacer(), true, false));
  if (closable) {
    Node close = plain_button(send(AppMessage::SetAssetBrowserOpen{false}), ButtonHighlight::NoHighlight);
    close.push_child(icon("app::close", ColorRef::text(0), 0));
    row.push_child(std::move(close));
  }
  return row;
}

Node asset_area(const EditorState& editor, std::uint64_t cross_count, bool vertical, const AssetPickCallback& on_pick) {
  const AssetManager& assets = *editor.asset_manager;
  // The thumbnail store is a cache that requests what it is asked for; the rest is read only.
  auto& thumbnails = const_cast<AssetThumbnails&>(assets.thumbnails);
  const std::vector<Listed> listed = listed_assets(assets);

  Node grid = grow(Node::container(vertical ? 2 : 3, cross_count), true, false);
  // Room for at least one full line. With 2 assets and a cross_count of 5, 2 cells and 3 fillers
  // are pushed; with 7 assets no filler is added, so a short last line stays short.
  grid.children.reserve(std::max<std::uint64_t>(listed.size(), cross_count));
  for (const Listed& item : listed) grid.push_child(asset_cell(thumbnails, item, on_pick));
  while (grid.children.size() < cross_count) grid.push_child(asset_grid_filler());

  Node content;
  // With no assets the grid still holds its line of fillers, and the message is added after it in
  // the same box. The text covers both an empty directory and a query without matches.
  if (listed.empty()) {
    content = grow(padded_box(BoxStyleRef::overlay(), SizeRef{0, 0}), true, false);
    content.push_child(std::move(grid));
    const std::string empty = ui_text_or_key("asset.no_assets");
    content.push_child(grow(label_row_node(empty), true, true));
  } else {
    content = std::move(grid);
  }

  auto scroll = std::make_unique<ScrollContainer>();
  scroll->vertical = vertical ? 1 : 0;
  // The query serves as the node's id, so the scroll area gets a different id whenever the query
  // changes.
  Node area = grow(Node(std::move(scroll)), true, true).with_id(assets.search_query);
  area.push_child(std::move(content));
  return area;
}

// Builds a row that selects its directory on click. The context menu exists on the selected row
// only; other rows hold a 28 px blank cell in its place. The messages name the directory by its
// position at build time, so they are meaningful only while the list keeps its order.
Node directory_row(const AssetDirectory& dir, std::size_t index, bool selected) {
  const std::string_view name = dir.name.view();
  Node menu_cell;
  if (selected) {
    std::vector<MenuEntry> entries;
    // Renaming goes through a text dialog that starts with the current name; the message is
    // created by the callback from the text entered there.
    entries.push_back(MenuEntry::action(
        ui_text_or_key("asset.directory.rename"),
        string_input_modal(ui_text_or_key("asset.directory.rename_modal"), std::string(name),
                           asset_directory_rename_callback(index))));
    entries.push_back(MenuEntry::message(ui_text_or_key("asset.directory.reload"),
                                         std::make_unique<AppMessage>(AppMessage::ReloadAssetDirectory{index})));
    entries.push_back(MenuEntry::separator());
    entries.push_back(MenuEntry::message(ui_text_or_key("asset.directory.remove"),
                                         std::make_unique<AppMessage>(AppMessage::RemoveAssetDirectory{index})));
    menu_cell = grow(contextual_menu(entries), false, true);
  } else {
    menu_cell = fixed(spacer(), kMenuCellSize);
  }

  Node content = grow(flex_box(0), true, true);
  content.push_child(spacer());
  auto label = std::make_unique<Label>(name);
  label->flags = Label::kCutToFit;  // a long name must not widen the 200 px column
  content.push_child(grow(Node(std::move(label)), true, true));
  content.push_child(std::move(menu_cell));

  Node row = grow(plain_button(send(AppMessage::SelectAssetDirectory{index}), ButtonHighlight::NoHighlight,
                               BoxStyleRef::surface(0)),
                  true, false)
                 .with_id(name);
  if (selected) row.paint_hooks.push_back(std::make_unique<SelectedRowFill>());
  row.push_child(std::move(content));
  return row;
}

Node directory_column(const AssetManager& assets) {
  Node rows = grow(flex_box(1), true, true);
  // Comparing the optional selection with i is false when nothing is selected, so then no row is
  // highlighted.
  for (std::size_t i = 0; i < assets.directories.size(); ++i)
    rows.push_child(directory_row(assets.directories[i], i, assets.selected_directory == i));

  // The button asks the platform for a folder; the directory is added later, by the message that
  // the callback builds from the answer.
  PickFolderRequest pick;
  pick.callback = asset_add_folder_callback();
  Node add = grow(plain_button(FrameOutput::platform_request(std::move(pick)), ButtonHighlight::NoHighlight), true,
                  false)
                 .with_id("asset_browser_scan_btn");
  Node add_row = flex_box(0);
  Node add_icon = grow(icon("app::document_new", ColorRef::text(0), 0), false, true);
  add_icon.align_x = add_icon.align_y = 1;
  add_row.push_child(std::move(add_icon));
  add_row.push_child(grow(Node(std::make_unique<Label>(ui_text_or_key("asset.add_folder"))), false, true));
  add.push_child(std::move(add_row));
  rows.push_child(std::move(add));

  auto scroll = std::make_unique<ScrollContainer>();
  scroll->vertical = 1;
  Node scroller = grow(Node(std::move(scroll)), true, true);
  scroller.push_child(std::move(rows));

  Node column = grow(padded_box(BoxStyleRef::background(2), SizeRef{0, 0x100}), false, true).with_id("asset_browser_directories");
  // Minimum and preferred width are both 200 px, while the height is left at 0 here and comes from
  // the vertical growth set above.
  column.min_override = Size2{kDirectoryColumnWidth, 0};
  column.preferred_override = Size2{kDirectoryColumnWidth, 0};
  column.push_child(std::move(scroller));
  return column;
}

}  // namespace

// Finds the best-scoring way to match the query's characters in order, gaps allowed, in time
// proportional to query length times text length. For "ab" in "a_b", 'a' gives 16 + 12 = 28 and
// 'b' after the underscore adds 28, making 56. In "ab" the 'b' adds 16 plus the run bonus 24,
// making 68, so the unbroken match ranks higher. An empty query matches with 0; no match gives
// none, which differs from a low score.
std::optional<std::int32_t> fuzzy_match_score(std::string_view query, std::string_view text) {
  if (query.empty()) return 0;
  // Each query character needs its own place in the text. This also rules out an empty text, so
  // max_element below has at least one element to point at.
  if (query.size() > text.size()) return std::nullopt;
  // best[j]: the best score of the query so far with its last character matched at text[j].
  thread_local std::vector<std::int32_t> best, next;
  // The buffers live per thread and keep their capacity between calls; assign clears what the
  // previous call left.
  best.assign(text.size(), kNoMatch);
  next.assign(text.size(), kNoMatch);
  for (std::size_t j = 0; j < text.size(); ++j) {
    if (lower(text[j]) != lower(query[0])) continue;
    // The lead penalty applies to the first query character alone: a hit at index 3 costs 3, one
    // at index 40 costs the capped 15.
    best[j] = kCharScore + (word_start(text, j) ? kWordStartBonus : 0) -
              static_cast<std::int32_t>(std::min<std::size_t>(j, kMaxLeadPenalty));
  }
  // Each pass extends the matches by one query character, reading the previous row from best and
  // writing the new one to next.
  for (std::size_t i = 1; i < query.size(); ++i) {
    const char q = lower(query[i]);
    std::int32_t before = kNoMatch;  // the best of best[0 .. j-2]
    for (std::size_t j = 0; j < text.size(); ++j) {
      // Resetting each slot is needed because after a swap next still holds an older row.
      next[j] = kNoMatch;
      if (j >= 1 && lower(text[j]) == q) {
        const std::int32_t gain = kCharScore + (word_start(text, j) ? kWordStartBonus : 0);
        // The previous character was matched either somewhere before j - 1, at its plain score, or
        // exactly at j - 1 with the run bonus; the better one is extended. If neither exists, the
        // slot stays without a match.
        std::int32_t from = before;
        if (best[j - 1] != kNoMatch) from = std::max(from, best[j - 1] + kRunBonus);
        if (from != kNoMatch) next[j] = from + gain;
      }
      // Done after the slot is computed, so that best[j - 1] counts as a gapped predecessor from j
      // + 1 on; at j itself it is the adjacent one and is handled with the bonus.
      if (j >= 1) before = std::max(before, best[j - 1]);
    }
    std::swap(best, next);
  }
  const std::int32_t score = *std::max_element(best.begin(), best.end());
  if (score == kNoMatch) return std::nullopt;
  return score;
}

// Stands in for an asset cell in a short line: a blank of thumbnail size above an empty label,
// with no button and nothing to click.
Node asset_grid_filler() {
  Node column = flex_box(1);
  column.push_child(fixed(spacer(), kThumbnailSize));
  auto empty = std::make_unique<Label>("");
  empty->color = ColorRef::text_role(1);
  empty->text_style = 1;
  column.push_child(grow(Node(std::move(empty)), true, false));
  Node cell = padded_box(BoxStyleRef::overlay(), SizeRef{0, 0x100});
  cell.push_child(std::move(column));
  return cell;
}

// An empty text is sent like any other; listed_assets then treats it as no filter.
std::unique_ptr<Message> asset_search_changed(const Property<std::string>& text) {
  return std::make_unique<AppMessage>(AppMessage::SetAssetSearchQuery{text.value});
}

// Captures the directory's index by value, so the callback can outlive the build; the index is not
// checked again here.
PropertyCallback<std::string> asset_directory_rename_callback(std::size_t directory) {
  return PropertyCallback<std::string>(
      PropertyCallback<std::string>::Closure([directory](const Property<std::string>& text) -> std::unique_ptr<Message> {
        return std::make_unique<AppMessage>(AppMessage::RenameAssetDirectory{directory, text.value});
      }));
}

// A cancelled dialog passes no folder and yields an empty message list, so nothing changes. A
// chosen path is moved into shared storage for the message.
FileCallback asset_add_folder_callback() {
  return std::make_shared<std::function<MessageList(std::optional<std::filesystem::path>)>>(
      [](std::optional<std::filesystem::path> folder) {
        MessageList out;
        if (folder)
          out.push_back(std::make_unique<AppMessage>(
              AppMessage::AddAssetDirectory{std::make_shared<const std::filesystem::path>(std::move(*folder))}));
        return out;
      });
}

// Combines the parts. cross_count is the number of cells across the scroll direction, and
// `vertical` selects both the grid's kind and its scroll axis.
Node build_asset_browser(const EditorState& editor, std::uint64_t cross_count, bool vertical, bool closable,
                         AssetPickCallback on_pick) {
  Node content = grow(flex_box(1), true, true);
  content.push_child(header(editor, closable));
  content.push_child(grow(Node(std::make_unique<Separator>()), true, false));
  content.push_child(asset_area(editor, cross_count, vertical, on_pick));
  on_pick.reset();

  Node root = grow(flex_box(0), true, true).with_id("asset_browser_root");
  root.push_child(directory_column(*editor.asset_manager));
  root.push_child(std::move(content));
  return root;
}

}  // namespace orvel
