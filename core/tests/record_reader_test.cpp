#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "core/model/model.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"

namespace orvel::model {
namespace {

TEST(RecordReader, SampleModelRoundTrips) {
  const Document doc{testing::make_sample_model()};
  MemorySink sink;
  ASSERT_TRUE(write_record_to(sink, doc).ok());
  auto back = decode_bytes<Document>(sink.bytes());
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  MemorySink again;
  ASSERT_TRUE(write_record_to(again, *back).ok());
  EXPECT_EQ(again.bytes(), sink.bytes());
}

}  // namespace
}  // namespace orvel::model
