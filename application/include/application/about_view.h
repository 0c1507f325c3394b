#pragma once
// The about view of the document panel (name, version, build date, two web links and the
// notices button) and the modal that shows the open-source notices. Both keep no state:
// they are rebuilt from the product descriptor and the catalogue on every build. Main thread.

#include <functional>
#include <optional>
#include <string_view>

#include "product/product.h"
#include "toolkit/widget.h"

namespace orvel {

inline constexpr std::string_view kWebsiteUrl = "https://orvel.app/";
inline constexpr std::string_view kCommunityUrl = "https://orvel.app/community";
inline constexpr std::string_view kNoticesLayerName = "oss_license_modal";

// The notices text of this build: sections "== <SPDX id> ==", "Used by:" and its
// components, the licence text and "---", in ascending order of identifier. UTF-8, every
// line ended by a line feed. Lives as long as the program.
std::string_view open_source_notices();

// A key's text in the application catalogue, or none; the views show the key itself then.
using CatalogueLookup = std::function<std::optional<std::string_view>(std::string_view key)>;
// The application catalogue for the current locale (with its fallbacks).
CatalogueLookup current_application_lookup();

// The framed 300 × 200 px column of the about view.
Node about_view_node(const Product& product, const CatalogueLookup& lookup);
// The notices button: opens the "oss_license_modal" layer over an OpenSourceNoticesView.
Node third_party_notices_modal(const CatalogueLookup& lookup);
Node third_party_notices_modal();
// The framed 800 × 600 px scroll view over the whole notices text, shaped page by page as
// it comes into view.
Node open_source_notices_panel();

// Placed by the document panel. Stops with "Product not initialized" before the product is set.
class AboutView final : public WidgetOf<AboutView> {
 public:
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// The root widget of the notices layer.
class OpenSourceNoticesView final : public WidgetOf<OpenSourceNoticesView> {
 public:
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

}  // namespace orvel
