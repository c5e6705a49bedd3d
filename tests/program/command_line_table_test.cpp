// The command line as scripts meet it: each option, each failure with its message and exit
// status, the output settings of one run, picture sizes and the progress's last state.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/required_tools.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

// Several expectations rest on this clip: 25 frames a second for one second give the "25 frames in
// ", "frames 1 to 25" and "[25/25]" checked below, so rate and length can't change alone. It has
// no audio stream, which the WavWithoutAudio row needs. Callers take an empty path as a clip that
// was not made.
const std::string& video_only() {
  return e2e::ffmpeg_fixture("cli_video.avi",
                             {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "1", "-c:v", "mpeg4"});
}
// The same picture with a 44100 Hz tone. The tone is stored as pcm_s16le, the codec a run without
// audio options is expected to write.
const std::string& with_audio() {
  return e2e::ffmpeg_fixture("cli_av.mkv", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:v", "mpeg4",
                                            "-c:a", "pcm_s16le", "-shortest"});
}

struct Case {
  const char* name;
  // A placeholder has to be a whole element: "@O" after "-o" is replaced, while a text such as
  // "--name=@O" would reach the program as it stands.
  std::vector<std::string> args;  // "@V" the video file, "@A" the file with audio, "@O" an output path
  int exit_code;
  // Searched as a substring, so a distinctive fragment is enough. It is looked for in rows that
  // succeed too.
  const char* message;            // in standard error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Turns the placeholders into paths while a test runs. The table itself can't hold them: kCases is
// built before main, and the output path depends on the temporary folder of each test.
std::vector<std::string> expand(const std::vector<std::string>& args, const std::string& output) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    if (a == "@V") out.push_back(video_only());
    else if (a == "@A") out.push_back(with_audio());
    else if (a == "@O") out.push_back(output);
    else out.push_back(a);
  }
  return out;
}

// Exit code 0 with a message, as in NewProfile, means the program reports something and still
// finishes. Two rows need /etc/hostname to be an existing plain file: once as input that is no
// media, once as a path component that is not a folder, which gives "Not a directory" instead of
// "No such file". BadMaxSize has no output, so the bad size alone must cause the failure.
const Case kCases[] = {
    {"Succeeds", {"@V", "-o", "@O"}, 0, "25 frames in "},
    {"UnknownOption", {"@V", "--bogus", "-o", "@O"}, 1, "unknown option \"--bogus\""},
    {"UnknownShortOption", {"@V", "-x", "-o", "@O"}, 1, "the command line is not run"},
    {"MissingArgument", {"@V", "-o"}, 1, "option \"-o\" needs an argument"},
    {"BadRange", {"@V", "-r", "a,b", "-o", "@O"}, 1, "option \"-r\" needs n or n,m"},
    {"RangeOutsideTheEdit", {"@V", "-r", "500", "-o", "@O"}, 1, "frame 500 is outside the edit (frames 1 to 25)"},
    {"OutputWithoutInput", {"-o", "@O"}, 1, "no file is open"},
    {"MissingInput", {"/nonexistent/in.avi", "-o", "@O"}, 1, "cannot open /nonexistent/in.avi: No such file"},
    {"MissingProject", {"/nonexistent/p.zfp"}, 1, "cannot open /nonexistent/p.zfp: No such file"},
    {"MissingList", {"/nonexistent/l.zfs"}, 1, "\"/nonexistent/l.zfs\" cannot be opened: No such file"},
    {"MissingAudio", {"@V", "-a", "/nonexistent/a.wav", "-o", "@O"}, 1, "cannot open /nonexistent/a.wav: No such file"},
    {"UnreadableFormat", {"/etc/hostname", "-o", "@O"}, 1, "/etc/hostname was not loaded"},
    {"CannotCreate", {"@V", "-o", "/nonexistent/out.avi"}, 1,
     "cannot create /nonexistent/out.avi: No such file or directory"},
    {"CannotCreateUnderAFile", {"@V", "-o", "/etc/hostname/out.avi"}, 1, "cannot create /etc/hostname/out.avi: Not a directory"},
    {"WavWithoutAudio", {"@V", "-ow", "@O"}, 1, "the edit has no audio"},
    {"NewProfile", {"@V", "-p", "nosuch", "-o", "@O"}, 0, "there is no profile \"nosuch\"; it is made"},
    {"UnknownCodec", {"@V", "--video-codec", "ZZZZ", "-o", "@O"}, 1, "no codec \"ZZZZ\""},
    {"CodecTooLong", {"@V", "--video-codec=H2645", "-o", "@O"}, 1, "needs a four-character code"},
    {"QualityOutOfRange", {"@V", "--quality=101", "-o", "@O"}, 1, "a number from 0 to 100"},
    {"UnknownAudioFormat", {"@A", "--audio-format", "Vorbis", "-o", "@O"}, 1, "no format \"Vorbis\"; there are"},
    {"AudioRateNotOffered", {"@A", "--audio-format", "AC-3,11025", "-o", "@O"}, 1, "AC-3 has no rate 11025"},
    {"PluginSettingWithoutKey", {"@V", "--plugin-setting", "=x", "-o", "@O"}, 1, "needs key=value"},
    {"BadMaxSize", {"@V", "--max-size", "big"}, 1, "needs WIDTHxHEIGHT"},
};

