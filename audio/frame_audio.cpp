/*
 * Collects the audio bytes that belong to edit frames, either into a buffer or merely as a count.
 * Both public entry points go through run(), which picks the frames and hands them in rising order
 * to one Reader; that object carries the running byte total and the flag that ends the loop once
 * the buffer is full. For each frame the Reader maps the edit frame to a source frame, then adds
 * silence, a computed length or bytes from the source reader, filtered if asked. The plug-in
 * services wrap the same path and answer in sample frames instead of bytes.
 */
#include "audio/frame_audio.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "edit/edit_session.h"
#include "edit/frame_ref.h"
#include "filter/builtin_filters.h"
#include "filter/chain.h"
#include "filter/host_services.h"
#include "input/source_reader.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

constexpr uint16_t kWaveFormatPcm = 1;
// What a plug-in's buffer is trusted to hold when it gives none: ten seconds of 192 kHz
// stereo (far more than one frame's audio).
constexpr std::size_t kPluginBufferBytes = 192000 * 4 * 10;

// C++ division truncates towards zero, so a negative inexact quotient is lowered by one: -3 / 2
// gives -1 and becomes -2. b must not be 0.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool edit_has_audio(const EditSession& edit) {
  const auto& media = edit.image().media;
  return edit.is_open() && (media.state & kReaderAudio) && media.wave.nChannels > 0 &&
         media.wave.nSamplesPerSec > 0;
}

int block_align(const EditSession& edit) {
  const auto& wave = edit.image().media.wave;
  return std::max(1, wave.nChannels * 2);
}

// Both flags must be set, so a filter from a plug-in that merely has the same name is passed over.
const FilterRecord* find_position_filter(const FilterTable& table) {
  for (const FilterRecord* f : table.filters()) {
    if ((f->table.flags & (FF_AUDIO | FF_BUILTIN)) != (FF_AUDIO | FF_BUILTIN)) continue;
    if (table.key_name(*f) == "音声の位置調整") return f;
  }
  return nullptr;
}

// The source frame's own audio format, when it is PCM: what raw silence is made of.
const WAVEFORMATEX* raw_pcm_format(const SourceReaderImage& image) {
  // The size is checked before the cast. 16 bytes stop short of cbSize, so that field must not be
  // read through the returned pointer.
  if (image.source_audio_format_size < 16 || image.source_audio_format_size > kMaxSourceFormatSize) return nullptr;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(image.source_audio_format);
  // A zero block align is refused because silence() divides by it.
  if (format->wFormatTag != kWaveFormatPcm || format->nBlockAlign == 0) return nullptr;
  return format;
}

struct Reader {
  EditSession& edit;
  const FrameAudioRequest& request;
  std::span<std::byte> buffer;  // empty data(): count only
  FilterChain& chain;
  int offset = 0;
  // Bytes appended so far, and so the offset of the next write; while filling it must not pass
  // buffer.size(), or room() would wrap around.
  int64_t total = 0;
  bool full = false;

  bool counting() const { return buffer.data() == nullptr; }
  std::size_t room() const { return buffer.size() - static_cast<std::size_t>(total); }

  void silence(int64_t g, int align, uint32_t sample_rate) {
    const auto& video = edit.image().media.video_stream;
    int64_t bytes = silence_samples(g, video.dwScale, video.dwRate, sample_rate) * align;
    if (!counting()) {
      if (static_cast<std::size_t>(bytes) > room()) {
        // Cuts to whole sample frames: with 10 bytes left and an align of 4, 8 are cleared.
        // Setting full then ends the loop in run().
        bytes = static_cast<int64_t>(room() / static_cast<std::size_t>(align)) * align;
        full = true;
      }
      std::memset(buffer.data() + total, 0, static_cast<std::size_t>(bytes));
    }
    total += bytes;
  }

