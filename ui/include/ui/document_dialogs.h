#pragma once
// The native open and save-as dialogs of the document panel, and the callbacks that turn
// the user's choice into the document command. The callbacks keep no state.

#include <optional>
#include <string>
#include <vector>

#include "filesys/persistent_file.h"
#include "toolkit/frame_output.h"

namespace orvel {

// Nothing for a cancelled dialog; otherwise one ToolkitMessage that saves the document to
// the chosen file.
MessageList save_dialog_result_message(std::optional<PersistentFile> chosen);
// Nothing for an empty choice; otherwise one ToolkitMessage that opens the first file.
// The other files are dropped.
MessageList open_dialog_result_message(std::vector<PersistentFile> chosen);

// The requests of the Open and Save As buttons: no filters, start folder or proposed
// name. The platform answers with file-system paths; Save As answers with the document
// `extension` set, and the document controller asks before replacing a file.
PlatformRequest open_document_request();
PlatformRequest save_document_as_request(std::string extension);

}  // namespace orvel
