/*
 * Lays out the session record as plain structs and proves the layout at compile time. The
 * constants size the arrays, the structs are built from them, and the asserts pin the total size
 * and the offset of each field of EditSessionImage. Changing a constant, a field type or the field
 * order therefore stops the build instead of quietly changing the project format.
 */
#pragma once

// The byte image of the edit session. Project files store this record in place, so
// its layout is a file format: little-endian, fixed offsets, 32-bit slots where the
// running program would hold a pointer or a handle. Our live objects are kept beside
// the image (see edit_session.h); the slots are written as 0, except `image_slots`,
// which holds 1 for every slot that has a pasted image so that a project file can
// tell which image blocks follow.

#include <cstddef>
#include <cstdint>

#include "input/source_reader_image.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {

// The writer also stores this number in the file, just ahead of the record.
inline constexpr std::size_t kEditSessionImageSize = 4983272;  // 0x4C09E8
// 260 bytes of path and 50104 of reader state.
inline constexpr std::size_t kSourceFileImageSize = 50364;

inline constexpr std::size_t kPathFieldSize = 260;  // path buffers: 259 bytes and a NUL
inline constexpr std::size_t kInfoTextSize = 256;
inline constexpr std::size_t kMainViewSize = 84;
// Reaches from offset 125872 to the profile names at 134424.
inline constexpr std::size_t kAudioCompressionFieldSize = 8552;  // converter record + 4 spare
inline constexpr std::size_t kPluginOutputSize = 17700;

// Changing this count moves everything behind `files`: 64 entries of 50364 bytes take 3223296
// bytes, from 159384 to 3382680.
inline constexpr int kMaxSourceFiles = 64;
// 96 names of 260 bytes fill the 24960 bytes between offsets 134424 and 159384.
inline constexpr int kMaxProfiles = 96;
inline constexpr int kCompressionSettingCount = 64;  // index 0..63
inline constexpr int kImageSlotCount = 256;          // slot 1..255 used, 0 means "no image"
// An inclusive upper bound: loops over pasted images run from 1 to this value.
inline constexpr int kMaxPastedImages = 255;
inline constexpr int kFrameColumnCount = 10;

// `session_flags` bits.
inline constexpr uint32_t kSessionOpen = 0x1;
// Each flag is a bit of its own, so one can be cleared without the rest: 0x81 & ~kSessionOpen
// leaves 0x80. The word is the first thing in the record, so the values are part of the file
// format.
inline constexpr uint32_t kSessionFitWindow = 0x2;
inline constexpr uint32_t kSessionBusy = 0x10;          // output is running
inline constexpr uint32_t kSessionLogOutput = 0x80;
inline constexpr uint32_t kSessionAudioAsWav = 0x200;
inline constexpr uint32_t kSessionBatchFinished = 0x10000;
inline constexpr uint32_t kSessionBatchFailed = 0x20000;

// `output_kind` values.
inline constexpr int32_t kOutputAvi = 0;
// The kind is saved in the record at offset 4965528, so these numbers must keep their meaning.
inline constexpr int32_t kOutputWav = 1;
inline constexpr int32_t kOutputPlugin = 2;

// One entry of the source file table. Entry i starts at 159384 + i * 50364 in the record, so entry
// 2 is at 260112.
struct SourceFileImage {
  char path[kPathFieldSize];  // empty = unused entry
  SourceReaderImage reader;
};

