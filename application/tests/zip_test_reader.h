/*
 * Reading starts at the file's tail: the end record gives the central directory's place and entry
 * count, and each directory record gives the place of a local header and its data. Errors in the
 * end records or the directory make entries() return none with the reason in `error`. A bad local
 * header or bad data does not: the entry is still listed, with `data` empty, so a test has to
 * check `data` itself. Short reads go unreported by bytes(), and le() takes absent bytes as zero,
 * so truncation shows up as a wrong signature or length.
 */
#pragma once
// A ZIP reader written for the tests from the format description alone (not from the
// writer): it finds the end records (ZIP64 included), walks the central directory, reads
// each local header and inflates the data with zlib. Reads by position, so an archive
// behind a sparse hole of gigabytes costs nothing.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvel::testing {

struct ZipReadEntry {
  std::string name;
  std::uint16_t made_by = 0, version_needed = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0, compressed_size = 0, size = 0, external = 0;
  // Wider than the 32-bit directory field because entries() replaces a saturated value with the
  // one from the ZIP64 extra field.
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> central_extra;
  std::uint16_t comment_length = 0;
  // From the local header.
  std::uint16_t local_version = 0, local_flags = 0, local_method = 0, local_time = 0, local_date = 0;
  std::uint16_t local_extra_length = 0;
  std::string local_name;
  std::uint32_t local_crc = 0, local_compressed_size = 0, local_size = 0;
  // The inflated data; none when inflating failed or did not end exactly at the entry's end.
  std::optional<std::string> data;
};

