/*
 * Builds tagged document commands and chains them: a command can own a follow-up, which the caller
 * takes out when the first step is done. The follow-up sits in a box because a type cannot contain
 * itself by value. Copying a command copies its whole chain, while the prepared model and the
 * scene stay shared between the copies.
 */
#include "core/document/document_command.h"

namespace orvel {

namespace {
using Tag = DocumentCommandTag;

std::unique_ptr<DocumentCommand> boxed(DocumentCommand command) {
  return std::make_unique<DocumentCommand>(std::move(command));
}
}  // namespace

// Takes ownership of follow_up, which must be null or come from new; the factories release it from
// boxed() straight into this call.
DocumentCommand::DocumentCommand(DocumentCommandTag tag, std::optional<PersistentFile> file,
                                 DocumentCommand* follow_up, std::shared_ptr<model::Model> model)
    : tag_(tag), file_(std::move(file)), follow_up_(follow_up), model_(std::move(model)) {}

// Recurses down the follow-ups. Sharing model_ raises its use count, which makes
// handle_document_command copy the prepared model instead of moving it out.
DocumentCommand::DocumentCommand(const DocumentCommand& other)
    : tag_(other.tag_),
      file_(other.file_),
      follow_up_(other.follow_up_ ? std::make_unique<DocumentCommand>(*other.follow_up_) : nullptr),
      model_(other.model_),
      scene_(other.scene_) {}

// The full copy exists before this object changes, so assigning a command from its own follow-up
// works.
DocumentCommand& DocumentCommand::operator=(const DocumentCommand& other) {
  if (this != &other) *this = DocumentCommand(other);
  return *this;
}

// Empties follow_up_, so a second call returns a default command, as does a command that never had
// one.
DocumentCommand DocumentCommand::take_follow_up() {
  std::unique_ptr<DocumentCommand> box = std::move(follow_up_);
  return box ? std::move(*box) : DocumentCommand{};
}

// Boxes a default command as the follow-up, so taking it gives the same result as having none.
DocumentCommand DocumentCommand::save(PersistentFile file) { return save(std::move(file), DocumentCommand{}); }
DocumentCommand DocumentCommand::save(PersistentFile file, DocumentCommand follow_up) {
  return {Tag::Save, std::move(file), boxed(std::move(follow_up)).release(), nullptr};
}
DocumentCommand DocumentCommand::open(PersistentFile file) { return {Tag::Open, std::move(file), nullptr, nullptr}; }
DocumentCommand DocumentCommand::load(PersistentFile file) { return {Tag::Load, std::move(file), nullptr, nullptr}; }
DocumentCommand DocumentCommand::create(std::shared_ptr<model::Model> prepared) {
  return {Tag::Create, std::nullopt, nullptr, std::move(prepared)};
}
DocumentCommand DocumentCommand::create_from_scene(std::shared_ptr<model::Model> prepared,
                                                   std::shared_ptr<IrScene> scene) {
  DocumentCommand command = create(std::move(prepared));
  command.scene_ = std::move(scene);
  return command;
}
DocumentCommand DocumentCommand::quit() { return {Tag::Quit, std::nullopt, nullptr, nullptr}; }
DocumentCommand DocumentCommand::unsaved_changes(DocumentCommand follow_up) {
  return {Tag::UnsavedChanges, std::nullopt, boxed(std::move(follow_up)).release(), nullptr};
}
DocumentCommand DocumentCommand::unsaved_document(DocumentCommand follow_up) {
  return {Tag::UnsavedDocument, std::nullopt, boxed(std::move(follow_up)).release(), nullptr};
}
DocumentCommand DocumentCommand::file_name_conflict(PersistentFile file, DocumentCommand follow_up) {
  return {Tag::FileNameConflict, std::move(file), boxed(std::move(follow_up)).release(), nullptr};
}
DocumentCommand DocumentCommand::open_failed(PersistentFile file) {
  return {Tag::OpenFailed, std::move(file), nullptr, nullptr};
}

}  // namespace orvel
