/*
 * Turns the bytes of a project file into a ParsedProject and refuses at the first thing that does
 * not fit. parse_project takes the rows strictly in stored order: header, record, frame count, ten
 * frame columns, profile blocks, image blocks, repeated header. The record is checked before the
 * later rows are read, because its frame count, profile names and image slots decide which rows
 * follow and its file table is what the frame references are tested against. Success leaves the
 * source just past the repeated header, where read_filter_block can be called until it gives
 * nullopt.
 */
#include "edit/project_reader.h"

#include <cstring>
#include <new>

#include "edit/audio_converter_image.h"
#include "edit/frame_ref.h"
#include "edit/run_length.h"
#include "edit/video_compressor_image.h"
#include "input/source_reader.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

constexpr uint8_t kLastDeinterlaceMode = 5;

// Gives back false so that a check can fill in the problem and leave in one return; parse_project
// drops that false with a comma and returns nullopt.
bool refuse(ProjectProblem& problem, std::string detail, int message = kStrNotSupported) {
  problem.message = message;
  problem.detail = std::move(detail);
  return false;
}

// The numbers reported are the limits, not the size that was found: a 1920 × 1080 edit under a
// 1280 × 720 maximum reports 1280 and 720.
bool refuse_size(ProjectProblem& problem, const SessionGeometry& geometry, std::string detail) {
  problem.first = geometry.max_width;
  problem.second = geometry.max_height;
  return refuse(problem, std::move(detail), kStrImageTooLarge);
}

// The text is followed by zeros up to kProjectHeaderSize, as ProjectWriter::header writes it, so
// the padding has to match too.
std::span<const std::byte> header_bytes() {
  static const auto bytes = [] {
    std::array<std::byte, kProjectHeaderSize> b{};
    std::memcpy(b.data(), kProjectHeader.data(), kProjectHeader.size());
    return b;
  }();
  return bytes;
}

// Taking the array by reference keeps its length N, so the search stops at the field's end even
// when it holds no zero.
template <std::size_t N>
bool terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

bool texts_terminated(const EditSessionImage& r) {
  if (!terminated(r.file_path) || !terminated(r.output_path) || !terminated(r.project_path)) return false;
  for (const auto& name : r.profile_names)
    if (!terminated(name)) return false;
  for (const auto& file : r.files)
    if (!terminated(file.path)) return false;
  if (!terminated(r.info_title) || !terminated(r.info_comment) || !terminated(r.info_rights)) return false;
  // plugin_output holds more than text (its settings size is read in check_project_record), so the
  // zero must lie within the first kPluginNameSize bytes.
  return std::memchr(r.plugin_output, '\0', kPluginNameSize) != nullptr;
}

// Copied rather than read through a cast pointer, since a field inside a byte array need not be
// aligned for uint32_t.
uint32_t u32_at(const uint8_t* record, std::size_t offset) {
  uint32_t value;
  std::memcpy(&value, record + offset, 4);
  return value;
}

bool compressor_sound(const uint8_t* record) {
  VideoCompressorImage image;
  std::memcpy(&image, record, sizeof image);
  // state_size is signed, so it needs a lower bound as well; a stored −1 would pass the upper one
  // alone.
  return image.output_format_size <= kCompressorFormatCapacity && image.state_size >= 0 &&
         image.state_size <= static_cast<int32_t>(kCompressorStateCapacity);
}

bool converter_sound(const uint8_t* record) {
  return u32_at(record, offsetof(AudioConverterImage, target_format_size)) <= kConverterFormatCapacity;
}

bool reader_sound(const SourceReaderImage& reader) {
  // The lengths inside info are signed: a negative one is refused before the conversion to size_t.
  const auto format_size_ok = [](int32_t size) {
    return size >= 0 && static_cast<std::size_t>(size) <= kMaxSourceFormatSize;
  };
  return reader.source_video_format_size <= kMaxSourceFormatSize &&
         reader.source_audio_format_size <= kMaxSourceFormatSize && format_size_ok(reader.info.video_format_size) &&
         format_size_ok(reader.info.audio_format_size) && compressor_sound(reader.decoder) &&
         converter_sound(reader.converter);
}

