// VFAPI readers: registration from the folders and the registry stand-in, and reading
// through the adapter (bottom-up video, audio buffers of whole blocks).

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "input/vfapi_reader.h"
#include "input/vfplugin_registry.h"
#include "reader_fixture.h"

namespace zenfir::test {
namespace {

class VfapiReaders : public ReaderTableTest {
 protected:
  // The variable is cleared here and not in the test that sets it, so that a failed ASSERT, which
  // leaves the test early, cannot pass it on to later tests.
  void TearDown() override {
    unsetenv("ZENFIR_TEST_VFAPI_AUDIO_SCALE");
    ReaderTableTest::TearDown();
  }
  // The buffer size the test reader saw in its last audio request.
  int32_t last_buffer_size(const std::filesystem::path& library) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the value comes from
    // the copy the table is using. Call this while a file is open; otherwise the result is -1.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return -1;
    const auto* value = static_cast<const int32_t*>(dlsym(handle, "test_vfapi_last_buffer_size"));
    const int32_t result = value ? *value : -1;
    // Each successful dlopen adds a reference, even with RTLD_NOLOAD. Without this dlclose the
    // library would stay loaded after the table lets go of it.
    dlclose(handle);
    return result;
  }
};

// Readers are told apart by file. "Same" and "Linked" both lead to the file in the plug-in folder
// and add nothing, and "Relative" is dropped because its path is not absolute. "Other" has
// identical contents but is a file of its own, so two readers remain, the folder's first.
TEST_F(VfapiReaders, RegisteredOncePerFileFromFolderAndRegistry) {
  const auto in_folder = install(ZENFIR_TEST_VFAPI, "reader.vfp");
  const auto elsewhere = dir_.path() / "other" / "copy.vfp";
  std::filesystem::create_directories(elsewhere.parent_path());
  std::filesystem::copy_file(ZENFIR_TEST_VFAPI, elsewhere);
  const auto link = dir_.path() / "link.vfp";
  std::filesystem::create_symlink(in_folder, link);
  ASSERT_TRUE(vfplugin_register(vfplugin_file_, "Same", in_folder.string()));
  ASSERT_TRUE(vfplugin_register(vfplugin_file_, "Linked", link.string()));
  ASSERT_TRUE(vfplugin_register(vfplugin_file_, "Other", elsewhere.string()));
  ASSERT_TRUE(vfplugin_register(vfplugin_file_, "Relative", "relative/x.vfp"));

  ReaderTable table;
  table.startup(config());
  ASSERT_EQ(table.reader_count(), 2);
  EXPECT_EQ(table.reader(0).path, in_folder);
  EXPECT_EQ(table.reader(1).path, elsewhere);
  const InputReaderEntry& entry = table.reader(0);
  EXPECT_EQ(entry.name, "Test VFAPI Reader");
  EXPECT_EQ(entry.information, "Test VFAPI Reader");
  EXPECT_EQ(entry.filter, (std::vector<std::string>{"Test VFAPI (*.tvf)", "*.tvf"}));
  EXPECT_EQ(entry.table.flag, uint32_t(INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO | INPUT_FLAG_VFAPI));
  EXPECT_FALSE(entry.has_config());
  // The settings keep the filter on one line, with a backslash in place of each NUL.
  EXPECT_EQ(ini_->get_string("reader.vfp", "filefilter", ""), "Test VFAPI (*.tvf)\\*.tvf\\");
}

TEST_F(VfapiReaders, VideoLandsBottomUpAndAudioBuffersAreWholeBlocks) {
  const auto library = install(ZENFIR_TEST_VFAPI, "reader.vfp");
  ReaderTable table;
  table.startup(config());
  InputHandle* slot = table.open(media("clip.tvf"));
  ASSERT_NE(slot, nullptr);
  INPUT_FILE_INFO info{};
  ASSERT_TRUE(table.get_info(slot, &info));
  EXPECT_EQ(info.stream_flags, uint32_t(INPUT_INFO_VIDEO | INPUT_INFO_AUDIO));
  EXPECT_EQ(info.frame_count, 4);
  EXPECT_EQ(info.video_rate, 24);
  EXPECT_EQ(info.video_scale, 1);
  ASSERT_NE(info.video_format, nullptr);
  EXPECT_EQ(info.video_format_size, 40);
  EXPECT_EQ(info.video_format->biWidth, 5);
  EXPECT_EQ(info.video_format->biHeight, 3);
  EXPECT_EQ(info.video_format->biBitCount, 24);
  ASSERT_NE(info.audio_format, nullptr);
  EXPECT_EQ(info.audio_format_size, 18);
  EXPECT_EQ(info.audio_format->nChannels, 3);
  EXPECT_EQ(info.audio_format->nBlockAlign, 6);
  EXPECT_EQ(info.audio_format->nSamplesPerSec, 22050u);
  // A block is 3 channels of 2 bytes, 6 bytes in all, which gives 132300 bytes per second.
  EXPECT_EQ(info.audio_format->nAvgBytesPerSec, 22050u * 6);
  EXPECT_EQ(info.audio_sample_count, 5000);

  // 5 pixels of 24 bits: 15 bytes, rows of 16. The reader's top row is our last.
  std::vector<unsigned char> frame(64, 0xEE);
  // The picture needs 3 rows of 16 bytes, 48 in all, so 47 is one byte short and nothing is read.
  EXPECT_EQ(table.read_video(slot, 2, frame.data(), 47, 5, 3, 24), 0);  // does not fit
  ASSERT_EQ(table.read_video(slot, 2, frame.data(), frame.size(), 5, 3, 24), 48);
  for (int row = 0; row < 3; ++row) {
    // Row 0 of the buffer holds the reader's row 2, so it starts with 34, and the last row starts
    // with 32. Byte 14 is the last byte of the fifth pixel.
    const int top_row = 2 - row;
    EXPECT_EQ(frame[row * 16], 32 + top_row) << row;
    EXPECT_EQ(frame[row * 16 + 14], 32 + top_row) << row;
    EXPECT_EQ(frame[row * 16 + 15], 0xEE) << row;  // padding is not the reader's
  }
  EXPECT_EQ(frame[48], 0xEE);
  EXPECT_EQ(table.read_video(slot, 9, frame.data(), frame.size(), 5, 3, 24), 0);  // the reader fails

  std::vector<unsigned char> audio(1000, 0xEE);
  EXPECT_EQ(table.read_audio(slot, 7, 100, audio.data(), audio.size()), 100);
  // 100 sample frames of 6 bytes make 600, although the caller offered 1000. The reader is told
  // only the size of the request.
  EXPECT_EQ(last_buffer_size(library), 600);
  EXPECT_EQ(audio[0], 7);
  // The last byte belongs to sample frame 7 + 99 = 106, and the byte after it must stay untouched.
  EXPECT_EQ(audio[599], 106);
  EXPECT_EQ(audio[600], 0xEE);
  // A smaller buffer takes fewer sample frames, never a partial one.
  EXPECT_EQ(table.read_audio(slot, 0, 100, audio.data(), 299), 49);
  EXPECT_EQ(last_buffer_size(library), 294);
  EXPECT_TRUE(table.is_keyframe(slot, 3));
  table.close(slot);
  // Closing the only open file also unloads the library.
  EXPECT_FALSE(table.reader(0).loaded());
}

// Unusable audio must not cost the caller the video: the file still opens and get_info succeeds,
// but the audio flag and format are missing and audio reads deliver 0 samples.
TEST_F(VfapiReaders, AStreamThatCannotBeDescribedIsLeftOut) {
  install(ZENFIR_TEST_VFAPI, "reader.vfp");
  setenv("ZENFIR_TEST_VFAPI_AUDIO_SCALE", "0", 1);  // samples per second would divide by zero
  ReaderTable table;
  table.startup(config());
  InputHandle* slot = table.open(media("clip.tvf"));
  ASSERT_NE(slot, nullptr);
  INPUT_FILE_INFO info{};
  ASSERT_TRUE(table.get_info(slot, &info));
  EXPECT_EQ(info.stream_flags, uint32_t(INPUT_INFO_VIDEO));
  EXPECT_EQ(info.audio_format, nullptr);
  std::vector<unsigned char> audio(64);
  EXPECT_EQ(table.read_audio(slot, 0, 4, audio.data(), audio.size()), 0);
  table.close(slot);
}

TEST(VfapiRows, RowBytesArePaddedToFourAndAbsurdSizesRefused) {
  struct Case {
    int width, bits;
    std::optional<std::size_t> bytes;
  };
  // Bits are rounded up to bytes, then to a multiple of 4: 5 pixels of 24 bits are 15 bytes and
  // become 16, and 7 pixels of 1 bit are 1 byte and become 4. A width or depth of 0, a negative
  // width and a width of 1048576 give no size.
  const Case cases[] = {{5, 24, 16}, {4, 24, 12}, {1, 32, 4}, {3, 16, 8}, {7, 1, 4},
                        {0, 24, std::nullopt}, {-1, 24, std::nullopt}, {5, 0, std::nullopt},
                        {1 << 20, 24, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(vfapi_row_bytes(c.width, c.bits), c.bytes) << c.width << "x" << c.bits;
}

TEST_F(VfapiReaders, RegistryFileKeepsNamesAndRefusesWhatItCannotStore) {
  EXPECT_TRUE(vfplugin_entries(vfplugin_file_).empty());
  ASSERT_TRUE(vfplugin_register(vfplugin_file_, "Zenfir Frame Server", "/opt/z/zenfir.vfp"));
  ASSERT_TRUE(vfplugin_register(vfplugin_file_, "Other", "/x/other.vfp"));
  ASSERT_TRUE(vfplugin_register(vfplugin_file_, "Zenfir Frame Server", "/opt/z2/zenfir.vfp"));
  // Registering a known name again replaces its path in place, so the entry keeps its position
  // ahead of "Other".
  EXPECT_EQ(vfplugin_entries(vfplugin_file_),
            (std::vector<VfpluginEntry>{{"Zenfir Frame Server", "/opt/z2/zenfir.vfp"}, {"Other", "/x/other.vfp"}}));
  // An equals sign would split the name in the wrong place, and a line break would end the entry
  // early: "/a\n[x]" would begin a new section.
  const char* refused[][2] = {{"", "/a.vfp"}, {"a=b", "/a.vfp"}, {"name", ""}, {"name", "/a\n[x]"}, {"bad\nname", "/a"}};
  for (const auto& r : refused) EXPECT_FALSE(vfplugin_register(vfplugin_file_, r[0], r[1])) << r[0] << " " << r[1];
  ASSERT_TRUE(vfplugin_unregister(vfplugin_file_, "Zenfir Frame Server"));
  // Removing a name that is not there counts as success and leaves the other entries alone.
  ASSERT_TRUE(vfplugin_unregister(vfplugin_file_, "never there"));
  EXPECT_EQ(vfplugin_entries(vfplugin_file_), (std::vector<VfpluginEntry>{{"Other", "/x/other.vfp"}}));
  EXPECT_NE(read_file(vfplugin_file_).find("[VFPlugin]"), std::string::npos);
}

TEST(VfpluginRegistryPath, FollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because the setenv calls below may invalidate the pointer from getenv.
  const std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/some-config", 1);
  EXPECT_EQ(vfplugin_registry_path(), std::filesystem::path("/tmp/some-config/VFPlugin.ini"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(vfplugin_registry_path(), std::filesystem::path(std::getenv("HOME")) / ".config" / "VFPlugin.ini");
  // A variable that was unset is removed again rather than left empty. The checks above use
  // EXPECT, so a failed one still reaches this line.
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace zenfir::test