  void frame(int g) {
    const auto ref = decode_frame_ref(edit.columns().audio_ref[g]);
    if (!ref) return;
    int s = ref->source_frame;
    const bool shifted = request.mode == FrameAudioMode::filtered;
    // A positive offset delays the sound: with offset 3, source frame 10 plays the audio of frame
    // 7, and source frame 2 becomes -1, which is silence.
    if (shifted) s -= offset;
    SourceReaderHandle* reader = edit.source_reader(ref->file_index);
    const SourceReaderImage& media = edit.image().media;
    const int align = block_align(edit);
    if (s < 0) {
      if (request.mode == FrameAudioMode::raw) {
        // Zero bytes are silence only in PCM; a compressed stream gets nothing.
        if (reader) {
          if (const WAVEFORMATEX* pcm = raw_pcm_format(reader->image()))
            silence(g, pcm->nBlockAlign, pcm->nSamplesPerSec);
        }
        return;
      }
      // This comes before the reader check, so silence needs no reader; its length follows the
      // edit's rate and the edit frame number g.
      silence(g, align, media.wave.nSamplesPerSec);
      return;
    }
    if (!reader || !(reader->image().state & kReaderAudio)) return;
    if (counting()) {
      // Converted audio comes in sample frames of the nominal timing; the reader's positions
      // are in the source's own units (bytes of a variable-rate stream, blocks of ADPCM).
      const bool nominal = request.mode != FrameAudioMode::raw && (reader->image().state & kReaderConverter);
      const int64_t a = nominal ? source_audio_nominal_position(reader->image(), s, &media)
                                : source_audio_position(*reader, s, &media);
      const int64_t b = nominal ? source_audio_nominal_position(reader->image(), s + 1, &media)
                                : source_audio_position(*reader, s + 1, &media);
      // The length is the distance between the starts of this source frame and the next: positions
      // 1601 and 3203 with a unit of 4 add 6408 bytes. An empty or backward distance adds nothing.
      if (b > a) {
        int unit = align;
        if (request.mode == FrameAudioMode::raw)
          unit = reader->image().wave.nBlockAlign > 0 ? reader->image().wave.nBlockAlign : align;
        total += (b - a) * unit;
      }
      return;
    }
    std::span<std::byte> into = buffer.subspan(static_cast<std::size_t>(total));
    int got = 0;
    if (request.mode == FrameAudioMode::raw) {
      got = source_read_audio_raw(*reader, s, 1, into, &media);
    } else {
      got = source_read_audio(*reader, s, 1, into, &media);
      // Drops a trailing partial sample frame, so 4003 bytes at align 4 become 4000. Raw bytes
      // skip this because a compressed stream has no such frames.
      got -= got % align;
    }
    if (got <= 0) return;
    if (static_cast<std::size_t>(got) >= into.size()) full = true;
    if (request.mode == FrameAudioMode::filtered) {
      FILTER_FRAME_INFO record{};
      record.frame_total = edit.frame_count();
      record.frame_index = g;
      record.edit = &edit;
      record.audio_channels = media.wave.nChannels;
      // The filters work in place on the bytes just read. The count is per channel: 6408 bytes of
      // stereo are 1602 samples.
      record.audio_data = reinterpret_cast<int16_t*>(into.data());
      record.audio_count = got / 2 / std::max<int>(1, media.wave.nChannels);
      chain.run_audio_chain(edit, record, request.end_filter);
    }
    total += got;
  }
};

int64_t run(EditSession& edit, const FrameAudioRequest& request, std::span<std::byte> buffer) {
  if (!edit_has_audio(edit)) return 0;
  FilterChain& chain = request.chain ? *request.chain : filter_chain();
  const int frame_count = edit.frame_count();
  if (request.mode == FrameAudioMode::reset) {
    if (request.frame < 0 || request.frame >= frame_count) return 0;
    const auto ref = decode_frame_ref(edit.columns().audio_ref[request.frame]);
    if (!ref) return 0;
    SourceReaderHandle* reader = edit.source_reader(ref->file_index);
    if (!reader) return 0;
    // A count of 0 with an empty buffer asks for the restart alone; a negative source frame
    // restarts at 0.
    return source_read_audio(*reader, std::max(0, ref->source_frame), 0, {});
  }
  int first = request.frame;
  int last = request.frame;
  if (request.has_range) {
    const int step = std::max(1, request.step);
    const int64_t n = static_cast<int64_t>(request.frame) - request.range_start;
    if (n % step != 0) return 0;
    // With range_start 0, range_end 12 and step 5, frame 5 reads 5 to 9, frame 10 reads 10 to 12,
    // and frame 7 was turned away above. The 64-bit sum keeps frame + step from overflowing.
    last = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(request.frame) + step, int64_t{request.range_end} + 1) - 1);
  }
  Reader reader{edit, request, buffer, chain};
  // Looked up once per call, so all frames of a range share one offset; the other modes keep 0.
  if (request.mode == FrameAudioMode::filtered) reader.offset = audio_position_offset(filter_table());
  for (int g = std::max(first, 0); g <= last && g < frame_count && !reader.full; ++g) reader.frame(g);
  return reader.total;
}