class ZipTestReader {
 public:
  explicit ZipTestReader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ZipTestReader() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Every entry in central-directory order; none (with `error` set) for a broken archive.
  std::optional<std::vector<ZipReadEntry>> entries() {
    if (fd_ < 0) return fail("cannot open");
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    // 22 bytes is an end record without a comment. The check also catches lseek's -1 and keeps the
    // subtraction below from wrapping.
    if (end < 22) return fail("too short");
    // No comments are written, so the classic end record is the last 22 bytes.
    const std::uint64_t eocd = static_cast<std::uint64_t>(end) - 22;
    const auto rec = bytes(eocd, 22);
    if (u32(rec, 0) != 0x06054b50) return fail("no end record");
    std::uint64_t count = u16(rec, 10);
    std::uint64_t dir_size = u32(rec, 12);
    std::uint64_t dir_offset = u32(rec, 16);
    // One saturated field is enough to send the reader to the ZIP64 record, and all three values
    // are then taken from there. A directory at 1 << 32 with 3 entries has only its offset
    // saturated.
    if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) {
      // The 20-byte locator sits directly before the classic record; without this check the
      // subtraction would wrap.
      if (eocd < 20) return fail("no ZIP64 locator");
      const auto loc = bytes(eocd - 20, 20);
      if (u32(loc, 0) != 0x07064b50) return fail("no ZIP64 locator");
      // Byte 8 of the locator holds the absolute position of the ZIP64 end record, whose fixed
      // part is 56 bytes.
      const auto z = bytes(u64(loc, 8), 56);
      if (u32(z, 0) != 0x06064b50) return fail("no ZIP64 end record");
      zip64_end_version = u16(z, 14);
      count = u64(z, 32);
      dir_size = u64(z, 40);
      dir_offset = u64(z, 48);
    }
    const auto dir = bytes(dir_offset, dir_size);
    std::vector<ZipReadEntry> out;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      // 46 bytes is the fixed part of a directory record; name, extra field and comment follow it.
      if (at + 46 > dir.size() || u32(dir, at) != 0x02014b50) return fail("bad central header");
      ZipReadEntry e;
      e.made_by = u16(dir, at + 4);
      e.version_needed = u16(dir, at + 6);
      e.flags = u16(dir, at + 8);
      e.method = u16(dir, at + 10);
      e.time = u16(dir, at + 12);
      e.date = u16(dir, at + 14);
      e.crc = u32(dir, at + 16);
      e.compressed_size = u32(dir, at + 20);
      e.size = u32(dir, at + 24);
      const std::size_t name_len = u16(dir, at + 28), extra_len = u16(dir, at + 30);
      e.comment_length = u16(dir, at + 32);
      e.external = u32(dir, at + 38);
      e.offset = u32(dir, at + 42);
      e.name.assign(reinterpret_cast<const char*>(dir.data() + at + 46), name_len);
      e.central_extra.assign(dir.begin() + static_cast<long>(at + 46 + name_len),
                             dir.begin() + static_cast<long>(at + 46 + name_len + extra_len));
      if (e.offset == 0xFFFFFFFF) {
        // Accepts just one layout: the ZIP64 field first, holding the offset and nothing else.
        // That is 2 bytes of id, 2 of length and 8 of offset, hence 12.
        if (extra_len < 12 || u16(e.central_extra, 0) != 1 || u16(e.central_extra, 2) != 8) {
          return fail("missing ZIP64 offset");
        }
        e.offset = u64(e.central_extra, 4);
      }
      at += 46 + name_len + extra_len + e.comment_length;
      // Must follow the ZIP64 replacement above, since it seeks by e.offset.
      read_local(e);
      out.push_back(std::move(e));
    }
    return out;
  }

  std::string error;
  std::uint16_t zip64_end_version = 0;  // 0 when the archive has no ZIP64 end record

 private:
  // Returns nullopt so that callers can record the reason and leave with a single return
  // statement.
  std::nullopt_t fail(std::string why) {
    error = std::move(why);
    return std::nullopt;
  }

  // Repeats pread until n bytes have arrived, because one call may deliver fewer. At end of file
  // or on an error it stops, and the result is cut to what was read.
  std::vector<std::uint8_t> bytes(std::uint64_t at, std::uint64_t n) const {
    std::vector<std::uint8_t> out(n);
    std::uint64_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(at + done));
      if (r <= 0) break;
      done += static_cast<std::uint64_t>(r);
    }
    out.resize(done);
    return out;
  }

  static std::uint64_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    // Goes from the highest byte down, as ZIP numbers are little-endian: 50 4b 05 06 becomes
    // 0x06054b50.
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | (at + i < b.size() ? b[at + i] : 0);
    return v;
  }
  static std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(le(b, at, 2));
  }
  static std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(le(b, at, 4));
  }
  static std::uint64_t u64(const std::vector<std::uint8_t>& b, std::size_t at) { return le(b, at, 8); }

  void read_local(ZipReadEntry& e) const {
    const auto h = bytes(e.offset, 30);
    // Leaving here keeps the local fields at zero and `data` empty.
    if (u32(h, 0) != 0x04034b50) return;
    e.local_version = u16(h, 4);
    e.local_flags = u16(h, 6);
    e.local_method = u16(h, 8);
    e.local_time = u16(h, 10);
    e.local_date = u16(h, 12);
    e.local_crc = u32(h, 14);
    e.local_compressed_size = u32(h, 18);
    e.local_size = u32(h, 22);
    const std::uint16_t name_len = u16(h, 26);
    e.local_extra_length = u16(h, 28);
    const auto name = bytes(e.offset + 30, name_len);
    e.local_name.assign(name.begin(), name.end());
    // The data's start depends on the local header's own name and extra lengths, which may differ
    // from the directory's. The packed size comes from the directory.
    const auto packed = bytes(e.offset + 30 + name_len + e.local_extra_length, e.compressed_size);
    if (packed.size() != e.compressed_size) return;

    z_stream z{};
    // Negative window bits select raw deflate, the form ZIP stores, with no zlib header or
    // checksum around it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return;
    std::string out(e.size + 1, '\0');  // one spare byte shows data past the stated size
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    // The stream must end, use up its input and give exactly the stated size. For 17 bytes the
    // buffer holds 18, so an 18th byte would make total_out differ.
    const bool whole = status == Z_STREAM_END && z.avail_in == 0 && z.total_out == e.size;
    inflateEnd(&z);
    if (!whole) return;
    // The spare byte has to go before the CRC is taken, which covers the content alone.
    out.resize(e.size);
    if (crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())) != e.crc) return;
    e.data = std::move(out);
  }

  int fd_;
};

}  // namespace orvel::testing
