#pragma once
// Text leaves: the single-line `Label` and the multi-line `TextElement`, and the small
// layout cache both keep so that an unchanged text is not shaped again every frame.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/borrow_cell.h"
#include "toolkit/font_set.h"
#include "toolkit/text_layout.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

// LineEllipsis: like LineCut for the width less that of "…", which then ends the line.
enum class TextLayoutMode : std::int32_t { Line = 0, LineCut = 1, Block = 2, BlockWrapped = 3, LineEllipsis = 4 };

// Two slots of shared layouts: A for Line and Block, B for LineCut and BlockWrapped (one
// width each). A slot made with another font is dropped on the next use.
class TextLayoutCache {
 public:
  using Layout = std::shared_ptr<const TextLayout>;
  struct Slot {
    std::int32_t mode = -1;  // -1 empty
    std::int32_t width = 0;  // 1/256 px
    Layout layout;
  };

  // The layout of `text` in `mode`; `width` (1/256 px) limits LineCut and BlockWrapped.
  // LineCut holds the longest prefix of the first line, ending at a cluster boundary,
  // that fits the width; no mark is added.
  Layout get(const FontScale& font, std::string_view text, TextLayoutMode mode, std::int32_t width);

  Slot a, b;

  // How many layouts every cache made so far (main thread only; for tests and benches).
  static std::uint64_t layouts_made();
};

// The layout cache a text widget holds: a copy of the widget starts from what the original
// has measured.
class TextLayoutCell : public BorrowCell<TextLayoutCache> {
 public:
  TextLayoutCell() = default;
  TextLayoutCell(const TextLayoutCell& other) : BorrowCell<TextLayoutCache>(*other.borrow()) {}
  TextLayoutCell& operator=(const TextLayoutCell&) = delete;
};

// True when two shared strings hold the same text (the same object or the same bytes).
inline bool same_text(const std::shared_ptr<const std::string>& a,
                      const std::shared_ptr<const std::string>& b) {
  return a == b || (a && b && *a == *b);
}

// What the text leaves share: the text, the layouts measured for it and how it is drawn. A
// widget rebuilt over the same text keeps the layouts the previous one measured.
template <class Self>
class TextLeaf : public Widget {
 public:
  explicit TextLeaf(std::string_view text) : text(std::make_shared<const std::string>(text)) {}

  std::shared_ptr<const std::string> text;
  TextLayoutCell layouts;
  ColorRef color = ColorRef::text_role(2);
  std::uint8_t text_style = 2;

  std::unique_ptr<Widget> clone_box() const override {
    return std::make_unique<Self>(static_cast<const Self&>(*this));
  }
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.paints = 1;
    return o;
  }
  std::optional<AnyMut> as_any() override { return AnyMut::of(static_cast<Self*>(this)); }
  void take_state(AnyMut previous) override {
    const Self* old = previous.get<Self>();
    if (old && same_text(old->text, text)) *layouts.borrow_mut() = *old->layouts.borrow();
  }
};

// A single line of text. The text is cut at its first CR or LF.
class Label : public TextLeaf<Label> {
 public:
  explicit Label(std::string_view text);

  std::uint8_t h_align = 0;  // 0 start, 1 centre, other end
  std::uint8_t v_align = 1;  // 0 top, 2 bottom, other centre
  std::uint8_t flags = 0;    // bit 0: cut to fit (no natural width); bit 1: a cut text ends in "…"
  static constexpr std::uint8_t kCutToFit = 1;
  static constexpr std::uint8_t kEllipsis = 2;
  // Cut to fit with "…": for names that must never run under the controls beside them.
  static constexpr std::uint8_t kCutWithEllipsis = kCutToFit | kEllipsis;

  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void paint(Painter& painter, std::uint8_t mode) override;

 private:
  std::int32_t natural_size(const Theme* theme, const ResourceDatabase* resources, int axis) const;
};

// A block of text, optionally wrapped at the node's width.
class TextElement : public TextLeaf<TextElement> {
 public:
  explicit TextElement(std::string_view text);

  std::int32_t wrap_width_set = 0;
  std::int32_t wrap_width = 0;  // 1/256 px, taken from the node while measuring
  std::uint8_t h_align = 0;
  std::uint8_t v_align = 0;
  std::uint8_t flags = 0;  // bit 0: wrap at the node's width
  static constexpr std::uint8_t kWrap = 1;

  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void paint(Painter& painter, std::uint8_t mode) override;

 private:
  std::int32_t size_from(const FontScale& font, bool vertical, bool natural) const;
};

// Where content of length `inner` starts inside `outer` (1/256 px): 0 start, 1 centre
// (the half difference rounded towards minus infinity), 2 end.
constexpr std::int32_t align_offset(std::uint8_t align, std::int32_t outer, std::int32_t inner) {
  const std::int64_t d = std::int64_t{outer} - inner;
  return align == 0 ? 0 : static_cast<std::int32_t>(align == 1 ? d >> 1 : d);
}

}  // namespace orvel
