/*
 * Forwards the save pipeline's codec questions to the codec table's own functions; same_codec
 * normalises both codes first, so codes that normalise alike count as one codec, and select
 * changes the caller's record in place.
 */
#include "output/save_output_codecs.h"

#include "output/codec_fourcc.h"
#include "output/codec_table.h"

namespace zenfir::save_codecs {

bool can_compress(uint32_t fourcc) { return codec_can_compress(fourcc); }
bool same_codec(uint32_t a, uint32_t b) { return codec_normalise(a) == codec_normalise(b); }
void select(VideoCompressorImage& record, uint32_t fourcc) { codec_table().select(record, fourcc); }
bool available(const VideoCompressorImage& record) { return compressor_codec_available(record); }
void output_bitmap(uint32_t fourcc, BITMAPINFOHEADER& header, int width, int height) {
  output_bitmap_for_codec(fourcc, header, width, height);
}
std::string name(uint32_t fourcc) { return codec_name(fourcc); }

}  // namespace zenfir::save_codecs
