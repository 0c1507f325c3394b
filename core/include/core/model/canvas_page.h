#pragma once

// One page of canvas texels in storage of its own. Unlike a std::vector it can be made
// without writing its texels: zeroed by a zero-initialised allocation, which the system
// provides lazily (untouched zero pages cost no memory), or unwritten for a reader that
// fills every texel.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/huge_pages.h"

namespace orvel::model {

template <class Texel>
class CanvasPage {
  static_assert(std::is_trivially_copyable_v<Texel> && alignof(Texel) <= alignof(std::max_align_t));

 public:
  using value_type = Texel;
  using size_type = std::size_t;
  using reference = Texel&;
  using const_reference = const Texel&;
  using iterator = Texel*;
  using const_iterator = const Texel*;

  CanvasPage() = default;
  // n texels, each `fill`, written one by one.
  CanvasPage(std::size_t n, const Texel& fill) : CanvasPage(allocate(n, false), n) {
    std::fill_n(data(), n, fill);
  }
  // A copy of `texels`.
  explicit CanvasPage(std::span<const Texel> texels) : CanvasPage(allocate(texels.size(), false), texels.size()) {
    if (!texels.empty()) std::memcpy(static_cast<void*>(data()), texels.data(), texels.size_bytes());
  }
  CanvasPage(const std::vector<Texel>& texels) : CanvasPage(std::span<const Texel>(texels)) {}
  CanvasPage(std::initializer_list<Texel> texels) : CanvasPage(std::span<const Texel>(texels.begin(), texels.size())) {}

  // n zero texels that the system provides when they are first touched.
  static CanvasPage zeroed(std::size_t n) { return CanvasPage(allocate(n, true), n); }
  // n texels left unwritten: the caller writes every one before any is read.
  static CanvasPage uninitialized(std::size_t n) { return CanvasPage(allocate(n, false), n); }

  CanvasPage(const CanvasPage& other) : CanvasPage(std::span<const Texel>(other.data(), other.size())) {}
  CanvasPage& operator=(const CanvasPage& other) {
    if (this != &other) *this = CanvasPage(other);
    return *this;
  }
  CanvasPage(CanvasPage&& other) noexcept : texels_(std::move(other.texels_)), size_(std::exchange(other.size_, 0)) {}
  CanvasPage& operator=(CanvasPage&& other) noexcept {
    texels_ = std::move(other.texels_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  // Keeps the first min(n, size()) texels; texels past them are unwritten. The storage
  // may move without its texels being copied (the system remaps large blocks).
  void resize_uninitialized(std::size_t n) {
    if (n == size_) return;
    if (n == 0) {
      *this = CanvasPage();
      return;
    }
    if (n > SIZE_MAX / sizeof(Texel)) throw std::bad_alloc();
    void* moved = std::realloc(texels_.get(), n * sizeof(Texel));
    if (moved == nullptr) throw std::bad_alloc();
    (void)texels_.release();
    texels_.reset(static_cast<Texel*>(moved));
    if (n > size_) advise_huge_pages(texels_.get() + size_, (n - size_) * sizeof(Texel));
    size_ = n;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Texel* data() { return texels_.get(); }
  const Texel* data() const { return texels_.get(); }
  Texel* begin() { return data(); }
  Texel* end() { return data() + size_; }
  const Texel* begin() const { return data(); }
  const Texel* end() const { return data() + size_; }
  Texel& operator[](std::size_t i) { return texels_[i]; }
  const Texel& operator[](std::size_t i) const { return texels_[i]; }
  const Texel& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("canvas page texel index");
    return texels_[i];
  }
  Texel& front() { return texels_[0]; }
  Texel& back() { return texels_[size_ - 1]; }
  const Texel& front() const { return texels_[0]; }
  const Texel& back() const { return texels_[size_ - 1]; }
  operator std::span<Texel>() { return {data(), size_}; }
  operator std::span<const Texel>() const { return {data(), size_}; }

  // Texel by texel, as a std::vector compares.
  friend bool operator==(const CanvasPage& a, const CanvasPage& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  struct Free {
    void operator()(Texel* p) const { std::free(p); }
  };

  CanvasPage(Texel* texels, std::size_t n) : texels_(texels), size_(n) {}

  static Texel* allocate(std::size_t n, bool zero) {
    if (n == 0) return nullptr;
    if (n > SIZE_MAX / sizeof(Texel)) throw std::bad_alloc();
    void* p = zero ? std::calloc(n, sizeof(Texel)) : std::malloc(n * sizeof(Texel));
    if (p == nullptr) throw std::bad_alloc();
    // Storage that is written at once is faulted in far fewer steps on huge pages; zero
    // pages keep the system's default so that a sparse canvas stays sparse.
    if (!zero) advise_huge_pages(p, n * sizeof(Texel));
    return static_cast<Texel*>(p);
  }

  std::unique_ptr<Texel[], Free> texels_;
  std::size_t size_ = 0;
};

template <class T>
struct is_canvas_page : std::false_type {};
template <class Texel>
struct is_canvas_page<CanvasPage<Texel>> : std::true_type {};

}  // namespace orvel::model
