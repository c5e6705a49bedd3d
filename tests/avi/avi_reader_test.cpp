// The "AVI/AVI2 File Reader" table as the host sees it: its identity, what func_info_get
// reports, and the capacity-checked reads.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "avi/avi_builder.h"
#include "input/avi_reader.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

// Drives the AVI reader through its function table, as a host would, with files written to a
// temporary folder because func_open takes a path. A test opens a fixture, uses the handle for
// information and reads, and gives it back with func_close. Reads with a byte capacity belong to
// the surrounding BuiltinReader, while those in the plain table trust the caller's buffer to be
// large enough. After a failed open the reason is fetched with avi_last_open_error.
class AviReaderTable : public ::testing::Test {
 protected:
  const BuiltinReader& reader = avi_file_reader();
  // Must be declared after reader, because members are initialized in the order of their
  // declaration and this one refers into it.
  const INPUT_PLUGIN_TABLE& table = reader.table;
  TempDir dir;

  // Returns null if the open fails, so callers check the handle first. They own it and have to
  // close it. A second file in the same test needs its own name, or it would overwrite the first.
  INPUT_FILE_HANDLE open_fixture(const AviFixture& fx, const char* name = "clip.avi") {
    write_file(dir.file(name), fx.bytes);
    return table.func_open(dir.file(name).c_str());
  }
};

TEST_F(AviReaderTable, IdentityAndEntryPoints) {
  EXPECT_STREQ(table.name, "AVI/AVI2 File Reader");
  EXPECT_EQ(table.flag, static_cast<std::uint32_t>(INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO));
  // "AviFile (*.avi)", "*.avi", then the empty string that ends the list.
  EXPECT_STREQ(table.filefilter, "AviFile (*.avi)");
  EXPECT_STREQ(table.filefilter + std::strlen(table.filefilter) + 1, "*.avi");
  // The second string has 5 characters and a terminator, so the list's final empty string starts 6
  // bytes after it: 15 + 1 + 6 = 22.
  EXPECT_EQ(table.filefilter[std::strlen(table.filefilter) + 1 + 6], '\0');
  // These three entries are absent, so a host has to test them for null before a call. The loop
  // below covers the entries that must exist.
  EXPECT_EQ(table.func_init, nullptr);
  EXPECT_EQ(table.func_exit, nullptr);
  EXPECT_EQ(table.func_config, nullptr);
  for (const void* f : {(const void*)table.func_open, (const void*)table.func_close, (const void*)table.func_info_get,
                        (const void*)table.func_read_video, (const void*)table.func_read_audio,
                        (const void*)table.func_is_keyframe, (const void*)table.func_get_audio_position,
                        (const void*)reader.read_video_capped, (const void*)reader.read_audio_capped}) {
    EXPECT_NE(f, nullptr);
  }
}

TEST_F(AviReaderTable, InfoReportsStreamsFormatsAndCounts) {
  AviSpec spec;
  spec.video_rate = 30000;
  spec.video_scale = 1001;
  spec.handler = 0x47504A4D;  // MJPG
  spec.codec_data = "abc";
  const AviFixture fx = build_avi(spec);
  INPUT_FILE_HANDLE h = open_fixture(fx);
  ASSERT_NE(h, nullptr);
  INPUT_FILE_INFO info;
  // Filled with a nonzero pattern so that a field func_info_get leaves unset shows up. The
  // reserved words in particular must come back as zero.
  std::memset(&info, 0x5A, sizeof info);
  ASSERT_TRUE(table.func_info_get(h, &info));
  EXPECT_EQ(info.stream_flags, static_cast<std::uint32_t>(INPUT_INFO_VIDEO | INPUT_INFO_AUDIO));
  EXPECT_EQ(info.video_rate, 30000);
  EXPECT_EQ(info.video_scale, 1001);
  EXPECT_EQ(info.frame_count, spec.frames);
  EXPECT_EQ(info.video_handler, 0x47504A4Du);
  // 40 header bytes and 3 bytes of codec data. The extra bytes appear only in this size, while
  // biSize stays 40.
  ASSERT_EQ(info.video_format_size, 43);
  EXPECT_EQ(info.video_format->biSize, 40u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(info.video_format) + 40, "abc", 3), 0);
  ASSERT_EQ(info.audio_format_size, 18);
  EXPECT_EQ(info.audio_format->wFormatTag, 1);
  EXPECT_EQ(info.audio_format->nChannels, 2);
  EXPECT_EQ(info.audio_format->nBlockAlign, 4);
  EXPECT_EQ(info.audio_sample_count, static_cast<std::int32_t>(fx.audio.size() / 4));
  for (const std::uint32_t word : info.reserved) EXPECT_EQ(word, 0u);
  // Closed before h takes the next handle, which would otherwise lose the first one.
  table.func_close(h);

  AviSpec vbr;
  vbr.vbr_audio = true;
  vbr.video = false;
  h = open_fixture(build_avi(vbr), "vbr.avi");
  ASSERT_NE(h, nullptr);
  // info still holds the values of the first file, so the check of the flags also shows that the
  // video flag is cleared for an audio-only file.
  ASSERT_TRUE(table.func_info_get(h, &info));
  EXPECT_EQ(info.stream_flags, static_cast<std::uint32_t>(INPUT_INFO_AUDIO | INPUT_INFO_AUDIO_POSITION));
  EXPECT_EQ(table.func_get_audio_position(h, 400), 20);  // the first chunk holds 20 bytes
  EXPECT_TRUE(table.func_is_keyframe(h, 3));              // no video: every frame is a keyframe
  table.func_close(h);
}

