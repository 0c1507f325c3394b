/*
 * Limits how much memory an import may claim, in two separate tallies. General items are charged
 * against a limit that grows with the input read, and images against an allowance of their own. A
 * charge that does not fit returns false and adds nothing, and the message functions word the
 * refusal for the caller.
 */
#include "dedadida/import_budget.h"

#include <fmt/format.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

namespace orvel {

ImportBudget::ImportBudget(std::uint64_t input_bytes, std::uint64_t floor_bytes, std::uint64_t image_bytes)
    : input_(input_bytes), floor_(floor_bytes), image_limit_(image_bytes) {}

namespace {
// Per thread: an override is not seen by work handed to other threads.
thread_local std::uint64_t t_image_allowance = 0;  // 0: half the machine
}  // namespace

// Overrides nest, each putting back the value it found, so they must end in reverse order on the
// thread that made them.
ScopedImageAllowance::ScopedImageAllowance(std::uint64_t bytes) : previous_(t_image_allowance) {
  t_image_allowance = bytes;
}
ScopedImageAllowance::~ScopedImageAllowance() { t_image_allowance = previous_; }

std::uint64_t ImportBudget::default_image_allowance() {
  if (t_image_allowance != 0) return t_image_allowance;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return kFloorBytes;
  // Halving the page count before multiplying keeps the product smaller; 5 pages of 4096 bytes
  // give 8192.
  std::uint64_t half = static_cast<std::uint64_t>(pages) / 2 * static_cast<std::uint64_t>(page);
  // Under a cap on the address space, half of what is left of it: images past that would
  // only fail to be allocated.
  rlimit cap{};
  if (::getrlimit(RLIMIT_AS, &cap) == 0 && cap.rlim_cur != RLIM_INFINITY) {
    std::uint64_t mapped_pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      // The first number in statm is the process's total mapped size in pages. If it cannot be
      // read, nothing is taken as mapped.
      if (std::fscanf(statm, "%" SCNu64, &mapped_pages) != 1) mapped_pages = 0;
      std::fclose(statm);
    }
    const std::uint64_t mapped = mapped_pages * static_cast<std::uint64_t>(page);
    // With a cap of 8 GiB and 2 GiB mapped, at most 3 GiB is allowed. The comparison keeps the
    // unsigned subtraction from wrapping once the cap is reached.
    half = std::min<std::uint64_t>(half, cap.rlim_cur > mapped ? (cap.rlim_cur - mapped) / 2 : 0);
  }
  return half;
}

bool ImportBudget::charge_image(std::uint64_t bytes) {
  if (bytes > image_bytes_left()) return false;
  image_used_ += bytes;
  return true;
}

std::string ImportBudget::image_refusal(std::uint64_t bytes) const {
  return fmt::format("its pixels need {}, more than the {} left of the import's memory budget for images",
                     format_byte_count(bytes), format_byte_count(image_bytes_left()));
}

void ImportBudget::add_input(std::uint64_t bytes) {
  // Saturates at the largest value; the test subtracts because the sum itself could wrap.
  input_ = bytes > std::numeric_limits<std::uint64_t>::max() - input_ ? std::numeric_limits<std::uint64_t>::max()
                                                                     : input_ + bytes;
}

std::uint64_t ImportBudget::limit() const {
  const std::uint64_t scaled = input_ > std::numeric_limits<std::uint64_t>::max() / kBytesPerInputByte
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : input_ * kBytesPerInputByte;
  // The floor gives small inputs a workable limit.
  return std::max(floor_, scaled);
}

bool ImportBudget::charge(std::uint64_t count, std::uint64_t item_bytes, std::string_view what) {
  const std::uint64_t left = remaining();
  // Dividing avoids overflow in count * item_bytes: with 100 bytes left and items of 30, 3 fit and
  // 4 are refused. Items of size 0 pass and cost nothing.
  if (item_bytes != 0 && count > left / item_bytes) {
    // Only the first refusal is named in error().
    if (!exceeded_) {
      exceeded_ = true;
      what_ = std::string(what);
    }
    return false;
  }
  used_ += count * item_bytes;
  return true;
}

SceneIoError ImportBudget::error() const {
  return SceneIoError::scene_too_large(fmt::format("{} would take more than the {} allowed for {} of input",
                                                   what_.empty() ? std::string("the scene") : what_,
                                                   format_byte_count(limit()), format_byte_count(input_)));
}

std::string format_byte_count(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double v = static_cast<double>(bytes);
  int unit = 0;
  while (v >= 1024 && unit < 6) v /= 1024, ++unit;
  // One decimal is shown only below 10 and when not whole: 1536 gives "1.5 KiB", 2048 "2 KiB" and
  // 20000 "20 KiB".
  if (v < 10 && v != static_cast<double>(static_cast<std::uint64_t>(v))) return fmt::format("{:.1f} {}", v, kUnits[unit]);
  return fmt::format("{:.0f} {}", v, kUnits[unit]);
}

}  // namespace orvel
