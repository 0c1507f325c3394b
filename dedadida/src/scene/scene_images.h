#pragma once

// The images of one scene import, as the OBJ, glTF and FBX readers take them in.

#include <cstddef>
#include <cstdint>
#include <optional>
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
// image out and the import goes on. One import, one thread; only decode_ahead uses others.
class SceneImages {
 public:
  SceneImages(std::vector<LoadedImage>& textures, ImportBudget* budget);

  // The texture list position of the image the bytes hold, appended when new; or why the bytes
  // give no image, a clause that follows "left out: " ("its bytes could not be decoded",
  // "KTX2 images are not supported", "it is too large: ...").
  Result<std::size_t, std::string> add(std::span<const std::uint8_t> bytes, std::string name,
                                       SceneImageForm form = SceneImageForm::AsDecoded);

  // Decodes, on several threads, images that add() will be asked for (their bytes stay alive
  // and unchanged until add() is asked for them, or this object is gone). add() takes such an image only where decoding it there, in
  // order, would have given the same: the list, the texture positions and every reason stay
  // as they were. The rest are decoded by add() as before.
  void decode_ahead(std::span<const std::span<const std::uint8_t>> images,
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

  static Key key_of(std::span<const std::uint8_t> bytes, SceneImageForm form);

  // An image decoded ahead: none when its decode failed or must be repeated in order;
  // `largest_asked` the most bytes its decoder asked to be admitted.
  struct Ahead {
    std::span<const std::uint8_t> bytes;
    SceneImageForm form;
    Key key;
    std::optional<LoadedImage> image;
    std::uint64_t largest_asked = 0;
  };
  Ahead* ahead_of(std::span<const std::uint8_t> bytes, SceneImageForm form);

  std::vector<LoadedImage>& textures_;
  ImportBudget* budget_;
  std::unordered_map<Key, Result<std::size_t, std::string>, KeyHash> seen_;
  std::vector<Ahead> ahead_;
};

}  // namespace orvel