TEST_F(AviReaderTable, CappedReadsNeverWritePastTheCapacity) {
  const AviFixture fx = build_avi(AviSpec{});
  INPUT_FILE_HANDLE h = open_fixture(fx);
  ASSERT_NE(h, nullptr);
  const std::string& frame = fx.frames[1];
  std::vector<char> buffer(frame.size() + 16, '#');
  // One byte too few gives 0 and an unchanged buffer, not a shortened frame.
  EXPECT_EQ(reader.read_video_capped(h, 1, buffer.data(), frame.size() - 1), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), '#'));
  EXPECT_EQ(reader.read_video_capped(h, 1, buffer.data(), buffer.size()), static_cast<int>(frame.size()));
  EXPECT_EQ(std::string(buffer.data(), frame.size()), frame);
  // No capacity is passed here, so the buffer must already have room for the whole frame.
  EXPECT_EQ(table.func_read_video(h, 1, buffer.data()), static_cast<int>(frame.size()));
  EXPECT_EQ(table.func_read_video(h, 99, buffer.data()), 0);
  EXPECT_FALSE(table.func_is_keyframe(h, 1));
  EXPECT_TRUE(table.func_is_keyframe(h, 0));

  std::vector<char> audio(64, '#');
  // The capacity of 42 bytes holds 10 blocks of 4, so 10 is returned although 100 were asked for.
  // The 2 bytes left over stay untouched, as do the 22 behind them.
  EXPECT_EQ(reader.read_audio_capped(h, 0, 100, audio.data(), 4 * 10 + 2), 10);
  EXPECT_EQ(std::string(audio.data(), 40), fx.audio.substr(0, 40));
  EXPECT_EQ(std::string(audio.data() + 40, 24), std::string(24, '#'));
  // Start and count are in sample frames: start 2 is byte 8 of the audio, and 5 of them are 20
  // bytes.
  EXPECT_EQ(table.func_read_audio(h, 2, 5, audio.data()), 5);
  EXPECT_EQ(std::string(audio.data(), 20), fx.audio.substr(8, 20));
  EXPECT_EQ(table.func_read_audio(h, 0, -3, audio.data()), 0);
  table.func_close(h);
}

TEST_F(AviReaderTable, FilesItCannotReadAreRefused) {
  EXPECT_EQ(table.func_open(nullptr), nullptr);
  EXPECT_EQ(table.func_open(dir.file("missing.avi").c_str()), nullptr);
  write_file(dir.file("empty.avi"), "");
  EXPECT_EQ(table.func_open(dir.file("empty.avi").c_str()), nullptr);
  EXPECT_NE(avi_last_open_error().find("empty"), std::string::npos) << avi_last_open_error();
  // The length is given because the literal contains zero bytes, at which the string would
  // otherwise end. All 12 bytes form a RIFF header of another type.
  write_file(dir.file("wave.avi"), std::string("RIFF\x04\0\0\0WAVE", 12));
  EXPECT_EQ(table.func_open(dir.file("wave.avi").c_str()), nullptr);
  EXPECT_NE(avi_last_open_error().find("not a RIFF AVI"), std::string::npos) << avi_last_open_error();
  write_file(dir.file("good.avi"), build_avi(AviSpec{}).bytes);
  INPUT_FILE_HANDLE h = table.func_open(dir.file("good.avi").c_str());
  ASSERT_NE(h, nullptr);
  // The failed open before it left a message, so an empty string here shows that a successful open
  // clears it.
  EXPECT_EQ(avi_last_open_error(), "");
  table.func_close(h);
}

}  // namespace
}  // namespace zenfir::test
