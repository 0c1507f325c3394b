#include "core/document/document_controller.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "application/translation.h"
#include "base/console.h"
#include "core/document/document_file_names.h"
#include "core/document/document_load.h"
#include "core/document/document_save.h"
#include "core/model/byte_sink.h"
#include "core/model/record_writer.h"
#include "filesys/path_names.h"

namespace orvel {

namespace {

using Tag = DocumentCommandTag;

void notify(const DocumentController& controller, std::string_view key) {
  if (controller.notifications) controller.notifications->notify_info(application_text_or_key(key));
}

bool has_document_extension(const PersistentFile& file, std::string_view extension) {
  const auto found = document_file_extension(file.path().native());
  return found && *found == extension;
}

// A failed save is shown, not only logged: the user must not believe the work is kept.
void notify_save_failed(const DocumentController& controller, const PersistentFile& file,
                        const DocumentFileError& error) {
  if (!controller.notifications) return;
  const std::string reason = error.reason().empty() ? error.debug_text() : error.reason();
  Notification shown =
      Notification(application_text_or_key("scene_io.io_error", {{"details", reason}})).with_detail(file.file_name());
  shown.kind = NotificationKind::Error;
  controller.notifications->add(std::move(shown));
}

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

// When the file was last written, on the clock "Saved … ago" is measured with: an opened
// document was saved then, not when it was opened. Now when the file system cannot tell.
std::chrono::steady_clock::time_point file_written_at(const PersistentFile& file) {
  std::error_code error;
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(file.path(), error);
  const std::chrono::steady_clock::time_point steady = now();
  if (error) return steady;
  return steady - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::file_clock::now() - written);
}

}  // namespace

struct RunningSave {
  DocumentCommand command;  // the Save, with what follows it
  PersistentFile target;
  SaveOptions options;
  std::uint64_t version = 0;  // the document's content version the copy holds
  std::vector<std::byte> fields;  // and its saved fields
  model::Model snapshot;
  std::function<void()> started;
  // Written by the worker before `done` is set.
  Result<void, DocumentFileError> result;
  std::atomic<bool> done{false};
  std::thread worker;

  RunningSave(DocumentCommand save, PersistentFile file, SaveOptions chosen, std::uint64_t copied_version,
              const model::Model& model, std::function<void()> on_start)
      : command(std::move(save)),
        target(std::move(file)),
        options(chosen),
        version(copied_version),
        fields(saved_field_bytes(model)),
        snapshot(model),
        started(std::move(on_start)) {}

  void write() {
    if (started) started();
    try {
      result = save_document(options, target, snapshot);
    } catch (const std::bad_alloc&) {
      result = Err{DocumentFileError(DocumentFileErrorKind::SerializationError).with_reason("out of memory")};
    }
    snapshot = model::Model{};  // the copy's memory goes back as soon as it is written
    done.store(true, std::memory_order_release);
  }
  void join() {
    if (worker.joinable()) worker.join();
  }
};

void RunningSaveDeleter::operator()(RunningSave* save) const {
  // Never leave a write behind: the old file stays whole only if its replacement finishes.
  save->join();
  delete save;
}

namespace {

// Copies the model and writes the copy on a worker; the after-save steps wait for
// pick_up_save.
Result<void, DocumentFileError> start_save(DocumentController& controller, DocumentCommand command,
                                           const model::Model& model, const DocumentHistory& history) {
  std::optional<PersistentFile> written = document_save_target(controller, *command.file());
  if (!written) return Err{DocumentFileError(DocumentFileErrorKind::FileExtensionError)};
  print_line("Document Write {}", persistent_file_debug(*written));
  std::unique_ptr<RunningSave, RunningSaveDeleter> save(
      new RunningSave(std::move(command), std::move(*written), {controller.compress, controller.stream_to_file},
                      history.content_version(), model, controller.save_worker_started));
  RunningSave* running = save.get();
  try {
    save->worker = std::thread([running] { running->write(); });
  } catch (const std::system_error&) {
    running->write();  // no thread to be had: write here rather than not at all
  }
  controller.running_save = std::move(save);
  return {};
}

// What a save does once its worker is done: the document belongs to the file, the file holds
// the version copied, and what follows the save becomes pending.
Result<void, DocumentFileError> pick_up_save(DocumentController& controller, DocumentHistory& history) {
  std::unique_ptr<RunningSave, RunningSaveDeleter> save = std::move(controller.running_save);
  save->join();
  if (!save->result) {
    notify_save_failed(controller, save->target, save->result.error());
    return Err{save->result.error()};
  }
  const PersistentFile& target = save->target;
  // Whole paths are compared: a save as into another folder moves the document there. The
  // document belongs to the file really written.
  if (!controller.current_file || controller.current_file->file.path() != target.path()) {
    controller.current_file = CurrentDocumentFile{target, now()};
  } else {
    controller.current_file->saved_at = now();
  }
  // Changes made while the copy was written are not in the file and stay unsaved.
  history.mark_saved_as(save->version);
  controller.saved_fields = std::move(save->fields);
  notify(controller, "document.notifications.saved");
  // A request made meanwhile is newer than the follow-up and is kept.
  if (controller.pending_command.tag() == Tag::None) controller.pending_command = save->command.take_follow_up();
  return {};
}

bool runnable(Tag tag) { return tag == Tag::Save || tag == Tag::Open || tag == Tag::Load || tag == Tag::Create; }

void install(DocumentState loaded, DocumentController& controller, model::Model& model, DocumentHistory& history) {
  model = std::move(loaded.model);
  history = std::move(loaded.history);
  controller.saved_fields = saved_field_bytes(model);
}

}  // namespace

