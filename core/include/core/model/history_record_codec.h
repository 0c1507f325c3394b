#pragma once

// The record codecs of the undo history's own record types, compiled once in core. A unit
// that reads or writes these records includes this to call that copy instead of
// instantiating the whole record engine again.

#include <cstddef>
#include <span>

#include "core/model/export_profile.h"
#include "core/model/history_records.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"

namespace orvel::model {

extern template Result<SceneRecorderData, DecodeError> decode_bytes<SceneRecorderData>(std::span<const std::byte>,
                                                                                        DecoderSettings);
extern template Result<SurfaceRecorderData, DecodeError> decode_bytes<SurfaceRecorderData>(
    std::span<const std::byte>, DecoderSettings);
extern template WriteResult write_record_to<ExportProfile>(ByteSink&, const ExportProfile&, RecordWriteSettings);

}  // namespace orvel::model
