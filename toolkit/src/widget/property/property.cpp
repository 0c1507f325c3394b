/*
 * Wraps a property message as frame output, addressed to the target node if there is one and
 * unaddressed otherwise. A null message gives empty output, and emit_now then emits nothing.
 */
#include "toolkit/property.h"

#include "toolkit/widget.h"

namespace orvel {

FrameOutput emit(const std::optional<NodeAddress>& target, std::unique_ptr<Message> message) {
  if (!message) return {};
  if (target) return FrameOutput::node_message(std::move(message), *target);
  return FrameOutput::message(std::move(message));
}

void emit_now(const NodeContext& context, const std::optional<NodeAddress>& target,
              std::unique_ptr<Message> message) {
  if (message) context.emit(emit(target, std::move(message)));
}

}  // namespace orvel
