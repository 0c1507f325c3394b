/*
 * Checks the about view both as plain node trees and as a laid-out view that testkit::ViewHarness
 * drives with presses, wheel turns and frames. Tests reach nodes by child index, so a change in
 * the column's order must be followed in each of them. The modal is opened through its button,
 * scrolled to the end and compared glyph by glyph with the same text held in one TextElement. The
 * last test reads the notices text itself, line by line, against a fixed section layout.
 */
#include "application/about_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "application/translation.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/paged_text.h"
#include "toolkit/painter.h"
#include "toolkit/scroll_container.h"
#include "toolkit/view_test_kit.h"
#include "test_product.h"

namespace orvel {
namespace {

// Gives null for a node without a widget as well as for one of another type, so tests assert on
// the pointer before they use it.
template <class W>
W* as(const Node& node) {
  return dynamic_cast<W*>(node.widget.get());
}

// The text of a label node, or of the label inside a button node.
std::string text_of(const Node& node) {
  if (auto* label = as<Label>(node)) return *label->text;
  // Depth first: the first text that is not empty wins, and a node without any label gives an
  // empty string.
  for (const Node& child : node.children) {
    if (std::string text = text_of(child); !text.empty()) return text;
  }
  return {};
}

// Passed straight to about_view_node. AboutView takes no product argument, so the harness test
// expects another version, 1.4.3.
const Product kProduct{
    .codename = "morvat",
    .name = "orvel",
    .display_name = "Orvel",
    .version_major = 2,
    .version_minor = 10,
    .version_patch = 0,
    .build_date = "2030-01-02",
    .document_extension = "orv",
};

// The old code is copied into a string before the constructor body switches the locale, and is put
// back at the end of the scope, even when an ASSERT returns early.
class LocaleGuard {
 public:
  explicit LocaleGuard(std::string_view code) : old_(*current_locale()) { set_current_locale(code); }
  ~LocaleGuard() { set_current_locale(old_); }

