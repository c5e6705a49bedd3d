/*
 * Keeps the list of codecs the program can offer and turns a chosen code into a filled compression
 * record, a frame format and encoder settings. enumerate() has to run first: it probes the catalog
 * and fills three parallel arrays (entry, descriptor, settings) that share one index. Lookups go
 * through find(), and the flag bits set during enumeration decide which values select(),
 * output_bitmap() and reset_to_defaults() touch. A codec's configuration travels between table and
 * record as a state block, through store_state() and restore_state(). The free functions at the
 * end apply all this to the program's one table and add the warnings.
 */
#include "output/codec_table.h"

#include <algorithm>
#include <cstring>

#include "platform/program_instance.h"
#include "output/video_encoder_lavc.h"
#include "platform/settings.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "output/codec_catalog.h"

namespace zenfir {
namespace {

// Fills the field with NULs and copies at most size - 1 bytes, so the text stays terminated. In
// the 8-byte code field "H264" is followed by four NULs, which lets the field serve both as a
// string key and, through its first four bytes, as a number.
void copy_text(char* field, std::size_t size, std::string_view text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

uint32_t entry_code(const CODEC_ENTRY& e) {
  uint32_t code;
  std::memcpy(&code, e.fourcc, 4);
  return code;
}

}  // namespace

// Rounds the row up to whole bytes, then to a multiple of 4. With 24 bits and width 5: 120 bits
// give 15 bytes, 15 + 3 = 18, and 18 / 4 * 4 = 16; a height of -2 (rows stored top-down) counts as
// 2, so the frame takes 32 bytes. The product is formed in 64 bits and then cut to 32.
uint32_t codec_frame_bytes(int bits, int width, int height) {
  const int64_t stride = (static_cast<int64_t>(bits) * width + 7) / 8 + 3;
  return static_cast<uint32_t>(stride / 4 * 4 * (height < 0 ? -static_cast<int64_t>(height) : height));
}

CodecTable::CodecTable() = default;

// Returns the new index, or -1 when the table is full. Special entries pass a null descriptor and
// get plain CodecSettings.
int CodecTable::add(uint32_t flags, std::string_view fourcc, std::string_view name, const CodecDescriptor* descriptor) {
  if (count_ >= kCodecTableSize) return -1;
  const int index = count_++;
  CODEC_ENTRY& e = entries_[index];
  e = CODEC_ENTRY{};
  e.flags = flags;
  copy_text(e.fourcc, sizeof e.fourcc, fourcc);
  copy_text(e.name, sizeof e.name, name);
  descriptors_[index] = descriptor;
  settings_[index] = descriptor ? default_codec_settings(*descriptor) : CodecSettings{};
  return index;
}

void CodecTable::enumerate(const IniFile* settings, const EncoderProbe& probe) {
  entries_.fill(CODEC_ENTRY{});
  descriptors_.fill(nullptr);
  settings_.fill(CodecSettings{});
  count_ = 0;
  for (const CodecDescriptor& d : codec_catalog()) {
    // Two places stay free for the special entries.
    if (count_ >= kCodecTableSize - 2) break;
    uint32_t flags = 0;
    if (d.input == CodecInput::yc48) {
      flags |= kCodecCompressor;
    } else {
      // RGB and YUY2 input are probed separately, so a codec that runs with YUY2 alone is still
      // listed. With an empty probe only the raw YC48 codec gets past this step.
      if (probe && probe(d, false)) flags |= kCodecCompressor;
      if (d.yuy2_pixel_format >= 0 && probe && probe(d, true)) flags |= kCodecCompressor | kCodecAcceptsYuy2;
    }
    // A codec the libraries cannot run is not listed at all: it could neither encode nor
    // tell us its name.
    if (!(flags & kCodecCompressor)) continue;
    if (d.input != CodecInput::yc48) flags |= kCodecHasConfigure;
    flags |= kCodecHasAbout;
    if (d.quality != QualityControl::none) flags |= kCodecQuality;
    if (d.temporal) flags |= kCodecKeyFrames;
    if (d.data_rate) flags |= kCodecDataRate;
    const uint32_t options =
        settings ? static_cast<uint32_t>(settings->get_int(kCodecSection, d.fourcc, kCodecUserOptions)) : kCodecUserOptions;
    // The mask keeps a stored number from setting capability bits: 0x105 in the settings becomes
    // 5, the decompress and keep-state options.
    flags |= kCodecListed | (options & kCodecUserOptions);
    // The catalog's names are the codecs' own; the program's raw format is named in words.
    const std::string name = d.input == CodecInput::yc48 ? string_text(kStrCodecYc48) : std::string(d.name);
    const int index = add(flags, d.fourcc, name, &d);
    CODEC_ENTRY& e = entries_[index];
    // Values the codec has no use for are held at 0; select() and reset_to_defaults() test the
    // same capability bits.
    e.quality = (flags & kCodecQuality) ? d.default_quality : 0;
    e.keyframe = (flags & kCodecKeyFrames) ? d.default_keyframe : 0;
    e.datarate = (flags & kCodecDataRate) ? kDefaultDataRate : 0;
  }
  add(kCodecListed | kCodecSpecial, "YUY2", "YUY2", nullptr);
  add(kCodecListed | kCodecSpecial, "", string_text(kStrUncompressed), nullptr);
}

bool CodecTable::save_options(IniFile& settings) {
  IniFile::Batch batch(settings);
  bool ok = true;
  for (int i = 0; i < count_; ++i) {
    CODEC_ENTRY& e = entries_[i];
    // Done ahead of the skip below, so the mark and the handle are cleared on special entries too.
    e.flags &= ~kCodecKeepOpen;
    e.handle = 0;
    if (!(e.flags & kCodecListed) || (e.flags & kCodecSpecial)) continue;
    // set_int() stands before "&& ok" so that one failed key does not stop the remaining ones from
    // being written; finish() below is placed first for the same reason.
    ok = settings.set_int(kCodecSection, e.fourcc, static_cast<int>(e.flags & kCodecUserOptions)) && ok;
  }
  return batch.finish() && ok;
}

uint32_t CodecTable::entry_fourcc(int index) const { return entry_code(entries_[index]); }

int CodecTable::find(uint32_t fourcc) const {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].flags != 0 && codec_same(entry_code(entries_[i]), fourcc)) return i;
  return -1;
}