std::vector<std::byte> saved_field_bytes(const model::Model& model) {
  model::PanelLayout layout = model.layout;
  for (model::Panel& panel : layout.panels) {
    panel.camera_3d = {};
    panel.camera_2d = {};
    panel.camera_reference_board = {};
  }
  model::MemorySink sink;
  model::RecordWriteSettings settings;
  settings.blob_lengths_only = true;
  model::RecordEncoder encoder(sink, settings);
  const bool written = encoder.write_value(model.domains).ok() && encoder.write_value(model.texture_sets).ok() &&
                       encoder.write_value(model.surfaces).ok() && encoder.write_value(layout).ok() &&
                       encoder.write_value(model.references).ok() && encoder.write_value(model.export_profile).ok();
  if (!written) return {};
  return sink.take();
}

bool has_unsaved_changes(const DocumentController& controller, const model::Model& model,
                         const DocumentHistory& history) {
  if (history.has_unsaved_changes()) return true;
  return controller.saved_fields && saved_field_bytes(model) != *controller.saved_fields;
}

Result<bool, DocumentFileError> handle_document_command(DocumentController& controller, model::Model& model,
                                                        DocumentHistory& history) {
  bool replaced = false;
  for (;;) {
    const Tag tag = controller.pending_command.tag();
    if (controller.running_save) {
      // A command waits for the running save, on a later call rather than here: no two writers
      // on one file, nothing replaces the document under a save that has not told its result,
      // and the main thread never waits for a write.
      if (!controller.running_save->done.load(std::memory_order_acquire)) return replaced;
      if (auto saved = pick_up_save(controller, history); !saved) return Err{saved.error()};
      continue;
    }
    if (!runnable(tag)) return replaced;
    DocumentCommand command = std::exchange(controller.pending_command, DocumentCommand{});

    switch (tag) {
      case Tag::Save:
        if (auto started = start_save(controller, std::move(command), model, history); !started) {
          return Err{started.error()};
        }
        break;

      case Tag::Open: {
        const PersistentFile& file = *command.file();
        auto loaded = load_document(controller.document_extension, file);
        if (!loaded) {
          controller.pending_command = DocumentCommand::open_failed(file);
          break;
        }
        install(std::move(*loaded), controller, model, history);
        controller.current_file = CurrentDocumentFile{file, file_written_at(file)};
        notify(controller, "document.notifications.opened");
        replaced = true;
        break;
      }

      case Tag::Load: {
        const PersistentFile& file = *command.file();
        if (has_unsaved_changes(controller, model, history)) {
          controller.pending_command = controller.current_file
                                           ? DocumentCommand::unsaved_changes(DocumentCommand::load(file))
                                           : DocumentCommand::unsaved_document(DocumentCommand::load(file));
          break;
        }
        auto loaded = load_document(controller.document_extension, file);
        if (!loaded) {
          controller.pending_command = DocumentCommand::open_failed(file);
          break;
        }
        install(std::move(*loaded), controller, model, history);
        notify(controller, "document.notifications.loaded");
        replaced = true;
        break;
      }

      case Tag::Create: {
        std::shared_ptr<model::Model> prepared = command.take_prepared_model();
        if (!prepared) break;
        // Held elsewhere too (a dialog's copy of the command): install a copy rather than
        // dropping the request.
        model = prepared.use_count() == 1 ? std::move(*prepared) : model::Model(*prepared);
        history = DocumentHistory{};
        controller.saved_fields = saved_field_bytes(model);
        controller.current_file.reset();
        controller.created_from_scene = command.take_scene();
        notify(controller, "document.notifications.created");
        replaced = true;
        break;
      }

      default:
        break;
    }
  }
}

void wait_for_running_save(DocumentController& controller) {
  if (controller.running_save) controller.running_save->join();
}

std::optional<PersistentFile> document_save_target(const DocumentController& controller, const PersistentFile& chosen) {
  if (has_document_extension(chosen, controller.document_extension)) return chosen;
  return with_document_extension(chosen, controller.document_extension);
}

Result<PersistentFile, DocumentFileError> next_version_path(const DocumentController& controller) {
  const std::string_view extension = controller.document_extension;
  const PersistentFile& current = controller.current_file->file;
  std::optional<PersistentFile> file;
  if (has_document_extension(current, extension)) {
    if (!current.is_file_system()) return Err{DocumentFileError(DocumentFileErrorKind::FileVersioningError)};
    file = current;
  } else {
    file = with_document_extension(current, extension);
    if (!file) return Err{DocumentFileError(DocumentFileErrorKind::FileExtensionError)};
  }

  const std::string& text = file->path().native();
  const auto name = path_file_name(text);
  if (!name) return Err{DocumentFileError(DocumentFileErrorKind::FileVersioningError)};
  const std::string parent = text.substr(0, static_cast<std::size_t>(name->data() - text.data()));

  const std::size_t dot = name->rfind('.');
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? *name : name->substr(0, dot);
  std::string_view base = stem;
  unsigned number = 1;
  const std::size_t underscore = stem.rfind('_');
  if (underscore != std::string_view::npos && stem.size() - underscore - 1 == 3) {
    const std::string_view digits = stem.substr(underscore + 1);
    if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
      base = stem.substr(0, underscore);
      number = static_cast<unsigned>((digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0')) + 1;
    }
  }

  for (const unsigned first = number; number < 1000 || number == first; ++number) {
    std::string candidate = parent + fmt::format("{}_{:03}.{}", base, number, extension);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0) return PersistentFile::file_system(std::filesystem::path(std::move(candidate)));
  }
  return Err{DocumentFileError(DocumentFileErrorKind::FileVersioningError)};
}

void print_document_controller_error(const DocumentFileError& error) {
  eprint_line("Document controller error: {}", error.debug_text());
}

}  // namespace orvel
