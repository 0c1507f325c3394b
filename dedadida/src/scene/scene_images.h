#pragma once

// The images of one scene import, as the OBJ, glTF and FBX readers take them in.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "scene-ir/ir_scene.h"

namespace orvel {

class ImportBudget;

// How an image is kept: as decoded, or as RGBA bytes (the images embedded in an FBX file).
enum class SceneImageForm : std::uint8_t { AsDecoded, Rgba8 };

// Decodes the images of one import into its texture list. Each distinct content (the same
// bytes, in the same form) is decoded once: a later image with those bytes gets the earlier
// position, or the earlier reason. With a budget, each image is admitted within what it has
// left for images and charged what it keeps. Running out of memory for one image leaves that
// image out and the import goes on. One import, one thread.
class SceneImages {
 public:
  SceneImages(std::vector<LoadedImage>& textures, ImportBudget* budget);

  // The texture list position of the image the bytes hold, appended when new; or why the bytes
  // give no image, a clause that follows "left out: " ("its bytes could not be decoded",
  // "KTX2 images are not supported", "it is too large: ...").
  Result<std::size_t, std::string> add(std::span<const std::uint8_t> bytes, std::string name,
                                       SceneImageForm form = SceneImageForm::AsDecoded);

 private:
  Result<std::size_t, std::string> decode(std::span<const std::uint8_t> bytes, std::string name, SceneImageForm form);

  struct Key {
    std::uint64_t a, b, size;
    SceneImageForm form;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.a; }
  };

  std::vector<LoadedImage>& textures_;
  ImportBudget* budget_;
  std::unordered_map<Key, Result<std::size_t, std::string>, KeyHash> seen_;
};

}  // namespace orvel