// Project files take the bytes of this struct directly, so it may hold only plain data: a
// std::string, a real pointer or a virtual function would put run-dependent values into the file
// and move the fields behind it.
struct EditSessionImage {
  uint32_t session_flags;
  char file_path[kPathFieldSize];
  char output_path[kPathFieldSize];
  char project_path[kPathFieldSize];
  int32_t width;
  int32_t height;
  // Project files store the count a second time, in front of the frame columns.
  int32_t frame_count;
  int32_t select_start;
  int32_t select_end;
  int32_t shift_anchor;
  int32_t render_width;
  int32_t render_height;
  int32_t current_frame;
  // Stays 32 bits wide in a 64-bit program too; a native pointer would shift all that follows.
  uint32_t render_image;      // pointer slot
  BITMAPINFOHEADER display_format;
  uint32_t display_image;     // pointer slot
  uint32_t waveform;          // pointer slot
  int32_t waveform_samples;
  // alignas(4) gives this byte block the alignment of the 32-bit fields around it. Its 84 bytes
  // end at 960, where `media` begins.
  alignas(4) uint8_t view[kMainViewSize];
  // Description of the edit's material, copied from the first file's reader by reset_for_new_edit,
  // which then sets the frame count in here to 0.
  SourceReaderImage media;
  SourceReaderImage writer;
  alignas(4) uint8_t video_compression[kVideoCompressorSize];
  alignas(4) uint8_t audio_compression[kAudioCompressionFieldSize];
  // An empty name marks a free index. A leading '#' marks a temporary profile, which close_edit
  // passes to a hook for deletion.
  char profile_names[kMaxProfiles][kPathFieldSize];
  SourceFileImage files[kMaxSourceFiles];
  // 64 blocks of 24704 bytes, the size of `video_compression` above.
  alignas(4) uint8_t compression_slots[kCompressionSettingCount][kVideoCompressorSize];
  uint32_t image_slots[kImageSlotCount];  // 1 = slot holds a pasted image
  char info_title[kInfoTextSize];
  char info_comment[kInfoTextSize];
  char info_rights[kInfoTextSize];
  int32_t output_kind;
  alignas(4) uint8_t plugin_output[kPluginOutputSize];
  // Ten slots of 4 bytes end the record: 4983232 + 40 = 4983272.
  uint32_t columns[kFrameColumnCount];  // pointer slots
};

// The size of one entry is also the stride of the table, so an error here would grow with each
// index.
static_assert(sizeof(SourceFileImage) == kSourceFileImageSize);
static_assert(offsetof(SourceFileImage, path) == 0);
static_assert(offsetof(SourceFileImage, reader) == 260);
static_assert(offsetof(SourceFileImage, reader) + offsetof(SourceReaderImage, width) == 264);
static_assert(offsetof(SourceFileImage, reader) + offsetof(SourceReaderImage, height) == 268);
static_assert(offsetof(SourceFileImage, reader) + offsetof(SourceReaderImage, frame_count) == 272);
// Nested fields are checked as sums: 260 for the path, 16 to the bitmap header inside the reader
// and 14 to biBitCount give 290.
static_assert(offsetof(SourceFileImage, reader) + offsetof(SourceReaderImage, bitmap) +
                  offsetof(BITMAPINFOHEADER, biBitCount) == 290);
static_assert(offsetof(SourceFileImage, reader) + offsetof(SourceReaderImage, bitmap) +
                  offsetof(BITMAPINFOHEADER, biCompression) == 292);
static_assert(offsetof(SourceFileImage, reader) + offsetof(SourceReaderImage, wave) +
                  offsetof(WAVEFORMATEX, nChannels) == 318);
static_assert(offsetof(SourceFileImage, reader) + offsetof(SourceReaderImage, wave) +
                  offsetof(WAVEFORMATEX, nSamplesPerSec) == 320);
static_assert(offsetof(SourceFileImage, reader) + offsetof(SourceReaderImage, video_stream) +
                  offsetof(StreamDescription, dwScale) == 428);
static_assert(offsetof(SourceFileImage, reader) + offsetof(SourceReaderImage, video_stream) +
                  offsetof(StreamDescription, dwRate) == 432);

