#include "toolkit/paged_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "toolkit/label.h"
#include "toolkit/message.h"
#include "toolkit/painter.h"
#include "toolkit/resource_database.h"

namespace orvel {
namespace {

// Sent to the element itself: its node is measured again with the heights found by shaping.
struct PagesResized : MessageOf<PagesResized> {};

// Wrapping leaves part of most rows empty: estimates count a little more than the glyphs'
// width, so a page usually shrinks when shaped and a jump to the end stays at the end.
constexpr double kEstimateSlack = 1.1;

const FontScale* style_font(const ResourceDatabase* resources, std::uint8_t text_style) {
  return resources ? font_at(resources->font_scales, Theme::text_font(text_style)) : nullptr;
}

// A length in 1/256 px, saturated to what a node holds.
std::int32_t length32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

PagedTextElement::PagedTextElement(std::shared_ptr<const std::string> text) : text(std::move(text)) {
  if (!this->text) this->text = std::make_shared<const std::string>();
}

std::optional<WidgetOptions> PagedTextElement::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  // Ticks only look for a height found by the last paint; they ask for no frames.
  o.tick_interval = TickInterval::every_frame();
  return o;
}

void PagedTextElement::take_state(AnyMut previous) {
  const PagedTextElement* old = previous.get<PagedTextElement>();
  if (!old || !same_text(old->text, text)) return;
  // The split points into the text: keep the object it was made from.
  text = old->text;
  split_ = old->split_;
  pages_ = old->pages_;
  font_ = old->font_;
  font_size_ = old->font_size_;
  display_scale_ = old->display_scale_;
  line_height_ = old->line_height_;
  width_ = old->width_;
  advance_ = old->advance_;
  resized_ = old->resized_;
}

void PagedTextElement::ensure_split() {
  if (split_ && split_->text == text.get()) return;
  auto split = std::make_shared<Split>();
  split->text = text.get();
  const std::string_view s = *text;
  Split::PageRange page;
  std::uint32_t chars = 0;
  for (std::size_t i = 0;; ++i) {
    if (i == s.size() || s[i] == '\n') {
      split->line_chars.push_back(chars);
      chars = 0;
      ++page.line_count;
      // A page ends at a line feed once it is long enough; the last one at the end.
      if (i == s.size() || i + 1 - page.start >= kPageBytes) {
        page.end = i;
        split->pages.push_back(page);
        if (i == s.size()) break;
        page = Split::PageRange{i + 1, 0, split->line_chars.size(), 0};
      }
      continue;
    }
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++chars;
  }
  split_ = std::move(split);
  pages_.assign(split_->pages.size(), Page{});
  width_ = -1;
}

std::int64_t PagedTextElement::estimated_rows(std::size_t index) const {
  const Split::PageRange& range = split_->pages[index];
  const double width = width_ / 256.0;
  std::int64_t rows = 0;
  for (std::size_t i = range.first_line; i < range.first_line + range.line_count; ++i) {
    const double length = split_->line_chars[i] * advance_ * kEstimateSlack;
    rows += width > 0.0 && length > width ? static_cast<std::int64_t>(std::ceil(length / width)) : 1;
  }
  return rows;
}

void PagedTextElement::shape_page(const FontScale& font, std::size_t index) {
  const Split::PageRange& range = split_->pages[index];
  const std::string_view s = *text;
  Page& page = pages_[index];
  page.layout = std::make_shared<const TextLayout>(
      layout_text(font, s.substr(range.start, range.end - range.start), true, width_ / 256.0));
  const auto rows = static_cast<std::int64_t>(page.layout->lines.size());
  if (rows != page.rows) resized_ = true;
  page.rows = rows;
}

void PagedTextElement::prepare(const FontScale& font, std::int32_t width) {
  ensure_split();
  if (font_ == font.font && font_size_ == font.font_size && display_scale_ == font.display_scale &&
      width_ == width)
    return;
  font_ = font.font;
  font_size_ = font.font_size;
  display_scale_ = font.display_scale;
  line_height_ = font.line_height;
  width_ = width;
  for (Page& page : pages_) page = Page{};
  if (pages_.empty()) return;
  shape_page(font, 0);
  // The first page's glyphs give the advance the other pages are estimated with.
  const TextLayout& first = *pages_[0].layout;
  const Split::PageRange& range = split_->pages[0];
  std::uint64_t chars = 0;
  for (std::size_t i = range.first_line; i < range.first_line + range.line_count; ++i) chars += split_->line_chars[i];
  double width_sum = 0.0;
  for (const TextLine& line : first.lines) width_sum += line.width;
  advance_ = chars > 0 ? width_sum / static_cast<double>(chars) : font.font_size / 512.0;
  for (std::size_t i = 1; i < pages_.size(); ++i) pages_[i].rows = estimated_rows(i);
}

std::int64_t PagedTextElement::total_height() const {
  std::int64_t rows = 0;
  for (const Page& page : pages_) rows += page.rows;
  return rows * line_height_;
}

std::uint64_t PagedTextElement::shaped_bytes() const {
  std::uint64_t bytes = 0;
  if (!split_) return 0;
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].layout) bytes += split_->pages[i].end - split_->pages[i].start;
  return bytes;
}