bool too_large(int width, int height, const SessionGeometry& geometry) {
  return width > geometry.max_width || height > geometry.max_height;
}

// Needs a count that is not negative. The decoder must fill the column exactly, so 1000 frames
// take 4000 decoded bytes in a uint32_t column and 1000 in a uint8_t one.
template <typename T>
bool read_column(ByteSource& source, std::vector<T>& column, int32_t count) {
  try {
    column.assign(static_cast<std::size_t>(count), T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return run_length_decode(source, std::as_writable_bytes(std::span<T>(column)));
}

// A block of raw bytes whose declared size is checked against the cap and the bytes
// really left before it is allocated.
bool read_block(ByteSource& source, uint32_t cap, std::vector<std::byte>& out, bool& out_of_memory) {
  uint32_t size = 0;
  if (!source.read_u32(size) || size > cap || size > source.remaining()) return false;
  out_of_memory = false;
  try {
    out.assign(size, std::byte{0});
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
    // Stepping over the block keeps the source at the next row, so the caller can go on without
    // these bytes. The result is then true with out_of_memory set, which is why callers test both.
    return source.skip(size);
  }
  return source.read(out);
}

// A pasted image: a 24-bit bitmap header and rows that fit the block and the edit's
// largest picture.
bool check_pasted_image(std::span<const std::byte> bytes, const SessionGeometry& geometry, ProjectProblem& problem) {
  if (bytes.size() < sizeof(BITMAPINFOHEADER)) return refuse(problem, "pasted image shorter than its header");
  BITMAPINFOHEADER header;
  // The block is plain bytes with no promised alignment, so the header is copied out before its
  // fields are read.
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount != 24 || header.biCompression != 0)
    return refuse(problem, "pasted image is not a 24-bit bitmap");
  const int64_t width = header.biWidth;
  // A negative height marks a bitmap stored top row first; only its magnitude matters here.
  // Widening before the negation keeps the lowest 32-bit value from overflowing.
  const int64_t height = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
  if (width < 1 || height < 1) return refuse(problem, "pasted image without pixels");
  if (width > geometry.max_width || height > geometry.max_height)
    return refuse_size(problem, geometry, "pasted image larger than the maximum image size");
  // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, (15 + 3) / 4 * 4
  // = 16; a width of 6 gives 18, rounded up to 20.
  const int64_t stride = (width * 3 + 3) / 4 * 4;
  if (static_cast<int64_t>(sizeof(BITMAPINFOHEADER)) + stride * height > static_cast<int64_t>(bytes.size()))
    return refuse(problem, "pasted image rows beyond its block");
  return true;
}

// Tests the columns whose values select an entry in a table of the record or a mode. It reads
// p.frame_count entries from them, so the columns must already be decoded to that length.
bool check_columns(const ParsedProject& p, ProjectProblem& problem) {
  const EditSessionImage& r = *p.record;
  for (int32_t i = 0; i < p.frame_count; ++i) {
    if (p.profile_index[i] >= kMaxProfiles) return refuse(problem, "frame profile index out of range");
    if (p.compression_index[i] >= kCompressionSettingCount)
      return refuse(problem, "frame compression index out of range");
    if (p.deinterlace[i] > kLastDeinterlaceMode) return refuse(problem, "frame deinterlace mode out of range");
    // Slot 0 stands for no pasted image and needs no entry; the image blocks in parse_project
    // start at slot 1 for the same reason.
    const uint8_t slot = p.image_slot[i];
    if (slot != 0 && r.image_slots[slot] == 0) return refuse(problem, "frame names a pasted image not stored");
    // Both references must decode to a file index before that index is used on the file table, and
    // the entry found must have a path.
    for (const uint32_t ref : {p.video_ref[i], p.audio_ref[i]}) {
      const auto source = decode_frame_ref(ref);
      if (!source) return refuse(problem, "frame reference names a file index beyond 63");
      if (r.files[source->file_index].path[0] == '\0') return refuse(problem, "frame reference names no open file");
    }
  }
  return true;
}

}  // namespace