// An unknown code is given the name of uncompressed, in step with select(), which makes such a
// record uncompressed.
std::string CodecTable::name(uint32_t fourcc) const {
  const int index = find(fourcc);
  return index >= 0 ? std::string(entries_[index].name) : string_text(kStrUncompressed);
}

bool CodecTable::can_compress(uint32_t fourcc) const {
  const int index = find(fourcc);
  return index >= 0 && (entries_[index].flags & kCodecCompressor);
}

bool CodecTable::decompress_as_yuy2(uint32_t fourcc) const {
  const int index = find(fourcc);
  return index >= 0 && (entries_[index].flags & kCodecDecompressYuy2);
}

// Gives table indices, not codes. Two passes put the special entries last wherever they stand in
// the table.
std::vector<int> CodecTable::compressor_list() const {
  std::vector<int> list;
  for (int i = 0; i < count_; ++i)
    if (entries_[i].flags & kCodecCompressor) list.push_back(i);
  for (int i = 0; i < count_; ++i)
    if (entries_[i].flags & kCodecSpecial) list.push_back(i);
  return list;
}

bool CodecTable::select(VideoCompressorImage& record, uint32_t fourcc) const {
  const int index = find(fourcc);
  if (index < 0) {
    // Only the code is reset; quality, intervals and state keep their old values. The result is
    // still true when the code asked for itself meant uncompressed.
    record.fourcc = 0;
    return fourcc == 0 || codec_normalise(fourcc) == 0;
  }
  const CODEC_ENTRY& e = entries_[index];
  // The entry's own spelling of the code is stored, which may differ in letter case from the one
  // asked for.
  record.fourcc = entry_fourcc(index);
  if (e.flags & kCodecSpecial) return true;
  record.quality = (e.flags & kCodecQuality) ? e.quality : 0;
  record.keyframe = (e.flags & kCodecKeyFrames) ? e.keyframe : 0;
  record.datarate = (e.flags & kCodecDataRate) ? e.datarate : 0;
  // Cleared first, so that the state of a previously selected codec is not carried over when this
  // one keeps none.
  record.state_size = 0;
  if ((e.flags & kCodecHasConfigure) && (e.flags & kCodecKeepState)) store_state(index, record);
  return true;
}

