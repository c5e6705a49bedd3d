// The RIFF/AVI parser behind AviFile::parse. Every number in the file is hostile: chunk
// arithmetic is 64-bit, a chunk is cut at the end of its parent and of the file, every
// walk advances by at least one chunk header, and tables grow only from entries that
// are present in the file (bounded by the file's size), never from announced counts.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "input/avi_file.h"
#include "input/avi_riff.h"

namespace zenfir {

namespace {

constexpr std::uint32_t kRiff = fourcc("RIFF");
constexpr std::uint32_t kList = fourcc("LIST");
constexpr std::uint32_t kAvi = fourcc("AVI ");
constexpr std::uint32_t kHdrl = fourcc("hdrl");
constexpr std::uint32_t kAvih = fourcc("avih");
constexpr std::uint32_t kOdml = fourcc("odml");
constexpr std::uint32_t kStrl = fourcc("strl");
constexpr std::uint32_t kStrh = fourcc("strh");
constexpr std::uint32_t kStrf = fourcc("strf");
constexpr std::uint32_t kIndx = fourcc("indx");
constexpr std::uint32_t kMovi = fourcc("movi");
constexpr std::uint32_t kIdx1 = fourcc("idx1");
constexpr std::uint32_t kRec = fourcc("rec ");
constexpr std::uint32_t kVids = fourcc("vids");
constexpr std::uint32_t kAuds = fourcc("auds");

// Stream chunk ids start with the stream number in two decimal digits.
constexpr int kMaxStreams = 100;
// Flag of a keyframe in an idx1 entry.
constexpr std::uint32_t kIdx1Keyframe = 0x10;
// Stream headers are 56 bytes; a few old writers stop after the 48 bytes that carry every
// field we use (the frame rectangle is missing), so those are accepted zero-extended.
constexpr std::size_t kStreamHeaderSize = 56;
constexpr std::size_t kMinStreamHeaderSize = 48;
constexpr std::size_t kIndexHeaderSize = 24;
constexpr std::size_t kSuperIndexEntrySize = 16;
// Bytes of index entries read per block.
constexpr std::size_t kIndexBlockBytes = 64 * 1024;
// Entry points take 32-bit frame numbers.
constexpr std::size_t kMaxTableEntries = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

std::uint16_t stream_digits(int stream) {
  return static_cast<std::uint16_t>(('0' + stream / 10) | (('0' + stream % 10) << 8));
}
std::uint16_t id_digits(std::uint32_t id) { return static_cast<std::uint16_t>(id & 0xFFFF); }
std::uint16_t id_suffix(std::uint32_t id) { return static_cast<std::uint16_t>(id >> 16); }
constexpr std::uint16_t suffix(const char (&s)[3]) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[0]) | (static_cast<std::uint8_t>(s[1]) << 8));
}

// Codes some writers put in the handler of an uncompressed stream.
bool is_uncompressed_marker(std::uint32_t code) {
  return code == 0 || code == fourcc("DIB ") || code == fourcc("RGB ") || code == fourcc("raw ");
}

struct StreamHeader {
  std::uint32_t type = 0;
  std::uint32_t handler = 0;
  std::uint32_t scale = 0;
  std::uint32_t rate = 0;
  std::uint32_t length = 0;
  std::uint32_t sample_size = 0;
};

struct StreamChunks {
  std::optional<RiffChunk> strh, strf, indx;
};

struct Tables {
  AviVideoIndex video;
  AviAudioIndex audio;
};

}  // namespace

class AviParser {
 public:
  AviParser(AviFile& file, std::string* error)
      : file_(file), riff_(file.source_), error_(error), entry_budget_(std::max<std::int64_t>(file.source_.size() / 8, 1)) {}

