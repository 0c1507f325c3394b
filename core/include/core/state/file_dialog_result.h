#pragma once

#include <variant>
#include <vector>

#include "base/channel.h"
#include "core/model/shared.h"

namespace orvel {

// The answer slot of one native file dialog. The code that opens the dialog makes it
// Waiting with the receiving end of a channel that the dialog's thread sends the chosen
// paths on, and takes the Ready paths; the frame update moves it from Waiting to Ready.
struct FileDialogResult {
  using Paths = std::vector<model::SharedString>;

  struct Idle {};
  struct Waiting {
    Receiver<Paths> receiver;
  };
  struct Ready {
    Paths paths;  // empty when the dialog ended without sending
  };

  std::variant<Idle, Waiting, Ready> state;
};

// Once per frame, without blocking: every Waiting slot whose channel holds a value becomes
// Ready with it; one whose senders are all gone without a value becomes Ready with no
// paths; the others stay as they are.
void poll_file_dialog_results(std::vector<FileDialogResult>& slots);

}  // namespace orvel
