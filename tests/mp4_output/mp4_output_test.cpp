/*
 * Writes edits through the MP4/MKV/MOV output plug-in and examines the files with ffprobe and
 * ffmpeg: codecs, frame counts, picture quality and decoded audio. For each test the fixture
 * generates a short lossless source, starts an Engine without a user interface and loads the
 * source into it. The write helper selects the plug-in for one run and then saves, so the two
 * steps belong together. Other tests load through the host services table, or register batch jobs
 * that are then run both in this process and by the program itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "filter/host_services.h"
#include "edit/edit_session.h"
#include "output/batch_jobs.h"
#include "output/batch_notify.h"
#include "output/batch_run.h"
#include "output/output_plugins.h"
#include "output/save_output.h"
#include "resources/message_box.h"
#include "support/required_tools.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

constexpr std::string_view kPlugin = "MP4/MKV/MOV出力";
// 90 frames at 30 fps are three seconds, which matches the length given to ffmpeg for the source's
// sound.
constexpr int kFrames = 90;

// Returns the bare value, without key or section lines, and with trailing line ends removed so
// that it compares directly. The exit code is not looked at; a failure shows as a value that does
// not match.
std::string probe(const std::string& path, const std::string& stream, const std::string& entries) {
  const ToolResult r = run_tool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                 "stream=" + entries, "-of", "default=nw=1:nk=1", path});
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Decodes the whole stream to count its frames instead of relying on the container's figure. If
// the first probe prints nothing, the decoding run is skipped; that case and any output that is
// not a number give -1, which matches no expected count.
int decoded_frames(const std::string& path) {
  try {
    return std::stoi(probe(path, "v:0", "nb_read_frames").empty()
                         ? "-1"
                         : run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path})
                               .out);
  } catch (...) {
    return -1;
  }
}

// Decodes to interleaved 16-bit stereo, so one sample of both channels takes 4 bytes. The byte
// offsets in the tests below rest on this.
std::string audio_s16(const std::string& path) {
  return run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-"}).out;
}

// The lowest per-frame luma PSNR of the file's picture against the source's, frame by
// frame, and the number of frames compared. Luma alone: the chroma subsampling of the
// codecs costs the colour planes more than any frame mix-up would.
std::pair<double, int> lowest_psnr(const std::string& file, const std::string& source, const std::string& stats) {
  const ToolResult r = run_tool({"ffmpeg", "-v", "error", "-i", file, "-i", source, "-lavfi",
                                 // Frames paired by number, not by time: the containers' clocks round differently.
                                 "[0:v]settb=1/30,setpts=N,format=yuv444p[a];[1:v]settb=1/30,setpts=N,format=yuv444p[b];[a][b]psnr=stats_file=" +
                                     stats,
                                 "-f", "null", "-"});
  // Zero frames and zero quality fail both of the caller's comparisons, so a failed run cannot
  // pass for a good one.
  if (r.exit_code != 0) return {0, 0};
  std::istringstream lines(read_file(stats));
  std::string line;
  // Also the value given to identical frames, for which ffmpeg prints "inf"; a file without any
  // loss therefore returns 1000.
  double lowest = 1000;
  int frames = 0;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find("psnr_y:");
    if (at == std::string::npos) continue;
    // Skips the 7 characters of "psnr_y:" and reads up to the next space: "psnr_y:41.25
    // psnr_u:..." gives "41.25".
    const std::string value = line.substr(at + 7, line.find(' ', at) - at - 7);
    lowest = std::min(lowest, value == "inf" ? 1000.0 : std::stod(value));
    ++frames;
  }
  return {lowest, frames};
}

struct Case {
  std::string file;
  // One key=value pair per line; an empty string leaves the plug-in's defaults.
  std::string settings;
  std::string video_codec, audio_codec;
  bool exact_audio;     // lossless audio: the samples come back unchanged
  double psnr;          // lowest acceptable per-frame PSNR
};

// Every test starts from a loaded edit of 90 frames, and its files go into a temporary folder of
// its own.
class Mp4OutputPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tools_present({"ffmpeg", "ffprobe"}));
    source_ = dir_.file("source.avi");
    // Lossless picture and sound, so that what comes back can be compared frame by frame.
    const ToolResult made = run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30",
                                      "-f", "lavfi", "-i", "sine=frequency=441:sample_rate=48000", "-frames:v",
                                      std::to_string(kFrames), "-t", "3", "-c:v", "rawvideo", "-pix_fmt", "bgr24",
                                      "-c:a", "pcm_s16le", "-ac", "2", source_});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    set_message_box_unattended(true);
    EngineOptions options;
    options.user_interface = false;
    engine_ = Engine::create(options);
    ASSERT_TRUE(engine_);
    ASSERT_TRUE(engine_->start());
    ASSERT_EQ(engine_->load(source_, 0), 1);
  }
  void TearDown() override {
    // The engine goes first, while dir_ with the loaded source still exists; the fixture's members
    // are destroyed only after TearDown.
    engine_.reset();
    set_message_box_unattended(false);
  }
  // The choice of plug-in holds for a single run, so it is made anew for each file. The output
  // kind stays avi, as it is the chosen plug-in that writes the file.
  bool write(const std::string& path, const std::string& settings) {
    if (!engine_->use_output_plugin_once(kPlugin, settings)) return false;
    return engine_->command_line_actions().output(OutputKind::avi, path, OutputChoices{});
  }

  TempDir dir_;
  std::string source_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(Mp4OutputPlugin, EachContainerPlaysToTheLastFrameWithItsAudioInSync) {
  std::vector<Case> cases = {
      {"default.mp4", "", "h264", "aac", false, 34},
      {"crf.m4v", "preset=veryfast\ncrf=18", "h264", "aac", false, 38},
      {"lossless.mkv", "video=ffv1\naudio=pcm", "ffv1", "pcm_s16le", true, 45},
      {"flac.mkv", "video=h264\ncrf=20\naudio=flac", "h264", "flac", true, 34},
      {"pcm.mov", "audio=pcm\npreset=fast", "h264", "pcm_s16le", true, 34},
  };
  // HEVC is tried only where this ffmpeg lists the libx265 encoder, so the test also runs without
  // it.
  if (have_tool("ffmpeg") &&
      run_tool({"ffmpeg", "-hide_banner", "-encoders"}).out.find("libx265") != std::string::npos)
    cases.push_back({"hevc.mp4", "video=h265\ncrf=24", "hevc", "aac", false, 32});
  const std::string source_audio = audio_s16(source_);
  // 384000 bytes are two seconds of 48000 Hz stereo. The check keeps the later comparisons from
  // passing on two empty strings.
  ASSERT_GT(source_audio.size(), 2u * 48000 * 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = dir_.file(c.file);
    ASSERT_TRUE(write(out, c.settings));
    EXPECT_EQ(probe(out, "v:0", "codec_name"), c.video_codec);
    EXPECT_EQ(probe(out, "a:0", "codec_name"), c.audio_codec);
    EXPECT_EQ(decoded_frames(out), kFrames);
    EXPECT_EQ(probe(out, "v:0", "r_frame_rate"), "30/1");
    const auto [psnr, compared] = lowest_psnr(out, source_, dir_.file(c.file + ".psnr"));
    EXPECT_EQ(compared, kFrames);
    EXPECT_GT(psnr, c.psnr) << "every frame against the source frame of its number";
    const std::string audio = audio_s16(out);
    // Holds for lossy AAC too: samples that the encoder adds at the start or end must not come
    // back on decoding.
    EXPECT_EQ(audio.size(), source_audio.size()) << "sample for sample";
    if (c.exact_audio) {
      // EXPECT_EQ would print both binary strings on a mismatch, more than half a megabyte each.
      EXPECT_TRUE(audio == source_audio);
    }
    if (c.video_codec != "ffv1") {
      EXPECT_EQ(probe(out, "v:0", "color_space"), "smpte170m");
      EXPECT_EQ(probe(out, "v:0", "color_primaries"), "smpte170m");
      EXPECT_EQ(probe(out, "v:0", "color_range"), "tv");
    }
  }
}

TEST_F(Mp4OutputPlugin, ASelectionWritesExactlyItsFramesAndAudio) {
  engine_->edit()->image().select_start = 30;
  engine_->edit()->image().select_end = 59;
  const std::string out = dir_.file("part.mkv");
  ASSERT_TRUE(write(out, "video=ffv1\naudio=pcm"));
  EXPECT_EQ(decoded_frames(out), 30);
  // 48000 / 30 gives 1600 samples per frame at 4 bytes each, so frame 30 starts at byte 192000 and
  // the 30 selected frames take as many again. Both codecs are lossless, so the bytes must be
  // equal.
  EXPECT_EQ(audio_s16(out), audio_s16(source_).substr(30 * 1600 * 4, 30 * 1600 * 4));
}

TEST_F(Mp4OutputPlugin, AFilterLoadsAndClosesThroughTheServices) {
  HOST_SERVICES* services = host_services();
  EditSession* edit = engine_->edit();
  ASSERT_EQ(services->host_close(edit), 1);
  EXPECT_FALSE(edit->is_open());
  // Loading a missing file with no edit open returns 0, and the next load still works.
  EXPECT_EQ(services->host_load(edit, dir_.file("missing.avi").c_str(), 0), 0);
  ASSERT_EQ(services->host_load(edit, source_.c_str(), 0), 1);
  EXPECT_EQ(edit->frame_count(), kFrames);
  ASSERT_EQ(services->host_load(edit, source_.c_str(), HOST_LOAD_APPEND), 1);
  EXPECT_EQ(edit->frame_count(), 2 * kFrames);
  edit->image().session_flags |= 0x10;  // while an output runs
  EXPECT_EQ(services->host_load(edit, source_.c_str(), HOST_LOAD_APPEND), 0);
  // Cleared so that the engine is not torn down with an output apparently running.
  edit->image().session_flags &= ~0x10u;
}

TEST_F(Mp4OutputPlugin, BadSettingsAndUnknownFileTypesFailCleanly) {
  // A value out of range and, below, an unknown key both make the whole write fail.
  EXPECT_FALSE(write(dir_.file("bad.mp4"), "crf=99"));
  EXPECT_FALSE(write(dir_.file("bad2.mp4"), "colour=blue"));
  EXPECT_FALSE(engine_->use_output_plugin_once("No such plug-in", ""));
  // The edit's own choice is untouched by the runs.
  EXPECT_EQ(engine_->edit()->image().plugin_output[0], 0);
  // The extension is matched without regard to case, and one the plug-in does not handle gives an
  // empty name.
  EXPECT_EQ(engine_->output_plugin_for_extension(".MKV"), kPlugin);
  EXPECT_EQ(engine_->output_plugin_for_extension(".m4v"), kPlugin);
  EXPECT_EQ(engine_->output_plugin_for_extension(".avi"), "");
}

// "バッチ登録" in the plug-in's save dialog: the job keeps the plug-in and its settings and
// is written by it, in this process's run and in a run from the command line.
TEST_F(Mp4OutputPlugin, JobsRegisteredFromThePlugInsDialogAreWrittenByThePlugIn) {
  EditSession& edit = *engine_->edit();
  const int index = output_plugin_table().find(kPlugin);
  ASSERT_GE(index, 0);
  // Registers a job the way the dialog would: choose the plug-in, store its settings in the edit,
  // set the inclusive frame range, then save with a dialog that asks for a batch job. An ASSERT in
  // here leaves only the lambda, not the test.
  const auto register_job = [&](const std::string& out, const std::string& settings, int first, int last) {
    choose_output_plugin(edit.image(), index);
    // The size includes the terminating zero byte.
    ASSERT_TRUE(PluginOutputBlock(edit.image())
                    .store_settings({reinterpret_cast<const std::byte*>(settings.c_str()), settings.size() + 1}));
    edit.image().select_start = first;
    edit.image().select_end = last;
    // Only the dialog is replaced; the other services remain those the program uses.
    SaveServices services = program_save_services();
    services.dialog = [&](EditSession&, SaveDialogState& state) {
      EXPECT_EQ(state.caption, kPlugin);
      state.path = out;
      state.batch_add = true;
      return true;
    };
    ASSERT_EQ(save_output(edit, SAVE_PLUGIN, services), 1);
    EXPECT_FALSE(std::filesystem::exists(out)) << "registered, not written";
  };
  const std::filesystem::path folder = batch_jobs_folder();
  const std::string in_process = dir_.file("job.mkv");
  register_job(in_process, "video=ffv1\naudio=pcm", 10, 39);
  // The edit goes on to something else; the job has its own copy.
  edit.image().select_start = 0;
  edit.image().select_end = kFrames - 1;
  // Clears the edit's plug-in choice, so the job can be written correctly only from what it stored
  // itself.
  edit.image().plugin_output[0] = 0;

  BatchList list(folder);
  list.load("");
  ASSERT_EQ(list.listed_count(), 1);
  EXPECT_EQ(head_output_path(list.at(0).head), in_process);
  BatchNotifier notifier(folder);
  const BatchRunResult run = batch_run(list, notifier, engine_->batch_hooks(), true);
  EXPECT_EQ(run.written, 1);
  EXPECT_EQ(run.failed, 0);
  EXPECT_EQ(probe(in_process, "v:0", "codec_name"), "ffv1");
  EXPECT_EQ(probe(in_process, "a:0", "codec_name"), "pcm_s16le");
  EXPECT_EQ(decoded_frames(in_process), 30);
  // The job covers frames 10 to 39, so its audio starts at byte 64000 of the source's, not at the
  // selection set afterwards.
  EXPECT_EQ(audio_s16(in_process), audio_s16(source_).substr(10 * 1600 * 4, 30 * 1600 * 4));

  // The second job is registered from a freshly loaded edit, whatever the batch run left in the
  // engine.
  ASSERT_EQ(engine_->load(source_, 0), 1);
  const std::string from_command_line = dir_.file("job.mp4");
  register_job(from_command_line, "preset=veryfast\ncrf=20", 0, 59);
  const char* home = std::getenv("ZENFIR_HOME");
  // Adding a null pointer to a std::string is undefined, so the test stops here if the variable is
  // not set.
  ASSERT_NE(home, nullptr);
  // The child process gets the same ZENFIR_HOME so that it finds the job registered here. The
  // timeout ends a run that hangs, and the offscreen platform lets Qt start without a display.
  const ToolResult ran = run_tool({"timeout", "300", test_bin_dir() + "/zenfir", "--batch-run"},
                                  {std::string("ZENFIR_HOME=") + home, "QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(probe(from_command_line, "v:0", "codec_name"), "h264");
  EXPECT_EQ(probe(from_command_line, "a:0", "codec_name"), "aac");
  EXPECT_EQ(decoded_frames(from_command_line), 60);
  // The list is read again because the other process changed the folder after the last load.
  list.load("");
  EXPECT_EQ(list.listed_count(), 0) << "finished jobs are deleted";
}

}  // namespace
}  // namespace zenfir::test
