/*
 * Writes a zip archive through positioned writes on a descriptor, streaming each source through
 * deflate so that no entry is held in memory whole. add() puts down a provisional local header,
 * writes the compressed data, then goes back to fill in the checksum and sizes. The entries it
 * collects become the central directory in finish(), which comes after the last add(). position_
 * is where the next byte goes, and closed_ blocks both calls after a failure or after finish().
 * Header bytes come from plain functions that switch to zip64 forms when an offset, count or
 * directory size outgrows its field.
 */
#include "application/zip_writer.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <limits>

namespace orvel {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint16_t kZip64OffsetTag = 0x0001;
// In zip64 archives a field filled with its largest value means that the real value is stored
// elsewhere. The limits are therefore tested with >=, and a real value equal to the maximum counts
// as too large.
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kMax16 = std::numeric_limits<std::uint16_t>::max();
constexpr int kLevel = 6;
constexpr std::size_t kChunk = std::size_t{1} << 16;
// Where crc and both sizes sit in a local header; they are known only after the data.
constexpr std::uint64_t kLocalCrcField = 14;

// Builds a record field by field; the put functions return the object so that calls chain in the
// order of the format. take() moves the bytes out, so it is the last call.
class Bytes {
 public:
  explicit Bytes(std::size_t reserve) { out_.reserve(reserve); }
  Bytes& u16(std::uint16_t v) { return put(v, 2); }
  Bytes& u32(std::uint32_t v) { return put(v, 4); }
  Bytes& u64(std::uint64_t v) { return put(v, 8); }
  Bytes& text(std::string_view s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
  }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  Bytes& put(std::uint64_t v, int n) {
    // Lowest byte first, as zip requires on any machine: u32(0x04034b50) gives 50 4b 03 04.
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> out_;
};

std::uint16_t name_length(std::string_view name) { return static_cast<std::uint16_t>(name.size()); }

// The fields a local and a central header share, from "version needed" to the name's length.
Bytes& entry_fields(Bytes& b, const ZipEntry& entry) {
  // The five 2-byte fields after the 4-byte signature put crc32 at byte 14 of a local header,
  // which kLocalCrcField relies on. The time is zero and the date a constant, so the moment of
  // packing leaves no trace in the bytes.
  return b.u16(zip_version_needed(entry))
      .u16(zip_name_flags(entry.name))
      .u16(kDeflate)
      .u16(0)
      .u16(kZipDosDate)
      .u32(entry.crc32)
      .u32(entry.compressed_size)
      .u32(entry.size)
      .u16(name_length(entry.name));
}

}  // namespace

// Only the offset can need zip64, because deflate_entry() refuses entries whose sizes would not
// fit 32 bits.
bool zip_entry_needs_zip64(const ZipEntry& entry) { return entry.offset >= kMax32; }

std::uint16_t zip_version_needed(const ZipEntry& entry) { return zip_entry_needs_zip64(entry) ? 45 : 20; }

std::uint16_t zip_name_flags(std::string_view name) {
  // Plain ASCII names need no flag. One byte of 0x80 or more, as in any accented UTF-8 letter,
  // marks the whole name as UTF-8.
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return kZipUtf8Flag;
  }
  return 0;
}

std::vector<std::uint8_t> zip_local_header(const ZipEntry& entry) {
  // 30 is the fixed part of the header: 4 for the signature, 24 for the shared fields and 2 for
  // the extra length.
  Bytes b(30 + entry.name.size());
  entry_fields(b.u32(kLocalSignature), entry).u16(0).text(entry.name);
  return b.take();
}