void PagedTextElement::measure(LayoutContext& context, int axis, bool stretch) {
  if (stretch) return;
  Node& node = context.node;
  // Wrapped at whatever width it is given: it asks for none.
  if (axis == 0) {
    node.size[0] = node.measured_min[0] = 0;
    return;
  }
  const FontScale* font = style_font(context.resources, text_style);
  if (!font) {
    node.size[1] = node.measured_min[1] = 0;
    return;
  }
  prepare(*font, node.size[0]);
  resized_ = false;
  node.size[1] = node.measured_min[1] = length32(total_height());
}

void PagedTextElement::tick(const NodeContext& context, Duration) {
  if (!resized_) return;
  resized_ = false;
  context.emit(FrameOutput::node_message(std::make_unique<PagesResized>(), context.address));
  // The message waits for the next frame: ask for it.
  if (context.event.flags) context.event.flags->needs_render = true;
}

void PagedTextElement::paint(Painter& painter, std::uint8_t) {
  const FontScale* font = style_font(painter.resources, text_style);
  if (!font || painter.scopes.empty()) return;
  prepare(*font, painter.node_frame.width);
  const std::uint32_t color = painter.theme_color(this->color, 0);

  // What the clip shows, relative to the node, and half as much again above and below.
  std::int64_t top = 0, bottom = painter.node_frame.height;
  if (!painter.clip_stack.empty()) {
    top = std::int64_t{painter.clip_stack.back().y0} - painter.node_frame.y;
    bottom = std::int64_t{painter.clip_stack.back().y1} - painter.node_frame.y;
  }
  const std::int64_t margin = std::max<std::int64_t>(0, bottom - top) / 2;
  top -= margin;
  bottom += margin;

  // Glyph ordinals from the page's place in the text, so a glyph keeps its identity whichever
  // pages are shaped (a page has fewer glyphs than twice its bytes).
  std::uint32_t& counter = painter.scopes.back();
  const std::uint64_t c0 = counter;
  if (c0 + 2 * std::uint64_t{text->size()} + 1 > std::numeric_limits<std::uint32_t>::max())
    fatal("Too many shapes in one identity scope");
  std::int64_t y = 0;
  for (std::size_t i = 0; i < pages_.size() && y < bottom; ++i) {
    if (y + pages_[i].rows * line_height_ > top) {
      if (!pages_[i].layout) shape_page(*font, i);
      counter = static_cast<std::uint32_t>(c0 + 2 * std::uint64_t{split_->pages[i].start});
      draw_text_glyphs(painter, 0, length32(y), *pages_[i].layout, color, TextAlign::Start);
    }
    y += pages_[i].rows * line_height_;
  }
  counter = static_cast<std::uint32_t>(c0 + 2 * std::uint64_t{text->size()} + 1);
}

}  // namespace orvel