EditSession* edit_of(ZF_EDIT edit) { return static_cast<EditSession*>(edit); }

// A null buffer asks for the length only. Bytes are divided by the edit's block align, so 6408
// bytes of stereo return 1602.
int32_t service_read(ZF_EDIT handle, int32_t n, int16_t* buffer, FrameAudioMode mode, FilterRecord* end) {
  EditSession* edit = edit_of(handle);
  if (!edit) return 0;
  FrameAudioRequest request;
  request.frame = n;
  request.mode = mode;
  request.end_filter = end;
  const int64_t bytes = buffer ? frame_audio_read(*edit, request, {reinterpret_cast<std::byte*>(buffer), kPluginBufferBytes})
                               : frame_audio_bytes(*edit, request);
  return static_cast<int32_t>(bytes / block_align(*edit));
}

// Despite its name this uses the plain mode: edit-format PCM, not the bytes stored in the source.
int32_t ZF_API service_audio_raw(ZF_EDIT edit, int32_t n, int16_t* buffer) {
  return service_read(edit, n, buffer, FrameAudioMode::plain, nullptr);
}
int32_t ZF_API service_audio_filtered(ZF_EDIT edit, int32_t n, int16_t* buffer) {
  return service_read(edit, n, buffer, FrameAudioMode::filtered, nullptr);
}
// Ends the chain before the calling filter, which thus gets the audio as it stands at its own
// input.
int32_t ZF_API service_audio_up_to(FILTER* fp, ZF_EDIT edit, int32_t n, int16_t* buffer) {
  return service_read(edit, n, buffer, FrameAudioMode::filtered, filter_table().record_of(fp));
}

}  // namespace

int64_t frame_audio_read(EditSession& edit, const FrameAudioRequest& request, std::span<std::byte> buffer) {
  // run() takes null data for a counting request, so without this check a read into nothing would
  // report bytes as if delivered.
  if (!buffer.data()) return 0;
  return run(edit, request, buffer);
}

int64_t frame_audio_bytes(EditSession& edit, const FrameAudioRequest& request) {
  // Counting must leave the reader's position alone, and a reset would move it.
  if (request.mode == FrameAudioMode::reset) return 0;
  return run(edit, request, {});
}

int audio_position_offset(const FilterTable& table) {
  const FilterRecord* f = find_position_filter(table);
  if (!f || !FilterTable::is_active(*f)) return 0;
  return f->track_store[0];
}

int64_t silence_samples(int64_t g, uint32_t scale, uint32_t rate, uint32_t sample_rate) {
  if (rate == 0 || scale == 0 || sample_rate == 0) return 0;
  const int64_t numerator = int64_t{scale} * sample_rate;
  // Neighbouring frames share a rounded boundary, so the rounding never adds up. With scale 1001,
  // rate 30000 and 48000 Hz, X is 1601.6 and frames 0 to 4 get 1601, 1602, 1601, 1602, 1602:
  // exactly 8008.
  return floor_div((g + 1) * numerator, rate) - floor_div(g * numerator, rate);
}

std::string audio_position_text(int position, uint32_t scale, uint32_t rate, bool edit_open) {
  if (!edit_open || rate == 0) return "ms";
  // Position 5 at 1001/30000 gives 166.83, shown as 166ms; -5 gives -166ms.
  const int64_t ms = int64_t{position} * scale * 1000 / rate;
  return std::to_string(ms) + "ms";
}

void install_frame_audio_services() {
  HOST_SERVICES& t = host_services_for_update();
  t.host_audio_raw = service_audio_raw;
  t.host_audio_filtered = service_audio_filtered;
  t.host_audio_up_to = service_audio_up_to;
}

}  // namespace zenfir
