#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/model/model.h"
#include "filesys/persistent_file.h"

namespace orvel {

struct IrScene;

// The tag values are fixed: the message handler and the document dialogs test them.
enum class DocumentCommandTag : std::uint8_t {
  None = 0,
  Save = 1,              // file, follow-up
  Open = 2,              // file
  Load = 3,              // file
  Create = 4,            // shared prepared model
  Quit = 5,
  UnsavedChanges = 6,    // follow-up; the document has a file
  UnsavedDocument = 7,   // follow-up; the document was never saved
  FileNameConflict = 8,  // file, follow-up
  OpenFailed = 9,        // file
};

// The one command waiting in the document controller. A deep value: a copy clones the
// follow-up chain and shares the file paths and the prepared model of Create.
class DocumentCommand {
 public:
  DocumentCommand() = default;  // None
  DocumentCommand(const DocumentCommand& other);
  DocumentCommand& operator=(const DocumentCommand& other);
  DocumentCommand(DocumentCommand&&) noexcept = default;
  DocumentCommand& operator=(DocumentCommand&&) noexcept = default;
  ~DocumentCommand() = default;

  static DocumentCommand save(PersistentFile file);
  static DocumentCommand save(PersistentFile file, DocumentCommand follow_up);
  static DocumentCommand open(PersistentFile file);
  static DocumentCommand load(PersistentFile file);
  static DocumentCommand create(std::shared_ptr<model::Model> prepared);
  // A Create whose new document is then set up from `scene`.
  static DocumentCommand create_from_scene(std::shared_ptr<model::Model> prepared, std::shared_ptr<IrScene> scene);
  static DocumentCommand quit();
  static DocumentCommand unsaved_changes(DocumentCommand follow_up);
  static DocumentCommand unsaved_document(DocumentCommand follow_up);
  static DocumentCommand file_name_conflict(PersistentFile file, DocumentCommand follow_up);
  static DocumentCommand open_failed(PersistentFile file);

  DocumentCommandTag tag() const { return tag_; }
  // Save, Open, Load, FileNameConflict and OpenFailed carry a file; null otherwise.
  const PersistentFile* file() const { return file_ ? &*file_ : nullptr; }
  // Save, UnsavedChanges, UnsavedDocument and FileNameConflict carry one; null otherwise.
  const DocumentCommand* follow_up() const { return follow_up_.get(); }
  // Create's prepared model; null otherwise.
  const std::shared_ptr<model::Model>& prepared_model() const { return model_; }

  // Moves the follow-up out (None when there is none), leaving none behind.
  DocumentCommand take_follow_up();
  // Moves Create's reference to the prepared model out.
  std::shared_ptr<model::Model> take_prepared_model() { return std::move(model_); }
  // Moves out the scene the created document is set up from; null when there is none.
  std::shared_ptr<IrScene> take_scene() { return std::move(scene_); }

 private:
  DocumentCommand(DocumentCommandTag tag, std::optional<PersistentFile> file, DocumentCommand* follow_up,
                  std::shared_ptr<model::Model> model);

  DocumentCommandTag tag_ = DocumentCommandTag::None;
  std::optional<PersistentFile> file_;
  std::unique_ptr<DocumentCommand> follow_up_;
  std::shared_ptr<model::Model> model_;
  std::shared_ptr<IrScene> scene_;
};

}  // namespace orvel