class CommandLineTable : public ::testing::TestWithParam<Case> {
 protected:
  // GoogleTest builds a new fixture object for each row, so a profile or setting stored by one row
  // can't change the result of the next.
  test::TempDir home_;
};

TEST_P(CommandLineTable, ExitStatusAndMessage) {
  const Case& c = GetParam();
  // Both clips are checked first, even for rows that use neither, so that a missing clip shows as
  // such and not as a wrong message from the program.
  ASSERT_FALSE(video_only().empty());
  ASSERT_FALSE(with_audio().empty());
  // "@O" becomes out.avi in the home folder in every row, also for -ow.
  const auto run = e2e::run_zenfir(home_.path(), expand(c.args, (home_.path() / "out.avi").string()));
  EXPECT_TRUE(e2e::ended_normally(run)) << run.err;
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores; GoogleTest rejects others.
INSTANTIATE_TEST_SUITE_P(Runs, CommandLineTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class CommandLineOutput : public ::testing::Test {
 protected:
  // Settings folder and output folder in one. Two runs within a test share it, and the tests of
  // options that hold for one run only depend on that.
  test::TempDir home_;
  std::string out(const char* name) const { return (home_.path() / name).string(); }
};

TEST_F(CommandLineOutput, CodecAndAudioFormatForOneRunOnly) {
  const std::string chosen = out("chosen.avi");
  // The source's audio is PCM and the default output is uncompressed, so both codecs found below
  // can only come from these options.
  const auto run = e2e::run_zenfir(home_.path(), {with_audio(), "--video-codec", "FMP4", "--quality=80",
                                                  "--keyframe=5", "--audio-format=AC-3,44100,2,192", "-o", chosen});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const e2e::StreamInfo video = e2e::probe_video(chosen);
  EXPECT_EQ(video.codec_tag, "FMP4");
  EXPECT_EQ(video.frames, 25);
  const std::vector<bool> keys = e2e::packet_keyframes(chosen);
  // An assertion, because the loop below runs over whatever was returned and would pass on an
  // empty list.
  ASSERT_EQ(keys.size(), 25u);
  // With --keyframe=5 the packets 0, 5, 10, 15 and 20 must be key frames and the other twenty must
  // not.
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], i % 5 == 0) << i;
  const auto audio = test::run_tool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                     "stream=codec_name", "-of", "csv=p=0", chosen});
  EXPECT_EQ(audio.out, "ac3\n");

  // The stored settings did not change: the next output is uncompressed again.
  const std::string plain = out("plain.avi");
  // The same home folder as the first run: had that run stored its codec or audio format, this one
  // would pick them up.
  ASSERT_EQ(e2e::run_zenfir(home_.path(), {with_audio(), "-o", plain}).exit_code, 0);
  EXPECT_NE(e2e::probe_video(plain).codec_tag, "FMP4");
  const auto plain_audio = test::run_tool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                           "stream=codec_name", "-of", "csv=p=0", plain});
  EXPECT_EQ(plain_audio.out, "pcm_s16le\n");
}

