/*
 * Provides what the output tests share: generated clips, edit sessions opened on them, save
 * services with a synthetic renderer, and probes for the written files. Clips are made by ffmpeg
 * and opened through the program's own readers. The probes run ffmpeg or ffprobe instead, so
 * results are judged by tools independent of those readers.
 */
#include "save_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "edit/frame_ref.h"
#include "edit/session_ops.h"
#include "input/avi_reader.h"
#include "input/builtin_reader.h"
#include "input/lavf_reader.h"
#include "input/reader_table.h"
#include "input/source_reader.h"
#include "output/output_progress.h"
#include "resources/message_box.h"
#include "support/run_tool.h"

namespace zenfir::test {

// Every open_edit call comes through here, but the readers are registered and started once per
// process. The table is set before input_startup runs.
void start_readers() {
  static bool started = false;
  if (started) return;
  input_set_builtin_readers({&avi_file_reader(), &lavf_file_reader()});
  input_startup();
  started = true;
}

bool have_media_tools() { return have_tool("ffmpeg") && have_tool("ffprobe"); }

bool make_clip(const std::string& path, int frames, const std::string& codec, int width, int height,
               const std::string& extra) {
  // -frames:v limits only the picture; the sine source has no end of its own, so -t stops it at
  // the same point: 30 frames at 30 fps give 1 second.
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=30",
                                "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-frames:v",
                                std::to_string(frames), "-t", std::to_string(frames / 30.0), "-ac", "2", "-c:v", codec};
  if (codec == "mjpeg") argv.insert(argv.end(), {"-pix_fmt", "yuvj420p"});
  // extra is split at white space with no quoting, so an argument cannot contain a space. The
  // words must come before the path, as ffmpeg applies output options to the file that follows
  // them.
  std::istringstream words(extra);
  for (std::string w; words >> w;) argv.push_back(w);
  argv.insert(argv.end(), {"-c:a", "pcm_s16le", path});
  return run_tool(argv).exit_code == 0;
}

std::unique_ptr<EditSession> open_edit(const std::string& path) {
  SessionGeometry g;
  g.max_width = 1920;
  g.max_height = 1088;
  g.max_frames = 10000;
  return open_edit(path, g);
}

// Returns null if the session cannot be created or the file cannot be opened. The reader is made
// on the image inside the session; on an early return it is destroyed before the session because
// it is declared later.
std::unique_ptr<EditSession> open_edit(const std::string& path, const SessionGeometry& g) {
  start_readers();
  auto edit = EditSession::create(g);
  if (!edit) return nullptr;
  SourceReaderImage& image = edit->source_file(0).reader;
  LiveSourceReader reader = make_live_source_reader(image);
  if (source_open(*reader, path, 0) != 1) return nullptr;
  edit->set_source_path(0, path);
  edit->attach_source_reader(0, std::move(reader));
  reset_for_new_edit(*edit, image);
  edit->set_file_path(path);
  const int frames = image.frame_count;
  edit->set_frame_count(frames);
  for (int i = 0; i < frames; ++i) {
    // Edit frame i shows and plays frame i of source file 0. Tests that need another order
    // overwrite these columns.
    edit->columns().video_ref[i] = encode_frame_ref(0, i);
    edit->columns().audio_ref[i] = encode_frame_ref(0, i);
  }
  edit->image().select_start = 0;
  // The selection end is inclusive: 30 frames select 0 to 29.
  edit->image().select_end = frames - 1;
  return edit;
}

namespace {
struct PatternImage {
  std::vector<YC48_PIXEL> pixels;
};
}  // namespace

SaveServices test_services(int abort_at) {
  SaveServices s;
  // Copies of the render callback share this one buffer. The view they return points into it, so
  // the next render overwrites the picture.
  auto image = std::make_shared<PatternImage>();
  s.render = [image, abort_at](EditSession& edit, int frame) -> std::optional<ConstYc48Image> {
    const int w = edit.image().width, h = edit.image().height;
    image->pixels.assign(static_cast<std::size_t>(w) * h, YC48_PIXEL{});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        YC48_PIXEL& p = image->pixels[static_cast<std::size_t>(y) * w + x];
        // Luma is a ramp across the width that shifts by 97 a frame and wraps at 4096: with w =
        // 320, x = 160 in frame 1 gives 2048 + 97 = 2145. Cb depends on the row and Cr on the
        // frame, both between -1024 and 1023.
        p.y = static_cast<int16_t>((x * 4096 / w + frame * 97) % 4096);
        p.cb = static_cast<int16_t>((y * 64) % 2048 - 1024);
        p.cr = static_cast<int16_t>((frame * 131) % 2048 - 1024);
      }
    // The request is made during rendering and the picture is still returned, so the output has to
    // notice the abort itself.
    if (frame == abort_at) request_output_abort();
    return ConstYc48Image(image->pixels.data(), static_cast<std::ptrdiff_t>(w * sizeof(YC48_PIXEL)), w, h);
  };
  s.display_base = 1;
  s.decimation = [](EditSession&) { return DecimationSettings{}; };
  s.messages = boxed_user_messages();  // as the Engine hands them
  return s;
}

// -count_frames makes ffprobe decode the stream and count, unlike stream_frames, which takes the
// number stored in the file. Returns -1 when the tool fails or prints no number.
int count_frames(const std::string& path) {
  const ToolResult r = run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=nb_read_frames", "-of", "csv=p=0", path});
  try {
    return r.exit_code == 0 ? std::stoi(r.out) : -1;
  } catch (...) {
    return -1;
  }
}

std::string decode_errors(const std::string& path) {
  const ToolResult r = run_tool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  // An empty result means no errors, so a failure that printed nothing gets a text of its own.
  if (r.exit_code != 0 && r.err.empty()) return "ffmpeg failed";
  return r.err;
}

// The exit code is not checked; a failed run shows as short or empty data, so callers should check
// the size before comparing.
std::string audio_s16(const std::string& path) {
  return run_tool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"}).out;
}

// The rate stays a fraction as ffprobe prints it, such as 30/1, so 30000/1001 is compared without
// rounding.
std::string frame_rate(const std::string& path) {
  std::string out = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=r_frame_rate", "-of", "csv=p=0", path})
                        .out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A container that stores no count makes ffprobe print N/A, which std::stoi rejects, so the result
// is -1.
int stream_frames(const std::string& path) {
  const ToolResult r = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=nb_frames", "-of", "csv=p=0", path});
  try {
    return r.exit_code == 0 ? std::stoi(r.out) : -1;
  } catch (...) {
    return -1;
  }
}

std::vector<int> packet_sizes(const std::string& path) {
  const ToolResult r = run_tool(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0", path});
  std::vector<int> out;
  std::istringstream lines(r.out);
  // Empty lines are skipped because std::stoi throws on them, and nothing here catches it.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(std::stoi(line));
  return out;
}

}  // namespace zenfir::test