std::vector<std::uint8_t> zip_central_header(const ZipEntry& entry) {
  const bool zip64 = zip_entry_needs_zip64(entry);
  const std::uint16_t version = zip_version_needed(entry);
  // 46 fixed bytes, the name, and room for the 12-byte zip64 field: tag 2, length 2, offset 8.
  Bytes b(46 + entry.name.size() + 12);
  entry_fields(b.u32(kCentralSignature).u16(kMadeByUnix | version), entry)
      .u16(zip64 ? 12 : 0)
      .u16(0)  // comment
      .u16(0)  // disk
      .u16(0)  // internal attributes
      .u32(kZipExternalAttributes)
      .u32(zip64 ? kMax32 : static_cast<std::uint32_t>(entry.offset))
      .text(entry.name);
  // The extra field follows the name, and its length of 12 was already declared above; the 8 here
  // counts only the offset.
  if (zip64) b.u16(kZip64OffsetTag).u16(8).u64(entry.offset);
  return b.take();
}

std::vector<std::uint8_t> zip_end_records(std::uint64_t entry_count, std::uint64_t directory_offset,
                                          std::uint64_t directory_size) {
  // One value out of range brings in both zip64 records, 56 + 20 = 76 bytes, ahead of the ordinary
  // end record.
  const bool zip64 = entry_count >= kMax16 || directory_offset >= kMax32 || directory_size >= kMax32;
  Bytes b(22 + (zip64 ? 76 : 0));
  if (zip64) {
    // The zip64 record starts right after the central directory, and the locator has to name that
    // position. finish() writes directory and end records in one run, which keeps this sum true.
    const std::uint64_t record_offset = directory_offset + directory_size;
    b.u32(kZip64EndSignature)
        .u64(44)  // size of the rest of the record
        .u16(kMadeByUnix | 45)
        .u16(45)
        .u32(0)
        .u32(0)
        .u64(entry_count)
        .u64(entry_count)
        .u64(directory_size)
        .u64(directory_offset);
    b.u32(kZip64LocatorSignature).u32(0).u64(record_offset).u32(1);
  }
  // Only the fields that overflow get the marker; the others keep their real value. 70000 entries
  // give 65535 here, while a small directory size still appears as it is.
  const auto count16 = zip64 && entry_count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(entry_count);
  b.u32(kEndSignature)
      .u16(0)
      .u16(0)
      .u16(count16)
      .u16(count16)
      .u32(directory_size >= kMax32 ? kMax32 : static_cast<std::uint32_t>(directory_size))
      .u32(directory_offset >= kMax32 ? kMax32 : static_cast<std::uint32_t>(directory_offset))
      .u16(0);
  return b.take();
}

// The deflate state and both 64 KiB buffers are kept for the writer's lifetime, so many small
// entries do not allocate them again. stream_ready tells whether deflateInit2 has succeeded and
// deflateEnd is owed.
struct ZipWriter::Buffers {
  z_stream stream{};
  bool stream_ready = false;
  // Left uninitialised: every byte used is written by read() or deflate() first.
  std::unique_ptr<std::uint8_t[]> in{new std::uint8_t[kChunk]};
  std::unique_ptr<std::uint8_t[]> out{new std::uint8_t[kChunk]};
};

ZipWriter::ZipWriter(int fd, std::uint64_t start) : fd_(fd), position_(start), buffers_(std::make_unique<Buffers>()) {}

ZipWriter::~ZipWriter() {
  if (buffers_->stream_ready) deflateEnd(&buffers_->stream);
}

IoResult ZipWriter::write_at(std::uint64_t position, const std::uint8_t* bytes, std::size_t size) {
  // pwrite may write less than asked, so the loop goes on with the rest. A return of 0 is reported
  // as EIO, since retrying it could spin forever.
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Err{IoError::from_errno(n < 0 ? errno : EIO)};
    bytes += n;
    size -= static_cast<std::size_t>(n);
    position += static_cast<std::uint64_t>(n);
  }
  return {};
}

