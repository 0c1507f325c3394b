#pragma once

// The sources the decoder tests read through, and their parameterised fixture: shared by the
// tests of single values and of whole documents, which are apart because each of the two
// instantiates a large part of the record engine.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec_test_support.h"
#include "core/model/record_reader.h"

namespace orvel::model::decoder_test {

using model::testing::hex;

enum class SourceKind { Memory, File, Zstd };

inline std::string temp_path(std::string_view name) {
  return (std::filesystem::temp_directory_path() /
          ("orvel_dec_" + std::to_string(::getpid()) + "_" + std::string(name)))
      .string();
}

// Runs `read` over the bytes through one kind of source.
template <class T>
inline Result<T, DecodeError> decode_through(SourceKind kind, const std::vector<std::byte>& input,
                                      DecoderSettings settings = {}) {
  switch (kind) {
    case SourceKind::Memory:
      return decode_bytes<T>(input, settings);
    case SourceKind::File: {
      const std::string path = temp_path("src");
      {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
      }
      auto source = BufferedFileSource::open(path, 16);  // small: refills inside values
      std::filesystem::remove(path);
      if (!source.ok()) std::abort();
      return decode_value<T>(**source, settings);
    }
    case SourceKind::Zstd: {
      std::vector<std::byte> frame(ZSTD_compressBound(input.size()));
      frame.resize(ZSTD_compress(frame.data(), frame.size(), input.data(), input.size(), 3));
      ZstdSource source(std::make_unique<MemorySource>(frame));
      return decode_value<T>(source, settings);
    }
  }
  std::abort();
}

inline std::string describe(const DecodeError& e) {
  switch (e.kind) {
    case DecodeErrorKind::MarkerReadFailed: return "MarkerReadFailed";
    case DecodeErrorKind::DataReadFailed: return "DataReadFailed";
    case DecodeErrorKind::UnexpectedMarker: return "UnexpectedMarker " + hex({std::byte{e.marker}});
    case DecodeErrorKind::CountMismatch: return "CountMismatch " + std::to_string(e.count);
    case DecodeErrorKind::Described: return e.text;
    case DecodeErrorKind::InvalidUtf8: return "InvalidUtf8";
    case DecodeErrorKind::DepthExceeded: return "DepthExceeded";
  }
  return {};
}

class DecoderOverSources : public ::testing::TestWithParam<SourceKind> {};

}  // namespace orvel::model::decoder_test