  bool run() {
    const std::int64_t file_size = riff_.file_size();
    if (file_size == 0) return fail("the file is empty");
    std::array<std::byte, 12> head{};
    if (!riff_.read(0, head)) return fail("the file is too short for a RIFF header");
    if (le32(head.data()) != kRiff || le32(head.data() + 8) != kAvi) return fail("not a RIFF AVI file");
    const std::int64_t riff_end_declared = 8 + static_cast<std::int64_t>(le32(head.data() + 4));
    const std::int64_t riff_end = std::min<std::int64_t>(riff_end_declared, file_size);

    std::optional<RiffChunk> hdrl, movi, idx1;
    riff_.for_each(12, riff_end, [&](const RiffChunk& c) {
      if (!hdrl && c.is_list(kHdrl)) hdrl = c;
      else if (!movi && c.is_list(kMovi)) movi = c;
      else if (!idx1 && c.id == kIdx1) idx1 = c;
      return true;
    });
    if (!hdrl) return fail("no hdrl list");

    read_header_list(*hdrl);
    if (!file_.has_video() && !file_.has_audio()) {
      return fail(palette_video_ ? "palette video without audio is not supported" : "no usable video or audio stream");
    }

    bool video_done = !file_.has_video();
    bool audio_done = !file_.has_audio();
    if (open_dml_ && !super_index_.empty()) {
      read_open_dml_indexes();
      video_done = video_done || tables_.video.count() > 0;
      audio_done = audio_done || tables_.audio.count() > 0;
      if (tables_.video.count() > 0 || tables_.audio.count() > 0) {
        file_.flags_ |= kAviOpenDml;
        file_.index_source_ = AviIndexSource::open_dml;
      }
    }
    if (!video_done || !audio_done) {
      // A stream the OpenDML indexes left empty (or a plain AVI 1.0 file) takes its chunks
      // from idx1, or from a scan of movi when idx1 has none for it.
      if (!movi) {
        if (file_.index_source_ == AviIndexSource::none) return fail("no movi list");
      } else {
        Tables legacy;
        AviIndexSource source = AviIndexSource::none;
        if (idx1) source = read_idx1(*idx1, *movi, legacy);
        const bool video_missing = !video_done && legacy.video.count() == 0;
        const bool audio_missing = !audio_done && legacy.audio.count() == 0;
        if (!idx1 || video_missing || audio_missing) {
          Tables scanned;
          scan_movi(*movi, scanned, 0);
          if (video_missing) legacy.video = std::move(scanned.video);
          if (audio_missing) legacy.audio = std::move(scanned.audio);
          if (source == AviIndexSource::none || (video_missing && audio_missing)) source = AviIndexSource::movi_scan;
        }
        if (!video_done) tables_.video = std::move(legacy.video);
        if (!audio_done) tables_.audio = std::move(legacy.audio);
        if (file_.index_source_ == AviIndexSource::none) file_.index_source_ = source;
      }
    }

    file_.video_ = std::move(tables_.video);
    file_.audio_ = std::move(tables_.audio);
    end_frames_at_the_cut(riff_end_declared);
    file_.video_.offsets.shrink_to_fit();
    file_.video_.sizes.shrink_to_fit();
    for (const std::uint32_t size : file_.video_.sizes) {
      file_.max_video_chunk_ = std::max(file_.max_video_chunk_, size & kAviSizeMask);
    }
    if (file_.has_audio()) file_.audio_length_ = file_.audio_.total_bytes() / file_.audio_block_;
    return true;
  }

