#include "ui/root_view.h"

#include <memory>

#include "core/state/editor_state.h"
#include "toolkit/app_delegate.h"
#include "toolkit/theme.h"
#include "ui/docked_layout.h"
#include "ui/import_pending_dialog.h"
#include "ui/setup_screen.h"
#include "ui/state_access.h"

namespace orvel {
namespace {

// The application's theme; an application that offers none gets the theme of the settings
// (System counting as dark) with the spacing setting's units, as the application writes them.
std::shared_ptr<const Theme> frame_theme(AppDelegate& app, const EditorState& state) {
  if (std::shared_ptr<const Theme> theme = app.current_theme()) return theme;
  std::uint8_t spacing = 1;
  bool light = false;
  if (state.settings) {
    if (auto held = state.settings->try_borrow()) {
      spacing = static_cast<std::uint8_t>((*held)->theme.theme_spacing.value);
      light = (*held)->theme.theme_variant.value == settings::ThemeVariant::Light;
    }
  }
  ThemeRecord record = light ? light_theme_record() : dark_theme_record();
  write_theme_units(record, spacing);
  return std::make_shared<const Theme>(record);
}

}  // namespace

std::optional<std::vector<Node>> RootView::build_children(AppDelegate* app, const NodeAddress&) {
  std::vector<Node> children;
  const EditorState* state = editor_state(app);
  if (!state) return children;
  const std::shared_ptr<const Theme> theme = frame_theme(*app, *state);
  children.push_back(build_docked_layout(*state, *theme));
  if (state->initial_document_setup) {
    children.push_back(build_setup_screen(*state->initial_document_setup));
  } else if (state->pending_scene_import) {
    children.push_back(build_import_pending_dialog(*state->pending_scene_import));
  }
  return children;
}

}  // namespace orvel