// Starts from 24-bit RGB, which also serves unknown codes, and changes it only for YC48 or YUY2. A
// compressor gets YUY2 only if the codec accepts it and the user option is on. At 320 × 240 the
// image size is 230400 bytes for RGB, 153600 for YUY2 and 460800 for YC48.
void CodecTable::output_bitmap(uint32_t fourcc, BITMAPINFOHEADER& h, int width, int height) const {
  h = BITMAPINFOHEADER{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biCompression = ZF_BI_RGB;
  h.biBitCount = 24;
  const int index = find(fourcc);
  if (index >= 0) {
    const CODEC_ENTRY& e = entries_[index];
    const CodecDescriptor* d = descriptors_[index];
    const bool compressor = (e.flags & kCodecCompressor) != 0;
    if (compressor && d && d->input == CodecInput::yc48) {
      h.biCompression = kFourccYc48;
      h.biBitCount = 48;
    } else if ((!compressor && codec_same(entry_fourcc(index), kFourccYuy2)) ||
               (compressor && (e.flags & kCodecAcceptsYuy2) && (e.flags & kCodecCompressYuy2))) {
      h.biCompression = kFourccYuy2;
      h.biBitCount = 16;
    }
  }
  h.biSizeImage = codec_frame_bytes(h.biBitCount, width, height);
}

CodecSettings CodecTable::settings_for_record(const VideoCompressorImage& record) const {
  const int index = find(record.fourcc);
  if (index < 0 || !descriptors_[index]) return CodecSettings{};
  const CODEC_ENTRY& e = entries_[index];
  // The size is checked against both ends before the cast, since a negative or oversized value
  // would make the span reach past the state area. A block that is refused falls through to the
  // table's settings.
  if ((e.flags & kCodecHasConfigure) && (e.flags & kCodecKeepState) && record.state_size > 0 &&
      record.state_size <= static_cast<int32_t>(kCompressorStateCapacity)) {
    const auto* bytes = reinterpret_cast<const std::byte*>(record.state);
    if (auto stored = codec_settings_from_state(*descriptors_[index], {bytes, static_cast<std::size_t>(record.state_size)}))
      return *stored;
  }
  return settings_[index];
}

void CodecTable::store_state(int index, VideoCompressorImage& record) const {
  // Set to 0 up front, so each early return leaves a record that claims no state; the real size is
  // set only after the bytes are in place.
  record.state_size = 0;
  if (!descriptors_[index]) return;
  const std::vector<std::byte> state = codec_settings_to_state(settings_[index]);
  if (state.size() > kCompressorStateCapacity) return;
  std::memset(record.state, 0, sizeof record.state);
  std::memcpy(record.state, state.data(), state.size());
  record.state_size = static_cast<int32_t>(state.size());
}

// Unlike settings_for_record() this changes the table's own settings. A missing, oversized or
// refused block leaves them as they were.
void CodecTable::restore_state(int index, const VideoCompressorImage& record) {
  if (!descriptors_[index] || record.state_size <= 0 ||
      record.state_size > static_cast<int32_t>(kCompressorStateCapacity))
    return;
  const auto* bytes = reinterpret_cast<const std::byte*>(record.state);
  if (auto stored = codec_settings_from_state(*descriptors_[index], {bytes, static_cast<std::size_t>(record.state_size)}))
    settings_[index] = *stored;
}

void CodecTable::reset_to_defaults(int index) {
  const CodecDescriptor* d = descriptors_[index];
  if (!d) return;
  CODEC_ENTRY& e = entries_[index];
  // The configuration is reset only while the keep-state option is on; quality, key frame interval
  // and data rate depend on their capability bits alone.
  if ((e.flags & kCodecHasConfigure) && (e.flags & kCodecKeepState)) settings_[index] = default_codec_settings(*d);
  if (e.flags & kCodecQuality) e.quality = d->default_quality;
  if (e.flags & kCodecKeyFrames) e.keyframe = d->default_keyframe;
  if (e.flags & kCodecDataRate) e.datarate = kDefaultDataRate;
}

CodecTable& codec_table() {
  return ProgramInstance<CodecTable>::get();
}

// Until this has run the table is empty, and codec_find() gives -1 for any code.
void codec_enumerate() { codec_table().enumerate(&program_settings(), probe_lavc_encoder); }
bool codec_save_options() { return codec_table().save_options(program_settings()); }
int codec_find(uint32_t fourcc) { return codec_table().find(fourcc); }
std::string codec_name(uint32_t fourcc) { return codec_table().name(fourcc); }
bool codec_can_compress(uint32_t fourcc) { return codec_table().can_compress(fourcc); }
bool codec_decompress_as_yuy2(uint32_t fourcc) { return codec_table().decompress_as_yuy2(fourcc); }

// When the warning is told, select() has already made the record uncompressed.
bool compressor_select(VideoCompressorImage& record, uint32_t fourcc) {
  const CodecTable& table = codec_table();
  if (table.select(record, fourcc)) return true;
  const std::string text = fourcc_text(fourcc);
  table.messages().tell(user_message(kStrCodecMissing, MessageStyle::ok | MessageStyle::icon_warning, text.c_str()));
  return false;
}

void output_bitmap_for_codec(uint32_t fourcc, BITMAPINFOHEADER& header, int width, int height) {
  codec_table().output_bitmap(fourcc, header, width, height);
}

// Leaves the record as it is, unlike compressor_select(). Uncompressed is answered before the
// lookup, so it needs no table entry.
bool compressor_codec_available(const VideoCompressorImage& record) {
  if (codec_normalise(record.fourcc) == 0) return true;
  const CodecTable& table = codec_table();
  const int index = table.find(record.fourcc);
  if (index >= 0 && ((table.entry(index).flags & kCodecCompressor) || (table.entry(index).flags & kCodecSpecial)))
    return true;
  const std::string text = fourcc_text(record.fourcc);
  table.messages().tell(user_message(kStrCodecMissing, MessageStyle::ok | MessageStyle::icon_warning, text.c_str()));
  return false;
}

}  // namespace zenfir
