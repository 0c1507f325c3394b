/*
 * Runs a model record through a `RecordEncoder` into a `MemorySink` and hands back the bytes. The
 * `record_bytes` overloads forward to one template, so the sink and encoder setup exists once and
 * the template is instantiated here for each listed type.
 */
#include "record_bytes_support.h"

#include <gtest/gtest.h>

#include "core/model/byte_sink.h"
#include "core/model/model.h"
#include "core/model/record_writer.h"

namespace orvel::testing {
namespace {

template <class T>
std::vector<std::byte> encoded(const T& value) {
  model::MemorySink sink;
  model::RecordEncoder encoder(sink);
  // A failed write is only recorded, not thrown, so the bytes gathered up to then are still
  // returned and the caller goes on comparing them.
  EXPECT_TRUE(encoder.write_value(value).ok());
  return sink.take();
}

}  // namespace

std::vector<std::byte> record_bytes(const model::Model& value) { return encoded(value); }
std::vector<std::byte> record_bytes(const model::DomainContainer& value) { return encoded(value); }
std::vector<std::byte> record_bytes(const model::DomainStorage& value) { return encoded(value); }
std::vector<std::byte> record_bytes(const model::CanvasLayer& value) { return encoded(value); }
std::vector<std::byte> record_bytes(const model::TextureSet& value) { return encoded(value); }
std::vector<std::byte> record_bytes(const model::MeshSurface& value) { return encoded(value); }
std::vector<std::byte> record_bytes(const model::PanelLayout& value) { return encoded(value); }
std::vector<std::byte> record_bytes(const model::ReferencesContainer& value) { return encoded(value); }
std::vector<std::byte> record_bytes(const model::ExportProfile& value) { return encoded(value); }

}  // namespace orvel::testing
