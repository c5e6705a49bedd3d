// The damaged-file set: a table of mutations (cuts, byte flips, extreme header fields,
// appended junk) over small ffmpeg-made seeds and over our own project, command-list,
// settings and output-configuration files, each run through the real program within a
// memory and a time limit. Every run ends in a refusal with a message or in an output that
// ffmpeg reads, never in a crash, a hang or a silent wrong success.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/required_tools.h"
#include "tests/e2e/e2e_support.h"

namespace zenfir::e2e {
namespace {

namespace fs = std::filesystem;

struct Mutant {
  std::string name;
  std::string bytes;
};

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  uint32_t next() { return state_ = state_ * 1664525u + 1013904223u; }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : (next() >> 8) % n; }

 private:
  uint32_t state_;
};

std::string junk(std::size_t size, uint32_t seed) {
  Random r(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(r.next() >> 24);
  return out;
}

void put_u32(std::string& bytes, std::size_t at, uint32_t value) {
  if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, &value, 4);
}

constexpr uint32_t kExtremes[] = {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x00A40001u, 0x80000000u, 1u};

// Header fields worth damaging: each found position (the field's offset from a marker).
struct Field {
  const char* marker;   // found from the start of the file
  std::ptrdiff_t offset;  // from the marker's first byte
  const char* what;
};

// The cuts, flips, junk and field extremes of one seed.
std::vector<Mutant> mutate(const std::string& stem, const std::string& good, const std::vector<Field>& fields,
                           uint32_t seed) {
  std::vector<Mutant> out;
  const std::size_t n = good.size();
  if (n > 100) out.push_back({stem + "_cut100", good.substr(0, 100)});
  for (const int percent : {45, 90, 99})
    out.push_back({stem + "_cut" + std::to_string(percent) + "pc", good.substr(0, n * percent / 100)});
  Random r(seed);
  for (int i = 0; i < 4; ++i) {
    std::string bytes = good;
    // Flips land in the headers as often as in the data.
    const std::size_t at = i % 2 == 0 ? r.below(std::min<std::size_t>(n, 1024)) : r.below(n);
    const std::size_t length = 1 + r.below(4);
    for (std::size_t k = at; k < std::min(n, at + length); ++k) bytes[k] = static_cast<char>(bytes[k] ^ 0xFF);
    out.push_back({stem + "_flip" + std::to_string(at), std::move(bytes)});
  }
  out.push_back({stem + "_junk_appended", good + junk(1500, seed)});
  std::size_t value = seed;
  for (const Field& f : fields) {
    const std::size_t marker = good.find(f.marker);
    if (marker == std::string::npos || static_cast<std::ptrdiff_t>(marker) + f.offset < 0) continue;
    std::string bytes = good;
    const uint32_t v = kExtremes[value++ % std::size(kExtremes)];
    put_u32(bytes, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(marker) + f.offset), v);
    out.push_back({stem + "_" + f.what + "_" + std::to_string(v), std::move(bytes)});
  }
  return out;
}

// AVI: the main and stream headers, both formats, the list sizes and the first index entry.
const std::vector<Field> kAviFields = {
    {"RIFF", 4, "riff_size"},          {"avih", 8, "usec_per_frame"},  {"avih", 24, "total_frames"},
    {"strh", 28, "strh_scale"},        {"strh", 32, "strh_rate"},      {"strh", 40, "strh_length"},
    {"strh", 52, "strh_sample_size"},  {"strf", 4, "strf_size"},       {"strf", 12, "strf_width"},
    {"strf", 16, "strf_height"},       {"strf", 20, "strf_bits"},      {"movi", -4, "movi_size"},
    {"idx1", 20, "idx1_first_size"},   {"01wb", 4, "audio_chunk_size"},
};
// MP4: the time scales, durations and the first sample size and duration.
const std::vector<Field> kMp4Fields = {
    {"mvhd", 16, "mvhd_timescale"}, {"mvhd", 20, "mvhd_duration"}, {"mdhd", 16, "mdhd_timescale"},
    {"mdhd", 20, "mdhd_duration"},  {"tkhd", 80, "tkhd_width"},    {"stsz", 12, "stsz_count"},
    {"stsz", 16, "stsz_first"},     {"stts", 12, "stts_count"},    {"stts", 16, "stts_delta"},
    {"stco", 12, "stco_first"},     {"stsc", 12, "stsc_first"},    {"avcC", 4, "avcc"},
};
// WAV: the format's fields and the data size.
const std::vector<Field> kWavFields = {
    {"RIFF", 4, "riff_size"},   {"fmt ", 4, "fmt_size"},   {"fmt ", 8, "tag_and_channels"},
    {"fmt ", 12, "rate"},       {"fmt ", 16, "avg_bytes"}, {"fmt ", 20, "align_and_bits"},
    {"data", 4, "data_size"},
};
// Matroska: a few positions of the element headers (sizes are variable-length numbers).
const std::vector<Field> kMkvFields = {
    {"\x1A\x45\xDF\xA3", 4, "ebml_size"}, {"\x18\x53\x80\x67", 4, "segment_size"},
    {"\x16\x54\xAE\x6B", 4, "tracks_size"}, {"\x2A\xD7\xB1", 3, "timecode_scale"},
    {"\x1F\x43\xB6\x75", 4, "cluster_size"}, {"\xB0", 1, "pixel_width"},
};