// An output plug-in chosen by name, with its settings as key=value text, for one run.
TEST_F(CommandLineOutput, AnOutputPlugInByNameWithItsSettings) {
  const std::string chosen = out("chosen.mkv");
  // Each --plugin-setting carries one key, so the option is repeated, and both values have to
  // survive.
  const auto run = e2e::run_zenfir(home_.path(), {with_audio(), "--output-plugin=MP4/MKV/MOV出力",
                                                  "--plugin-setting", "video=ffv1", "--plugin-setting", "audio=flac",
                                                  "-o", chosen});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // No stream is selected here, so the comparison below covers the whole file: two streams, video
  // before audio, and no third.
  const auto codecs = test::run_tool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                      chosen});
  EXPECT_EQ(codecs.out, "ffv1\nflac\n") << codecs.err;
  EXPECT_EQ(e2e::probe_video(chosen).frames, 25);

  const auto unknown = e2e::run_zenfir(home_.path(), {with_audio(), "--output-plugin=NoSuchPlugin", "-o", out("x.mkv")});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("no output plug-in is named \"NoSuchPlugin\""), std::string::npos) << unknown.err;
  // The name has to be refused before the output file is created.
  EXPECT_FALSE(std::filesystem::exists(out("x.mkv")));
}

TEST_F(CommandLineOutput, PipedProgressEndsAtAHundredPercentWithASummary) {
  const std::string target = out("progress.avi");
  const auto run = e2e::run_zenfir(home_.path(), {video_only(), "-o", target});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The last progress line, then the closing line with frames, time, size and path.
  const auto summary = run.err.rfind("zenfir: 25 frames in ");
  ASSERT_NE(summary, std::string::npos) << run.err;
  const std::string before = run.err.substr(0, summary);
  // The text before the summary ends with a newline, so the search starts one character ahead of
  // it. For "A\nB\n", size 4, it starts at index 2 and finds the newline at 1, which leaves "B\n"
  // as the last line.
  const auto last_start = before.rfind('\n', before.size() - 2);
  // Without an earlier newline the progress line is the first one in standard error and starts at
  // 0.
  const std::string last = before.substr(last_start == std::string::npos ? 0 : last_start + 1);
  EXPECT_NE(last.find(" 100% [25/25]"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("written to " + target), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << "a pipe gets whole lines";
}

TEST_F(CommandLineOutput, HdOpensByDefaultAndLargerWithMaxSize) {
  // At 25 frames a second, 0.2 seconds make five frames, which keeps these large pictures quick to
  // encode.
  const std::string& hd = e2e::ffmpeg_fixture(
      "cli_1080p.mp4", {"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-t", "0.2", "-c:v", "mpeg4"});
  const std::string& uhd = e2e::ffmpeg_fixture(
      "cli_2160p.mp4", {"-f", "lavfi", "-i", "testsrc=size=3840x2160:rate=25", "-t", "0.2", "-c:v", "mpeg4"});
  ASSERT_FALSE(hd.empty());
  ASSERT_FALSE(uhd.empty());
  const auto hd_run = e2e::run_zenfir(home_.path(), {hd, "--video-codec=FMP4", "-o", out("hd.avi")});
  EXPECT_EQ(hd_run.exit_code, 0) << hd_run.err;
  EXPECT_EQ(e2e::probe_video(out("hd.avi")).height, 1080);

  // No --max-size here: 3840x2160 exceeds the 1920x1088 named in the refusal in both directions,
  // while the 1080 lines of the first clip fit within it.
  const auto refused = e2e::run_zenfir(home_.path(), {uhd, "-o", out("uhd.avi")});
  EXPECT_EQ(refused.exit_code, 1);
  // The refusal's own text, then the ways to raise the limit.
  const auto own = refused.err.find("1920x1088");
  const auto hint = refused.err.find("--max-size WxH");
  ASSERT_NE(own, std::string::npos) << refused.err;
  ASSERT_NE(hint, std::string::npos) << refused.err;
  // Both texts are known to be present at this point; comparing two npos values would say nothing
  // about their order.
  EXPECT_LT(own, hint);
  EXPECT_NE(refused.err.find("system settings"), std::string::npos);

  const auto raised =
      e2e::run_zenfir(home_.path(), {uhd, "--max-size", "3840x2160", "--video-codec=FMP4", "-o", out("uhd.avi")});
  EXPECT_EQ(raised.exit_code, 0) << raised.err;
  EXPECT_EQ(e2e::probe_video(out("uhd.avi")).width, 3840);
  // For that run only: the settings file keeps the default.
  EXPECT_EQ(test::read_file(home_.path() / "zenfir.ini").find("width=3840"), std::string::npos);
}

// Without a display nobody can close the window: the run ends when its command line is done,
// also without -q.
TEST_F(CommandLineOutput, ARunWithoutADisplayEndsWithoutQ) {
  // ZENFIR_HOME and the others with "=" get a value. DISPLAY and WAYLAND_DISPLAY are bare names,
  // since the test needs a run that has neither.
  const std::vector<std::string> env{"ZENFIR_HOME=" + home_.path().string(), "QT_QPA_PLATFORM=offscreen", "DISPLAY",
                                     "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy"};
  // One run for each way a command line can be done: an output written, an option refused, and
  // nothing asked for at all.
  const struct {
    std::vector<std::string> args;
    int exit_code;
  } runs[] = {
      {{video_only(), "-o", out("no_q.avi")}, 0},
      {{video_only(), "--bogus"}, 1},
      {{}, 0},
  };
  for (const auto& r : runs) {
    // A program that waited for its window would be killed after 60 seconds. The status is then
    // 137, which matches neither 0 nor 1, so the test fails instead of hanging.
    std::vector<std::string> argv{"timeout", "-s", "KILL", "60", e2e::zenfir_program()};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    const auto run = test::run_tool(argv, env);
    // back() on an empty vector is undefined, hence the separate label for the run without
    // arguments.
    EXPECT_EQ(run.exit_code, r.exit_code) << (r.args.empty() ? "no arguments" : r.args.back()) << "\n" << run.err;
  }
  EXPECT_EQ(e2e::probe_video(out("no_q.avi")).frames, 25);
}

// A write that fails half way (here: past the process's file-size limit) names the file and
// the system's reason after the numbered message.
TEST_F(CommandLineOutput, AFailedWriteNamesThePathAndTheReason) {
  ASSERT_TRUE(test::tools_present({"prlimit"}));
  const std::string target = out("limited.avi");
  // prlimit sets the limit and then becomes the program, so the limit holds for the program
  // itself. The output is uncompressed: even at 12 bits a pixel, 160x120 takes 28800 bytes a frame
  // and 720000 for 25 frames, so the 400000 bytes are passed part of the way through.
  const auto run = test::run_tool({"timeout", "-s", "KILL", "60", "prlimit", "--fsize=400000", e2e::zenfir_program(),
                                   "-q", video_only(), "-o", target},
                                  {"ZENFIR_HOME=" + home_.path().string(), "QT_QPA_PLATFORM=offscreen", "DISPLAY",
                                   "WAYLAND_DISPLAY"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // "File too large" is the system's text for EFBIG, the error of a write beyond the file-size
  // limit.
  EXPECT_NE(run.err.find("cannot write " + target + ": File too large"), std::string::npos) << run.err;
}

TEST_F(CommandLineOutput, HelpListsTheLongOptions) {
  // The help is expected on standard output, unlike the messages checked above, which go to
  // standard error.
  const auto help = test::run_tool({e2e::zenfir_program(), "--help"});
  ASSERT_EQ(help.exit_code, 0);
  for (const char* option : {"--video-codec=FOURCC", "--quality=N", "--keyframe=N", "--data-rate=N", "--audio-format",
                             "--output-plugin=NAME", "--plugin-setting", "--max-size=WxH"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace zenfir