 private:
  std::string old_;
};

// A tap on the notices button, then the frames that open the modal.
void open_notices(testkit::ViewHarness& harness, const Node& button) {
  // Taken once, so that press and release hit the same point, the middle of the button.
  const testkit::RectPx r = testkit::rect_px(button);
  harness.press(r.x + r.width / 2, r.y + r.height / 2);
  harness.advance_ms(50);
  harness.release(r.x + r.width / 2, r.y + r.height / 2);
  harness.frame();
  harness.frame();
}

// The column inside the frame: title, version, build, spacer, two links, spacer, notices.
const Node& column_of(const Node& about) {
  // EXPECT is used because ASSERT needs a function that returns void. The at() call throws on a
  // node without children, which fails the test instead of reading past the end.
  EXPECT_NE(as<PaddedBox>(about), nullptr);
  EXPECT_EQ(about.children.size(), 1u);
  return about.children.at(0);
}

TEST(AboutView, LabelsFollowTheCatalogueOfTheCurrentLocale) {
  const struct {
    const char* locale;
    std::vector<std::string> texts;
  } cases[] = {
      {"en", {"Orvel", "Version 2.10.0", "Build: 2030-01-02", "Website", "Discord", "Open Source Licenses"}},
      {"ja",
       {"Orvel", "バージョン 2.10.0", "ビルド: 2030-01-02", "ウェブサイト", "Discord",
        "オープンソースライセンス"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // Lives for one pass of the loop, so each case starts from the locale that was set before the
    // test.
    LocaleGuard locale(c.locale);
    const Node about = about_view_node(kProduct, current_application_lookup());
    const Node& column = column_of(about);
    ASSERT_EQ(column.children.size(), 8u);
    std::vector<std::string> texts;
    // Children 3 and 6 are left out here because they are spacers without text; they are checked
    // by type below.
    for (std::size_t i : {0, 1, 2, 4, 5, 7}) texts.push_back(text_of(column.children[i]));
    EXPECT_EQ(texts, c.texts);
    EXPECT_NE(as<PaddingSpacer>(column.children[3]), nullptr);
    EXPECT_NE(as<PaddingSpacer>(column.children[6]), nullptr);
  }
}

// A lookup that finds nothing makes the keys themselves appear. They hold no placeholders, so the
// version and build date have no place to go, while the title still comes from the product.
TEST(AboutView, WithoutCatalogueTextsTheKeysAreShownWithoutNumbers) {
  const CatalogueLookup none = [](std::string_view) { return std::optional<std::string_view>(); };
  const Node about = about_view_node(kProduct, none);
  const Node& column = column_of(about);
  ASSERT_EQ(column.children.size(), 8u);
  std::vector<std::string> texts;
  for (std::size_t i : {0, 1, 2, 4, 5, 7}) texts.push_back(text_of(column.children[i]));
  EXPECT_EQ(texts, (std::vector<std::string>{"Orvel", "splash.about.version", "splash.about.build",
                                             "splash.about.buttons.website", "splash.about.buttons.discord",
                                             "splash.oss_license.button"}));
}

TEST(AboutView, FrameTitleAndButtonsCarryTheirLayoutAndOutputs) {
  const Node about = about_view_node(kProduct, current_application_lookup());
  EXPECT_EQ(as<PaddedBox>(about)->style, BoxStyleRef::background(0));
  // Sizes are in 1/256 of a pixel: 300 * 256 here is the width of 300 that the harness test
  // measures.
  EXPECT_EQ(about.min_override, (Size2{300 * 256, 200 * 256}));
  EXPECT_EQ(about.preferred_override, (Size2{300 * 256, 200 * 256}));
  const Node& column = column_of(about);
  EXPECT_EQ(as<FlexBox>(column)->direction, 1);
  EXPECT_EQ(column.fill, (std::array<std::uint8_t, 2>{1, 1}));
  const Label* title = as<Label>(column.children[0]);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->color, ColorRef::text_role(3));
  EXPECT_EQ(title->text_style, 3);
  EXPECT_EQ(as<Label>(column.children[1])->color, ColorRef::text_role(1));

  const struct {
    std::size_t child;
    std::string_view url;
  } links[] = {{4, kWebsiteUrl}, {5, kCommunityUrl}};
  for (const auto& link : links) {
    const Button* button = as<Button>(column.children[link.child]);
    ASSERT_NE(button, nullptr);
    // Asserted step by step, since the lines after it dereference the output and index its
    // requests.
    ASSERT_TRUE(button->click_output);
    ASSERT_EQ(button->click_output->platform_requests.size(), 1u);
    EXPECT_EQ(std::get<OpenUrlRequest>(button->click_output->platform_requests[0]).url, link.url);
  }

  const Button* notices = as<Button>(column.children[7]);
  ASSERT_NE(notices, nullptr);
  EXPECT_EQ(notices->style, BoxStyleRef::overlay());  // the plain button
  ASSERT_TRUE(notices->click_output);
  ASSERT_EQ(notices->click_output->layer_ops.size(), 1u);
  // The button's output already carries the complete layer, so name, root widget, timing and input
  // policy can be checked without opening it.
  const Layer& layer = *notices->click_output->layer_ops[0].layer;
  EXPECT_EQ(layer.name, "oss_license_modal");
  EXPECT_NE(dynamic_cast<OpenSourceNoticesView*>(layer.root_widget.get()), nullptr);
  EXPECT_EQ(layer.animation_timing, (std::array<float, 3>{0.05f, 0.05f, 0.15f}));
  EXPECT_EQ(layer.input_policy, InputPolicy::kPopup);
}

TEST(AboutView, TheNoticesPanelScrollsTheWholeText) {
  const Node panel = open_source_notices_panel();
  EXPECT_EQ(panel.min_override, (Size2{800 * 256, 600 * 256}));
  EXPECT_EQ(panel.preferred_override, (Size2{800 * 256, 600 * 256}));
  ASSERT_EQ(panel.children.size(), 1u);
  const Node& scroll = panel.children[0];
  ASSERT_NE(as<ScrollContainer>(scroll), nullptr);
  ASSERT_EQ(scroll.children.size(), 1u);
  const PagedTextElement* text = as<PagedTextElement>(scroll.children[0]);
  ASSERT_NE(text, nullptr);
  // Compares the whole content, so text dropped by the paged element would show up here.
  EXPECT_EQ(*text->text, open_source_notices());
  EXPECT_EQ(text->text_style, 2);
  EXPECT_EQ(text->color, ColorRef::text_role(2));
  // Filled along the first axis only; the height is left to the text, which has to outgrow the
  // panel for the container to scroll.
  EXPECT_EQ(scroll.children[0].fill, (std::array<std::uint8_t, 2>{1, 0}));
}

TEST(AboutView, TheViewLaysOutItsFrameAndItsButtonOpensTheNoticesModal) {
  // Needed first, because the view gets its product from outside this test.
  testing::ensure_product();
  LocaleGuard locale("en");
  testkit::ViewHarness harness(std::make_unique<AboutView>(), 1280, 800);
  Node* frame = harness.find_widget<PaddedBox>();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(testkit::rect_px(*frame).width, 300);
  EXPECT_EQ(testkit::rect_px(*frame).height, 200);
  EXPECT_EQ(text_of(frame->children.at(0).children.at(1)), "Version 1.4.3");

  open_notices(harness, frame->children.at(0).children.at(7));
  // The about view stays as layer 0 and the modal is added above it as layer 1.
  ASSERT_EQ(harness.layers().size(), 2u);
  EXPECT_EQ(harness.layer(1).name, "oss_license_modal");
  ASSERT_TRUE(harness.layer(1).root);
  const Node* text = harness.find_widget<PagedTextElement>();
  ASSERT_NE(text, nullptr);
  EXPECT_GT(testkit::rect_px(*text).height, 600);  // taller than the panel: it scrolls
}

// The notices panel with the text as one wrapping TextElement, as the modal showed it before
// it was shaped by page: what it must still read as.
struct WholeTextNotices : WidgetOf<WholeTextNotices> {
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate*, const NodeAddress&) override {
    // Starts from the real panel and replaces only the innermost widget, so frame, scroll
    // container and fill stay equal and a difference in glyphs points to the text element. Style 2
    // and text role 2 repeat what the panel test expects of the paged text.
    Node panel = open_source_notices_panel();
    auto text = std::make_unique<TextElement>(open_source_notices());
    text->v_align = 1;
    text->flags = TextElement::kWrap;
    text->text_style = 2;
    text->color = ColorRef::text_role(2);
    panel.children.at(0).children.at(0).widget = std::move(text);
    std::vector<Node> out;
    out.push_back(std::move(panel));
    return out;
  }
};

using Glyph = std::tuple<int, int, std::uint32_t, std::uint32_t, std::uint32_t>;

// Turns the wheel far down over the modal's scroll view until it rests at the end; returns
// the glyphs it then shows: place relative to the view, size, atlas place and colour.
std::vector<Glyph> glyphs_at_the_end(testkit::ViewHarness& harness) {
  Node* scroll = harness.find_widget<ScrollContainer>();
  EXPECT_NE(scroll, nullptr);
  if (!scroll) return {};
  // One turn may not be enough: the height of paged text starts as an estimate, so the end can
  // shift while further pages are shaped. The frames after each turn give the movement time to
  // come to rest.
  for (int turn = 0; turn < 4; ++turn) {
    const testkit::RectPx r = testkit::rect_px(*harness.find_widget<ScrollContainer>());
    harness.wheel(r.x + r.width / 2, r.y + r.height / 2, 0, -1e6f);
    for (int i = 0; i < 6; ++i) {
      harness.advance_ms(100);
      harness.frame();
    }
  }
  // Looked up afresh instead of keeping the pointer from before the frames.
  scroll = harness.find_widget<ScrollContainer>();
  const ScrollState& state = testkit::ViewHarness::widget_of<ScrollContainer>(*scroll).state;
  // The offset runs from 0 at the top down to minus the range, so equality means the very end was
  // reached.
  EXPECT_EQ(state.offset_y, -state.range_y);
  const testkit::RectPx r = testkit::rect_px(*scroll);
  std::vector<Glyph> out;
  for (const Shape& s : harness.layers().back().shapes.output.shapes) {
    if (s.type() != shape_type::kGlyph) continue;
    // One word packs two signed 16-bit numbers, x in the low half and y in the high half. The
    // casts restore the sign: 0x000AFFFF gives x = -1 and y = 10.
    const auto x = static_cast<std::int16_t>(s.geom[0] & 0xFFFF), y = static_cast<std::int16_t>(s.geom[0] >> 16);
    out.emplace_back(x - static_cast<int>(r.x), y - static_cast<int>(r.y), s.geom[1], s.glyph_uv, s.color_primary);
  }
  // The two elements may emit their glyphs in a different order; sorting makes the lists
  // comparable by content.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AboutView, TheOpenedNoticesShapeWhatIsShownAndReadAsBeforeAtTheEnd) {
  testing::ensure_product();
  LocaleGuard locale("en");
  testkit::ViewHarness harness(std::make_unique<AboutView>(), 1280, 800);
  const Node& button = harness.find_widget<PaddedBox>()->children.at(0).children.at(7);
  const Layer& declared = *as<Button>(button)->click_output->layer_ops.at(0).layer;
  // A copy of the declared modal in all that affects its place and behaviour, with the whole-text
  // widget as its root.
  Layer before(declared.name, std::make_unique<WholeTextNotices>());
  before.placement = declared.placement;
  before.input_policy = declared.input_policy;
  before.animation_timing = declared.animation_timing;
  open_notices(harness, button);
  ASSERT_EQ(harness.layers().size(), 2u);
  const auto& paged = testkit::ViewHarness::widget_of<PagedTextElement>(*harness.find_widget<PagedTextElement>());
  // Opening shapes a few pages of a text of megabytes.
  ASSERT_GT(open_source_notices().size(), 100 * PagedTextElement::kPageBytes);
  // The text is longer than 100 pages, so a limit of 4 shows that opening did not shape it all.
  EXPECT_LE(paged.shaped_bytes(), 4 * PagedTextElement::kPageBytes);
  // Read before any scrolling, while the height still rests on the few pages shaped so far.
  const double estimated = harness.find_widget<PagedTextElement>()->size[1];

  const std::vector<Glyph> shown = glyphs_at_the_end(harness);
  EXPECT_FALSE(shown.empty());
  // The count may grow on the way to the end, but a jump there must not shape the pages in
  // between.
  EXPECT_LE(testkit::ViewHarness::widget_of<PagedTextElement>(*harness.find_widget<PagedTextElement>()).shaped_bytes(),
            12 * PagedTextElement::kPageBytes);

  // The same modal over the text shaped whole.
  harness.layers().pop_back();
  // Takes the place of the first modal directly, without a button press, so that the searches
  // below meet the new layer's widgets.
  harness.layers().push_back(instantiate_layer(before));
  harness.frame();
  const double whole = harness.find_widget<TextElement>()->size[1];
  // Allows the early estimate to be off by a tenth of the measured height.
  EXPECT_NEAR(estimated / whole, 1.0, 0.1);  // the scroll range spans the whole text
  EXPECT_EQ(glyphs_at_the_end(harness), shown);
}

// A newline ends a line and does not start another: "a\n" gives one line, and "a\n\nb" gives "a",
// an empty line and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));  // an unterminated last line
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Walks the text with one index. A section is a heading, an empty line, "Used by:", users indented
// by two spaces, an empty line, the licence text, an empty line and the end mark; one empty line
// parts it from the next section.
TEST(OpenSourceNotices, SectionsHaveHeadingUsersTextAndEndMarkInAscendingOrder) {
  const std::string_view text = open_source_notices();
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(text.ends_with("\n---\n"));
  const std::vector<std::string> lines = lines_of(text);

  std::vector<std::string> ids;
  std::vector<std::string> components;
  std::size_t i = 0;
  while (i < lines.size()) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const std::string& heading = lines[i];
    // The two marks take six characters. Without the size check "== ==" would pass, as both marks
    // could share its one space.
    ASSERT_TRUE(heading.starts_with("== ") && heading.ends_with(" ==") && heading.size() > 6) << heading;
    // "== MIT ==" has 9 characters, so 3 are taken from position 3: "MIT".
    ids.push_back(heading.substr(3, heading.size() - 6));
    // at() throws if the text breaks off inside a section, which fails the test cleanly.
    ASSERT_EQ(lines.at(i + 1), "");
    ASSERT_EQ(lines.at(i + 2), "Used by:");
    i += 3;
    const std::size_t first_user = i;
    while (i < lines.size() && lines[i].starts_with("  ")) {
      const std::string user = lines[i].substr(2);
      // A user line is a name and a version with a space between them; the list check at the end
      // relies on that space.
      EXPECT_NE(user.find(' '), std::string::npos) << "no version: " << user;
      components.push_back(user);
      ++i;
    }
    ASSERT_GT(i, first_user) << "a section without users";
    ASSERT_EQ(lines.at(i), "");
    ASSERT_NE(lines.at(i + 1), "") << "a section without licence text";
    // The licence text runs to the end mark, which an empty line precedes.
    while (i < lines.size() && lines[i] != "---") ++i;
    // Reaching the end of the lines means that the end mark is missing. A licence text with a line
    // of exactly "---" would end its section early and fail in the checks that follow.
    ASSERT_LT(i, lines.size());
    EXPECT_EQ(lines[i - 1], "");
    ++i;
    // The last section has nothing after its mark, so the empty line is required only between
    // sections.
    if (i < lines.size()) {
      ASSERT_EQ(lines[i], "");
      ++i;
    }
  }
  ASSERT_GT(ids.size(), 20u);
  // Equal neighbours would pass, since is_sorted refuses only a descending step.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "headings not in ascending order";
  // Components the build takes in, with their versions.
  // Beside the listed ones: libraries the program reaches only through others (curl's HTTP/2
  // and TLS libraries) and the WebGPU (Dawn) package it loads at run time.
  for (std::string_view name : {"zlib ", "libsdl2 ", "harfbuzz ", "fonts-noto-cjk ", "nghttp2 ", "openssl ",
                                "bun-webgpu-linux-x64 "}) {
    // The names end in a space so that the whole name must match: "zlib " does not accept a
    // component called "zlib-ng".
    EXPECT_TRUE(std::any_of(components.begin(), components.end(),
                            [name](const std::string& c) { return c.starts_with(name); }))
        << name;
  }
}

}  // namespace
}  // namespace orvel
