/*
 * Copies stored AVI streams into a new file without decoding them. Both entry points refuse an
 * output that is one of the inputs, open and check the inputs through source readers, fill a
 * writer record and open the writer with it; then copy_loop() moves the chunks and finish() closes
 * the file. The join hands over one Piece per input, the mix a single Piece whose sound comes from
 * a second reader. A failure is told to the user where it is found, so the result needs no further
 * message from the caller.
 */
#include "output/avi_copy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "input/source_reader.h"
#include "output/awake_inhibitor.h"
#include "output/codec_fourcc.h"
#include "output/info_chunk.h"
#include "output/output_progress.h"
#include "output/save_output.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

constexpr uint32_t kInputFlags = kOpenCompressedOnly | kOpenKeepAudioFormat;
constexpr uint32_t kCopyMode = OPEN_VIDEO | OPEN_AUDIO | OPEN_COPY_VIDEO | OPEN_COPY_AUDIO;
// A stored frame larger than this is not expected of any codec at the program's sizes.
constexpr std::size_t kMinChunkBuffer = 8u << 20;

void say(AviCopyContext& c, int id, int arg = 0) {
  c.messages.tell(user_message(id, MessageStyle::ok | MessageStyle::icon_stop, arg));
}

bool ask(AviCopyContext& c, int id) {
  return c.messages.ask(user_message(id, MessageStyle::ok_cancel | MessageStyle::icon_question)) == kIdOk;
}

// Folds the ASCII letters alone, so names that differ in the case of an accented letter count as
// different here.
bool equal_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// The user-interface side of the copy, undone whatever way the loop ends.
struct CopyingState {
  AwakeInhibitor awake;
  CopyingState() {
    if (output_ui_hooks().lock_ui) output_ui_hooks().lock_ui(true);
    // A stop request left over from an earlier output would end this copy at its first frame.
    clear_output_abort();
  }
  // Runs when copy_loop() returns, on the error and abort paths too, and so before finish() closes
  // the file.
  ~CopyingState() {
    OutputUiHooks& h = output_ui_hooks();
    if (h.show_progress) h.show_progress(0, 0);
    if (h.lock_ui) h.lock_ui(false);
    if (h.redisplay) h.redisplay();
  }
};

bool aborted(AviCopyContext& c) {
  if (c.abort_check) return c.abort_check();
  OutputUiHooks& h = output_ui_hooks();
  if (h.pump_messages && h.pump_messages()) request_output_abort();
  return output_abort_check(kStrAbortOutput) == 1;
}

void show_progress(AviCopyContext& c, int done, int total) {
  progress_frame(done);
  if (c.progress) c.progress(done, total);
  OutputUiHooks& h = output_ui_hooks();
  if (h.show_progress) h.show_progress(done, total);
  if (h.set_title && output_progress().title_due()) h.set_title(progress_text());
}

// Room for twice an uncompressed frame of at least 24 bits, and no less than 8 MiB. At 1920x1080
// and 24 bits a row takes 5760 bytes, which gives 12441600 bytes; 720x480 would give 2073600, so
// the 8 MiB floor applies. The height is taken absolute because a bitmap stored top-down has a
// negative one.
std::size_t chunk_capacity(const SourceReaderImage& image) {
  const auto& b = image.bitmap;
  const std::size_t stride = ((static_cast<std::size_t>(std::max(b.biWidth, 1)) * std::max<int>(b.biBitCount, 24) + 7) / 8 + 3) / 4 * 4;
  return std::max(kMinChunkBuffer, stride * static_cast<std::size_t>(std::abs(b.biHeight)) * 2);
}

bool same_timing(const SourceReaderImage& a, const SourceReaderImage& b) {
  // Rates are fractions, compared by cross multiplication: 30000/1001 and 60000/2002 both give
  // 60060000 and count as equal. The products need 64 bits.
  return std::uint64_t{a.video_stream.dwRate} * b.video_stream.dwScale ==
         std::uint64_t{b.video_stream.dwRate} * a.video_stream.dwScale;
}

bool same_audio_format(const SourceReaderImage& a, const SourceReaderImage& b) {
  const WAVEFORMATEX &x = a.wave, &y = b.wave;
  return x.wFormatTag == y.wFormatTag && x.nChannels == y.nChannels && x.nSamplesPerSec == y.nSamplesPerSec &&
         x.nBlockAlign == y.nBlockAlign && x.wBitsPerSample == y.wBitsPerSample;
}

// One source of the copy: the reader and the output frames it covers.
struct Piece {
  SourceReaderHandle* reader = nullptr;
  int first_output_frame = 0;
  int frames = 0;
};

// Where a piece's sound comes from. `timing` is the image against which frame numbers are turned
// into sound positions, and it need not belong to `source`: the join passes the first file's image
// for all pieces, the mix passes the video's.
struct AudioRead {
  SourceReaderHandle* source;
  const SourceReaderImage* timing;
};

