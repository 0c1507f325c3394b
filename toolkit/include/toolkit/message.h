#pragma once
#include <memory>

#include "toolkit/any_ref.h"

namespace orvel {

// A heap-allocated message. Receivers recognise a message by its concrete type
// (`message_as<T>`) and ignore kinds they do not know.
class Message {
 public:
  virtual ~Message() = default;
  virtual std::unique_ptr<Message> clone_box() const = 0;
  virtual AnyRef as_any() const = 0;
};

// Base for concrete messages: copy-constructible T gets clone and identity for free.
//   struct SaveRequested : MessageOf<SaveRequested> { int slot = 0; };
template <class T>
class MessageOf : public Message {
 public:
  std::unique_ptr<Message> clone_box() const override {
    return std::make_unique<T>(static_cast<const T&>(*this));
  }
  AnyRef as_any() const override { return AnyRef::of(static_cast<const T*>(this)); }
};

// The message as T when it is one, else null.
template <class T>
const T* message_as(const Message& message) {
  return message.as_any().get<T>();
}

}  // namespace orvel
