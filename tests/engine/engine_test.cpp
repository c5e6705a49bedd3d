/*
 * Tests the engine's life without a window: one engine at a time in a process, program-wide tables
 * that exist just as long as it does, and a start, load and stop that can be repeated. Most tests
 * end an engine by leaving a block or resetting its pointer, then check what has become free.
 * Since a living engine blocks the next one, each test must let go of its own before it returns.
 */
#include "engine/engine.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "edit/edit_session.h"
#include "filter/chain.h"
#include "filter/filter_table.h"
#include "input/reader_table.h"
#include "platform/program_instance.h"
#include "resources/message_box.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

EngineOptions windowless() {
  EngineOptions options;
  options.user_interface = false;
  return options;
}

// Libraries of the process whose file names contain `part`.
bool loaded(const std::string& part) {
  // Linux lists the mapped files of the process here, one mapping a line with its path, so a part
  // of the file name is enough to find a library.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST(Engine, ASecondEngineIsRefusedUntilTheFirstIsGone) {
  auto first = Engine::create(windowless());
  ASSERT_TRUE(first);
  EngineRefusal refusal{};
  EXPECT_FALSE(Engine::create(windowless(), &refusal));
  EXPECT_EQ(refusal, EngineRefusal::another_engine);
  first.reset();
  // The engine made here is a temporary and is gone at the end of the statement, leaving the claim
  // free for the next test.
  EXPECT_TRUE(Engine::create(windowless()));
}

TEST(Engine, ACopyOfTheEngineCodeInALoadedLibraryIsRefusedToo) {
  // RTLD_LOCAL keeps the library's symbols out of later lookups, so its copy of the claim code
  // stays apart from the test program's.
  void* library = dlopen(ZENFIR_CLAIM_COPY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto can_claim = reinterpret_cast<int (*)()>(dlsym(library, "claim_copy_can_claim"));
  ASSERT_NE(can_claim, nullptr);
  {
    auto engine = Engine::create(windowless());
    ASSERT_TRUE(engine);
    // The copy has variables of its own, so it can only learn of this engine through something the
    // whole process shares.
    EXPECT_EQ(can_claim(), 0);
  }
  EXPECT_EQ(can_claim(), 1);
  // Unloading comes last, as `can_claim` points into the library.
  dlclose(library);
}

TEST(Engine, OwnsTheProgramStateWhileItExists) {
  {
    auto engine = Engine::create(windowless());
    ASSERT_TRUE(engine);
    EXPECT_TRUE(ProgramInstance<FilterChain>::installed());
    EXPECT_TRUE(ProgramInstance<FilterTable>::installed());
    EXPECT_TRUE(ProgramInstance<ReaderTable>::installed());
  }
  EXPECT_FALSE(ProgramInstance<FilterChain>::installed());
  EXPECT_FALSE(ProgramInstance<ReaderTable>::installed());
}

// The frame server's case: the whole program without a window or the toolkit, loading a
// file, then ended and started afresh.
TEST(Engine, RunsWindowlessWithoutTheToolkitAndStartsAgain) {
  TempDir dir;
  const std::string movie = dir.file("clip.avi");
  // Makes 12 uncompressed frames of 64x48; the frame count is checked after loading.
  const ToolResult made = run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                    "-frames:v", "12", "-c:v", "rawvideo", "-pix_fmt", "bgr24", movie});
  ASSERT_EQ(made.exit_code, 0) << "ffmpeg (Debian package ffmpeg) is needed: " << made.err;
  set_message_box_unattended(true);
  // The second pass fails if stop() or the destructor leaves something behind that hinders a new
  // start.
  for (int run = 0; run < 2; ++run) {
    auto engine = Engine::create(windowless());
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->start());
    ASSERT_NE(engine->edit(), nullptr);
    EXPECT_TRUE(engine->filters_loaded());
    ASSERT_EQ(engine->load(movie, 0), 1);
    EXPECT_EQ(engine->edit()->frame_count(), 12);
    engine->stop();
    EXPECT_FALSE(engine->started());
  }
  set_message_box_unattended(false);
  // Looked up after both runs, so it also covers libraries brought in by starting and loading.
  EXPECT_FALSE(loaded("libQt")) << "a Qt library is loaded in a windowless process";
}

}  // namespace
}  // namespace zenfir::test