struct Seed {
  const char* name;
  std::vector<std::string> codec;
  const std::vector<Field>* fields;
  bool as_audio = false;  // loaded with -a beside a good video
};

const std::vector<std::string> kVideoInput = {"-f",     "lavfi", "-i", "testsrc2=size=64x48:rate=25",
                                              "-f",     "lavfi", "-i", "sine=sample_rate=22050",
                                              "-t",     "0.4"};

const Seed kSeeds[] = {
    {"mjpeg_pcm.avi", {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}, &kAviFields},
    {"huffyuv_mp3.avi", {"-c:v", "huffyuv", "-c:a", "libmp3lame"}, &kAviFields},
    {"raw_adpcm.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "adpcm_ms"}, &kAviFields},
    {"mpeg4_u8.avi", {"-c:v", "mpeg4", "-g", "4", "-c:a", "pcm_u8"}, &kAviFields},
    {"h264_aac.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, &kMp4Fields},
    {"ffv1_flac.mkv", {"-c:v", "ffv1", "-c:a", "flac"}, &kMkvFields},
    {"sound.wav", {"-vn", "-c:a", "pcm_s16le"}, &kWavFields, true},
};

const std::string& seed_file(const Seed& seed) {
  std::vector<std::string> args = kVideoInput;
  args.insert(args.end(), seed.codec.begin(), seed.codec.end());
  return ffmpeg_fixture(std::string("damaged_set_") + seed.name, args);
}

const std::string& good_video() {
  return ffmpeg_fixture("damaged_set_good.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-t", "0.4",
                                                 "-c:v", "mjpeg"});
}

class DamagedSet : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::tools_present({"ffmpeg", "ffprobe", "timeout", "prlimit"})); }

  // One run: the outcome must be a refusal with a message or an output ffmpeg reads, with
  // no more frames than the seed could give.
  // A damaged command list may name another output than the one it named before.
  void check_run(const std::string& what, const std::vector<std::string>& args, const std::string& output,
                 int max_frames, bool output_may_be_elsewhere = false) {
    SCOPED_TRACE(what);
    fs::remove(output);
    const auto run = run_zenfir_limited(home_.path(), args);
    ASSERT_TRUE(ended_normally(run)) << "exit " << run.exit_code << " (a crash, a signal or a hang)\n" << run.err;
    if (run.exit_code != 0) {
      EXPECT_FALSE(run.err.empty()) << "refused without a message";
      return;
    }
    if (output_may_be_elsewhere && !fs::exists(output)) return;
    ASSERT_TRUE(fs::exists(output)) << "reported a success without an output";
    const StreamInfo video = probe_video(output);
    if (video.frames < 0) {
      EXPECT_TRUE(has_audio(output)) << "an output ffmpeg cannot read";
      return;
    }
    EXPECT_GE(video.frames, 1) << "an output without frames";
    EXPECT_LE(video.frames, max_frames) << "more frames than the damaged file holds";
  }

  void run_mutants(const Seed& seed) {
    const std::string& good = seed_file(seed);
    ASSERT_FALSE(good.empty()) << seed.name;
    const std::string bytes = test::read_file(good);
    const std::string ext = fs::path(seed.name).extension().string();
    const std::string stem = fs::path(seed.name).stem().string();
    const std::string output = out_.file("out.avi");
    uint32_t hash = 0;
    for (const char c : std::string(seed.name)) hash = hash * 31 + static_cast<unsigned char>(c);
    for (const Mutant& m : mutate(stem, bytes, *seed.fields, hash)) {
      const std::string input = out_.file(m.name + ext);
      test::write_file(input, m.bytes);
      std::vector<std::string> args;
      if (seed.as_audio) args = {good_video(), "-a", input, "-o", output};
      else args = {input, "-o", output};
      // 10 frames, 11 with a rounded end; a video that cannot be decoded leaves its sound,
      // shown as the black picture of a sound file at 30 frames a second.
      check_run(m.name, args, output, 15);
      fs::remove(input);
    }
  }

  test::TempDir home_;
  test::TempDir out_;
};

