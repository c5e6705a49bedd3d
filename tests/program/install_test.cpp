// The installed program, as a user without write access to its prefix meets it: installed
// into a temporary prefix and moved from there, run headless on a file, its desktop entry and
// metadata validated, a plug-in built against the installed headers with pkg-config alone
// and found in the per-user plug-in folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "e2e/e2e_support.h"
#include "support/required_tools.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

// Names are relative to the folder and include subfolders. A set makes two listings comparable
// whatever order the file system returns. Only names are kept, so a file rewritten in place does
// not show.
std::set<std::string> files_under(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

// Tools end their output with a newline, which would otherwise become part of a path. Leading
// blanks stay.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The installation is made once and shared by the tests of this suite, while each test gets its
// own home_. Tests may therefore write to their home folder but must leave the prefix as they
// found it.
class InstalledProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new test::TempDir;
    const fs::path first = root_->path() / "first";
    const auto installed = test::run_tool({"cmake", "--install", ZENFIR_TEST_BUILD_DIR, "--prefix", first.string()});
    install_log_ = installed.out + installed.err;
    // Leaves the final prefix missing. SetUp then fails each test and prints the install log,
    // since the suite itself has no test to report through.
    if (installed.exit_code != 0) return;
    // Moved after installing: everything is found from the program's own place.
    fs::rename(first, prefix());
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  // Inside the same temporary folder as the first prefix, so the move is a plain rename; rename
  // does not work across file systems.
  static fs::path prefix() { return root_->path() / "moved" ; }
  // A fatal failure in SetUp keeps GoogleTest from running the test's body.
  void SetUp() override { ASSERT_TRUE(fs::exists(prefix() / "bin" / "zenfir")) << install_log_; }

  // The user's own environment: a home of their own, no settings folder chosen.
  std::vector<std::string> user_env() const {
    // The XDG variables are bare names, without a value. The tests below expect the defaults under
    // HOME: .config for settings and .local/share for plug-ins.
    return {"HOME=" + home_.path().string(), "ZENFIR_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
            "QT_QPA_PLATFORM=offscreen", "DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy", "ZENFIR_DEBUG"};
  }
  test::ToolResult run_installed(const std::vector<std::string>& args) const {
    // The time limit turns a program that hangs into a failed status.
    std::vector<std::string> argv{"timeout", "-s", "KILL", "120", (prefix() / "bin" / "zenfir").string(), "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_tool(argv, user_env());
  }

  // A pointer, so that the folder is made and removed with the suite and not at program start and
  // exit.
  static inline test::TempDir* root_ = nullptr;
  static inline std::string install_log_;
  test::TempDir home_;
};

TEST_F(InstalledProgram, LaysOutItsParts) {
  for (const char* part : {"bin/zenfir", "include/zenfir/zenfir_filter.h", "include/zenfir/zenfir_types.h",
                           "share/pkgconfig/zenfir.pc", "share/zenfir/lang/english.zfl", "share/applications/org.zenfir.Zenfir.desktop",
                           "share/metainfo/org.zenfir.Zenfir.metainfo.xml",
                           "share/icons/hicolor/scalable/apps/org.zenfir.Zenfir.svg", "share/man/man1/zenfir.1"})
    EXPECT_TRUE(fs::exists(prefix() / part)) << part;
  // is_empty throws when the folder does not exist, which GoogleTest reports as a failure as well.
  EXPECT_FALSE(fs::is_empty(prefix() / "lib" / "zenfir" / "plugins"));
  EXPECT_TRUE(fs::exists(prefix() / "lib" / "zenfir" / "zenfir.vfp")) << "the frame server's library";
  EXPECT_FALSE(fs::exists(prefix() / "bin" / "zenfir.vfp"));
  // The man page is --help's text.
  const std::string man = test::read_file(prefix() / "share" / "man" / "man1" / "zenfir.1");
  EXPECT_NE(man.find(".TH ZENFIR 1"), std::string::npos);
  // Roff writes a literal minus as a backslash and a hyphen, so the text searched for is
  // \-\-max\-size=WxH.
  EXPECT_NE(man.find("\\-\\-max\\-size=WxH"), std::string::npos) << man;
}

TEST_F(InstalledProgram, DesktopEntryAndMetadataValidate) {
  ASSERT_TRUE(test::tools_present({"desktop-file-validate", "appstreamcli"}));
  const auto desktop =
      test::run_tool({"desktop-file-validate", (prefix() / "share/applications/org.zenfir.Zenfir.desktop").string()});
  EXPECT_EQ(desktop.exit_code, 0) << desktop.out << desktop.err;
  // The validator can print warnings and still exit with 0, so its output has to be empty too.
  EXPECT_EQ(desktop.out + desktop.err, "");
  // --no-net keeps the result independent of a network connection.
  const auto metainfo = test::run_tool(
      {"appstreamcli", "validate", "--no-net", (prefix() / "share/metainfo/org.zenfir.Zenfir.metainfo.xml").string()});
  EXPECT_EQ(metainfo.exit_code, 0) << metainfo.out << metainfo.err;
  // The media types of the containers the readers open.
  const std::string entry = test::read_file(prefix() / "share/applications/org.zenfir.Zenfir.desktop");
  for (const char* type : {"video/x-msvideo", "video/mp4", "video/x-matroska", "video/quicktime"})
    EXPECT_NE(entry.find(type), std::string::npos) << type;
}

TEST_F(InstalledProgram, RunsHeadlessWithoutWritingIntoItsPrefix) {
  const std::string& source = e2e::ffmpeg_fixture(
      "installed_in.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "1", "-c:v", "mpeg4"});
  ASSERT_FALSE(source.empty());
  // Taken before the run, so files that earlier tests may have left in the shared prefix do not
  // count against this one.
  const auto before = files_under(prefix());
  const fs::path output = home_.path() / "out.avi";
  const auto run = run_installed({source, "--video-codec=FMP4", "-o", output.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(e2e::probe_video(output.string()).frames, 25);
  EXPECT_EQ(files_under(prefix()), before) << "the program wrote into its prefix";
  // Settings and profiles went to the user's XDG configuration folder.
  EXPECT_TRUE(fs::exists(home_.path() / ".config" / "zenfir" / "zenfir.ini"));
  EXPECT_TRUE(fs::exists(home_.path() / ".config" / "zenfir" / "zenfir.sav"));
}

TEST_F(InstalledProgram, FindsTheEnglishFileInItsDataFolder) {
  // Built by hand because run_installed takes no extra environment. The file named here is never
  // created, which provokes the message.
  std::vector<std::string> argv{"timeout", "-s", "KILL", "120", (prefix() / "bin" / "zenfir").string(), "-q",
                                (home_.path() / "missing.avi").string()};
  std::vector<std::string> env = user_env();
  // LC_ALL and LC_MESSAGES take precedence over LANG, so they are listed without a value for LANG
  // to decide the language.
  env.insert(env.end(), {"LC_ALL", "LC_MESSAGES", "LANG=en_US.UTF-8"});
  const auto run = test::run_tool(argv, env);
  EXPECT_NE(run.err.find("The file could not be read."), std::string::npos) << run.err;
}

TEST_F(InstalledProgram, APluginBuiltWithPkgConfigLoadsFromTheUsersFolder) {
  ASSERT_TRUE(test::tools_present({"pkg-config", "cc"}));
  // Points at the moved prefix, so paths fixed at install time would lead to a folder that is
  // gone.
  const std::vector<std::string> pc_env{"PKG_CONFIG_PATH=" + (prefix() / "share" / "pkgconfig").string()};
  const auto cflags = test::run_tool({"pkg-config", "--cflags", "zenfir"}, pc_env);
  ASSERT_EQ(cflags.exit_code, 0) << cflags.err;
  const auto plugindir = test::run_tool({"pkg-config", "--variable=plugindir", "zenfir"}, pc_env);
  // Both sides are made canonical because the same folder may be spelled with ".." or through a
  // symbolic link.
  EXPECT_EQ(fs::weakly_canonical(trimmed(plugindir.out)), fs::weakly_canonical(prefix() / "lib" / "zenfir" / "plugins"));

  // A plug-in author's source names the headers as installed.
  std::string source = test::read_file(ZENFIR_TEST_OWN_READER_SOURCE);
  const std::string in_tree = "\"sdk/zenfir_input.h\"";
  // replace throws when given npos, so a changed include line in the source has to stop the test
  // here.
  ASSERT_NE(source.find(in_tree), std::string::npos);
  source.replace(source.find(in_tree), in_tree.size(), "<zenfir_input.h>");
  const fs::path c_file = home_.path() / "own_format_reader.c";
  test::write_file(c_file, source);
  // Where per-user data goes by default when XDG_DATA_HOME is not set; user_env sets HOME to the
  // same folder.
  const fs::path plugins = home_.path() / ".local" / "share" / "zenfir" / "plugins";
  fs::create_directories(plugins);
  // With -Werror a warning from the installed headers under C11 fails the build, and so the test.
  std::vector<std::string> compile{"cc", "-std=c11", "-Wall", "-Werror", "-shared", "-fPIC"};
  // Splits pkg-config's line into separate arguments, as no shell does it here. For "-I/a -I/b\n"
  // the first flag ends at 4 and the second runs from 5 to 9; start then becomes 10, the size, and
  // the loop ends.
  for (std::size_t start = 0; start < cflags.out.size();) {
    const auto end = cflags.out.find_first_of(" \n", start);
    const std::string flag = cflags.out.substr(start, end - start);
    // Two separators in a row give an empty piece, which the compiler would take for a file name.
    if (!flag.empty()) compile.push_back(flag);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  compile.insert(compile.end(), {c_file.string(), "-o", (plugins / "own_format_reader.zfi").string()});
  const auto built = test::run_tool(compile);
  ASSERT_EQ(built.exit_code, 0) << built.err;

  const fs::path own = home_.path() / "stripes.zzv";
  // The 7 in this text is the frame count the output must have at the end.
  test::write_file(own, "ZZV1 48 40 7\n");
  const auto run = run_installed({own.string(), "-o", (home_.path() / "stripes.avi").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(e2e::probe_video((home_.path() / "stripes.avi").string()).frames, 7);
}

// The .deb is made from the same install rules, under /usr, with the libraries it needs.
TEST(DebianPackage, HoldsTheInstallUnderUsr) {
  ASSERT_TRUE(test::tools_present({"cpack", "dpkg-deb"}));
  test::TempDir out;
  // -B sends the package to the temporary folder, so the search below can't find one from an
  // earlier build.
  const auto made = test::run_tool({"cpack", "-G", "DEB", "--config", std::string(ZENFIR_TEST_BUILD_DIR) + "/CPackConfig.cmake",
                                    "-B", out.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  std::string deb;
  // Found by its extension, so the test does not depend on how the package file is named.
  for (const auto& entry : fs::directory_iterator(out.path()))
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  ASSERT_FALSE(deb.empty()) << made.out;
  const auto contents = test::run_tool({"dpkg-deb", "-c", deb});
  // The plug-in's path starts at /zenfir, which leaves open the library folder it is installed
  // under.
  for (const char* path : {"./usr/bin/zenfir", "./usr/include/zenfir/zenfir_filter.h", "./usr/share/pkgconfig/zenfir.pc",
                           "./usr/share/applications/org.zenfir.Zenfir.desktop", "./usr/share/man/man1/zenfir.1",
                           "/zenfir/plugins/example_filter.zff"})
    EXPECT_NE(contents.out.find(path), std::string::npos) << path << "\n" << contents.out;
  // Asked for two fields, dpkg-deb prints each with its name in front, hence "Package: zenfir"
  // below.
  const auto control = test::run_tool({"dpkg-deb", "-f", deb, "Package", "Depends"});
  EXPECT_NE(control.out.find("Package: zenfir"), std::string::npos) << control.out;
  EXPECT_NE(control.out.find("libavcodec"), std::string::npos) << control.out;
}

}  // namespace
}  // namespace zenfir
