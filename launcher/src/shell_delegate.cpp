#include "shell_delegate.h"

#include "product/product.h"
#include "launcher/running_services.h"
#include "toolkit/application_driver.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/key.h"
#include "toolkit/widgets.h"

namespace orvel {
namespace {

std::string_view key_name(std::uint32_t code) { return keycode_name(key_from_code(code)); }

}  // namespace

std::unique_ptr<PlatformApplication> make_shell_application() {
  // Until start-up reads settings.toml the defaults are used and nothing is saved.
  settings::SettingsStore store{settings::make_shared_settings(settings::UserSettings{}), std::nullopt, &key_name};
  std::unique_ptr<OrvelApp> delegate = make_running_app(std::move(store));
  std::vector<Layer> layers;
  layers.emplace_back("ui", std::make_unique<Empty>());
  Layer dialogs("Document Controller Layer", std::make_unique<Empty>());
  dialogs.placement = 1;
  dialogs.backdrop = 0x7F000000u;  // black, alpha 127
  dialogs.input_policy = InputPolicy::kModal;
  layers.push_back(std::move(dialogs));
  auto resources = make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, delegate->icon_fonts(), 1.0f);
  return std::make_unique<ApplicationDriver>(std::move(delegate), std::move(layers), std::move(resources));
}

}  // namespace orvel
