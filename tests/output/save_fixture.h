#pragma once

// An edit over a small AVI made with ffmpeg at test time, and a renderer that turns each
// edit frame into a YC48 pattern of its own (so that outputs can be told apart by frame).

#include <memory>
#include <string>

#include "edit/edit_session.h"
#include "output/save_output.h"
#include "support/temp_dir.h"

namespace zenfir::test {

// The program's reader table with the built-in readers (once per process).
void start_readers();

// ffmpeg available (ffprobe too).
bool have_media_tools();

// Makes `path`: `frames` frames of w×h at 30 fps with `codec` ("mjpeg", "libx264" ...) and
// 16-bit stereo 48 kHz audio. False when ffmpeg failed.
bool make_clip(const std::string& path, int frames, const std::string& codec = "mjpeg", int width = 64,
               int height = 48, const std::string& extra = "");

// An edit with the clip as its only file, every frame in order, the whole range selected.
std::unique_ptr<EditSession> open_edit(const std::string& path);
// The same with frame buffers of this geometry.
std::unique_ptr<EditSession> open_edit(const std::string& path, const SessionGeometry& geometry);

// Services that render a pattern per frame and never show boxes; `abort_at` requests an
// abort when that frame is rendered.
SaveServices test_services(int abort_at = -1);

// The stream's frame count as an independent decoder counts it (-1 on failure).
int count_frames(const std::string& path);
// ffmpeg's complaints decoding every stream of the file (empty: none).
std::string decode_errors(const std::string& path);
// The first audio stream as s16le.
std::string audio_s16(const std::string& path);
// "num/den" of the video stream's frame rate.
std::string frame_rate(const std::string& path);
// The video stream's frame count from the file's headers.
int stream_frames(const std::string& path);
// The video packets' sizes in order.
std::vector<int> packet_sizes(const std::string& path);

}  // namespace zenfir::test
