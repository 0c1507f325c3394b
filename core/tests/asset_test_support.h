/*
 * Gives each test a temporary folder named after its suite and test, and fills it with small PNG
 * or text files on request. The folder lives as long as the object, so paths handed out are of use
 * only until it is destroyed.
 */
#pragma once

// Image files for the asset library tests, written into a fresh folder per test.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dedadida/image_write.h"
#include "filesys/persistent_file.h"
#include "scene-ir/ir_scene.h"

namespace orvel::testing {

class AssetFolder {
 public:
  // Must run inside a test, because the folder is named after the current one. Anything left there
  // by an interrupted run is removed first.
  AssetFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::filesystem::temp_directory_path() /
            (std::string("orvel_assets_") + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~AssetFolder() {
    std::error_code ec;
    // The overload with an error code does not throw for a failed removal, which a destructor must
    // not let out.
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

  // A PNG of w x h texels, every one `texel` (RGBA8), except texel 0 when `first` is given.
  std::filesystem::path png(const std::string& name, std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> texel,
                            const std::array<std::uint8_t, 4>* first = nullptr) const {
    std::vector<Vec4> pixels(static_cast<std::size_t>(w) * h, to_vec(texel));
    // Needs at least one texel, so w and h must not be zero when first is given.
    if (first) pixels[0] = to_vec(*first);
    const auto path = root_ / name;
    // The name may contain folders, as in brushes/soft.png.
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(write_image_file(LoadedImage("", std::move(pixels), w, h), PersistentFile::file_system(path),
                                 ImageFormat::Png, false));
    return path;
  }
  std::filesystem::path text(const std::string& name, const std::string& content) const {
    const auto path = root_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

 private:
  static Vec4 to_vec(std::array<std::uint8_t, 4> t) {
    return {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
  }
  std::filesystem::path root_;
};

}  // namespace orvel::testing
