#pragma once

// The built-in catch-all reader "AVI File Reader ( Video For Windows )": every container
// libavformat opens (MP4, MKV, MOV, WebM, MPEG-TS, MPEG-PS, FLV, AVI ...), decoded by
// libavcodec. Its pattern is "*.*", so it is tried for any file after the readers of a
// smaller priority.
//
// What it delivers:
// - Video (the first video stream that is not a cover picture): the reader decodes by
//   itself (INPUT_INFO_DECODES_RGB24). A frame number with INPUT_READ_DECODED added
//   yields a 24-bit bottom-up BGR bitmap, rows padded to 4 bytes. Without that bit the
//   frame's stored packet is returned as the container holds it.
// - Timing: the file is demuxed once at open (no decoding) and every video packet's
//   timestamp and keyframe flag recorded. The nominal rate is the stream's average
//   frame rate (else its base rate, else the median frame spacing); frame k of the
//   reader is the decoded picture with the last timestamp at or before the middle of
//   k's slot, t0 + (k + 1/2) / rate. A constant-rate file therefore maps 1:1 even
//   when its timestamps are rounded (as in Matroska); a variable-rate file has pictures
//   repeated or dropped so that it keeps its timing against the audio.
// - Audio (the first audio stream): 16-bit interleaved PCM with the stream's channels
//   and rate. Sample frame 0 is at the time of the first video frame (the first audio
//   timestamp for a file without video): audio that starts later is preceded by
//   silence, audio that starts earlier loses its head. Reads are sample-exact against
//   a decode from the start. After a jump the position comes from the container's
//   timestamps; where those are coarser than a sample (Matroska and FLV keep
//   milliseconds) and every packet lasts the same, the position is snapped to whole
//   frames, which is exact again; only variable-length frames in such containers
//   (Vorbis) can land up to a millisecond off after a jump.
// - Random access: a frame is reached by seeking to the keyframe at or before it and
//   decoding forward; reading in order just goes on decoding, and a decoder with frame
//   threads keeps decoding the next frames while the caller works. For decoders without
//   them, from the second frame read in order on, the reader's own threads decode and
//   convert the next few frames (at most 6 finished bitmaps, fewer for large pictures);
//   any other request drops them and is read the exact way. Jumps in a row (scrubbing)
//   end each run at its frame instead of keeping the decoder's frames in flight.
//
// - Audio without pictures (MP3, AAC, FLAC, Opus, Ogg ...): the black YUY2 picture of the
//   "Wave File Reader" (input/black_video.h), so that the sound can be edited and written.
// - Audio tracks: the reader's settings ("audiotrack" of its section, 1 = the first) choose
//   which usable audio stream is read; a file with fewer tracks gives its first.
//
// Damaged files: libavformat parses; every size taken from it is bounded (dimensions up
// to 32768, frame counts below 2^30, sample counts within 31 bits), every blocking call runs under a
// deadline so that a stalled read gives up, and a frame that cannot be decoded gives
// the previous picture, or 0 bytes when there is none.

#include "input/builtin_reader.h"

namespace zenfir {

inline constexpr const char* kLavfReaderName = "AVI File Reader ( Video For Windows )";

// The reader's table (flag 3, "AviFile (*.avi)" / "*.avi" / "AllFile (*.*)" / "*.*")
// with its capacity-checked entry points.
const BuiltinReader& lavf_file_reader();

inline constexpr int kLavfMaxAudioTrack = 64;
// The audio track read from files opened from now on, 1-based (clamped to 1 .. 64).
int lavf_audio_track();
void set_lavf_audio_track(int track);

}  // namespace zenfir
