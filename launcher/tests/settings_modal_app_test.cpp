// The settings modal driven against the real message handler: a pick is stored, saved and
// shown on the next frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app_test_support.h"
#include "application/translation.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/label.h"
#include "toolkit/view_test_kit.h"
#include "ui/settings_modal.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// Visits a node before its children and siblings in order, so a visitor that overwrites its result
// ends up with the last match.
void walk(Node& node, const std::function<void(Node&)>& visit) {
  visit(node);
  for (Node& child : node.children) walk(child, visit);
}

// Presses and releases the last button showing `text` (a page's own option comes after a
// page title with the same text); false when there is none.
bool click_text(ViewHarness& harness, std::string_view text) {
  // Overwritten on each match, so the last button in tree order wins; a button counts when a label
  // anywhere below it has exactly this text.
  Node* found = nullptr;
  walk(harness.root(), [&](Node& n) {
    if (!dynamic_cast<Button*>(n.widget.get())) return;
    walk(n, [&](Node& inner) {
      if (const auto* label = dynamic_cast<Label*>(inner.widget.get()); label && *label->text == text) found = &n;
    });
  });
  if (!found) return false;
  // Taken once, so press and release hit the same point and the node is not touched again after
  // input that may rebuild the tree.
  const testkit::RectPx r = testkit::rect_px(*found);
  harness.press(r.x + r.width / 2, r.y + r.height / 2);
  harness.advance_ms(50);
  harness.release(r.x + r.width / 2, r.y + r.height / 2);
  harness.frame();
  harness.frame();
  return true;
}

// The view and values() share the application's settings object, so a pick made in the modal can
// be read back without going through the file. The harness points into fx and is declared after
// it, so it is destroyed first.
struct ModalFixture {
  testing::AppFixture fx;
  std::unique_ptr<ViewHarness> harness;

  explicit ModalFixture(std::uint64_t page) {
    harness = std::make_unique<ViewHarness>(
        std::make_unique<SettingsModalView>(fx.app->settings_store().settings, page), 1000, 700);
    // Set before the rebuild, so the tree is built with the application already in place.
    harness->app = fx.app.get();
    harness->rebuild();
  }
  settings::UserSettings values() const { return *fx.app->settings_store().settings->borrow(); }
};

// Covers both sides of a pick: a new value reaches the settings, the file and the selected button,
// while picking the value already held leaves the disk alone.
TEST(SettingsModalApp, APickIsSavedOnceAndShownNextFrameAndTheSameValueWritesNothing) {
  set_current_locale("en");
  ModalFixture modal(4);
  ASSERT_TRUE(click_text(*modal.harness, "Quarter"));
  EXPECT_EQ(modal.values().performance.viewport_scale.value, settings::ViewportScale::Quarter);
  ASSERT_TRUE(std::filesystem::exists(modal.fx.settings_path));
  Node* list = modal.harness->find_widget<ChoiceButtons<settings::ViewportScale>>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ViewHarness::widget_of<ChoiceButtons<settings::ViewportScale>>(*list).selected_index(),
            std::optional<std::size_t>(2));

  // With the file gone, any write by the second click would create it again, so its absence proves
  // nothing was saved.
  std::filesystem::remove(modal.fx.settings_path);
  ASSERT_TRUE(click_text(*modal.harness, "Quarter"));
  EXPECT_FALSE(std::filesystem::exists(modal.fx.settings_path));
}

TEST(SettingsModalApp, AFailedSaveKeepsTheValueAndSaysWhy) {
  set_current_locale("en");
  ModalFixture modal(5);
  // Without a file the save has nowhere to go and fails, while the pick itself still changes the
  // value in memory.
  modal.fx.app->settings_store().file.reset();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(click_text(*modal.harness, "Vertical"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(modal.values().tool.modal_tweak_direction.value, settings::ModalTweakDirection::Vertical);
  EXPECT_NE(err.find("Warning: "), std::string::npos) << err;
  EXPECT_NE(err.find("No file configured"), std::string::npos) << err;
}

TEST(SettingsModalApp, TheLanguagePickRelabelsTheModalAndSystemFollowsThePreferredLocales) {
  set_current_locale("en");
  ModalFixture modal(0);
  // The hook below captures this list by reference, so shortening it later changes what the
  // application sees as the system's locales.
  std::vector<settings::PreferredLocale> preferred{{"fr", "FR"}, {"zh", "CN"}};
  modal.fx.app->services().locale.set_current_locale = &set_current_locale;
  modal.fx.app->services().locale.preferred_locales = [&preferred] { return settings::PreferredLocales(preferred); };

  ASSERT_TRUE(click_text(*modal.harness, "Japanese"));
  EXPECT_EQ(*current_locale(), "ja");
  // From here on the modal is in Japanese, so the next button has to be found by its Japanese
  // text.
  const std::string ja_system = std::string(*application_catalogue_try_translate("ja", "settings.system.language_system"));
  const std::string ja_title = std::string(*application_catalogue_try_translate("ja", "settings.system.view_name"));
  bool relabelled = false;
  walk(modal.harness->root(), [&](Node& n) {
    if (const auto* label = dynamic_cast<Label*>(n.widget.get()); label && *label->text == ja_title) relabelled = true;
  });
  EXPECT_TRUE(relabelled);

  // French comes first in the preferred list but is passed over, and the second entry gives zh.
  ASSERT_TRUE(click_text(*modal.harness, ja_system));
  EXPECT_EQ(*current_locale(), "zh");
  // Leaves only French. The next click changes the layout, not the language, yet the locale is
  // worked out again and falls back to en.
  preferred.pop_back();
  ASSERT_TRUE(click_text(*modal.harness, std::string(*application_catalogue_try_translate("zh", "settings.system.layout_left"))));
  EXPECT_EQ(*current_locale(), "en");
  EXPECT_EQ(modal.values().system.layout_handeness.value, settings::LayoutHandedness::Left);
  // The locale belongs to the process, so it is put back for the tests that follow.
  set_current_locale("en");
}

}  // namespace
}  // namespace orvel