 private:
  // A cut file's last frames are not there: rather than show the picture before them in
  // their place, the frame count ends before the first of them. A frame cut out of the
  // middle (a damaged index) stays a missing frame, so that the frames after it keep their
  // numbers.
  void end_frames_at_the_cut(std::int64_t riff_end_declared) {
    AviVideoIndex& video = file_.video_;
    std::int64_t cut = video.first_cut;
    if (cut >= 0) {
      const auto count = static_cast<std::int64_t>(video.count());
      bool only_missing_after = true;
      for (std::int64_t f = cut; f < count && only_missing_after; ++f)
        only_missing_after = (video.sizes[static_cast<std::size_t>(f)] & kAviSizeMask) == 0;
      if (only_missing_after) {
        video.offsets.resize(static_cast<std::size_t>(cut));
        video.sizes.resize(static_cast<std::size_t>(cut));
      }
    } else if (file_.has_video() && riff_end_declared > riff_.file_size() &&
               static_cast<std::int64_t>(video.count()) < video_length_) {
      // Cut between two chunks: the stream's own length says how many frames are gone.
      cut = static_cast<std::int64_t>(video.count());
    }
    file_.cut_frame_ = cut;
  }

  bool fail(const char* text) {
    if (error_) *error_ = text;
    return false;
  }

  // hdrl: the main header (for a missing frame rate), the odml list and every stream list.
  void read_header_list(const RiffChunk& hdrl) {
    std::uint32_t micro_sec_per_frame = 0;
    std::vector<RiffChunk> streams;
    riff_.for_each(hdrl.data_pos, hdrl.end(), [&](const RiffChunk& c) {
      if (c.is_list(kOdml)) {
        open_dml_ = true;
      } else if (c.is_list(kStrl)) {
        if (streams.size() < kMaxStreams) streams.push_back(c);
      } else if (c.id == kAvih && c.size >= 4) {
        std::array<std::byte, 4> word{};
        if (riff_.read(c.data_pos, word)) micro_sec_per_frame = le32(word.data());
      }
      return true;
    });
    for (std::size_t n = 0; n < streams.size(); ++n) read_stream(static_cast<int>(n), streams[n]);

    if (file_.has_video() && (file_.video_rate_ == 0 || file_.video_scale_ == 0)) {
      // A zero rate would divide by zero downstream: take the main header's frame time, else
      // 30 frames per second.
      if (micro_sec_per_frame != 0) {
        file_.video_rate_ = 1000000;
        file_.video_scale_ = micro_sec_per_frame;
      } else {
        file_.video_rate_ = 30;
        file_.video_scale_ = 1;
      }
    }
  }

  void read_stream(int number, const RiffChunk& strl) {
    StreamChunks chunks;
    riff_.for_each(strl.data_pos, strl.end(), [&](const RiffChunk& c) {
      if (!chunks.strh && c.id == kStrh) chunks.strh = c;
      else if (!chunks.strf && c.id == kStrf) chunks.strf = c;
      else if (!chunks.indx && c.id == kIndx) chunks.indx = c;
      return true;
    });
    if (!chunks.strh || chunks.strh->truncated || chunks.strh->size < static_cast<std::int64_t>(kMinStreamHeaderSize)) return;
    std::array<std::byte, kStreamHeaderSize> raw{};
    const auto header_bytes = static_cast<std::size_t>(std::min<std::int64_t>(chunks.strh->size, kStreamHeaderSize));
    if (!riff_.read(chunks.strh->data_pos, std::span(raw).first(header_bytes))) return;
    StreamHeader h;
    h.type = le32(&raw[0]);
    h.handler = le32(&raw[4]);
    h.scale = le32(&raw[20]);
    h.rate = le32(&raw[24]);
    h.length = le32(&raw[32]);
    h.sample_size = le32(&raw[44]);

    bool usable = false;
    if (h.type == kVids) usable = read_video_stream(number, h, chunks);
    else if (h.type == kAuds) usable = read_audio_stream(number, h, chunks);
    if (usable && open_dml_ && chunks.indx) read_super_index(*chunks.indx);
  }

  std::optional<std::vector<std::byte>> read_format(const std::optional<RiffChunk>& strf, std::size_t min_size) {
    // A format cut short by its list or the file would be read from foreign bytes.
    if (!strf || strf->truncated || strf->size < static_cast<std::int64_t>(min_size) ||
        strf->size > static_cast<std::int64_t>(kAviMaxFormatSize)) {
      return std::nullopt;
    }
    std::vector<std::byte> bytes(static_cast<std::size_t>(strf->size));
    if (!riff_.read(strf->data_pos, bytes)) return std::nullopt;
    return bytes;
  }

