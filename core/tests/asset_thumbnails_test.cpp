/*
 * Checks how images become 64 x 64 thumbnails and how those are requested and delivered. The first
 * tests call the scaling functions directly. The worker test sends files through a request
 * channel, closes it and reads the answers once the thread has ended. The last test puts itself in
 * the worker's place by holding the far ends of both channels, so it sees exactly which requests
 * go out and decides what comes back.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "asset_test_support.h"
#include "core/state/asset/asset_preview.h"
#include "core/state/asset/asset_thumbnails.h"

namespace orvel {
namespace {

using testing::AssetFolder;
namespace fs = std::filesystem;

// Rows of 64 texels with 4 bytes each, alpha last: (0, 16) is byte 16 * 64 * 4 + 3 = 4099.
std::uint8_t alpha_at(const ThumbnailPixels& t, std::uint32_t x, std::uint32_t y) { return t[(y * 64 + x) * 4 + 3]; }

TEST(Thumbnail, FitsTheImageAndCentresItOnTransparentBlack) {
  // tw and th are the fitted size; the row and column bounds are inclusive. For 100 x 50 the fit
  // is 64 x 32, the padding above is (64 - 32) / 2 = 16, and the image fills rows 16 to 47.
  struct Case {
    std::uint32_t w, h;
    std::uint32_t tw, th;
    std::uint32_t first_row, last_row, first_col, last_col;
  };
  const Case cases[] = {
      {1000, 10, 64, 1, 31, 31, 0, 63},  // 10 x 0.064 = 0.64 rounds to 1
      {32, 32, 64, 64, 0, 63, 0, 63},    // enlarged, no padding
      {100, 50, 64, 32, 16, 47, 0, 63},
      {10, 1000, 1, 64, 0, 63, 31, 31},
      {3, 2, 64, 43, 10, 52, 0, 63},  // 42.67 rounds up; (64 - 43) / 2 = 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    EXPECT_EQ(thumbnail_fit(c.w, c.h), (std::array<std::uint32_t, 2>{c.tw, c.th}));
    // A fully opaque source makes alpha tell image from padding: 255 inside, 0 outside.
    const std::vector<std::uint8_t> opaque(static_cast<std::size_t>(c.w) * c.h * 4, 255);
    const ThumbnailPixels t = make_thumbnail(opaque.data(), c.w, c.h);
    ASSERT_EQ(t.size(), 64u * 64u * 4u);
    for (std::uint32_t y = 0; y < 64; ++y) {
      for (std::uint32_t x = 0; x < 64; ++x) {
        const bool inside = y >= c.first_row && y <= c.last_row && x >= c.first_col && x <= c.last_col;
        ASSERT_EQ(alpha_at(t, x, y), inside ? 255 : 0) << x << ", " << y;
      }
    }
  }
}

TEST(Thumbnail, ShrinksByAveragingTheCoveredArea) {
  // 192 x 192 columns cycling 0, 0, 255: each output texel covers three columns exactly.
  std::vector<std::uint8_t> stripes(192 * 192 * 4);
  for (std::size_t i = 0; i < 192 * 192; ++i) {
    const std::uint8_t v = (i % 192) % 3 == 2 ? 255 : 0;
    stripes[i * 4] = stripes[i * 4 + 1] = stripes[i * 4 + 2] = v;
    stripes[i * 4 + 3] = 255;
  }
  const ThumbnailPixels t = make_thumbnail(stripes.data(), 192, 192);
  // Each group of three columns holds one 255, so the mean is 255 / 3 = 85. Picking a single
  // column would give 0 or 255 instead.
  for (std::size_t i = 0; i < 64 * 64; ++i) ASSERT_EQ(t[i * 4], 85) << i;
}

// The worker on its own channels, as AssetThumbnails runs it.
TEST(ThumbnailWorker, AnswersEveryRequestSayingWhyAFileHasNoneAndEndsWhenItsChannelCloses) {
  AssetFolder f;
  const auto good = f.png("good.png", 100, 50, {10, 20, 30, 255});
  const struct {
    fs::path file;
    const char* failure;
  } failing[] = {
      {f.text("bad.png", "not an image"), "Cannot preview bad.png: the file is damaged or not a supported image"},
      {f.text("empty.exr", ""), "Cannot preview empty.exr: the file is empty"},
      {f.text("sky.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X"), "Cannot preview sky.hdr: the file is damaged or not a supported image"},
      {f.root() / "gone.png", "Cannot preview gone.png: the file could not be read"},
  };
  auto [req_tx, req_rx] = make_channel<ThumbnailRequest>();
  auto [res_tx, res_rx] = make_channel<ThumbnailResult>();
  std::thread worker(thumbnail_worker_main, std::move(req_rx), std::move(res_tx));
  // Empties the failure list before the first request, so that the comparison below sees only this
  // test's messages.
  take_asset_preview_failures();
  std::uint64_t key = 1;
  // Failing files get keys 1 to 4 and key ends at 5, which bounds the loop below. The good file's
  // 100 cannot be mistaken for one of them.
  for (const auto& c : failing) req_tx.send({PersistentFile::file_system(c.file), key++});
  req_tx.send({PersistentFile::file_system(good), 100});
  { auto closing = std::move(req_tx); }
  worker.join();  // returns only because the request channel closed

  std::vector<std::string> expected_failures;
  for (std::uint64_t k = 1; k < key; ++k) {
    // Answers come in the order of the requests, and a failure still sends one, with its key and
    // no pixels.
    auto result = res_rx.try_recv();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->key, k);
    EXPECT_TRUE(result->pixels.empty());
    expected_failures.push_back(failing[k - 1].failure);
  }
  EXPECT_EQ(take_asset_preview_failures(), expected_failures);
  auto first = res_rx.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->key, 100u);
  // 100 x 50 is fitted to 64 x 32 and starts at row 16, so row 15 is still padding.
  EXPECT_EQ(alpha_at(first->pixels, 0, 15), 0);
  EXPECT_EQ(alpha_at(first->pixels, 0, 16), 255);
  EXPECT_EQ(first->pixels[(16 * 64) * 4], 10);
  RecvError why{};
  EXPECT_FALSE(res_rx.try_recv(&why));
  // Disconnected, not merely empty: the worker has given up its sender. Results queued before that
  // could still be received.
  EXPECT_EQ(why, RecvError::Disconnected);
}

TEST(AssetThumbnails, AsksOncePerKeyAndNeverRetriesAFailure) {
  auto [req_tx, req_rx] = make_channel<ThumbnailRequest>();
  auto [res_tx, res_rx] = make_channel<ThumbnailResult>();
  AssetThumbnails thumbnails(std::move(req_tx), std::move(res_rx));
  const AssetEntry a{"a.png", 7, AssetKind::ColorImage};
  const AssetEntry corrupt{"c.png", 8, AssetKind::ColorImage};
  const AssetEntry missing{"m.png", 9, AssetKind::ColorImage};
  // Counts the calls of find per key, since a repeated search would not show in the requests.
  std::map<std::uint64_t, int> lookups;  // each one searches the library
  const AssetThumbnails::FindFile find = [&lookups](const AssetEntry& e) -> std::optional<PersistentFile> {
    ++lookups[e.key];
    if (e.key == 9) return std::nullopt;
    return PersistentFile::file_system(e.name.str());
  };

  // The second round repeats every question while the first requests are still unanswered.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(thumbnails.thumbnail_or_request(a, find));
    EXPECT_FALSE(thumbnails.thumbnail_or_request(corrupt, find));
    EXPECT_FALSE(thumbnails.thumbnail_or_request(missing, find));
  }
  std::vector<std::uint64_t> asked;
  while (auto r = req_rx.try_recv()) asked.push_back(r->key);
  // Key 9 is missing because find returned no file, so there was nothing to send.
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{7, 8}));
  EXPECT_FALSE(thumbnails.take_updated());

  // a's thumbnail comes back and the corrupt file's failure: it is no longer pending, is
  // marked as having no preview and is not asked for again.
  res_tx.send({7, ThumbnailPixels(64 * 64 * 4, 1)});
  // Empty pixels are how the worker reports a failure.
  res_tx.send({8, {}});
  EXPECT_FALSE(thumbnails.thumbnail_or_request(corrupt, find));
  EXPECT_FALSE(thumbnails.thumbnail_or_request(corrupt, find));
  EXPECT_FALSE(req_rx.try_recv());
  EXPECT_EQ(lookups[8], 1);  // looked up once, when it was asked for
  // No further call for a was made: its result was taken in along with the corrupt file's.
  EXPECT_FALSE(thumbnails.is_pending(7));
  EXPECT_FALSE(thumbnails.is_pending(8));
  EXPECT_FALSE(asset_preview_failed(thumbnails, 7));
  EXPECT_TRUE(asset_preview_failed(thumbnails, 8));
  // Reading the flag clears it, so two results that arrive together are reported once.
  EXPECT_TRUE(thumbnails.take_updated());
  EXPECT_FALSE(thumbnails.take_updated());
  {
    // The pixels wait here until a texture is made from them; the map is read with its mutex held.
    std::lock_guard lock(thumbnails.waiting_pixels()->mutex);
    ASSERT_TRUE(thumbnails.waiting_pixels()->pixels.contains(7));
  }

  // Once the frame preparation made its texture, the texture is the answer.
  auto texture = std::make_shared<const TextureResource>();
  thumbnails.textures().borrow_mut()->emplace(7, texture);
  EXPECT_EQ(thumbnails.thumbnail_or_request(a, find), texture);
}

}  // namespace
}  // namespace orvel
