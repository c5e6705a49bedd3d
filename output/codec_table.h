#pragma once

// The table of video codecs: one entry per codec of the catalog that the installed
// libavcodec can really run (probed at start-up), in catalog order, followed by the two
// special entries "YUY2" (raw YUY2 frames) and uncompressed. Besides its entry record
// each codec has its current own configuration (codec_options.h), which the settings
// dialog edits and the compression record may carry.
//
// One table exists for the run (codec_table()); the free functions use it. All calls
// happen on the main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "output/codec_catalog.h"
#include "output/codec_fourcc.h"
#include "output/codec_options.h"
#include "edit/video_compressor_image.h"
#include "resources/resource_ids.h"
#include "resources/user_messages.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {

class IniFile;

inline constexpr int kCodecTableSize = 128;  // special entries included

// Entry flags.
inline constexpr uint32_t kCodecDecompressYuy2 = 0x1;  // user option "YUY2で展開する"
inline constexpr uint32_t kCodecCompressYuy2 = 0x2;    // user option "YUY2で圧縮する"
inline constexpr uint32_t kCodecKeepState = 0x4;       // user option "圧縮の設定を保持する"
inline constexpr uint32_t kCodecUserOptions = 0x7;
inline constexpr uint32_t kCodecCompressor = 0x100;
inline constexpr uint32_t kCodecAcceptsYuy2 = 0x200;
inline constexpr uint32_t kCodecFramesInfo = 0x400;
inline constexpr uint32_t kCodecHasConfigure = 0x800;
inline constexpr uint32_t kCodecHasAbout = 0x1000;
inline constexpr uint32_t kCodecQuality = 0x2000;
inline constexpr uint32_t kCodecKeyFrames = 0x4000;
inline constexpr uint32_t kCodecDataRate = 0x8000;
inline constexpr uint32_t kCodecTemporal = 0x10000;
inline constexpr uint32_t kCodecListed = 0x10000000;
inline constexpr uint32_t kCodecSpecial = 0x20000000;
inline constexpr uint32_t kCodecKeepOpen = 0x40000000;
inline constexpr uint32_t kCodecMarkBit = 0x80000000;

inline constexpr std::string_view kCodecSection = "codec";
inline constexpr int kDefaultDataRate = 300;  // KB per second

struct CODEC_ENTRY {
  uint32_t flags;      // 0 = free entry
  char fourcc[8];      // four characters and a NUL dword; a settings key
  uint32_t handle;     // non-zero while the codec is selected for compression
  int32_t quality;     // 0..10000
  int32_t keyframe;    // frames
  int32_t datarate;    // KB per second
  char name[128];
};
static_assert(sizeof(CODEC_ENTRY) == 156);

// Which encoders the installed libraries can run: (descriptor, YUY2 input) → usable.
using EncoderProbe = std::function<bool(const CodecDescriptor&, bool yuy2_input)>;

class CodecTable {
 public:
  CodecTable();

  // Builds the table from the catalog: each codec the probe accepts with 24-bit RGB (or
  // YUY2) input of 320 × 240 becomes a compressor entry, with the user options from
  // section "codec" of `settings` (default 7; all on when settings is null).
  void enumerate(const IniFile* settings, const EncoderProbe& probe);
  // Writes the "codec" keys of every listed, non-special entry; clears the keep-open marks.
  bool save_options(IniFile& settings);

  int count() const { return count_; }
  CODEC_ENTRY& entry(int index) { return entries_[index]; }
  const CODEC_ENTRY& entry(int index) const { return entries_[index]; }
  // The catalog entry behind an entry; null for the special entries.
  const CodecDescriptor* descriptor(int index) const { return descriptors_[index]; }
  CodecSettings& settings(int index) { return settings_[index]; }
  const CodecSettings& settings(int index) const { return settings_[index]; }
  uint32_t entry_fourcc(int index) const;

  // The first entry with non-zero flags whose code is the same codec, or -1.
  int find(uint32_t fourcc) const;
  std::string name(uint32_t fourcc) const;
  bool can_compress(uint32_t fourcc) const;
  // Whether a stream of this code is decoded to YUY2 (user option of its entry).
  bool decompress_as_yuy2(uint32_t fourcc) const;
  // Entries with 0x100 in table order, then the two special entries.
  std::vector<int> compressor_list() const;

  // The record takes the codec and the entry's current quality, key frame interval,
  // data rate and (with the keep-state option and a settings dialog) configuration.
  // An unknown code makes the record uncompressed; a special entry sets only the code.
  // False when the code was not in the table (the caller warns).
  bool select(VideoCompressorImage& record, uint32_t fourcc) const;

  // The pixel format handed to the codec by the writer.
  void output_bitmap(uint32_t fourcc, BITMAPINFOHEADER& header, int width, int height) const;

  // The configuration an encoder of this record runs with: the record's saved state when
  // the codec keeps it and it is valid, else the entry's current configuration.
  CodecSettings settings_for_record(const VideoCompressorImage& record) const;

  // Stores and takes back the entry's configuration through the record's state area.
  void store_state(int index, VideoCompressorImage& record) const;
  void restore_state(int index, const VideoCompressorImage& record);
  // Back to the codec's defaults: configuration, quality, key frame interval, data rate.
  void reset_to_defaults(int index);

  // Where the table's warnings and the codec's about box are told; empty: nowhere.
  void set_messages(UserMessages messages) { messages_ = std::move(messages); }
  const UserMessages& messages() const { return messages_; }

 private:
  int add(uint32_t flags, std::string_view fourcc, std::string_view name, const CodecDescriptor* descriptor);

  std::array<CODEC_ENTRY, kCodecTableSize> entries_{};
  std::array<const CodecDescriptor*, kCodecTableSize> descriptors_{};
  std::array<CodecSettings, kCodecTableSize> settings_{};
  int count_ = 0;
  UserMessages messages_;
};

// The run's table.
CodecTable& codec_table();

// Under the names the rest of the program uses; all act on codec_table().
void codec_enumerate();            // probes with libavcodec, options from the program settings
bool codec_save_options();
int codec_find(uint32_t fourcc);
std::string codec_name(uint32_t fourcc);
bool codec_can_compress(uint32_t fourcc);
bool codec_decompress_as_yuy2(uint32_t fourcc);
// Tells the warning (message kStrCodecMissing) for a code that is not in the table.
bool compressor_select(VideoCompressorImage& record, uint32_t fourcc);
void output_bitmap_for_codec(uint32_t fourcc, BITMAPINFOHEADER& header, int width, int height);

// Whether the record's codec can be used for compression. Uncompressed and "YUY2" need no
// codec (true). A code that names no usable codec tells the warning "the codec ... is not
// available" and gives false, so that output does not quietly fall back to raw frames.
bool compressor_codec_available(const VideoCompressorImage& record);


// biSizeImage of an uncompressed frame: rows padded to 4 bytes.
uint32_t codec_frame_bytes(int bits, int width, int height);

}  // namespace zenfir
