/*
 * Turns whole-editor and whole-model operations into plain function calls, so callers can work
 * from the forward declarations alone.
 */
#include "heavy_state_support.h"

#include <utility>

#include "core/model/model.h"
#include "core/state/editor_state.h"

namespace orvel::testing {

// Needs the complete EditorState, since deleting through an incomplete type is undefined when its
// destructor is not trivial.
void EditorDeleter::operator()(EditorState* editor) const { delete editor; }

EditorHandle make_editor_handle(std::string document_extension, std::shared_ptr<NotificationCenter> notifications) {
  return EditorHandle(new EditorState(std::move(document_extension), std::move(notifications)));
}

model::Model& model_of(EditorState& editor) { return editor.model; }

DocumentHistory& history_of(EditorState& editor) { return editor.history; }

void ModelDeleter::operator()(const model::Model* model) const { delete model; }

ModelSnapshot snapshot_model(const model::Model& model) { return ModelSnapshot(new model::Model(model)); }

bool same_model(const model::Model& a, const model::Model& b) { return a == b; }

// Assigns into the existing object, so a reference from model_of still names the same model
// afterwards.
void restore_model(model::Model& into, const model::Model& snapshot) { into = snapshot; }

}  // namespace orvel::testing
