// Segments, indexes and closing of the AVI writer.

#include <algorithm>

#include "output/avi_writer.h"
#include "output/avi_writer_layout.h"
#include "output/riff_builder.h"

namespace zenfir {
namespace {

// Index entries are written in blocks so that a segment of millions of chunks does not
// need an index image of its own in memory.
constexpr std::size_t kIndexBlockEntries = 4096;

constexpr std::uint64_t standard_index_bytes(std::uint64_t entries) { return 8 + 24 + 8 * (entries + 1); }

bool is_audio(uint32_t entry) { return (entry & kEntryAudio) != 0; }
uint32_t entry_size(uint32_t entry) { return entry & kEntrySizeMask; }

}  // namespace

std::uint64_t AviWriter::closing_bytes(bool add_video, bool add_audio) const {
  std::uint64_t video = segment_video_ + (add_video ? 1 : 0);
  std::uint64_t audio = entries_.size() - segment_video_ + (add_audio ? 1 : 0);
  std::uint64_t bytes = 0;
  if (video) bytes += standard_index_bytes(video);
  if (audio) bytes += standard_index_bytes(audio);
  if (segment_ == 0) {
    bytes += 8 + 16 * (entries_.size() + 1);
    if (!info_.empty()) bytes += chunk_span(info_.size());
  }
  return bytes;
}

// A segment is closed before a chunk would take it, with the indexes that end it, past
// the limit, so that no RIFF size can outgrow what readers accept. A segment that holds
// nothing yet takes the chunk whatever its size.
bool AviWriter::make_room(uint32_t size, bool video) {
  if (odml_pos_ == 0 || entries_.empty()) return true;
  std::uint64_t needed = position_ + chunk_span(size) + closing_bytes(video, !video);
  if (needed <= options_.segment_limit) return true;
  if (segment_ + 1 >= kSuperIndexEntries)
    return fail(WriterError::super_index_full, "the file would need more segments than its index holds");
  return roll_over();
}

bool AviWriter::roll_over() {
  if (!close_segment(true)) return false;
  ++segment_;
  segment_base_ += position_;
  position_ = 0;
  // Known before anything is appended, so that a failure while opening the segment can
  // tell how far it got.
  index_base_ = 12 + 8 + alignment_padding(segment_base_ + 12, 0) + 12;
  return open_list(riff_, fourcc("RIFF"), fourcc("AVIX")) && append_alignment_junk(false) &&
         open_list(current_, fourcc("LIST"), fourcc("movi"));
}

// Bookkeeping changes only once everything of the segment is written, so that a
// failed close can be tried again after the file has been cut back.
bool AviWriter::close_segment(bool with_indexes) {
  uint32_t audio_entries = static_cast<uint32_t>(entries_.size()) - segment_video_;
  bool odml = odml_pos_ != 0 && with_indexes;
  if (odml && segment_video_ > 0 && !write_standard_index(true)) return false;
  if (odml && audio_entries > 0 && !write_standard_index(false)) return false;
  if (!close_list(current_)) return false;
  if (segment_ == 0 && with_indexes) {
    if (!write_idx1()) return false;
    if (!info_.empty() && !append_chunk(fourcc("LIST"), std::as_bytes(std::span(info_)))) return false;
  }
  if (!close_list(riff_)) return false;
  if (odml) {
    if (segment_video_ > 0) ++ix_count_[0];
    if (audio_entries > 0) ++ix_count_[1];
  }
  total_video_ += segment_video_;
  total_audio_ += segment_audio_;
  entries_.clear();
  segment_video_ = 0;
  segment_audio_ = 0;
  return true;
}

bool AviWriter::write_standard_index(bool video) {
  const int stream = video ? 0 : 1;
  const std::uint64_t placeholder = video ? indx_video_pos_ : indx_audio_pos_;
  const uint32_t k = ix_count_[stream];
  if (k >= kSuperIndexEntries) return fail(WriterError::super_index_full, "the super index is full");
  const uint32_t chunk_id = fourcc(video ? "00db" : "01wb");
  const uint32_t count = video ? segment_video_ : static_cast<uint32_t>(entries_.size()) - segment_video_;
  const std::uint64_t ix_offset = segment_base_ + position_;
  const uint32_t duration = video ? segment_video_ : static_cast<uint32_t>(segment_audio_);

  RiffBuilder header(24);
  header.code("indx").u32(kSuperIndexPlaceholderSize).u16(4).u8(0).u8(0).u32(k + 1).u32(chunk_id).u32(0);
  RiffBuilder entry(16);
  entry.u64(ix_offset).u32(static_cast<uint32_t>(8 * count + 32)).u32(duration);
  if (!ring_.patch(placeholder, header.bytes()) || !ring_.patch(placeholder + 32 + 16 * k, entry.bytes()))
    return fail(WriterError::write_failed);

  RiffBuilder block(32 + 8 * kIndexBlockEntries);
  block.code(video ? "ix00" : "ix01").u32(static_cast<uint32_t>(standard_index_bytes(count) - 8));
  block.u16(2).u8(0).u8(1).u32(count).u32(chunk_id).u64(segment_base_ + index_base_).u32(0);
  std::uint64_t offset = 8;
  std::size_t in_block = 0;
  for (uint32_t e : entries_) {
    if (is_audio(e) == !video) {
      uint32_t size = video ? e : entry_size(e);
      block.u32(static_cast<uint32_t>(offset)).u32(size);
      if (++in_block == kIndexBlockEntries) {
        if (!append(block.bytes())) return false;
        block.clear();
        in_block = 0;
      }
    }
    offset += chunk_span(entry_size(e));
  }
  block.zeros(8);
  return append(block.bytes());
}

bool AviWriter::write_idx1() {
  RiffBuilder block(8 + 16 * kIndexBlockEntries);
  block.code("idx1").u32(static_cast<uint32_t>(16 * entries_.size()));
  std::uint64_t offset = 4;
  std::size_t in_block = 0;
  for (uint32_t e : entries_) {
    uint32_t size = entry_size(e);
    if (is_audio(e)) block.code("01wb").u32(0x10);
    else if (e & kEntryNotKey) block.code("00dc").u32(0);
    else block.code("00db").u32(0x10);
    block.u32(static_cast<uint32_t>(offset)).u32(size);
    offset += chunk_span(size);
    if (++in_block == kIndexBlockEntries) {
      if (!append(block.bytes())) return false;
      block.clear();
      in_block = 0;
    }
  }
  return append(block.bytes());
}

bool AviWriter::patch_headers(bool has_index) {
  store_u32(avih_, 16, total_video_);
  store_u32(avih_, 24, stream_count_);
  if (!has_index) store_u32(avih_, 12, load_u32(avih_, 12) & ~0x10u);
  if (!patch_chunk(avih_pos_, fourcc("avih"), avih_)) return false;
  if (has_video_) {
    store_u32(strh_video_, 32, total_video_);
    store_u32(strh_video_, 36, max_video_chunk_);
    if (!patch_chunk(strh_video_pos_, fourcc("strh"), strh_video_)) return false;
  }
  if (has_audio_) {
    store_u32(strh_audio_, 32, static_cast<uint32_t>(std::min<std::uint64_t>(total_audio_, 0xFFFFFFFFu)));
    store_u32(strh_audio_, 36, max_audio_chunk_);
    if (!patch_chunk(strh_audio_pos_, fourcc("strh"), strh_audio_)) return false;
  }
  if (odml_pos_ != 0) {
    RiffBuilder odml(kOdmlPlaceholderSize);
    odml.code("odml").code("dmlh").u32(kDmlhSize).u32(total_video_).zeros(kDmlhSize - 4);
    if (!patch_chunk(odml_pos_, fourcc("LIST"), odml.bytes())) return false;
  }
  return true;
}

// Drops the chunks of the current segment that did not reach the file whole and
// returns the end of the last one kept (absolute).
std::uint64_t AviWriter::keep_whole_chunks(std::uint64_t committed) {
  std::uint64_t end = movi_data_start();
  std::size_t kept = 0;
  uint32_t video = 0;
  std::uint64_t audio = 0;
  for (uint32_t e : entries_) {
    std::uint64_t next = end + chunk_span(entry_size(e));
    if (next > committed) break;
    end = next;
    ++kept;
    if (is_audio(e)) audio += audio_samples(entry_size(e));
    else ++video;
  }
  entries_.resize(kept);
  segment_video_ = video;
  segment_audio_ = audio;
  return end;
}

// After a failed write: cut the file back to the last chunk that is complete in it and
// finish it from there, with indexes when the space allows, else with correct sizes only
// (readers then find the chunks by scanning).
bool AviWriter::recover_avi() {
  const std::uint64_t committed = ring_.committed();
  bool segment_empty = committed < movi_data_start();
  std::uint64_t end = segment_empty ? 0 : keep_whole_chunks(committed);
  if (!segment_empty && entries_.empty() && segment_ > 0) segment_empty = true;

  if (segment_empty) {
    if (segment_ == 0) {
      ring_.recover_at(committed);
      return false;  // not even the headers are complete
    }
    // The previous segment was closed completely before this one began.
    if (!ring_.recover_at(segment_base_)) return false;
    entries_.clear();
    segment_video_ = 0;
    segment_audio_ = 0;
    return patch_headers(true);
  }

  if (!ring_.recover_at(end)) return false;
  position_ = end - segment_base_;
  if (segment_ == 0) odml_pos_ = 0;
  if (close_segment(true) && patch_headers(true)) return true;

  if (!ring_.recover_at(end)) return false;
  position_ = end - segment_base_;
  return close_segment(false) && patch_headers(false);
}

bool AviWriter::recover_wav() {
  const std::uint64_t committed = ring_.committed();
  if (committed < wav_data_pos_) {
    ring_.recover_at(committed);
    return false;
  }
  std::uint64_t data = (committed - wav_data_pos_) / audio_sample_size_ * audio_sample_size_;
  // Room for the pad byte of an odd data size.
  if ((data & 1) && wav_data_pos_ + data + 1 > committed) data -= audio_sample_size_;
  if (!ring_.recover_at(wav_data_pos_ + data)) return false;
  position_ = wav_data_pos_ + data - segment_base_;
  return close_list(current_) && close_list(riff_);
}

int AviWriter::close(AVI_WRITER& writer) {
  bool ok = true;
  // Frames the encoder still holds get their chunks before the segment is closed; after
  // a failed write the file is only cut back, so they are not asked for.
  int drained = 1;
  if (mode_ == Mode::avi && encoder_ && !ring_.failed()) drained = drain_encoder();
  // Audio still waiting for frames that never came out goes at the end.
  // (A write that fails here shows as the failed ring below.)
  if (mode_ == Mode::avi && !ring_.failed()) write_deferred_audio(true);
  if (mode_ == Mode::avi) {
    bool finished = false;
    if (!ring_.failed()) {
      // A file that stayed within one segment is plain AVI 1.0.
      if (segment_ == 0) odml_pos_ = 0;
      finished = close_segment(true) && patch_headers(true);
    }
    if (!finished) {
      ok = false;
      fail(WriterError::write_failed);
      recover_avi();
    }
  } else if (mode_ == Mode::wav) {
    if (ring_.failed() || !close_list(current_) || !close_list(riff_)) {
      ok = false;
      fail(WriterError::write_failed);
      recover_wav();
    }
  }
  if (!ring_.close() && mode_ != Mode::closed) {
    ok = false;
    fail(WriterError::write_failed);
  }
  end_codecs(writer);
  mode_ = Mode::closed;
  writer.state = 0;
  if (!ok) return 0;
  return drained == -3 ? -3 : 1;
}

}  // namespace zenfir
