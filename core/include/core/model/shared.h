#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvel::model {

// An immutable array of plain elements held by reference count. Copies share one
// allocation (the count changes atomically, so any thread may hold a copy); a change
// replaces the whole array. Every empty array shares one process-wide instance.
template <class T>
class SharedArray {
  static_assert(std::is_trivially_copyable_v<T>, "shared arrays hold plain elements");

 public:
  using value_type = T;

  SharedArray() : data_(empty_storage()) {}
  explicit SharedArray(std::vector<T> elements)
      : data_(elements.empty() ? empty_storage()
                               : std::make_shared<const std::vector<T>>(std::move(elements))) {}
  SharedArray(std::initializer_list<T> elements) : SharedArray(std::vector<T>(elements)) {}

  std::size_t size() const { return data_->size(); }
  bool empty() const { return data_->empty(); }
  const T* data() const { return data_->data(); }
  const T& operator[](std::size_t i) const { return (*data_)[i]; }
  auto begin() const { return data_->begin(); }
  auto end() const { return data_->end(); }
  std::span<const T> span() const { return {data_->data(), data_->size()}; }
  // The elements' bytes back to back, as they are stored in a document blob.
  std::span<const std::byte> bytes() const { return std::as_bytes(span()); }

  // True when both hold the very same allocation (a copy, not an equal array).
  bool shares_storage_with(const SharedArray& other) const { return data_ == other.data_; }
  long use_count() const { return data_.use_count(); }

  friend bool operator==(const SharedArray& a, const SharedArray& b) {
    return a.data_ == b.data_ || std::ranges::equal(*a.data_, *b.data_);
  }

 private:
  static const std::shared_ptr<const std::vector<T>>& empty_storage() {
    static const auto empty = std::make_shared<const std::vector<T>>();
    return empty;
  }

  std::shared_ptr<const std::vector<T>> data_;
};

// Immutable UTF-8 text held by reference count; copies share the text, renaming
// replaces it. Every empty text shares one process-wide instance.
class SharedString {
 public:
  SharedString() : data_(empty_storage()) {}
  SharedString(std::string text)  // NOLINT: implicit, like std::string
      : data_(text.empty() ? empty_storage()
                           : std::make_shared<const std::string>(std::move(text))) {}
  SharedString(std::string_view text) : SharedString(std::string(text)) {}
  SharedString(const char* text) : SharedString(std::string(text)) {}

  std::string_view view() const { return *data_; }
  const std::string& str() const { return *data_; }
  operator std::string_view() const { return *data_; }
  std::size_t size() const { return data_->size(); }
  bool empty() const { return data_->empty(); }

  bool shares_storage_with(const SharedString& other) const { return data_ == other.data_; }
  long use_count() const { return data_.use_count(); }

  friend bool operator==(const SharedString& a, const SharedString& b) {
    return a.data_ == b.data_ || *a.data_ == *b.data_;
  }
  friend bool operator==(const SharedString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedString& a, const char* b) { return a.view() == b; }

 private:
  static const std::shared_ptr<const std::string>& empty_storage() {
    static const auto empty = std::make_shared<const std::string>();
    return empty;
  }

  std::shared_ptr<const std::string> data_;
};

}  // namespace orvel::model