IoResult ZipWriter::deflate_entry(int source_fd, ZipEntry& entry) {
  Buffers& buf = *buffers_;
  z_stream& z = buf.stream;
  if (!buf.stream_ready) {
    // Negative window bits select raw deflate without zlib's header and trailer, which is what a
    // zip entry holds.
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return Err{IoError::other("deflate could not start")};
    }
    buf.stream_ready = true;
  } else {
    deflateReset(&z);
  }
  const auto too_large = [&entry] { return Err{IoError::invalid_input("Entry too large: " + entry.name)}; };
  std::uint64_t read_total = 0;
  std::uint64_t written = 0;
  std::uint32_t crc = crc32(0, nullptr, 0);
  bool at_end = false;
  // The read that returns 0 still goes through deflate, with Z_FINISH, to flush what it holds
  // back. An empty source therefore gives size 0 but a compressed size of 2, the bytes of an empty
  // final block.
  while (!at_end) {
    const ssize_t n = ::read(source_fd, buf.in.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{IoError::from_errno(errno)};
    at_end = n == 0;
    read_total += static_cast<std::uint64_t>(n);
    if (read_total >= kMax32) return too_large();
    crc = crc32(crc, buf.in.get(), static_cast<uInt>(n));
    z.next_in = buf.in.get();
    z.avail_in = static_cast<uInt>(n);
    int status = Z_OK;
    do {
      z.next_out = buf.out.get();
      z.avail_out = static_cast<uInt>(kChunk);
      status = deflate(&z, at_end ? Z_FINISH : Z_NO_FLUSH);
      // Z_BUF_ERROR is no failure: it comes when the last call filled the output exactly and
      // nothing is left to do.
      if (status == Z_STREAM_ERROR) return Err{IoError::other("deflate failed")};
      const std::size_t produced = kChunk - z.avail_out;
      if (written + produced >= kMax32) return too_large();
      if (auto w = write_at(position_ + written, buf.out.get(), produced); !w) return w;
      // A full output buffer may mean more is waiting, and at the end of input the loop must reach
      // Z_STREAM_END.
      written += produced;
    } while (z.avail_out == 0 || (at_end && status != Z_STREAM_END));
  }
  entry.crc32 = crc;
  entry.size = static_cast<std::uint32_t>(read_total);
  entry.compressed_size = static_cast<std::uint32_t>(written);
  // Moves on only after the whole entry is written; until then offsets are position_ + written.
  position_ += written;
  return {};
}

IoResult ZipWriter::add(std::string_view name, int source_fd) {
  if (closed_) return Err{IoError::other("archive already failed or finished")};
  // Set ahead of every check, so any early return, even for a duplicate name, leaves the writer
  // unusable and finish() refuses to complete the archive.
  closed_ = true;  // cleared on success
  ZipEntry entry;
  entry.name = std::string(name);
  if (name.size() > kMax16) return Err{IoError::invalid_input("File name too long: " + entry.name)};
  if (!names_.insert(entry.name).second) return Err{IoError::invalid_input("Duplicate filename: " + entry.name)};
  entry.offset = position_;
  const std::vector<std::uint8_t> placeholder = zip_local_header(entry);
  if (auto w = write_at(position_, placeholder.data(), placeholder.size()); !w) return w;
  position_ += placeholder.size();
  if (auto d = deflate_entry(source_fd, entry); !d) return d;
  const std::vector<std::uint8_t> header = zip_local_header(entry);
  // Rewrites just crc32, compressed size and size, 12 bytes. For an entry at offset 100 these are
  // bytes 114 to 125.
  if (auto w = write_at(entry.offset + kLocalCrcField, header.data() + kLocalCrcField, 12); !w) return w;
  entries_.push_back(std::move(entry));
  closed_ = false;
  return {};
}

IoResult ZipWriter::finish() {
  if (closed_) return Err{IoError::other("archive already failed or finished")};
  closed_ = true;
  // The directory begins where the last entry's data ends. With no entries it is empty and only
  // the end record is written.
  const std::uint64_t directory_offset = position_;
  std::vector<std::uint8_t> directory;
  for (const ZipEntry& entry : entries_) {
    const std::vector<std::uint8_t> header = zip_central_header(entry);
    directory.insert(directory.end(), header.begin(), header.end());
  }
  const std::vector<std::uint8_t> end = zip_end_records(entries_.size(), directory_offset, directory.size());
  directory.insert(directory.end(), end.begin(), end.end());
  if (auto w = write_at(directory_offset, directory.data(), directory.size()); !w) return w;
  position_ += directory.size();
  return {};
}

}  // namespace orvel