// Copies N frames: video from the pieces, audio at every interleave step from `audio`
// (per piece for a join), until the end or an abort.
AviCopyResult copy_loop(AviWriter& writer, AVI_WRITER& record, uint32_t mode, const std::vector<Piece>& pieces,
                        const std::function<AudioRead(const Piece&)>& audio_of, int total, AviCopyContext& context) {
  CopyingState ui;
  progress_begin(1, total, string_text(kStrSaving));
  const int step = audio_step_frames(context.interleave, record.video_stream.dwScale, record.video_stream.dwRate);
  std::vector<std::byte> chunk(chunk_capacity(record));
  std::vector<std::byte> sound;
  AviCopyResult result = AviCopyResult::written;
  for (const Piece& piece : pieces) {
    const AudioRead audio = audio_of(piece);
    if ((mode & OPEN_AUDIO) && audio.source) source_read_audio_raw(*audio.source, 0, 0, {}, audio.timing);
    for (int j = 0; j < piece.frames; ++j) {
      const int i = piece.first_output_frame + j;
      show_progress(context, i + 1, total);
      if (aborted(context)) return AviCopyResult::aborted;
      // Sound goes out ahead of the video frame of the same step. With 25 frames and a step of 10
      // it is written at j = 0, 10 and 20; the step at 20 reaches past the end, so it is the last
      // one and takes all the remaining sound, also what lies beyond the video.
      if ((mode & OPEN_AUDIO) && audio.source && j % step == 0) {
        SourceReaderHandle& src = *audio.source;
        const bool last_step = j + step >= piece.frames;
        const int64_t from = source_audio_position(src, j, audio.timing);
        const int64_t to = last_step ? src.image().audio_stream.dwLength : source_audio_position(src, j + step, audio.timing);
        const std::size_t block = std::max<uint32_t>(1, src.image().audio_stream.dwSampleSize);
        sound.resize(static_cast<std::size_t>(std::max<int64_t>(0, to - from)) * block + block);
        const int bytes = source_read_audio_raw(src, j, last_step ? 0 : step, sound, audio.timing);
        if (bytes > 0 && writer.write_audio_chunk(record, sound.data(), static_cast<uint32_t>(bytes)) != 1) {
          say(context, kStrWriteFailed);
          return AviCopyResult::failed;
        }
      }
      uint32_t key = 0;
      const int size = source_read_compressed(*piece.reader, j, chunk, &key);
      // A frame that could not be read, or has no data, becomes an empty chunk without the key
      // flag, so the output keeps its frame count and later frames stay in step with the sound.
      if (writer.write_video_chunk(record, chunk.data(), static_cast<uint32_t>(std::max(size, 0)),
                                   size > 0 ? (key & kCompressedKeyframe ? kChunkKeyFrame : 0) : 0) != 1) {
        say(context, kStrWriteFailed);
        return AviCopyResult::failed;
      }
    }
  }
  return result;
}

AviCopyResult finish(AviWriter& writer, AVI_WRITER& record, AviCopyResult result, AviCopyContext& context) {
  // Closes the file whatever the result. A failed close turns a written or aborted copy into a
  // failure and tells it; after a failed copy the message has been shown already.
  const int closed = writer.close(record);
  if (closed != 1 && result != AviCopyResult::failed) {
    say(context, kStrWriteFailed);
    return AviCopyResult::failed;
  }
  return result;
}

