#pragma once

// The compression dialogs: "VCMSET" chooses the compressor of a compression record with
// its quality, key frame interval and data rate; "CODEC" edits the user options of every
// codec in the table; "VCMCONF" is a codec's own configuration (opened from "VCMSET").
// They run through resources/dialog.h, so without a user interface they answer Cancel.

#include "edit/video_compressor_image.h"

namespace zenfir {

class CodecTable;

inline constexpr int kVcmsetCompressorCombo = 0;  // combo 32500
inline constexpr int kVcmsetQualityEdit = 0;      // edit 32000: 0..100
inline constexpr int kVcmsetKeyframeEdit = 1;     // edit 32001
inline constexpr int kVcmsetDataRateEdit = 2;     // edit 32002
inline constexpr int kVcmsetConfigure = 32300;
inline constexpr int kVcmsetDefaults = 32301;
inline constexpr int kVcmsetAbout = 32302;
inline constexpr int kCodecOptionsList = 32600;
inline constexpr int kMsgCodecAbout = 1151;

// 1 = OK (record updated), 0 = cancelled (record unchanged).
int compressor_dialog(CodecTable& table, VideoCompressorImage& record);
int compressor_dialog(VideoCompressorImage& record);

// 1 = OK, 0 = cancelled (all options restored).
int codec_options_dialog(CodecTable& table);
int codec_options_dialog();

// A codec's own configuration for table entry `index`: 1 = OK, 0 = cancelled.
int codec_config_dialog(CodecTable& table, int index);

// The codec's about box: its name, the encoder and the library version.
void codec_about(const CodecTable& table, int index);

}  // namespace zenfir
