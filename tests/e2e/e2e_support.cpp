/*
 * Builds the command lines with which the end-to-end tests make media, run the program under
 * limits and measure its output. A test gets an input from a fixture function, hands it to a run
 * function with a home folder, and passes the written file to the ffprobe and ffmpeg wrappers.
 * Those wrappers turn a tool's failure into an empty, false or -1 result, so callers have to check
 * for it. The fixtures share one temporary folder; home folders come from the caller.
 */
#include "tests/e2e/e2e_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace zenfir::e2e {

namespace fs = std::filesystem;

std::string zenfir_program() {
  const std::string folder = std::getenv("ZENFIR_TEST_BIN")
                                 ? test::test_bin_dir()
                                 : fs::read_symlink("/proc/self/exe").parent_path().string();
  return folder + "/zenfir";
}

namespace {

// Made on first use and kept until the process exits. Both fixture functions write here, so a name
// used with one must not be reused with the other.
test::TempDir& media_folder() {
  static test::TempDir folder;
  return folder;
}

}  // namespace

const std::string& ffmpeg_fixture(const std::string& name, const std::vector<std::string>& args) {
  static std::map<std::string, std::string> made;
  static std::mutex lock;
  // Held while ffmpeg runs, so a second caller asking for the same name waits and then finds the
  // finished file.
  const std::scoped_lock guard(lock);
  if (const auto found = made.find(name); found != made.end()) return found->second;
  const std::string path = media_folder().file(name);
  std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  const auto result = test::run_tool(argv);
  // A failure is not cached: the next call with this name runs ffmpeg again. The static empty
  // string outlives the call, as the returned reference needs.
  if (result.exit_code != 0) {
    static const std::string none;
    std::fprintf(stderr, "making %s failed: %s\n", name.c_str(), result.err.c_str());
    return none;
  }
  // std::map never moves its nodes, so references handed out earlier stay valid as more fixtures
  // are added.
  return made.emplace(name, path).first->second;
}

std::string bytes_fixture(const std::string& name, std::string_view bytes) {
  const std::string path = media_folder().file(name);
  test::write_file(path, bytes);
  return path;
}

test::ToolResult run_zenfir(const fs::path& home, const std::vector<std::string>& args, const std::string& program) {
  std::vector<std::string> argv{"timeout", "-s", "KILL", std::to_string(kRunTimeoutSeconds), program, "-q"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_tool(argv, {"ZENFIR_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen",
                               "SDL_AUDIODRIVER=dummy", "DISPLAY", "WAYLAND_DISPLAY"});
}

test::ToolResult run_zenfir_limited(const fs::path& home, const std::vector<std::string>& args, int timeout_seconds) {
  std::vector<std::string> argv;
  std::vector<std::string> env{"ZENFIR_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy",
                               "DISPLAY", "WAYLAND_DISPLAY"};
  const std::string megabytes = std::to_string(kRunMemoryLimitBytes >> 20);
  // On a plain build prlimit has to lead the command line, because timeout and then the program
  // inherit its limit.
  if (kSanitizerBuild)
    env.push_back("ASAN_OPTIONS=malloc_limit_mb=" + megabytes + ":hard_rss_limit_mb=" + megabytes + ":detect_leaks=0");
  else
    argv = {"prlimit", "--as=" + std::to_string(kRunMemoryLimitBytes)};
  for (const std::string part : {"timeout", "-s", "KILL"}) argv.push_back(part);
  argv.push_back(std::to_string(timeout_seconds));
  argv.push_back(zenfir_program());
  argv.push_back("-q");
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_tool(argv, env);
}

// A status of 128 + n stands for signal n: a KILL sent by timeout gives 137, an abort 134. A
// refusal with status 1 is a normal end.
bool ended_normally(const test::ToolResult& result) {
  return result.exit_code >= 0 && result.exit_code != 124 && result.exit_code < 128;
}

namespace {

// Splits at the first '=', so a value may itself contain one. Lines without '=' are dropped, and
// for a repeated key emplace keeps the first value.
std::map<std::string, std::string> key_values(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) values.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return values;
}

int to_int(const std::string& text) { return text.empty() ? -1 : std::atoi(text.c_str()); }

}  // namespace

StreamInfo probe_video(const std::string& path) {
  const auto result = test::run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                      "-show_entries", "stream=width,height,codec_tag_string,codec_name,nb_read_frames",
                                      "-of", "default=noprint_wrappers=1", path});
  // Not const, because operator[] adds an empty string for an absent key. When ffprobe prints
  // nothing, to_int therefore turns width, height and frames into -1.
  auto values = key_values(result.out);
  StreamInfo info;
  info.width = to_int(values["width"]);
  info.height = to_int(values["height"]);
  info.codec_tag = values["codec_tag_string"];
  info.codec_name = values["codec_name"];
  info.frames = to_int(values["nb_read_frames"]);
  return info;
}

