#pragma once
// An editor with a notification centre, driven through the action dispatcher as a user's input
// drives it: the common ground of the editor-action tests.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "application/notification_center.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "dedadida/image_write.h"
#include "heavy_state_support.h"

namespace orvel::testing {

struct NotifiedEditor {
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
  // Built and torn down in the support unit: the state's whole destructor is not compiled again
  // in every test that holds one.
  EditorHandle owner = make_editor_handle("orv", center);
  EditorState& editor = *owner;

  template <class V>
  void send(V v) {
    apply_editor_action(editor, AppMessage(std::move(v)), nullptr, {});
  }
  // The notifications' messages, oldest first.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (auto& e : center->snapshot()) out.push_back(e.notification.message);
    return out;
  }
};

// A w x h PNG file of `pixels` at `path`, named `name` inside.
inline PersistentFile write_test_png(const std::filesystem::path& path, const std::string& name, std::uint32_t w,
                                     std::uint32_t h, std::vector<Vec4> pixels) {
  const PersistentFile file = PersistentFile::file_system(path);
  EXPECT_TRUE(write_image_file(LoadedImage(name, std::move(pixels), w, h), file, ImageFormat::Png, false).ok());
  return file;
}

}  // namespace orvel::testing