// Stops at the first failure, so problem describes one fault only. The text fields come first,
// then picture sizes, the frame count, and the lengths held inside the embedded reader,
// compressor, converter and plug-in images.
bool check_project_record(const EditSessionImage& r, const SessionGeometry& geometry, ProjectProblem& problem) {
  if (!texts_terminated(r)) return refuse(problem, "text field not terminated inside its field");
  if (r.width < 1 || r.height < 1) return refuse(problem, "edit without a picture size");
  if (too_large(r.width, r.height, geometry)) return refuse_size(problem, geometry, "edit larger than the maximum");
  for (const SourceFileImage& file : r.files) {
    // Size counts only for an entry that has a path and whose reader has video; leftover
    // dimensions in other entries are ignored.
    if (file.path[0] != '\0' && (file.reader.state & kReaderVideo) &&
        too_large(file.reader.width, file.reader.height, geometry))
      return refuse_size(problem, geometry, "source video larger than the maximum");
  }
  if (r.frame_count < 0 || r.frame_count > geometry.max_frames) return refuse(problem, "too many frames");
  if (!reader_sound(r.media) || !reader_sound(r.writer)) return refuse(problem, "edit format lengths out of range");
  // Every frame's audio and every position is sized from the edit's timing.
  if (!source_timing_usable(r.media)) return refuse(problem, "edit frame rate or sample format out of range");
  // Unlike the size test above, this one covers entries with an empty path too, so an unused entry
  // must still hold lengths in range.
  for (const SourceFileImage& file : r.files)
    if (!reader_sound(file.reader)) return refuse(problem, "source format lengths out of range");
  if (!compressor_sound(r.video_compression)) return refuse(problem, "compression lengths out of range");
  for (const auto& slot : r.compression_slots)
    if (!compressor_sound(slot)) return refuse(problem, "compression slot lengths out of range");
  if (!converter_sound(r.audio_compression)) return refuse(problem, "audio compression length out of range");
  if (u32_at(r.plugin_output, kPluginSettingsSizeOffset) > kMaxPluginSettingsSize)
    return refuse(problem, "plug-in output settings length out of range");
  return true;
}