  bool read_video_stream(int number, const StreamHeader& h, const StreamChunks& chunks) {
    auto format = read_format(chunks.strf, kAviMinVideoFormatSize);
    if (!format) return false;
    const std::uint16_t bit_count = le16(format->data() + 14);
    const std::uint32_t compression = le32(format->data() + 16);
    std::uint32_t codec = is_uncompressed_marker(h.handler) ? 0 : h.handler;
    if (codec == 0 && compression != 0 && compression != 3) codec = compression;  // 3: bit fields
    if (codec == 0 && bit_count < 16) {
      // Palette images are not decoded; the file may still be used for its audio.
      palette_video_ = true;
      return false;
    }
    file_.flags_ |= kAviVideo;
    file_.video_stream_ = number;
    file_.video_rate_ = h.rate;
    file_.video_scale_ = h.scale;
    file_.video_handler_ = codec;
    file_.video_format_ = std::move(*format);
    video_length_ = h.length;
    return true;
  }

  bool read_audio_stream(int number, const StreamHeader& h, const StreamChunks& chunks) {
    auto format = read_format(chunks.strf, kAviMinAudioFormatSize);
    if (!format) return false;
    // A 16-byte format lacks cbSize: zero-extend it to a full WAVEFORMATEX, and keep a
    // cbSize that claims more extra bytes than the chunk holds from misleading the decoder.
    if (format->size() < 18) format->resize(18, std::byte{0});
    const std::size_t extra = format->size() - 18;
    if (le16(format->data() + 16) > extra) put_le16(format->data() + 16, static_cast<std::uint16_t>(extra));
    const std::uint16_t channels = le16(format->data() + 2);
    const std::uint32_t samples_per_sec = le32(format->data() + 4);
    const std::uint16_t block_align = le16(format->data() + 12);
    const std::uint16_t bits = le16(format->data() + 14);
    if (channels == 0 || samples_per_sec == 0) return false;

    std::uint32_t block = 0;
    // A sample size of 0 marks variable-bit-rate audio. Formats with fixed-size samples
    // cannot be that: some writers simply leave the field 0, and addressing their audio
    // in bytes with a block align of 1 would split sample frames.
    const std::uint16_t tag = le16(format->data());
    const bool fixed_size_samples = tag == 0x0001 || tag == 0x0003 || tag == 0x0006 || tag == 0x0007 || tag == 0xFFFE;
    const bool vbr = h.sample_size == 0 && !fixed_size_samples;
    if (vbr) {
      block = 1;
      put_le16(format->data() + 12, 1);
    } else {
      block = block_align != 0 ? block_align : static_cast<std::uint32_t>(channels) * bits / 8;
      // Without a block size audio cannot be addressed by sample frames.
      if (block == 0 || block > 0xFFFF) return false;
      put_le16(format->data() + 12, static_cast<std::uint16_t>(block));
      // Audio is placed by the format's average byte rate. The stream header's rate and scale
      // (blocks per second) are what players time the stream by, and some writers fill the
      // format's rate with the codec's nominal bit rate instead of the rate the blocks are
      // stored at (ADPCM from ffmpeg: 16,000 bytes a second for blocks stored at 44,622),
      // which would place every position after the first wrong. When the two disagree by
      // more than a percent, the header's rate is taken.
      if (h.rate > 0 && h.scale > 0) {
        const std::uint64_t stored = (std::uint64_t{h.rate} * block + h.scale / 2) / h.scale;
        const std::uint32_t average = le32(format->data() + 8);
        const std::uint64_t apart = stored > average ? stored - average : average - stored;
        if (stored > 0 && stored <= 0xFFFFFFFFu && apart * 100 > average)
          put_le32(format->data() + 8, static_cast<std::uint32_t>(stored));
      }
    }
    file_.flags_ = (file_.flags_ & ~kAviVbrAudio) | kAviAudio | (vbr ? std::uint32_t{kAviVbrAudio} : 0u);
    file_.audio_stream_ = number;
    file_.audio_block_ = block;
    file_.audio_length_ = h.length;
    file_.audio_rate_ = h.rate;
    file_.audio_scale_ = h.scale;
    file_.audio_format_ = std::move(*format);
    return true;
  }

