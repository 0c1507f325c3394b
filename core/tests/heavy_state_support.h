#pragma once

// The editor and the model on the heap, with their construction, copy, comparison and
// teardown compiled once, in the support unit: a test that only holds or compares them
// then does not instantiate those whole-state functions itself.

#include <memory>
#include <string>

namespace orvel {
struct EditorState;
class DocumentHistory;
class NotificationCenter;
namespace model {
struct Model;
}  // namespace model
}  // namespace orvel

namespace orvel::testing {

struct EditorDeleter {
  void operator()(EditorState* editor) const;
};
using EditorHandle = std::unique_ptr<EditorState, EditorDeleter>;

// A fresh editor over an empty document; `notifications` may be null.
EditorHandle make_editor_handle(std::string document_extension = "orv",
                                std::shared_ptr<NotificationCenter> notifications = nullptr);

// The editor's document and history, for a test that needs no other part of the editor and
// so does not include the editor state's definition, the heaviest header of the tree.
model::Model& model_of(EditorState& editor);
DocumentHistory& history_of(EditorState& editor);

struct ModelDeleter {
  void operator()(const model::Model* model) const;
};
// A whole model copied aside, to compare with or put back later.
using ModelSnapshot = std::unique_ptr<const model::Model, ModelDeleter>;

ModelSnapshot snapshot_model(const model::Model& model);
bool same_model(const model::Model& a, const model::Model& b);
void restore_model(model::Model& into, const model::Model& snapshot);

}  // namespace orvel::testing
