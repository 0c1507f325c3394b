#pragma once
// What a view's controls hand back: an app message for the dispatcher.
#include <memory>
#include <utility>

#include "core/state/app_message.h"
#include "toolkit/frame_output.h"

namespace orvel {

inline std::unique_ptr<Message> boxed(AppMessage message) { return std::make_unique<AppMessage>(std::move(message)); }

inline FrameOutput send(AppMessage message) { return FrameOutput::message(boxed(std::move(message))); }

}  // namespace orvel
