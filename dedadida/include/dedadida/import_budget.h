#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dedadida/scene_io_error.h"

namespace orvel {

// The memory one scene import may produce: the corners, arrays, strings and images it
// builds, counted before each allocation. The allowance grows with the bytes the import
// reads (the scene file and the buffers and images it refers to), since a real scene
// cannot hold much more than a small multiple of its stored size, and never falls below a
// generous floor. Nothing is given back: the count is of all bytes produced. One import,
// one thread.
//
// Decoded images are counted apart: a compressed image says in its header what its pixels
// need, which no multiple of its file size bounds, so each is admitted by that size while the
// images together fit in the image allowance (half the machine's memory unless given), and
// is charged the bytes it keeps.
class ImportBudget {
 public:
  static constexpr std::uint64_t kFloorBytes = 256ull << 20;
  static constexpr std::uint64_t kBytesPerInputByte = 64;

  explicit ImportBudget(std::uint64_t input_bytes, std::uint64_t floor_bytes = kFloorBytes,
                        std::uint64_t image_bytes = default_image_allowance());

  // Half the machine's physical memory (at most half the address space left under a cap on
  // it), or what a ScopedImageAllowance on this thread gives.
  static std::uint64_t default_image_allowance();

  // What the images decoded from here on may take together.
  std::uint64_t image_bytes_left() const { return image_limit_ - image_used_; }
  // Counts an image's pixels (or a derived image's); false, with nothing counted, past the
  // image allowance.
  bool charge_image(std::uint64_t bytes);
  std::uint64_t image_limit() const { return image_limit_; }
  std::uint64_t image_used() const { return image_used_; }
  // "its pixels need {bytes}, more than the {left} left of the import's memory budget for images"
  std::string image_refusal(std::uint64_t bytes) const;

  // A file the import read besides the scene file widens the allowance.
  void add_input(std::uint64_t bytes);

  // Counts `count` items of `item_bytes` each for `what` (e.g. "mesh 'Cube'"). False, with
  // nothing counted, when that would pass the allowance; the first refusal is remembered.
  bool charge(std::uint64_t count, std::uint64_t item_bytes, std::string_view what);

  std::uint64_t used() const { return used_; }
  std::uint64_t limit() const;
  std::uint64_t remaining() const { return limit() - used_; }
  bool exceeded() const { return exceeded_; }

  // "scene too large: {what} would take more than the {limit} allowed for {input} of input".
  SceneIoError error() const;

 private:
  std::uint64_t input_ = 0;
  std::uint64_t floor_ = 0;
  std::uint64_t used_ = 0;
  bool exceeded_ = false;
  std::string what_;
  std::uint64_t image_limit_ = 0;
  std::uint64_t image_used_ = 0;
};

// While alive, imports begun on this thread give their images `bytes` rather than half the
// machine's memory (tests stand in a small machine with it).
class ScopedImageAllowance {
 public:
  explicit ScopedImageAllowance(std::uint64_t bytes);
  ~ScopedImageAllowance();
  ScopedImageAllowance(const ScopedImageAllowance&) = delete;
  ScopedImageAllowance& operator=(const ScopedImageAllowance&) = delete;

 private:
  std::uint64_t previous_;
};

// A byte count as text: "512 B", "45 KiB", "256 MiB", "1.2 GiB".
std::string format_byte_count(std::uint64_t bytes);

}  // namespace orvel