bool output_is_an_input(const std::string& output, const std::vector<std::string>& inputs, AviCopyContext& context) {
  for (const std::string& input : inputs)
    if (same_file(output, input)) {
      say(context, kStrOverwriteInput);
      return true;
    }
  if (!context.edit_file.empty() && same_file(output, context.edit_file)) {
    say(context, kStrOverwriteSource);
    return true;
  }
  return false;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  if (equal_ignoring_case(a, b)) return true;
  // An output that does not exist yet fails stat() and so differs from the inputs unless the names
  // match.
  struct stat x {}, y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::vector<uint8_t> avi_copy_info(const AviCopyTexts& texts) {
  std::vector<uint8_t> info;
  if (!texts.title.empty()) info_append(info, kInfoTitle, texts.title);
  if (!texts.comment.empty()) info_append(info, kInfoComment, texts.comment);
  if (!texts.rights.empty()) info_append(info, kInfoCopyright, texts.rights);
  return info;
}

AviCopyResult avi_join_files(const std::vector<std::string>& inputs, const std::string& output,
                             const AviCopyTexts& texts, AviCopyContext& context) {
  if (inputs.empty() || output.empty()) return AviCopyResult::cancelled;
  if (output_is_an_input(output, inputs, context)) return AviCopyResult::failed;

  std::vector<std::unique_ptr<OwnedSourceReader>> readers;
  std::vector<Piece> pieces;
  uint32_t mode = kCopyMode;
  int64_t total = 0;
  for (const std::string& input : inputs) {
    auto reader = std::make_unique<OwnedSourceReader>(context.table);
    if (source_open(**reader, input, kInputFlags) != 1 || !((*reader)->image().state & 0x2)) {
      say(context, kStrNoReader);
      return AviCopyResult::failed;
    }
    const SourceReaderImage& image = (*reader)->image();
    // One input without sound takes the sound out of the whole join.
    if (!(image.state & 0x4)) mode &= ~OPEN_AUDIO;
    // The address stays valid while `readers` grows, because moving the unique_ptr leaves the
    // reader object where it is. The start is clamped so that the cast is defined; sums that large
    // are refused by the frame limit below.
    pieces.push_back({&reader->get(), static_cast<int>(std::min<int64_t>(total, INT32_MAX)), image.frame_count});
    total += image.frame_count;
    readers.push_back(std::move(reader));
  }
  const SourceReaderImage& first = readers.front()->get().image();
  // Also what makes the later cast of the total to int lossless: max_frames is an int, so a larger
  // sum does not get past here.
  if (total >= context.max_frames) {
    say(context, kStrTooManyFrames, context.max_frames);
    return AviCopyResult::failed;
  }
  for (std::size_t i = 1; i < readers.size(); ++i) {
    const SourceReaderImage& other = readers[i]->get().image();
    if (!codec_same(first.video_stream.fccHandler, other.video_stream.fccHandler) || first.width != other.width ||
        first.height != other.height) {
      // One question covers all files, however many differ. A refusal comes before the writer
      // opens, so no output is created.
      if (!ask(context, kStrJoinMismatch)) return AviCopyResult::cancelled;
      break;
    }
  }
  // The output carries the first file's rate and audio format; a file that differs would
  // play at the wrong speed or with garbled sound, so the user is asked.
  for (std::size_t i = 1; i < readers.size(); ++i) {
    const SourceReaderImage& other = readers[i]->get().image();
    if (!same_timing(first, other) || ((mode & OPEN_AUDIO) && !same_audio_format(first, other))) {
      if (!ask(context, kStrJoinTimingDiffers)) return AviCopyResult::cancelled;
      break;
    }
  }

  // A copy, because opening the writer sets the record's state to 0 and then fills it anew, while
  // `first` still serves as the timing image.
  AVI_WRITER record = first;
  AviWriter writer(context.writer_options);
  const std::vector<uint8_t> info = avi_copy_info(texts);
  if (writer.open(record, output, mode, info) != 1) {
    say(context, kStrCreateFailed);
    return AviCopyResult::failed;
  }
  const SourceReaderImage* timing = &first;
  const AviCopyResult result = copy_loop(
      writer, record, mode, pieces, [&](const Piece& p) { return AudioRead{p.reader, timing}; },
      static_cast<int>(total), context);
  return finish(writer, record, result, context);
}

AviCopyResult avi_mix_files(const std::string& video_file, const std::string& audio_file, const std::string& output,
                            const AviCopyTexts& texts, AviCopyContext& context) {
  if (video_file.empty() || audio_file.empty() || output.empty()) return AviCopyResult::cancelled;
  if (output_is_an_input(output, {video_file, audio_file}, context)) return AviCopyResult::failed;
  OwnedSourceReader video(context.table);
  if (source_open(*video, video_file, kInputFlags) != 1) {
    say(context, kStrNoReader);
    return AviCopyResult::failed;
  }
  OwnedSourceReader audio(context.table);
  if (source_open(*audio, audio_file, kInputFlags | kOpenIgnoreVideo) != 1 || !(video->image().state & 0x2) ||
      !(audio->image().state & 0x4)) {
    say(context, kStrNoReader);
    return AviCopyResult::failed;
  }
  AVI_WRITER record = video->image();
  const SourceReaderImage& sound = audio->image();
  // For copied audio the writer takes the scale, rate and sample size from audio_stream and the
  // format bytes from source_audio_format, so these must come from the sound file; the video
  // fields stay those of the video file.
  record.audio_stream = sound.audio_stream;
  record.wave = sound.wave;
  record.source_audio_format_size = sound.source_audio_format_size;
  std::memcpy(record.source_audio_format, sound.source_audio_format, sizeof record.source_audio_format);
  record.state |= 0x4;
  const int frames = video->image().frame_count;
  if (frames >= context.max_frames) {
    say(context, kStrTooManyFrames, context.max_frames);
    return AviCopyResult::failed;
  }
  AviWriter writer(context.writer_options);
  if (writer.open(record, output, kCopyMode, avi_copy_info(texts)) != 1) {
    say(context, kStrCreateFailed);
    return AviCopyResult::failed;
  }
  const std::vector<Piece> pieces{{&video.get(), 0, frames}};
  const SourceReaderImage* timing = &video->image();
  const AviCopyResult result = copy_loop(
      writer, record, kCopyMode, pieces, [&](const Piece&) { return AudioRead{&audio.get(), timing}; }, frames,
      context);
  return finish(writer, record, result, context);
}

}  // namespace zenfir
