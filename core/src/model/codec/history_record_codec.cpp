/*
 * Explicitly instantiates the byte decoders for the two recorder types and the record writer for
 * export profiles, so that other source files can link to these copies.
 */
#include "core/model/history_record_codec.h"

namespace orvel::model {

template Result<SceneRecorderData, DecodeError> decode_bytes<SceneRecorderData>(std::span<const std::byte>,
                                                                                 DecoderSettings);
template Result<SurfaceRecorderData, DecodeError> decode_bytes<SurfaceRecorderData>(std::span<const std::byte>,
                                                                                     DecoderSettings);
template WriteResult write_record_to<ExportProfile>(ByteSink&, const ExportProfile&, RecordWriteSettings);

}  // namespace orvel::model