  // The stream's indx: a super index lists standard indexes; a few writers store a
  // standard index (index of chunks) there directly, which is then read as one.
  void read_super_index(const RiffChunk& indx) {
    if (indx.size < static_cast<std::int64_t>(kIndexHeaderSize)) return;
    std::array<std::byte, kIndexHeaderSize> head{};
    if (!riff_.read(indx.data_pos, head)) return;
    const std::uint16_t longs_per_entry = le16(&head[0]);
    const auto index_type = static_cast<std::uint8_t>(head[3]);
    const std::uint32_t in_use = le32(&head[4]);
    if (index_type == 1) {
      add_standard_index(indx.header_pos);
      return;
    }
    if (index_type != 0 || longs_per_entry != 4) return;
    const std::int64_t room = (indx.size - static_cast<std::int64_t>(kIndexHeaderSize)) / kSuperIndexEntrySize;
    const std::int64_t count = std::min<std::int64_t>({in_use, room, static_cast<std::int64_t>(kAviMaxSuperIndexEntries)});
    std::array<std::byte, kSuperIndexEntrySize> entry{};
    for (std::int64_t i = 0; i < count; ++i) {
      if (!riff_.read(indx.data_pos + static_cast<std::int64_t>(kIndexHeaderSize) + i * static_cast<std::int64_t>(kSuperIndexEntrySize), entry)) break;
      const std::uint64_t offset = le64(&entry[0]);
      if (offset > static_cast<std::uint64_t>(riff_.file_size())) continue;
      add_standard_index(static_cast<std::int64_t>(offset));
    }
  }

  void add_standard_index(std::int64_t offset) {
    if (super_index_.size() >= kAviMaxSuperIndexEntries) return;
    // The same standard index listed twice (or a super index naming itself) is read once.
    if (std::find(super_index_.begin(), super_index_.end(), offset) != super_index_.end()) return;
    super_index_.push_back(offset);
  }

