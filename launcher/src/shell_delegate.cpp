#include "shell_delegate.h"

#include "base/console.h"
#include "launcher/bootstrap.h"
#include "launcher/demo_document.h"
#include "launcher/dialog_runner.h"
#include "launcher/platform_requests.h"
#include "launcher/running_services.h"
#include "core/state/editor_refresh.h"
#include "filesys/open_url.h"
#include "product/product.h"
#include "toolkit/application_driver.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/key.h"
#include "toolkit/widgets.h"
#include "ui/document_question_dialogs.h"
#include "ui/root_view.h"
#include "ui/state_access.h"

namespace orvel {
namespace {

std::string_view key_name(std::uint32_t code) { return keycode_name(key_from_code(code)); }

std::optional<PersistentFile> builtin_file(const std::string& name) { return builtin_asset_file(name); }

// The editor from the bootstrap with the demo document on it, connected to the platform.
std::unique_ptr<OrvelApp> make_editor_app() {
  BootstrapServices services;
  services.settings.key_names = &key_name;
  services.settings.locale.preferred_locales = &platform_locales;
  BootstrappedApplication boot = bootstrap_application(services);
  AppServices app_services;
  app_services.update_client = boot.update_client;
  app_services.update_slot = boot.update_slot;
  auto app = std::make_unique<OrvelApp>(std::move(boot.editor), std::move(boot.settings), std::move(app_services));
  connect_running_services(*app);
  build_demo_document(app->editor(), &builtin_file, app->services().frame, [&] {
    if (boot.update_client) {
      spawn_update_check_thread(boot.update_client, boot.update_slot, app->editor().notifications);
    }
  });
  refresh_editor_state(app->editor());
  return app;
}

// The application registers only its own state: any other stops the program.
const DocumentController* checked_document_controller(AnyRef state) { return &document_controller(state); }

}  // namespace

std::vector<Layer> main_window_layers() {
  std::vector<Layer> layers;
  layers.emplace_back("ui", std::make_unique<RootView>());
  Layer dialogs("Document Controller Layer", std::make_unique<DocumentDialogView>(checked_document_controller));
  dialogs.placement = 1;
  dialogs.backdrop = 0x7F000000u;  // black, alpha 127
  dialogs.input_policy = InputPolicy::kModal;
  layers.push_back(std::move(dialogs));
  return layers;
}

void connect_question_layer(OrvelApp& app, ApplicationDriver& driver) {
  // The layers of the main window stay open; the driver outlives the application it owns.
  app.services().close_layers_above_questions = [driver = &driver, kept = main_window_layers().size()] {
    for (std::size_t i = kept; i < driver->layers.size(); ++i) {
      LayerOp close = LayerOp::close();
      close.names_layer = 1;
      close.layer_id = driver->layers[i].id;
      driver->pending_layer_ops.push_back(std::move(close));
    }
  };
}

std::unique_ptr<PlatformApplication> make_shell_application() {
  std::unique_ptr<OrvelApp> delegate = make_editor_app();
  OrvelApp& app = *delegate;
  std::vector<Layer> layers = main_window_layers();
  auto resources = make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, delegate->icon_fonts(), 1.0f);
  auto driver = std::make_unique<ApplicationDriver>(std::move(delegate), std::move(layers), std::move(resources));
  std::shared_ptr<DialogRunner> dialogs = make_zenity_dialog_runner(
      app.editor().notifications, [](const std::string& url) { (void)open_url(url); });
  driver->run_platform_requests = submit_to(dialogs);
  // The driver outlives the application it owns.
  app.services().run_platform_requests = [driver = driver.get()](std::vector<PlatformRequest> requests) {
    if (driver->run_platform_requests) driver->run_platform_requests(std::move(requests), driver->message_queue);
  };
  connect_question_layer(app, *driver);
  return with_dialog_runner(std::move(driver), std::move(dialogs));
}

}  // namespace orvel