TEST_F(DamagedSet, MjpegPcmAvi) { run_mutants(kSeeds[0]); }
TEST_F(DamagedSet, HuffyuvMp3Avi) { run_mutants(kSeeds[1]); }
TEST_F(DamagedSet, RawAdpcmAvi) { run_mutants(kSeeds[2]); }
TEST_F(DamagedSet, Mpeg4U8Avi) { run_mutants(kSeeds[3]); }
TEST_F(DamagedSet, H264AacMp4) { run_mutants(kSeeds[4]); }
TEST_F(DamagedSet, Ffv1FlacMkv) { run_mutants(kSeeds[5]); }
TEST_F(DamagedSet, WavAsTheEditsAudio) { run_mutants(kSeeds[6]); }

// Our own files: a command list, a project, the settings file and the output configuration,
// each damaged the same ways; the run around them uses a good video.
TEST_F(DamagedSet, CommandListsProjectsSettingsAndOutputConfigurations) {
  const std::string& video = good_video();
  ASSERT_FALSE(video.empty());
  const std::string output = out_.file("out.avi");

  // Command lists: lines cut, flipped and filled with junk; nothing but the good video and
  // the output is named, so every output is the one named or none.
  const std::string list_text = "\"" + video + "\" -r 2,5 -o \"" + output + "\"\n-p Default \"" + video +
                                "\" -o \"" + output + "\"\n";
  for (const Mutant& m : mutate("list", list_text, {}, 7)) {
    const std::string list = out_.file(m.name + ".zfs");
    test::write_file(list, m.bytes);
    check_run(m.name, {list}, output, 24, true);
  }

  // Projects: the stored tiny project names a file that is not there, so the damaged ones
  // must be refused (the program may not ask for a replacement without anyone to answer).
  const char* sources = std::getenv("ZENFIR_SOURCE_DIR");
  ASSERT_NE(sources, nullptr);
  const std::string project = test::read_file(std::string(sources) + "/tests/fuzz/seeds/fuzz_project/tiny.zfp");
  ASSERT_FALSE(project.empty());
  const std::vector<Field> project_fields = {{"ProjectFile", 20, "record_size"}, {"FilterProject", 16, "blocks"}};
  for (const Mutant& m : mutate("project", project, project_fields, 11)) {
    const std::string input = out_.file(m.name + ".zfp");
    test::write_file(input, m.bytes);
    check_run(m.name, {input, "-o", output}, output, 24);
  }

  // Settings and output configuration: the program's own files in its folder, damaged
  // between two runs; the run goes on with defaults or refuses with a message.
  const std::string config = output_config("MJPG", 80, 10);
  const std::string ini = "[system]\nwidth=1280\nheight=720\nframe=320000\nsharedmem=1\nmultithread=0\n"
                          "saveunitsize=1024\nstartframe=1\n[edit]\nhistory0=" + video + "\n";
  for (const auto& [file, good] : {std::pair<std::string, std::string>{"zenfir.sav", config},
                                   std::pair<std::string, std::string>{"zenfir.ini", ini}}) {
    const std::vector<Field> config_fields = {
        {"Zenfir OutputConfigFile", 36, "video_flags"}, {"Zenfir OutputConfigFile", 44, "video_code"},
        {"Zenfir OutputConfigFile", 48, "quality"},     {"Zenfir OutputConfigFile", 56, "state_size"},
        {"Zenfir OutputConfigFile", 60, "format_size"}};
    for (const Mutant& m : mutate(file, good, file == "zenfir.sav" ? config_fields : std::vector<Field>{}, 13)) {
      test::TempDir home;
      test::write_file((home.path() / file).string(), m.bytes);
      SCOPED_TRACE(m.name);
      fs::remove(output);
      const auto run = run_zenfir_limited(home.path(), {video, "-o", output});
      ASSERT_TRUE(ended_normally(run)) << "exit " << run.exit_code << "\n" << run.err;
      if (run.exit_code != 0) {
        EXPECT_FALSE(run.err.empty()) << "refused without a message";
      } else {
        EXPECT_GE(probe_video(output).frames, 1) << "an output ffmpeg cannot read";
      }
    }
  }
}

}  // namespace
}  // namespace zenfir::e2e
