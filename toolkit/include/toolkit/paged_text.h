#pragma once
// A long block of text wrapped at its node's width and laid out by page: a page (whole lines,
// about `kPageBytes`) is shaped only when it comes near the part of the node its clip shows, so
// showing a long text costs what is on screen. Pages not shaped yet count with an estimated
// height (their lines at the average advance of the first page); when a shaped page's height
// differs, the node asks for a new layout. It reads as a wrapping `TextElement` over the same
// text and style would. Main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/text_layout.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

class PagedTextElement final : public WidgetOf<PagedTextElement> {
 public:
  static constexpr std::size_t kPageBytes = 4096;

  explicit PagedTextElement(std::shared_ptr<const std::string> text);

  std::shared_ptr<const std::string> text;
  ColorRef color = ColorRef::text_role(2);
  std::uint8_t text_style = 2;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(this); }
  // Keeps the pages shaped by the previous widget when the text is the same.
  void take_state(AnyMut previous) override;
  void measure(LayoutContext& context, int axis, bool stretch) override;
  void tick(const NodeContext& context, Duration elapsed) override;
  void paint(Painter& painter, std::uint8_t mode) override;

  std::size_t page_count() const { return pages_.size(); }
  // Bytes of the text in pages shaped at the current width (for tests and benches).
  std::uint64_t shaped_bytes() const;

 private:
  // Where the pages and lines lie in the text; shared by copies, made once per text.
  struct Split {
    struct PageRange {
      std::size_t start = 0;  // byte range of the page, without the line feed that ends it
      std::size_t end = 0;
      std::size_t first_line = 0;  // into `line_chars`
      std::size_t line_count = 0;
    };
    const std::string* text = nullptr;
    std::vector<PageRange> pages;
    std::vector<std::uint32_t> line_chars;  // code points of each hard line
  };
  struct Page {
    std::shared_ptr<const TextLayout> layout;  // none until shaped
    std::int64_t rows = 0;                     // shaped, or estimated
  };

  void ensure_split();
  // Drops the pages when the font or width differ from those they were shaped with; then
  // shapes the first page and estimates the others.
  void prepare(const FontScale& font, std::int32_t width);
  void shape_page(const FontScale& font, std::size_t index);
  std::int64_t estimated_rows(std::size_t index) const;
  std::int64_t total_height() const;

  std::shared_ptr<const Split> split_;
  std::vector<Page> pages_;
  std::shared_ptr<const FontSet> font_;
  std::int32_t font_size_ = 0;
  float display_scale_ = 0.0f;
  std::int32_t line_height_ = 0;
  std::int32_t width_ = -1;
  double advance_ = 0.0;  // logical px per code point, for the estimates
  bool resized_ = false;  // a page's height changed after the last layout
};

}  // namespace orvel
