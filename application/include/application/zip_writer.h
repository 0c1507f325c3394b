#pragma once
// A ZIP archive writer for export packaging: every entry deflated (level 6), dated
// 1980-01-01 00:00:00, made on Unix with permissions rw-r--r--, no comments and no extra
// fields apart from the ZIP64 offset of an entry whose local header lies at 4 GiB or beyond.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "filesys/io_error.h"

namespace orvel {

inline constexpr std::uint16_t kZipDosDate = 0x0021;  // 1980-01-01
inline constexpr std::uint32_t kZipExternalAttributes = 0100644u << 16;
inline constexpr std::uint16_t kZipUtf8Flag = 1u << 11;

// One written entry as the central directory records it. Sizes below 4 GiB only.
struct ZipEntry {
  std::string name;  // UTF-8
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint64_t offset = 0;  // of the local header, from the start of the file
};

// True when the entry's local header offset does not fit the 32-bit field.
bool zip_entry_needs_zip64(const ZipEntry& entry);
// 45 for an entry that needs ZIP64 fields, else 20.
std::uint16_t zip_version_needed(const ZipEntry& entry);
// The UTF-8 flag when the name holds a byte of 0x80 or above, else 0.
std::uint16_t zip_name_flags(std::string_view name);

// The record bytes of one entry, and the end of the archive (with the ZIP64 end records
// when the entry count, the directory's offset or its size do not fit the classic record).
std::vector<std::uint8_t> zip_local_header(const ZipEntry& entry);
std::vector<std::uint8_t> zip_central_header(const ZipEntry& entry);
std::vector<std::uint8_t> zip_end_records(std::uint64_t entry_count, std::uint64_t directory_offset,
                                          std::uint64_t directory_size);

// Writes an archive into an open file at absolute positions from `start` on (positional
// writes: the file offset is not used). Entries are added one at a time and the archive is
// complete only after `finish`. After an error or `finish` every call fails; bytes written stay.
class ZipWriter {
 public:
  explicit ZipWriter(int fd, std::uint64_t start = 0);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  // Deflates everything `source_fd` reads into a new entry named `name` (UTF-8). A name
  // used before gives "Duplicate filename: {name}"; 4 GiB of data or more gives
  // "Entry too large: {name}"; read and write errors are the system's.
  IoResult add(std::string_view name, int source_fd);
  // Writes the central directory and the end records.
  IoResult finish();

  const std::vector<ZipEntry>& entries() const { return entries_; }

 private:
  IoResult write_at(std::uint64_t position, const std::uint8_t* bytes, std::size_t size);
  IoResult deflate_entry(int source_fd, ZipEntry& entry);

  int fd_;
  std::uint64_t position_;
  std::vector<ZipEntry> entries_;
  std::unordered_set<std::string> names_;
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
  bool closed_ = false;  // after an error or `finish`
};

}  // namespace orvel
