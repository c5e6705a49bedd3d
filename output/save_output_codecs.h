#pragma once

// The codec-table questions of the save pipeline, behind a header of plain types so that
// the pipeline's sources need not see the codec table's headers.

#include <cstdint>
#include <string>

#include "edit/video_compressor_image.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir::save_codecs {

bool can_compress(uint32_t fourcc);
bool same_codec(uint32_t a, uint32_t b);
// Switches the record to the codec with the table's settings for it.
void select(VideoCompressorImage& record, uint32_t fourcc);
// Warns and gives false when the record names a codec that cannot be used.
bool available(const VideoCompressorImage& record);
void output_bitmap(uint32_t fourcc, BITMAPINFOHEADER& header, int width, int height);
std::string name(uint32_t fourcc);

}  // namespace zenfir::save_codecs