bool has_audio(const std::string& path) {
  const auto result = test::run_tool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_type", "-of", "csv=p=0", path});
  return result.out.find("audio") != std::string::npos;
}

// Passthrough keeps ffmpeg from repeating or dropping frames to even out the timing, so the size
// tells the frame count: a 64x48 frame takes 9216 bytes. The error text is handed over even when
// decoding succeeds.
std::string decode_bgr24(const std::string& path, std::string* error) {
  const auto result = test::run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                                      "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  if (error) *error = result.err;
  return result.exit_code == 0 ? result.out : std::string{};
}

std::string decode_s16(const std::string& path) {
  const auto result =
      test::run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-c:a", "pcm_s16le", "-"});
  return result.exit_code == 0 ? result.out : std::string{};
}

std::string stored_video(const std::string& path) {
  const auto result = test::run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-c:v", "copy", "-f",
                                      "rawvideo", "-"});
  return result.exit_code == 0 ? result.out : std::string{};
}

// The worst frame decides, so one wrong picture is not averaged away. A frame with every byte off
// by 1 has a mean square of 1 and gives about 48.1 dB.
double min_psnr(const std::string& a, const std::string& b, std::size_t frame_bytes) {
  if (a.size() != b.size() || frame_bytes == 0 || a.size() % frame_bytes != 0) return -1;
  double lowest = 1000;
  for (std::size_t start = 0; start < a.size(); start += frame_bytes) {
    double squares = 0;
    for (std::size_t i = start; i < start + frame_bytes; ++i) {
      const double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
      squares += d * d;
    }
    // An identical frame would divide by zero below.
    if (squares == 0) continue;
    lowest = std::min(lowest, 10 * std::log10(255.0 * 255.0 / (squares / frame_bytes)));
  }
  return lowest;
}

std::vector<bool> packet_keyframes(const std::string& path) {
  const auto result = test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "packet=flags", "-of", "csv=p=0", path});
  std::vector<bool> keys;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) keys.push_back(line.find('K') != std::string::npos);
  return keys;
}

std::string output_config(const std::string& fourcc, int quality, int keyframe) {
  // Header text and its NUL, then the video compression record: flags, handle, code,
  // quality, key-frame interval; the audio record and the plug-in block stay zero.
  std::string bytes(49964, '\0');
  const std::string_view header = "Zenfir OutputConfigFile version 0.2";
  std::memcpy(bytes.data(), header.data(), header.size());
  const auto put32 = [&](std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  };
  // The first character goes into the lowest byte: "MJPG" becomes 0x47504A4D, which put32 writes
  // out again as M, J, P, G. A shorter name leaves zero bytes; characters past the fourth are
  // ignored.
  uint32_t code = 0;
  for (int i = 0; i < 4 && i < static_cast<int>(fourcc.size()); ++i)
    code |= static_cast<uint32_t>(static_cast<unsigned char>(fourcc[i])) << (8 * i);
  // The header's 35 characters and its NUL fill bytes 0 to 35, so the code, quality and interval
  // land at 44, 48 and 52.
  put32(36 + 8, code);
  put32(36 + 12, static_cast<uint32_t>(quality));
  put32(36 + 16, static_cast<uint32_t>(keyframe));
  return bytes;
}

void write_codec_options(const fs::path& home, int options) {
  std::string ini = "[codec]\n";
  for (const char* code : {"H264", "FFV1", "HFYU", "FFVH", "ULRG", "ULY2", "ULY0", "M8RG", "M8Y2", "MJPG", "FMP4",
                           "XVID", "MPNG", "v210", "YC48"})
    ini += std::string(code) + "=" + std::to_string(options) + "\n";
  test::write_file(home / "zenfir.ini", ini);
}

fs::path program_copy(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path copy = folder / "zenfir";
  fs::copy_file(zenfir_program(), copy, fs::copy_options::overwrite_existing);
  return copy;
}

void put_plugin(const fs::path& home, const std::string& built_file) {
  // copy_file does not create missing parent folders.
  fs::create_directories(home / "plugins");
  fs::copy_file(built_file, home / "plugins" / fs::path(built_file).filename(), fs::copy_options::overwrite_existing);
}

}  // namespace zenfir::e2e
