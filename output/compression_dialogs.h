#pragma once

// The compression dialogs: "VCMSET" chooses the compressor of a compression record with
// its quality, key frame interval and data rate; "CODEC" edits the user options of every
// codec in the table; "VCMCONF" is a codec's own configuration (opened from "VCMSET").
// They run through resources/dialog.h, so without a user interface they answer Cancel.

#include "edit/video_compressor_image.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"

namespace zenfir {

class CodecTable;

// Slots of the "VCMSET" controls.
inline constexpr int kVcmsetCompressorCombo = kCtlVcmsetCompressor - kDialogComboBase;
inline constexpr int kVcmsetQualityEdit = kCtlVcmsetQuality - kDialogEditBase;  // 0..100
inline constexpr int kVcmsetKeyframeEdit = kCtlVcmsetKeyframe - kDialogEditBase;
inline constexpr int kVcmsetDataRateEdit = kCtlVcmsetDataRate - kDialogEditBase;

// 1 = OK (record updated), 0 = cancelled (record unchanged).
int compressor_dialog(CodecTable& table, VideoCompressorImage& record);
int compressor_dialog(VideoCompressorImage& record);

// 1 = OK, 0 = cancelled (all options restored).
int codec_options_dialog(CodecTable& table);
int codec_options_dialog();

// A codec's own configuration for table entry `index`: 1 = OK, 0 = cancelled.
int codec_config_dialog(CodecTable& table, int index);

// The codec's about box: its name, the encoder and the library version, told through the
// table's reporter.
void codec_about(const CodecTable& table, int index);

}  // namespace zenfir
