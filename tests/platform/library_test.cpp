#include "platform/library.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

namespace zenfir {
namespace {

const std::filesystem::path kFixture = ZENFIR_TEST_FIXTURE_LIBRARY;

TEST(Library, LoadsAnAbsolutePathAndFindsItsExports) {
  ASSERT_TRUE(kFixture.is_absolute());
  Library lib(kFixture);
  ASSERT_TRUE(lib.is_open()) << lib.error();
  auto* add = lib.function<std::int32_t(std::int32_t, std::int32_t)>("FixtureAdd");
  ASSERT_NE(add, nullptr) << lib.error();
  EXPECT_EQ(add(40, 2), 42);
  EXPECT_EQ(lib.symbol("NoSuchExport"), nullptr);
  EXPECT_NE(lib.error().find("NoSuchExport"), std::string::npos) << lib.error();

  // Moving keeps the library loaded; the moved-from object owns nothing.
  Library moved = std::move(lib);
  EXPECT_FALSE(lib.is_open());
  auto* counter = moved.function<std::int32_t*()>("FixtureCounter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(*counter(), 1);
}

TEST(Library, RefusesRelativePaths) {
  const std::filesystem::path relative[] = {
      kFixture.filename(),                                            // would be searched for by the loader
      std::filesystem::relative(kFixture, std::filesystem::current_path()),  // would depend on the current folder
      "libc.so.6",
  };
  for (const auto& path : relative) {
    SCOPED_TRACE(path.string());
    Library lib;
    EXPECT_FALSE(lib.open(path));
    EXPECT_FALSE(lib.is_open());
    EXPECT_NE(lib.error().find("absolute"), std::string::npos) << lib.error();
  }
}

TEST(Library, ReportsWhyALibraryCouldNotBeLoaded) {
  Library missing(kFixture.parent_path() / "no_such_plugin.zff");
  EXPECT_FALSE(missing.is_open());
  EXPECT_NE(missing.error().find("no_such_plugin.zff"), std::string::npos) << missing.error();

  // A file that is not a library, such as a plug-in with a damaged download.
  Library not_elf("/proc/self/status");
  EXPECT_FALSE(not_elf.is_open());
  EXPECT_FALSE(not_elf.error().empty());
  EXPECT_EQ(not_elf.symbol("x"), nullptr);
}

}  // namespace
}  // namespace zenfir