// The offsets alone would miss a field added behind `columns` or padding at the end; the total
// size catches both.
static_assert(sizeof(EditSessionImage) == kEditSessionImageSize);
static_assert(offsetof(EditSessionImage, session_flags) == 0);
static_assert(offsetof(EditSessionImage, file_path) == 4);
static_assert(offsetof(EditSessionImage, output_path) == 264);
static_assert(offsetof(EditSessionImage, project_path) == 524);
// 524 + 260: the three path buffers follow the flags without a gap.
static_assert(offsetof(EditSessionImage, width) == 784);
static_assert(offsetof(EditSessionImage, height) == 788);
static_assert(offsetof(EditSessionImage, frame_count) == 792);
static_assert(offsetof(EditSessionImage, select_start) == 796);
static_assert(offsetof(EditSessionImage, select_end) == 800);
static_assert(offsetof(EditSessionImage, shift_anchor) == 804);
static_assert(offsetof(EditSessionImage, render_width) == 808);
static_assert(offsetof(EditSessionImage, render_height) == 812);
static_assert(offsetof(EditSessionImage, current_frame) == 816);
static_assert(offsetof(EditSessionImage, render_image) == 820);
static_assert(offsetof(EditSessionImage, display_format) == 824);
static_assert(offsetof(EditSessionImage, display_image) == 864);
static_assert(offsetof(EditSessionImage, waveform) == 868);
static_assert(offsetof(EditSessionImage, waveform_samples) == 872);
static_assert(offsetof(EditSessionImage, view) == 876);
static_assert(offsetof(EditSessionImage, media) == 960);
// The same reader layout as in SourceFileImage: biBitCount lies 30 bytes into the reader in both
// places, 990 - 960 here and 290 - 260 there.
static_assert(offsetof(EditSessionImage, media) + offsetof(SourceReaderImage, bitmap) +
                  offsetof(BITMAPINFOHEADER, biBitCount) == 990);
static_assert(offsetof(EditSessionImage, media) + offsetof(SourceReaderImage, bitmap) +
                  offsetof(BITMAPINFOHEADER, biCompression) == 992);
static_assert(offsetof(EditSessionImage, media) + offsetof(SourceReaderImage, wave) == 1016);
static_assert(offsetof(EditSessionImage, media) + offsetof(SourceReaderImage, wave) +
                  offsetof(WAVEFORMATEX, nChannels) == 1018);
static_assert(offsetof(EditSessionImage, media) + offsetof(SourceReaderImage, wave) +
                  offsetof(WAVEFORMATEX, nSamplesPerSec) == 1020);
static_assert(offsetof(EditSessionImage, media) + offsetof(SourceReaderImage, wave) +
                  offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 1024);
static_assert(offsetof(EditSessionImage, media) + offsetof(SourceReaderImage, wave) +
                  offsetof(WAVEFORMATEX, nBlockAlign) == 1028);
static_assert(offsetof(EditSessionImage, media) + offsetof(SourceReaderImage, video_stream) +
                  offsetof(StreamDescription, dwScale) == 1128);
static_assert(offsetof(EditSessionImage, media) + offsetof(SourceReaderImage, video_stream) +
                  offsetof(StreamDescription, dwRate) == 1132);
// 960 + 50104: the second reader record directly follows the first.
static_assert(offsetof(EditSessionImage, writer) == 51064);
static_assert(offsetof(EditSessionImage, video_compression) == 101168);
static_assert(offsetof(EditSessionImage, audio_compression) == 125872);
static_assert(offsetof(EditSessionImage, profile_names) == 134424);
static_assert(offsetof(EditSessionImage, files) == 159384);
static_assert(offsetof(EditSessionImage, compression_slots) == 3382680);
static_assert(offsetof(EditSessionImage, image_slots) == 4963736);
static_assert(offsetof(EditSessionImage, info_title) == 4964760);
static_assert(offsetof(EditSessionImage, info_comment) == 4965016);
static_assert(offsetof(EditSessionImage, info_rights) == 4965272);
static_assert(offsetof(EditSessionImage, output_kind) == 4965528);
static_assert(offsetof(EditSessionImage, plugin_output) == 4965532);
static_assert(offsetof(EditSessionImage, columns) == 4983232);

// The first bytes of the record that project files keep unencoded and batch lists
// read without loading the project: flags, `file_path`, `output_path`.
inline constexpr std::size_t kProjectHeadSize = 524;
// Fails if a field is added to or removed from the head without adjusting its size: 4 + 260 + 260
// = 524.
static_assert(offsetof(EditSessionImage, project_path) == kProjectHeadSize);

}  // namespace zenfir
