#pragma once

// Helpers shared by the codec tests: spelled-out bytes, scripted file targets and a
// small model that uses every value kind.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/byte_sink.h"
#include "core/model/model.h"

namespace orvel::model::testing {

// Bytes spelled as in a hex dump: hex pairs, and "quoted" text standing for its raw bytes.
// Example: bytes(R"(ab "split_ratio" 91 ca 3f 00 00 00)").
inline std::vector<std::byte> bytes(std::string_view spec) {
  std::vector<std::byte> out;
  std::size_t i = 0;
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (i < spec.size()) {
    const char c = spec[i];
    if (c == ' ' || c == '\n') {
      ++i;
    } else if (c == '"') {
      const std::size_t end = spec.find('"', i + 1);
      for (std::size_t k = i + 1; k < end; ++k) out.push_back(std::byte(spec[k]));
      i = end + 1;
    } else {
      out.push_back(std::byte(hexval(spec[i]) * 16 + hexval(spec[i + 1])));
      i += 2;
    }
  }
  return out;
}

inline std::string hex(const std::vector<std::byte>& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::byte x : b) {
    if (!out.empty()) out += ' ';
    out += digits[std::to_integer<int>(x) >> 4];
    out += digits[std::to_integer<int>(x) & 15];
  }
  return out;
}

// What a scripted target does on one call.
enum class Step { Take, Interrupt, Short, Zero, Fail };

// A file target that records what it took and follows a script, one step per call
// (Take once the script runs out).
class ScriptedTarget final : public FileWriteTarget {
 public:
  explicit ScriptedTarget(std::vector<std::byte>* out, std::deque<Step> script = {},
                          bool repeat_script = false)
      : out_(out), script_(std::move(script)), repeat_(repeat_script), original_(script_) {}

  Result<std::size_t, IoError> write_some(std::span<const std::byte> b) override {
    ++calls_;
    if (script_.empty() && repeat_) script_ = original_;
    Step step = Step::Take;
    if (!script_.empty()) {
      step = script_.front();
      script_.pop_front();
    }
    switch (step) {
      case Step::Interrupt:
        return Err(IoError{IoErrorKind::Interrupted, 4, "interrupted"});
      case Step::Zero:
        return std::size_t{0};
      case Step::Fail:
        return Err(IoError{IoErrorKind::Other, 28, "no space"});
      case Step::Short: {
        const std::size_t n = b.size() > 1 ? b.size() / 2 : b.size();
        out_->insert(out_->end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
      }
      case Step::Take:
        break;
    }
    out_->insert(out_->end(), b.begin(), b.end());
    return b.size();
  }
  int calls() const { return calls_; }

 private:
  std::vector<std::byte>* out_;
  std::deque<Step> script_;
  bool repeat_;
  std::deque<Step> original_;
  int calls_ = 0;
};

// A sink that takes `budget` bytes and then fails every write.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t budget) : budget_(budget) {}
  IoResult write_all(std::span<const std::byte> b) override {
    if (b.size() > budget_) return Err(IoError{IoErrorKind::Other, 5, "sink failed"});
    budget_ -= b.size();
    taken.insert(taken.end(), b.begin(), b.end());
    return {};
  }
  std::vector<std::byte> taken;

 private:
  std::size_t budget_;
};

std::vector<std::byte> zstd_decompress(const std::vector<std::byte>& frame);

// A small document touching every record, variant and value kind.
Model make_sample_model();

}  // namespace orvel::model::testing
