#pragma once
// The asset browser: the folders of the asset library beside a searchable grid of their
// assets. A pure builder: it reads the asset manager and hands every change out as a
// message; what a picked asset does is the caller's pick callback.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/state/asset_entry.h"
#include "toolkit/frame_output.h"
#include "toolkit/property.h"
#include "toolkit/widget.h"

namespace orvel {

struct EditorState;

// What picking an asset emits; none leaves its tile unclickable. Copies share one closure.
using AssetPickCallback = std::shared_ptr<const std::function<std::optional<FrameOutput>(const AssetEntry&)>>;

// Case-insensitive (ASCII) subsequence match of `query` in `text`: a score, higher for a
// better match (consecutive runs, word starts, an early first hit), or none when the query's
// characters do not all occur in order. An empty query matches with score 0.
std::optional<std::int32_t> fuzzy_match_score(std::string_view query, std::string_view text);

// The browser. With `vertical` the assets scroll vertically in rows of `cross_count`
// cells, otherwise horizontally in columns of `cross_count` cells; `closable` ends the
// header with a close button. Thumbnails of listed assets are requested from the state's
// thumbnail store (its only mutable part) while building.
Node build_asset_browser(const EditorState& editor, std::uint64_t cross_count, bool vertical, bool closable,
                         AssetPickCallback on_pick);

// One empty grid cell the size of a tile.
Node asset_grid_filler();

// The browser's widget callbacks: the search field's edits, the rename modal's confirm for
// one directory, and the folder picker's answer (none when cancelled).
std::unique_ptr<Message> asset_search_changed(const Property<std::string>& text);
PropertyCallback<std::string> asset_directory_rename_callback(std::size_t directory);
FileCallback asset_add_folder_callback();

}  // namespace orvel
