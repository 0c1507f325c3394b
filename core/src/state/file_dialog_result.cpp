/*
 * Moves waiting dialog slots to Ready when their paths arrive; a sender that is gone without an
 * answer gives an empty Ready, so the slot stops waiting.
 */
#include "core/state/file_dialog_result.h"

#include <utility>

namespace orvel {

void poll_file_dialog_results(std::vector<FileDialogResult>& slots) {
  for (FileDialogResult& slot : slots) {
    auto* waiting = std::get_if<FileDialogResult::Waiting>(&slot.state);
    if (!waiting) continue;
    RecvError why = RecvError::Empty;
    if (auto paths = waiting->receiver.try_recv(&why)) {
      slot.state = FileDialogResult::Ready{std::move(*paths)};
    } else if (why == RecvError::Disconnected) {
      slot.state = FileDialogResult::Ready{};
    }
  }
}

}  // namespace orvel
