#pragma once

// An editor on the heap whose construction and teardown are compiled once, in the support
// unit: a test that only holds an editor then does not instantiate the whole state's
// constructor and destructor itself.

#include <memory>
#include <string>

namespace orvel {
struct EditorState;
class NotificationCenter;
}  // namespace orvel

namespace orvel::testing {

struct EditorDeleter {
  void operator()(EditorState* editor) const;
};
using EditorHandle = std::unique_ptr<EditorState, EditorDeleter>;

// A fresh editor over an empty document; `notifications` may be null.
EditorHandle make_editor_handle(std::string document_extension = "orv",
                                std::shared_ptr<NotificationCenter> notifications = nullptr);

}  // namespace orvel::testing
