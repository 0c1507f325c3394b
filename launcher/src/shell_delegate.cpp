#include "shell_delegate.h"

#include "product/product.h"
#include "toolkit/application_driver.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/widgets.h"

namespace orvel {
namespace {

struct QuitRequested : MessageOf<QuitRequested> {};

class ShellDelegate final : public AppDelegate {
 public:
  AnyRef as_any() const override { return AnyRef::of(this); }
  AnyMut as_any_mut() override { return AnyMut::of(this); }
  void handle_message(const Message& message, const InputState&, GpuContextSlot) override {
    if (message_as<QuitRequested>(message)) quit_ = true;
  }
  void write_app_name(std::string& sink) const override { sink += product().display_name; }
  bool request_quit(MessageList& out) override {
    out.push_back(std::make_unique<QuitRequested>());
    return false;
  }
  bool should_quit() override { return quit_; }
  std::shared_ptr<const Theme> current_theme() override { return themes_.current(0, false, 1); }
  std::vector<IconFontSource> icon_fonts() const override { return builtin_icon_fonts(); }

 private:
  ThemeSet themes_;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<PlatformApplication> make_shell_application() {
  auto delegate = std::make_unique<ShellDelegate>();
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
