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

enum class TextLayoutMode : std::int32_t { Line = 0, LineCut = 1, Block = 2, BlockWrapped = 3 };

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

// A single line of text. The text is cut at its first CR or LF.
class Label : public Widget {
 public:
  explicit Label(std::string_view text);
  Label(const Label& other);

  std::shared_ptr<const std::string> text;
  BorrowCell<TextLayoutCache> layouts;
  std::uint8_t h_align = 0;  // 0 start, 1 centre, other end
  std::uint8_t v_align = 1;  // 0 top, 2 bottom, other centre
  ColorRef color = ColorRef::text_role(2);
  std::uint8_t text_style = 2;
  std::uint8_t flags = 0;  // bit 0: cut to fit (no natural width)
  static constexpr std::uint8_t kCutToFit = 1;

  std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Label>(*this); }
  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(this); }
  void take_state(AnyMut previous) override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void paint(Painter& painter, std::uint8_t mode) override;

 private:
  std::int32_t natural_size(const Theme* theme, const ResourceDatabase* resources, int axis) const;
};

// A block of text, optionally wrapped at the node's width.
class TextElement : public Widget {
 public:
  explicit TextElement(std::string_view text);
  TextElement(const TextElement& other);

  std::int32_t wrap_width_set = 0;
  std::int32_t wrap_width = 0;  // 1/256 px, taken from the node while measuring
  std::shared_ptr<const std::string> text;
  BorrowCell<TextLayoutCache> layouts;
  std::uint8_t h_align = 0;
  std::uint8_t v_align = 0;
  std::uint8_t flags = 0;  // bit 0: wrap at the node's width
  std::uint8_t text_style = 2;
  ColorRef color = ColorRef::text_role(2);
  static constexpr std::uint8_t kWrap = 1;

  std::unique_ptr<Widget> clone_box() const override { return std::make_unique<TextElement>(*this); }
  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(this); }
  void take_state(AnyMut previous) override;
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

// True when two shared strings hold the same text (the same object or the same bytes).
inline bool same_text(const std::shared_ptr<const std::string>& a,
                      const std::shared_ptr<const std::string>& b) {
  return a == b || (a && b && *a == *b);
}

}  // namespace orvel
