/*
 * Wraps one SDL window with its cursors, text input, title and clipboard. The constructor takes
 * shared handles to SDL, the video session, the window and the GPU slot, and the destructor
 * releases them in order of dependence. Cursors are made on first use, and repeated titles or
 * cursor choices are filtered out before they reach SDL.
 */
#include <algorithm>
#include <string>

#include "base/utf8.h"
#include "sdl3/sdl3.h"
#include "toolkit/sdl3_platform.h"

namespace orvel {
namespace {

// The position is the index that set_cursor takes, so index 2 is the text cursor. The constructor
// reads one entry per cursor slot, so there may be no more slots than entries.
constexpr std::uint32_t kCursorIds[7] = {
    sdl3::SYSTEM_CURSOR_DEFAULT,   sdl3::SYSTEM_CURSOR_POINTER,   sdl3::SYSTEM_CURSOR_TEXT,
    sdl3::SYSTEM_CURSOR_CROSSHAIR, sdl3::SYSTEM_CURSOR_EW_RESIZE, sdl3::SYSTEM_CURSOR_NS_RESIZE,
    sdl3::SYSTEM_CURSOR_NOT_ALLOWED,
};

// One side of the text input area: 0 becomes 1; negative or huge values are capped.
int area_extent(std::int32_t min, std::int32_t max) {
  // Sides come in 1/256 px: from 256 to 2816 is 10 px. The difference is taken in 64 bits, where
  // it cannot overflow.
  const auto extent = static_cast<std::int32_t>((static_cast<std::int64_t>(max) - min) / 256);
  if (extent == 0) return 1;
  // Read as unsigned, a negative extent becomes a huge number, so this one minimum caps both
  // cases.
  return static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(extent), 1073741823u));
}

}  // namespace

TextInputArea text_input_area(const TextInputRect& rect) {
  // The shift rounds down, so a position just left of the origin, -1, becomes pixel -1 and not 0.
  return TextInputArea{rect.min_x >> 8, rect.min_y >> 8, area_extent(rect.min_x, rect.max_x),
                       area_extent(rect.min_y, rect.max_y)};
}

WindowContext::WindowContext(std::shared_ptr<void> sdl, std::shared_ptr<void> video,
                             std::shared_ptr<sdl3::Window> window, GpuContextSlot gpu_slot)
    : gpu(std::move(gpu_slot)), sdl_(std::move(sdl)), video_(std::move(video)), window_(std::move(window)) {
  for (std::size_t i = 0; i < cursors.size(); ++i) cursors[i].system_cursor = kCursorIds[i];
}

WindowContext::~WindowContext() {
  // The GPU surface refers to the window and the cursors to the video session, so they go
  // first; SDL itself shuts down with the last handle.
  gpu.reset();
  for (CursorEntry& entry : cursors) {
    if (entry.cursor) sdl3::DestroyCursor(entry.cursor);
    entry.cursor = nullptr;
  }
  window_.reset();
  video_.reset();
  sdl_.reset();
}

GpuContextSlot WindowContext::gpu_context() { return gpu; }

// Text input starts even without an area; the area only tells SDL where the text is being edited.
void WindowContext::start_text_input(std::optional<TextInputRect> area) {
  sdl3::StartTextInput(window());
  if (!area) return;
  const TextInputArea a = text_input_area(*area);
  const sdl3::Rect rect{a.x, a.y, a.w, a.h};
  sdl3::SetTextInputArea(window(), &rect, 2);
}

void WindowContext::stop_text_input() { sdl3::StopTextInput(window()); }

bool WindowContext::is_text_input_active() { return sdl3::TextInputActive(window()); }

void WindowContext::set_cursor(std::uint8_t index) {
  if (index == current_cursor || index >= cursors.size()) return;
  CursorEntry& entry = cursors[index];
  if (!entry.cursor) {
    entry.cursor = sdl3::CreateSystemCursor(static_cast<sdl3::SystemCursor>(entry.system_cursor));
    // current_cursor is unchanged at this point, so the next request for this cursor tries to
    // create it again.
    if (!entry.cursor) return;
  }
  sdl3::SetCursor(entry.cursor);
  current_cursor = index;
}

void WindowContext::set_window_title(std::string_view title) {
  if (title.find('\0') != std::string_view::npos) return;
  // The driver sends the title on every frame; only a different one reaches SDL. An unset
  // shown_title lets the first title through even if it is empty.
  if (shown_title && *shown_title == title) return;
  shown_title = std::string(title);
  sdl3::SetWindowTitle(window(), shown_title->c_str());
  ++title_changes;
}

std::optional<std::string> WindowContext::clipboard_text() {
  char* text = sdl3::GetClipboardText();
  if (!text) return std::nullopt;
  std::optional<std::string> result;
  // Empty text is reported as no text. The conversion has to happen before the buffer, which SDL
  // allocated, is freed.
  if (*text) result = utf8_lossy(text);
  sdl3::Free(text);
  return result;
}

bool WindowContext::set_clipboard_text(std::string_view text) {
  // Refuses the text as a whole, since a C string would copy only the part before the nul.
  if (text.find('\0') != std::string_view::npos) return false;
  // A string_view need not end in a nul, so a terminated copy is made for SDL.
  return sdl3::SetClipboardText(std::string(text).c_str());
}

bool WindowContext::has_clipboard_text() { return sdl3::HasClipboardText(); }

}  // namespace orvel
