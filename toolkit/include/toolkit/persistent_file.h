#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace orvel {

// A handle to a file the application reads or writes: a path of the file system, or a
// named resource outside it. Cheap to copy: copies share the immutable text.
// The path is kept as raw bytes; it need not be UTF-8.
struct PersistentFile {
  enum class Kind : std::uint8_t { Embedded, FileSystem };

  static PersistentFile file_system(std::string path) {
    return PersistentFile{Kind::FileSystem, std::make_shared<const std::string>(std::move(path))};
  }
  static PersistentFile embedded(std::string name) {
    return PersistentFile{Kind::Embedded, std::make_shared<const std::string>(std::move(name))};
  }

  // The path (FileSystem) or the resource name (Embedded).
  const std::string& text() const { return *source; }

  Kind kind = Kind::FileSystem;
  std::shared_ptr<const std::string> source = std::make_shared<const std::string>();
};

}  // namespace orvel
