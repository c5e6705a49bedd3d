// A filter plug-in built from the SDK alone uses slots 52 to 65 inside a running program,
// and its text drawing gives the same frame from two independent runs and from the
// windowless frame server (zenfir.vfp) reading the saved project.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "engine/engine.h"
#include "filter/host_services.h"
#include "platform/program_folder.h"
#include "resources/message_box.h"
#include "sdk/zenfir_vfapi.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

EngineOptions windowless() {
  EngineOptions options;
  options.user_interface = false;
  return options;
}

// 64×48 at 10 fps, 10 frames, with a second of stereo 16-bit 44.1 kHz audio.
std::string make_clip(const TempDir& dir) {
  const std::string clip = dir.file("clip.avi");
  const ToolResult r = run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-f",
                                 "lavfi", "-i", "sine=frequency=330:sample_rate=44100", "-frames:v", "10", "-c:v",
                                 "rawvideo", "-pix_fmt", "bgr24", "-t", "1", "-c:a", "pcm_s16le", "-ac", "2", clip});
  EXPECT_EQ(r.exit_code, 0) << "ffmpeg (Debian package ffmpeg) is needed: " << r.err;
  return clip;
}

// A 5×3 24-bit BMP.
std::string make_bmp(const TempDir& dir) {
  std::vector<std::uint8_t> b(54 + 16 * 3, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<std::uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 5);
  put32(22, 3);
  b[26] = 1;
  b[28] = 24;
  for (std::size_t i = 54; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 13);
  const std::string path = dir.file("probe.bmp");
  write_file(path, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  return path;
}

// The probe library in the folder every Engine of this process looks for plug-ins in.
void install_probe() {
  const std::filesystem::path folder = settings_folder() / "plugins";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(ZENFIR_SERVICE_PROBE, folder / "service_probe.zff",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST(ServiceProbe, APluginOfTheSdkAloneUsesTheImageTextAndMediaServices) {
  TempDir dir;
  const std::string clip = make_clip(dir);
  const std::string bmp = make_bmp(dir);
  auto engine = Engine::create(windowless());
  ASSERT_TRUE(engine && engine->start());
  void* library = dlopen(ZENFIR_SERVICE_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Run = int (*)(const HOST_SERVICES*, const char*, const char*, char*, int);
  auto run = reinterpret_cast<Run>(dlsym(library, "service_probe_run"));
  ASSERT_NE(run, nullptr);
  std::vector<char> report(8192);
  EXPECT_EQ(run(host_services(), clip.c_str(), bmp.c_str(), report.data(), static_cast<int>(report.size())), 0)
      << report.data();
  engine->stop();
  dlclose(library);
}

struct Rendered {
  std::vector<std::uint8_t> output;  // the chain's result, bottom-up B, G, R
  std::vector<std::uint8_t> source;  // the frame before the chain, the same layout
};

// One run of the program state: the clip loaded, frame 0 rendered through the chain (the
// probe filter draws its text), the project saved when asked. with_ui: the engine as the
// executable runs it (its windows aside).
Rendered render_frame(const std::string& clip, bool with_ui, const std::string& project = {}) {
  Rendered r;
  EngineOptions options;
  options.user_interface = with_ui;
  auto engine = Engine::create(std::move(options));
  EXPECT_TRUE(engine && engine->start());
  if (!engine) return r;
  set_message_box_unattended(true);
  EXPECT_EQ(engine->load(clip, 0), 1);
  set_message_box_unattended(false);
  EditSession* edit = engine->edit();
  const HOST_SERVICES* h = host_services();
  r.output.resize(kWidth * kHeight * 3);
  int32_t w = 0, height = 0;
  EXPECT_EQ(h->host_output_image(edit, 0, r.output.data(), &w, &height), ZF_TRUE);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(height, kHeight);
  if (const auto* source = static_cast<const std::uint8_t*>(h->host_source_rgb(edit, 0)))
    r.source.assign(source, source + r.output.size());
  if (!project.empty()) {
    EXPECT_EQ(engine->save_project(project), 1);
  }
  engine->stop();
  return r;
}

// The pixels (x, y from the top) where two bottom-up images differ.
std::vector<std::pair<int, int>> differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 3;
      if (std::memcmp(&a[at], &b[at], 3) != 0) out.emplace_back(x, y);
    }
  return out;
}

TEST(ServiceProbe, TextIsTheSameFromTwoRunsAndFromTheFrameServer) {
  TempDir dir;
  const std::string clip = make_clip(dir);
  install_probe();
  const std::string project = dir.file("text.zfp");
  const Rendered first = render_frame(clip, true, project);
  const Rendered second = render_frame(clip, false);
  ASSERT_EQ(first.output.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
  ASSERT_EQ(first.source.size(), first.output.size());
  EXPECT_EQ(first.output, second.output) << "the program's and a windowless run draw the same pixels";

  // The text is there, and only inside its box: the probe draws at (3, 2).
  int32_t text_w = 0, text_h = 0;
  {
    auto engine = Engine::create(windowless());
    ASSERT_TRUE(engine && engine->start());
    ASSERT_EQ(host_services()->host_text_draw(nullptr, 0, 0, "Zenfir 57\nAg", 0, 0, 0, 0, nullptr, &text_w, &text_h),
              ZF_TRUE);
    engine->stop();
  }
  const auto changed = differences(first.output, first.source);
  EXPECT_GT(changed.size(), 20u) << "the drawn text is not empty";
  for (const auto& [x, y] : changed) {
    EXPECT_GE(x, 3);
    EXPECT_GE(y, 2);
    EXPECT_LT(x, 3 + text_w);
    EXPECT_LT(y, 2 + text_h);
  }
  EXPECT_GT(3 + text_w, kWidth) << "the text runs past the right edge, so cutting is exercised";

#ifdef ZENFIR_VFP
  // The frame server loads the saved project into its own windowless program state.
  void* vfp = dlopen(ZENFIR_VFP, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(vfp, nullptr) << dlerror();
  auto get_functions = reinterpret_cast<VF_GET_PLUGIN_FUNC_FUNC>(dlsym(vfp, ZF_EXPORT_VF_GET_PLUGIN_FUNC));
  ASSERT_NE(get_functions, nullptr);
  VF_PluginFunc f{};
  f.size = sizeof f;
  ASSERT_EQ(get_functions(&f), VFAPI_OK);
  VFAPI_FILE_HANDLE handle = nullptr;
  ASSERT_EQ(f.OpenFile(project.c_str(), &handle), VFAPI_OK);
  std::vector<std::uint8_t> served(first.output.size());
  VFAPI_VIDEO_READ request{};
  request.size = sizeof request;
  request.frame_low = 0;
  request.frame_high = 0;
  // Bottom-up like the program's image: the first line written is the bottom one.
  request.data = served.data() + static_cast<std::size_t>(kHeight - 1) * kWidth * 3;
  request.pitch = -kWidth * 3;
  EXPECT_EQ(f.ReadData(handle, VFAPI_STREAM_VIDEO, &request), VFAPI_OK);
  f.CloseFile(handle);
  EXPECT_TRUE(differences(served, first.output).empty()) << "the frame server draws the text as the program does";
#endif
}

}  // namespace
}  // namespace zenfir::test
