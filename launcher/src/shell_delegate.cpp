#include "shell_delegate.h"

#include <future>
#include <system_error>

#include "base/console.h"
#include "forwarding_application.h"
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

// The editor from the bootstrap, connected to the platform, still without its document.
// The settings (and with them the interface language) are read here, on the main thread:
// the preferred locales come from SDL.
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
  return app;
}

// Puts the demo document on the editor and starts the update check. Touches only the
// editor, files and threads of its own: it may run off the main thread.
void open_demo_document(OrvelApp& app) {
  const AppServices& services = app.services();
  build_demo_document(app.editor(), &builtin_file, services.frame, [&] {
    if (services.update_client) {
      spawn_update_check_thread(services.update_client, services.update_slot, app.editor().notifications);
    }
  });
  refresh_editor_state(app.editor());
}

// The application registers only its own state: any other stops the program.
const DocumentController* checked_document_controller(AnyRef state) { return &document_controller(state); }

class BuildingApplication final : public ForwardingApplication {
 public:
  BuildingApplication(std::unique_ptr<PlatformApplication> inner, std::function<void()> build,
                      std::function<void(GpuResources&)> on_device)
      : inner_(std::move(inner)), on_device_(std::move(on_device)) {
    try {
      build_ = std::async(std::launch::async, build);
    } catch (const std::system_error&) {
      build();  // no thread to be had: built here and now
    }
  }
  // A window that could not be opened leaves the build running: it is waited for before the
  // application it works on goes.
  ~BuildingApplication() override { (void)ready(); }

  bool is_dark_theme() override { return ready().is_dark_theme(); }
  void set_display_scale(std::uint32_t width, std::uint32_t height, float scale) override {
    ready().set_display_scale(width, height, scale);
  }
  void update_frame(PlatformServices& services) override { ready().update_frame(services); }
  void handle_input_event(const InputEvent& event, PlatformServices& services) override {
    ready().handle_input_event(event, services);
  }
  void request_quit() override { ready().request_quit(); }
  bool should_quit() override { return ready().should_quit(); }
  void open_file(PersistentFile file) override { ready().open_file(std::move(file)); }
  void render_frame(GpuResources& gpu) override { ready().render_frame(gpu); }
  void release_gpu_resources() override { ready().release_gpu_resources(); }
  void create_gpu_resources(GpuResources& gpu, GpuFrameContext& frame) override {
    ready().create_gpu_resources(gpu, frame);
  }
  bool wants_frames() override { return ready().wants_frames(); }
  // Not waited for: the device's work runs beside the build.
  void device_created(GpuResources& gpu) override {
    if (on_device_) on_device_(gpu);
  }
  PlatformApplication& forwarded() override { return ready(); }

 private:
  // The application once the build has run; its exception is thrown here, on the caller's thread.
  PlatformApplication& ready() {
    if (build_.valid()) build_.get();
    return *inner_;
  }

  std::unique_ptr<PlatformApplication> inner_;
  std::function<void(GpuResources&)> on_device_;
  std::future<void> build_;
};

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

std::unique_ptr<PlatformApplication> after_building(std::unique_ptr<PlatformApplication> application,
                                                    std::function<void()> build,
                                                    std::function<void(GpuResources&)> on_device) {
  return std::make_unique<BuildingApplication>(std::move(application), std::move(build), std::move(on_device));
}

std::unique_ptr<ResourceDatabase> main_window_resources(const OrvelApp& app) {
  return make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, app.icon_fonts(), 1.0f);
}

std::unique_ptr<PlatformApplication> make_shell_application() {
  std::unique_ptr<OrvelApp> delegate = make_editor_app();
  OrvelApp& app = *delegate;
  std::vector<Layer> layers = main_window_layers();
  auto resources = main_window_resources(app);
  auto driver = std::make_unique<ApplicationDriver>(std::move(delegate), std::move(layers), std::move(resources));
  std::shared_ptr<DialogRunner> dialogs = make_zenity_dialog_runner(
      app.editor().notifications, [](const std::string& url) { (void)open_url(url); });
  driver->run_platform_requests = submit_to(dialogs);
  // The driver outlives the application it owns.
  app.services().run_platform_requests = [driver = driver.get()](std::vector<PlatformRequest> requests) {
    if (driver->run_platform_requests) driver->run_platform_requests(std::move(requests), driver->message_queue);
  };
  connect_question_layer(app, *driver);
  driver->prepare_next_pipeline_hook = [&app](GpuResources& gpu) {
    const std::function<bool(GpuResources&)>& next = app.services().prepare_next_viewport_pipeline;
    return next && next(gpu);
  };
  // The demo is built while the platform opens the window and the GPU device (a few hundred
  // milliseconds each). Started last: from here on only the build touches the application and
  // the driver until the platform's first call. The driver owns the application and outlives
  // the build. Its frame clock starts once the document is there, as it did when the document
  // came first: the first frame's elapsed time stays what it was.
  // The viewport's renderer needs only the device: it is made while the build still runs (its
  // pipelines and tables are a good part of the first frame's work).
  ApplicationDriver* started = driver.get();
  return after_building(
      with_dialog_runner(std::move(driver), std::move(dialogs), app.editor().notifications),
      [&app, started] {
        open_demo_document(app);
        started->last_update_time = started->clock();
        started->last_frame_time = started->last_update_time;
      },
      app.services().prepare_viewport_renderer);
}

}  // namespace orvel