  void read_open_dml_indexes() {
    const int video = file_.has_video() ? file_.video_stream_ : -1;
    const int audio = file_.has_audio() ? file_.audio_stream_ : -1;
    std::vector<std::byte> block;
    for (const std::int64_t chunk_pos : super_index_) {
      std::array<std::byte, 8 + kIndexHeaderSize> head{};
      if (!riff_.read(chunk_pos, head)) continue;
      const std::int64_t chunk_size = le32(&head[4]);
      const std::uint16_t longs_per_entry = le16(&head[8]);
      const auto index_type = static_cast<std::uint8_t>(head[11]);
      const std::uint32_t in_use = le32(&head[12]);
      const std::uint32_t chunk_id = le32(&head[16]);
      const std::uint64_t base = le64(&head[20]);
      if (index_type != 1 || longs_per_entry < 2 || chunk_size < static_cast<std::int64_t>(kIndexHeaderSize)) continue;
      const bool is_video = video >= 0 && id_digits(chunk_id) == stream_digits(video);
      const bool is_audio = !is_video && audio >= 0 && id_digits(chunk_id) == stream_digits(audio);
      if (!is_video && !is_audio) continue;

      const std::size_t stride = static_cast<std::size_t>(longs_per_entry) * 4;
      const std::int64_t entries_pos = chunk_pos + 8 + static_cast<std::int64_t>(kIndexHeaderSize);
      const std::int64_t available = std::min(chunk_pos + 8 + chunk_size, riff_.file_size()) - entries_pos;
      std::int64_t count = std::min<std::int64_t>(in_use, std::max<std::int64_t>(available, 0) / static_cast<std::int64_t>(stride));
      count = std::min(count, entry_budget_);
      const std::size_t per_block = std::max<std::size_t>(kIndexBlockBytes / stride, 1);
      for (std::int64_t first = 0; first < count;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count - first, static_cast<std::int64_t>(per_block)));
        block.resize(n * stride);
        if (!riff_.source().read_exact_at(entries_pos + first * static_cast<std::int64_t>(stride), block)) break;
        for (std::size_t i = 0; i < n; ++i) {
          const std::byte* e = block.data() + i * stride;
          const std::uint32_t size_word = le32(e + 4);
          const std::int64_t data = base > static_cast<std::uint64_t>(riff_.file_size())
                                        ? riff_.file_size() + 1
                                        : static_cast<std::int64_t>(base) + le32(e);
          if (is_video) add_video(data, size_word & kAviSizeMask, (size_word & kAviNotKeyframe) == 0, tables_.video);
          else add_audio(data, size_word & kAviSizeMask, tables_.audio);
        }
        first += static_cast<std::int64_t>(n);
      }
    }
  }

  AviIndexSource read_idx1(const RiffChunk& idx1, const RiffChunk& movi, Tables& out) {
    constexpr std::size_t kEntry = 16;
    const std::int64_t count = std::min(idx1.size / static_cast<std::int64_t>(kEntry), entry_budget_);
    if (count <= 0) return AviIndexSource::none;
    const int video = file_.has_video() ? file_.video_stream_ : -1;
    const int audio = file_.has_audio() ? file_.audio_stream_ : -1;

    std::array<std::byte, kEntry> first{};
    if (!riff_.read(idx1.data_pos, first)) return AviIndexSource::none;
    const bool relative = offsets_are_relative(le32(&first[0]), le32(&first[8]), movi);
    const std::int64_t relative_base = movi.data_pos + 4;

    std::vector<std::byte> block;
    const std::size_t per_block = kIndexBlockBytes / kEntry;
    for (std::int64_t done = 0; done < count;) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count - done, static_cast<std::int64_t>(per_block)));
      block.resize(n * kEntry);
      if (!riff_.source().read_exact_at(idx1.data_pos + done * static_cast<std::int64_t>(kEntry), block)) break;
      for (std::size_t i = 0; i < n; ++i) {
        const std::byte* e = block.data() + i * kEntry;
        const std::uint32_t id = le32(e);
        const std::uint32_t flags = le32(e + 4);
        const std::int64_t data = (relative ? relative_base : 8) + static_cast<std::int64_t>(le32(e + 8));
        const std::uint32_t size = le32(e + 12);
        if (video >= 0 && id_digits(id) == stream_digits(video) && id_suffix(id) != suffix("pc")) {
          add_video(data, size, (flags & kIdx1Keyframe) != 0, out.video);
        } else if (audio >= 0 && id_digits(id) == stream_digits(audio)) {
          add_audio(data, size, out.audio);
        }
      }
      done += static_cast<std::int64_t>(n);
    }
    return relative ? AviIndexSource::idx1_relative : AviIndexSource::idx1_absolute;
  }

  // idx1 offsets count either from the movi list type or from the start of the file. The
  // chunk header the first entry points at decides; when neither position holds its id,
  // offsets below the movi data are taken as relative.
  bool offsets_are_relative(std::uint32_t id, std::uint32_t offset, const RiffChunk& movi) {
    const auto id_at = [&](std::int64_t pos) {
      std::array<std::byte, 4> word{};
      return riff_.read(pos, word) && le32(word.data()) == id;
    };
    const std::int64_t relative_header = movi.data_pos - 4 + offset;
    const std::int64_t absolute_header = offset;
    if (id_at(relative_header)) return true;
    if (id_at(absolute_header)) return false;
    return offset < movi.data_pos;
  }

  // A movi without an index: stream chunks in file order. "rec " lists group the chunks of
  // one interleave step and are entered; every other list is skipped whole.
  void scan_movi(const RiffChunk& list, Tables& out, int depth) {
    const int video = file_.has_video() ? file_.video_stream_ : -1;
    const int audio = file_.has_audio() ? file_.audio_stream_ : -1;
    riff_.for_each(list.data_pos, list.end(), [&](const RiffChunk& c) {
      if (entry_budget_ <= 0) return false;
      if (c.is_list(kRec)) {
        if (depth == 0) scan_movi(c, out, depth + 1);
        return true;
      }
      if (c.id == kList || c.id == kRiff) return true;
      // A chunk cut short by the end of its list or the file is missing, not partial.
      const auto size = static_cast<std::uint32_t>(c.size);
      if (video >= 0 && id_digits(c.id) == stream_digits(video)) {
        const std::uint16_t s = id_suffix(c.id);
        if (s == suffix("db") || s == suffix("dc")) add_video(c.data_pos, size, s == suffix("db"), out.video, c.truncated);
      } else if (audio >= 0 && id_digits(c.id) == stream_digits(audio) && id_suffix(c.id) == suffix("wb")) {
        add_audio(c.data_pos, size, out.audio);
      }
      return true;
    });
  }

  // A frame whose data does not lie wholly inside the file is kept as a missing frame, so
  // that the frame numbers after it stay right.
  void add_video(std::int64_t data, std::uint32_t size, bool key, AviVideoIndex& index, bool truncated = false) {
    if (index.count() >= kMaxTableEntries || entry_budget_ <= 0) return;
    --entry_budget_;
    const bool past_the_end = size > 0 && size <= kAviSizeMask && data >= 0 &&
                              data > riff_.file_size() - static_cast<std::int64_t>(size);
    if ((truncated || past_the_end) && index.first_cut < 0) index.first_cut = static_cast<std::int64_t>(index.count());
    if (truncated || size > kAviSizeMask || data < 0 || data > riff_.file_size() - static_cast<std::int64_t>(size)) size = 0;
    index.add(data, size | (key ? 0u : kAviNotKeyframe));
  }

  // Audio bytes past the end of the file do not exist: a chunk is cut there.
  void add_audio(std::int64_t data, std::uint32_t size, AviAudioIndex& index) {
    if (index.count() >= kMaxTableEntries || entry_budget_ <= 0) return;
    --entry_budget_;
    if (size > kAviSizeMask) size = 0;
    if (data < 0 || data >= riff_.file_size()) size = 0;
    else size = static_cast<std::uint32_t>(std::min<std::int64_t>(size, riff_.file_size() - data));
    index.add(data, size);
  }

  AviFile& file_;
  RiffReader riff_;
  std::string* error_;
  bool open_dml_ = false;
  bool palette_video_ = false;
  std::int64_t video_length_ = 0;  // the video stream header's length
  std::vector<std::int64_t> super_index_;  // file offsets of standard index chunks
  std::int64_t entry_budget_;              // no real file holds more chunks than size / 8
  Tables tables_;
};

std::optional<AviFile> AviFile::parse(AviByteSource source, std::string* error) {
  AviFile file(std::move(source));
  AviParser parser(file, error);
  if (!parser.run()) return std::nullopt;
  return file;
}

std::optional<AviFile> AviFile::open(const std::filesystem::path& path, std::string* error) {
  auto source = AviByteSource::open_file(path, error);
  if (!source) return std::nullopt;
  return parse(std::move(*source), error);
}

std::optional<AviFile> AviFile::open_memory(std::span<const std::byte> bytes, std::string* error) {
  return parse(AviByteSource::from_memory(bytes), error);
}

}  // namespace zenfir
