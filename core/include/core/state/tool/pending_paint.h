#pragma once

// Layer painting queued to a stroke's worker and not yet finished. The main thread reads the
// layers' texels outside the tools (the display upload); it never reads a texel while a worker
// writes it. A ticket is taken on the main thread before a job is queued and dropped by
// whichever thread runs or discards the job. A ticket may name the display tiles its job
// writes: the upload then reads the other tiles at once and leaves these for a later frame,
// instead of waiting for the worker.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orvel {

class PendingPaint {
 public:
  class Ticket {
   public:
    explicit Ticket(PendingPaint& owner) : owner_(owner) {
      std::lock_guard lock(owner_.mutex_);
      ++owner_.count_;
    }
    // A job that writes only inside `tiles` of the display whose dirty bits are `display`.
    Ticket(PendingPaint& owner, const void* display, std::vector<std::uint32_t> tiles)
        : owner_(owner), display_(display), tiles_(std::move(tiles)) {
      std::lock_guard lock(owner_.mutex_);
      ++owner_.count_;
      owner_.add_tiles(display_, tiles_, 1);
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() {
      {
        std::lock_guard lock(owner_.mutex_);
        --owner_.count_;
        owner_.add_tiles(display_, tiles_, -1);
      }
      owner_.idle_.notify_all();
    }

   private:
    PendingPaint& owner_;
    const void* display_ = nullptr;
    std::vector<std::uint32_t> tiles_;
  };

  // Returns once every ticket taken before the call is dropped.
  void wait_idle() const {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
  }
  bool idle() const {
    std::lock_guard lock(mutex_);
    return count_ == 0;
  }

  // Whether the tiles of `display` may be read now, one flag per tile of a `columns` wide grid
  // of `count` tiles: false for a tile a queued job may still write and for its eight
  // neighbours (a texel on a tile's edge is sampled from beside it). Tickets without tiles
  // make every tile unreadable. Once false, a flag turns true only when the main thread, the
  // only one queuing jobs, asks again.
  void readable_tiles(const void* display, std::uint32_t columns, std::uint32_t count,
                      std::vector<bool>& readable) const {
    readable.assign(count, true);
    std::lock_guard lock(mutex_);
    if (count_ == 0) return;
    std::uint64_t tiled = 0;
    for (const Busy& busy : busy_) tiled += busy.tickets;
    if (tiled < count_) {
      readable.assign(count, false);
      return;
    }
    if (columns == 0) return;
    const std::uint32_t rows = (count + columns - 1) / columns;
    for (const Busy& busy : busy_) {
      if (busy.display != display) continue;
      for (std::uint32_t k = 0; k < busy.counts.size() && k < count; ++k) {
        if (busy.counts[k] == 0) continue;
        const std::uint32_t x = k % columns, y = k / columns;
        for (std::uint32_t ny = y == 0 ? 0 : y - 1; ny <= y + 1 && ny < rows; ++ny)
          for (std::uint32_t nx = x == 0 ? 0 : x - 1; nx <= x + 1 && nx < columns; ++nx)
            if (std::size_t t = std::size_t{ny} * columns + nx; t < count) readable[t] = false;
      }
    }
  }

 private:
  // Per display: how many live tickets hold each tile, and how many tickets there are.
  struct Busy {
    const void* display = nullptr;
    std::uint64_t tickets = 0;
    std::vector<std::uint32_t> counts;
  };

  void add_tiles(const void* display, const std::vector<std::uint32_t>& tiles, int step) {
    if (!display) return;
    Busy* busy = nullptr;
    for (Busy& b : busy_)
      if (b.display == display) busy = &b;
    if (!busy) busy = &busy_.emplace_back(Busy{display, 0, {}});
    busy->tickets = static_cast<std::uint64_t>(static_cast<std::int64_t>(busy->tickets) + step);
    for (std::uint32_t t : tiles) {
      if (t >= busy->counts.size()) busy->counts.resize(std::size_t{t} + 1, 0);
      busy->counts[t] = static_cast<std::uint32_t>(static_cast<std::int64_t>(busy->counts[t]) + step);
    }
    if (busy->tickets == 0) std::erase_if(busy_, [&](const Busy& b) { return b.display == display; });
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  std::uint64_t count_ = 0;
  std::vector<Busy> busy_;
};

// The process's one: strokes run one at a time, and every layer reader asks it first.
PendingPaint& pending_layer_paint();

}  // namespace orvel