std::optional<ParsedProject> parse_project(ByteSource& source, const SessionGeometry& geometry,
                                           ProjectProblem& problem) {
  // Clears what an earlier call may have left, so after a success the problem holds its defaults.
  problem = ProjectProblem{};
  if (!source.read_equals(header_bytes())) return refuse(problem, "not a project of this version"), std::nullopt;
  uint32_t record_size = 0;
  if (!source.read_u32(record_size) || record_size != kEditSessionImageSize)
    return refuse(problem, "wrong record size"), std::nullopt;

  ParsedProject p;
  try {
    p.record.reset(new EditSessionImage());
  } catch (const std::bad_alloc&) {
    return refuse(problem, "out of memory"), std::nullopt;
  }
  auto record_bytes = std::as_writable_bytes(std::span<EditSessionImage, 1>(p.record.get(), 1));
  // The first kProjectHeadSize bytes are stored as they are and the rest of the record run-length
  // coded, the same split write_rows makes.
  if (!source.read(record_bytes.first(kProjectHeadSize)))
    return refuse(problem, "truncated record"), std::nullopt;
  if (!run_length_decode(source, record_bytes.subspan(kProjectHeadSize)))
    return refuse(problem, "damaged record"), std::nullopt;
  if (!check_project_record(*p.record, geometry, problem)) return std::nullopt;

  uint32_t count = 0;
  if (!source.read_u32(count)) return refuse(problem, "truncated frame count"), std::nullopt;
  // Compared while still unsigned, so a stored 0xFFFFFFFF counts as too many instead of turning
  // into −1 in the cast below.
  if (count > static_cast<uint32_t>(geometry.max_frames)) return refuse(problem, "too many frames"), std::nullopt;
  // The count is stored twice, here and in the record, where it was already found not to be
  // negative. Both must agree because the columns are sized from this one.
  if (count != static_cast<uint32_t>(p.record->frame_count))
    return refuse(problem, "frame count differs from the record"), std::nullopt;
  p.frame_count = static_cast<int32_t>(count);

  // The columns carry no names in the file, so these two lists must keep the order of write_rows;
  // swapping two of the same width would load them into each other unnoticed.
  for (auto* column : {&p.video_ref, &p.audio_ref, &p.analysis_a, &p.analysis_b})
    if (!read_column(source, *column, p.frame_count)) return refuse(problem, "damaged frame column"), std::nullopt;
  for (auto* column : {&p.deinterlace, &p.cycle_index, &p.flags, &p.profile_index, &p.compression_index,
                       &p.image_slot})
    if (!read_column(source, *column, p.frame_count)) return refuse(problem, "damaged frame column"), std::nullopt;
  if (!check_columns(p, problem)) return std::nullopt;

  // A block carries no index: it belongs to the next record entry with a name. Skipping by any
  // other rule than the writer's would shift all the rows behind it.
  for (int index = 0; index < kMaxProfiles; ++index) {
    if (p.record->profile_names[index][0] == '\0') continue;
    ParsedProject::Profile profile{index, {}};
    bool out_of_memory = false;
    if (!read_block(source, kMaxProfileBlockSize, profile.config, out_of_memory))
      return refuse(problem, "damaged profile block"), std::nullopt;
    // A profile that cannot be held refuses the whole project, while an image in the same position
    // is merely left out below.
    if (out_of_memory) return refuse(problem, "out of memory"), std::nullopt;
    p.profiles.push_back(std::move(profile));
  }

  for (int slot = 1; slot <= kMaxPastedImages; ++slot) {
    if (p.record->image_slots[slot] == 0) continue;
    ParsedProject::Image image{slot, {}};
    bool out_of_memory = false;
    if (!read_block(source, kMaxImageBlockSize, image.bytes, out_of_memory))
      return refuse(problem, "damaged image block"), std::nullopt;
    if (out_of_memory) continue;  // the frames show their source frame instead
    if (!check_pasted_image(image.bytes, geometry, problem)) return std::nullopt;
    p.images.push_back(std::move(image));
  }

  // Finding the header again shows that the rows before it used up exactly the bytes the writer
  // gave them.
  if (!source.read_equals(header_bytes())) return refuse(problem, "missing trailer"), std::nullopt;
  return p;
}

// Layout: tag, name size with its closing zero, name, decoded data size, run-length coded data. A
// failure at any step gives the same nullopt as a normal end of the list.
std::optional<ProjectFilterBlock> read_filter_block(ByteSource& source) {
  if (source.remaining() < kFilterBlockTag.size()) return std::nullopt;
  if (!source.read_equals(std::as_bytes(std::span(kFilterBlockTag.data(), kFilterBlockTag.size()))))
    return std::nullopt;
  uint32_t name_size = 0;
  if (!source.read_u32(name_size) || name_size < 1 || name_size > kMaxFilterNameSize ||
      name_size > source.remaining())
    return std::nullopt;
  std::vector<char> name(name_size);
  if (!source.read(std::as_writable_bytes(std::span(name)))) return std::nullopt;
  const void* nul = std::memchr(name.data(), '\0', name.size());
  if (!nul) return std::nullopt;
  ProjectFilterBlock block;
  // The name ends at its first zero: a stored size of 4 holding "abc" and a zero gives three
  // characters.
  block.name.assign(name.data(), static_cast<std::size_t>(static_cast<const char*>(nul) - name.data()));
  uint32_t data_size = 0;
  // This is the size after decoding, so it cannot be held against the bytes left: 100 equal bytes
  // can be stored as two, 0xE4 and the value. The cap limits the allocation instead.
  if (!source.read_u32(data_size) || data_size > kMaxFilterDataSize) return std::nullopt;
  try {
    block.data.assign(data_size, std::byte{0});
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!run_length_decode(source, block.data)) return std::nullopt;
  return block;
}

}  // namespace zenfir
