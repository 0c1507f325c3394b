#include "core/state/app_message.h"

namespace orvel {

bool same_path(const SharedPath& a, const SharedPath& b) {
  if (a == b) return true;
  return a && b && *a == *b;
}

const PersistentFile* ToolkitMessage::file() const {
  return std::visit(
      [](const auto& payload) -> const PersistentFile* {
        if constexpr (requires { payload.file; }) {
          return &payload.file;
        } else {
          return nullptr;
        }
      },
      value);
}

}  // namespace orvel
