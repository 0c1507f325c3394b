#pragma once
// A harness showing one view of an editor state, as the application shows it.
#include <functional>
#include <memory>
#include <utility>

#include "support/editor_state_builder.h"
#include "toolkit/view_test_kit.h"

namespace orvel::uitest {

struct StateHarness {
  EditorApp app;
  testkit::ViewHarness kit;
  StateHarness(EditorState state, std::function<Node(const EditorState&)> view, float width = 600, float height = 1600)
      : app(std::move(state)), kit(std::make_unique<StateView>(std::move(view)), width, height) {
    kit.app = &app;
    kit.rebuild();
  }
};

}  // namespace orvel::uitest
