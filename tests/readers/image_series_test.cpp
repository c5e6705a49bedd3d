// The still-image readers: BMP of every depth, top-down and bottom-up, PNG and JPEG,
// numbered series with a gap and with a member of another size, and damaged pictures.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/system_settings.h"
#include "input/image_series_reader.h"
#include "input/numbered_series.h"
#include "input/still_image_decoder.h"
#include "readers/reader_fixtures.h"
#include "sdk/zenfir_bitmap.h"
#include "support/required_tools.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// ffmpeg's own decode of a picture as bottom-up rows of bgr24 (padding excluded), to
// compare with what a reader delivers.
std::string reference_bgr24(const std::string& path) {
  // vflip puts the bottom row first, the order in which the readers deliver rows, and rawvideo
  // writes them without padding. When ffmpeg fails the result is empty, which the size check in
  // first_difference then reports.
  const test::ToolResult r = test::run_tool(
      {"ffmpeg", "-v", "error", "-i", path, "-vf", "vflip", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"});
  return r.exit_code == 0 ? r.out : std::string{};
}

// Brings a reader's frame into the shape of reference_bgr24: row padding is dropped, and of each
// pixel only the first three bytes are kept, so the fourth byte of a 32-bit frame is not compared.
std::string strip_rows(const std::vector<std::byte>& frame, int width, int height, int bytes_per_pixel) {
  // Rounds the row up to 4 bytes: 70 pixels of 3 bytes are 210, stored as 212. At 4 bytes per
  // pixel there is nothing to round.
  const std::size_t stride = (static_cast<std::size_t>(width) * bytes_per_pixel + 3) & ~std::size_t{3};
  std::string rows;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        rows += static_cast<char>(frame[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * bytes_per_pixel + c]);
  return rows;
}

// Where two pictures first differ, for a short failure message; -1 when they are equal.
long first_difference(const std::string& a, const std::string& b) {
  // Different lengths give -2, so a shortened or empty picture is never taken for an equal one or
  // mistaken for a difference at some position.
  if (a.size() != b.size()) return -2;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

// A missing or short format gives a header of zeros, so the size checks in the tests fail on plain
// numbers instead of reading past the buffer.
BITMAPINFOHEADER header_of(const test::BuiltinFile& file) {
  BITMAPINFOHEADER h{};
  if (file.video_format().size() >= sizeof h) std::memcpy(&h, file.video_format().data(), sizeof h);
  return h;
}

// member(n) is the name n steps after the given one, and member(0) gives the path back unchanged.
// A name without digits at its end has width 0 and no further members, only empty names.
TEST(NumberedSeriesName, SplitsPrefixDigitsAndExtension) {
  struct Case {
    const char* path;
    const char* prefix;
    // Count of digits in the number, which later members are padded to with zeros. It is a
    // minimum: 0998 goes on to 0999 and 1000, while 9 grows to 10. The limit of 18 digits keeps
    // the number within a signed 64-bit integer.
    int width;
    const char* member1;
    const char* member2;
  } cases[] = {
      {"/a/clip0998.bmp", "/a/clip", 4, "/a/clip0999.bmp", "/a/clip1000.bmp"},
      {"/a/photo.bmp", "/a/photo", 0, "", ""},
      {"/a/photo01.bmp", "/a/photo", 2, "/a/photo02.bmp", "/a/photo03.bmp"},
      {"/a/9.png", "/a/", 1, "/a/10.png", "/a/11.png"},
      {"/a/b.2/x", "/a/b.2/x", 0, "", ""},          // the dot is in the folder: no extension
      {"/a/img99", "/a/img", 2, "/a/img100", "/a/img101"},
      {"/a/1.2.png", "/a/1.", 1, "/a/1.3.png", "/a/1.4.png"},
      // A run longer than 18 digits keeps its head in the prefix.
      {"/a/x12345678901234567890.bmp", "/a/x12", 18, "/a/x12345678901234567891.bmp", "/a/x12345678901234567892.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const NumberedSeries s(c.path);
    EXPECT_EQ(s.prefix(), c.prefix);
    EXPECT_EQ(s.width(), c.width);
    EXPECT_EQ(s.member(0), c.path);
    EXPECT_EQ(s.member(1), c.member1);
    EXPECT_EQ(s.member(2), c.member2);
  }
}

// The readers take the largest picture size from the system settings, which are shared by the
// whole program. The fixture therefore saves them, sets a known limit, and puts them back after
// each test.
class ImageSeries : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::tools_present({"ffmpeg"}));
    saved_ = system_settings();
    // Far above any picture made here, so size is no reason for a refusal unless a test lowers the
    // limit itself.
    system_settings().width = 1920;
    system_settings().height = 1088;
  }
  // The seed picks the frame of the moving test pattern: trim drops that many frames and the next
  // one is written. Different seeds give different pictures, which lets a test see whether members
  // come in the right order. The file extension selects the format.
  bool make_picture(const std::string& name, const std::string& size, const std::string& pix_fmt, int seed = 0,
                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-vf",
                                  "trim=start_frame=" + std::to_string(seed), "-frames:v", "1", "-pix_fmt", pix_fmt};
    // Extra arguments come after the ones above, and ffmpeg takes the last of a repeated option,
    // so they can override the pixel format.
    args.insert(args.end(), extra.begin(), extra.end());
    return test::ffmpeg_make(args, dir_.file(name));
  }
  void TearDown() override { system_settings() = saved_; }
  test::TempDir dir_;
  SystemSettings saved_;
};

// Whatever depth is stored, the reader must deliver 24 bits. The width of 70 makes padding count:
// a delivered row is 210 bytes of pixels in 212, and a stored row of 1 bit per pixel needs 9 bytes
// but takes 12.
TEST_F(ImageSeries, BmpOfEveryDepthMatchesFfmpeg) {
  struct Case {
    const char* pix_fmt;
    std::vector<std::string> extra;
  } cases[] = {{"bgr24", {}}, {"bgra", {}}, {"pal8", {}}, {"rgb555le", {}}, {"monob", {}}, {"gray", {}},
               {"rgb565le", {}}, {"rgb4_byte", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pix_fmt);
    const std::string name = std::string("d_") + c.pix_fmt + ".bmp";
    ASSERT_TRUE(make_picture(name, "70x30", c.pix_fmt, 0, c.extra));
    test::BuiltinFile file(bmp_file_reader(), dir_.file(name));
    ASSERT_TRUE(file.is_open());
    // Compared as a whole and not through a mask, so any further flag, such as one for sound,
    // would fail.
    EXPECT_EQ(file.info().stream_flags, INPUT_INFO_VIDEO);
    EXPECT_EQ(file.info().frame_count, 1);
    const BITMAPINFOHEADER h = header_of(file);
    EXPECT_EQ(h.biWidth, 70);
    EXPECT_EQ(h.biHeight, 30);
    EXPECT_EQ(h.biBitCount, 24);
    std::vector<std::byte> frame(h.biSizeImage);
    ASSERT_EQ(file.read_video(0, frame), static_cast<int>(h.biSizeImage));
    // The reference is ffmpeg's decode of the same BMP file, not of the source pattern, so colours
    // lost in writing a low depth do not matter.
    EXPECT_EQ(first_difference(strip_rows(frame, 70, 30, 3), reference_bgr24(dir_.file(name))), -1);
  }
}

// A bottom-up BMP turned top-down by hand: same pixels, rows in the other order.
std::string top_down_copy(const std::string& bmp) {
  // Expects a bottom-up file with a positive height. The fields are read at their fixed places:
  // pixel offset at 10, width at 18, height at 22, bits per pixel at 28. The palette and
  // everything else before the pixels is kept as copied.
  std::string out = bmp;
  std::int32_t height;
  std::memcpy(&height, out.data() + 22, 4);
  std::uint32_t off;
  std::memcpy(&off, out.data() + 10, 4);
  std::int32_t width;
  std::memcpy(&width, out.data() + 18, 4);
  std::uint16_t bits;
  std::memcpy(&bits, out.data() + 28, 2);
  // The stored row depends on the depth: 34 pixels take 104 bytes at 24 bits but 8 bytes at 1 bit.
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  // Rows are taken from the original and not from the copy, since the copy's later rows would
  // already have been overwritten halfway through. With 18 rows, row 0 receives row 17.
  for (int y = 0; y < height; ++y)
    std::memcpy(out.data() + off + stride * y, bmp.data() + off + stride * (height - 1 - y), stride);
  // A negative height is how a BMP says that its first stored row is the top one.
  const std::int32_t negative = -height;
  std::memcpy(out.data() + 22, &negative, 4);
  return out;
}

// Opens each picture together with its reversed copy. Both must give identical buffers, padding
// bytes included, so the reader has to turn the rows round itself.
TEST_F(ImageSeries, TopDownBmpGivesTheSamePicture) {
  for (const char* pix_fmt : {"bgr24", "pal8", "monob", "bgra"}) {
    SCOPED_TRACE(pix_fmt);
    const std::string name = std::string("u_") + pix_fmt + ".bmp";
    ASSERT_TRUE(make_picture(name, "34x18", pix_fmt));
    test::write_file(dir_.file(std::string("t_") + name), top_down_copy(test::read_file(dir_.file(name))));
    test::BuiltinFile up(bmp_file_reader(), dir_.file(name));
    test::BuiltinFile down(bmp_file_reader(), dir_.file(std::string("t_") + name));
    ASSERT_TRUE(up.is_open());
    ASSERT_TRUE(down.is_open());
    std::vector<std::byte> a(header_of(up).biSizeImage), b(header_of(down).biSizeImage);
    ASSERT_GT(up.read_video(0, a), 0);
    ASSERT_GT(down.read_video(0, b), 0);
    EXPECT_EQ(a, b);
    // The delivered header must describe the delivered rows, which are bottom-up, so the negative
    // height of the file may not be passed on.
    EXPECT_GT(header_of(down).biHeight, 0);
  }
}

// For BMP the series is settled at opening. photo01 finds photo02 and stops at the missing 03,
// although 04 exists; clip1 stops before clip3, which is 40 pixels wide and not 32. Counting
// starts at the opened file and never goes back, so photo02 and clip4 stand alone.
TEST_F(ImageSeries, SeriesStopsAtAGapAndAtAnotherSize) {
  ASSERT_TRUE(make_picture("photo01.bmp", "32x24", "bgr24", 0));
  ASSERT_TRUE(make_picture("photo02.bmp", "32x24", "bgr24", 1));
  ASSERT_TRUE(make_picture("photo04.bmp", "32x24", "bgr24", 3));
  ASSERT_TRUE(make_picture("photo.bmp", "32x24", "bgr24", 3));
  ASSERT_TRUE(make_picture("clip1.bmp", "32x24", "bgr24", 0));
  ASSERT_TRUE(make_picture("clip2.bmp", "32x24", "bgr24", 1));
  ASSERT_TRUE(make_picture("clip3.bmp", "40x24", "bgr24", 2));
  ASSERT_TRUE(make_picture("clip4.bmp", "32x24", "bgr24", 3));
  struct Case {
    const char* first;
    int frames;
  } cases[] = {{"photo.bmp", 1}, {"photo01.bmp", 2}, {"photo02.bmp", 1}, {"clip1.bmp", 2}, {"clip4.bmp", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    test::BuiltinFile file(bmp_file_reader(), dir_.file(c.first));
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.info().frame_count, c.frames);
  }
  // The members are the right pictures, in order.
  test::BuiltinFile file(bmp_file_reader(), dir_.file("photo01.bmp"));
  std::vector<std::byte> frame(header_of(file).biSizeImage);
  ASSERT_GT(file.read_video(1, frame), 0);
  // The two members were made from different seeds, so a match with photo02 shows that index 1 is
  // really the second file.
  EXPECT_EQ(first_difference(strip_rows(frame, 32, 24, 3), reference_bgr24(dir_.file("photo02.bmp"))), -1);
  // One past the last member reads as 0 bytes.
  EXPECT_EQ(file.read_video(2, frame), 0);
}

// Unlike the BMP series, this one also counts members of another size. The mismatch shows only
// when such a frame is read: the read gives 0, the failure hook is told, and the buffer stays as
// it was.
TEST_F(ImageSeries, PngAndJpegSeriesWithAGapAndAMemberOfAnotherSize) {
  for (const char* ext : {"png", "jpg"}) {
    SCOPED_TRACE(ext);
    const std::string e = ext;
    // For jpg the extra argument replaces the rgb24 given before it.
    ASSERT_TRUE(make_picture("s001." + e, "48x32", "rgb24", 0, e == "jpg" ? std::vector<std::string>{"-pix_fmt", "yuvj420p"} : std::vector<std::string>{}));
    ASSERT_TRUE(make_picture("s002." + e, "40x32", e == "jpg" ? "yuvj420p" : "rgb24", 1));
    ASSERT_TRUE(make_picture("s003." + e, "48x32", e == "jpg" ? "yuvj420p" : "rgb24", 2));
    ASSERT_TRUE(make_picture("s004." + e, "64x40", e == "jpg" ? "yuvj420p" : "rgb24", 3));
    ASSERT_TRUE(make_picture("s006." + e, "48x32", e == "jpg" ? "yuvj420p" : "rgb24", 5));
    std::vector<std::pair<std::string, std::string>> failures;
    // The hook refers to the local list, so it has to be cleared before the list goes out of scope
    // at the end of each round.
    set_still_frame_failure_hook([&](const std::string& path, const std::string& why) { failures.emplace_back(path, why); });
    test::BuiltinFile file(still_image_file_reader(), dir_.file("s001." + e));
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.info().frame_count, 4);  // s005 is missing
    const BITMAPINFOHEADER h = header_of(file);
    EXPECT_EQ(h.biWidth, 48);
    EXPECT_EQ(h.biHeight, 32);
    EXPECT_EQ(h.biBitCount, 32);
    // Four bytes per pixel need no row padding, so the size is exactly 48 * 32 * 4 = 6144.
    EXPECT_EQ(h.biSizeImage, 48u * 32u * 4u);
    // The buffer has room for a larger picture, which must not be written there.
    std::vector<std::byte> frame(h.biSizeImage + 64 * 40 * 4, std::byte{0x5A});
    ASSERT_EQ(file.read_video(0, frame), static_cast<int>(h.biSizeImage));
    // PNG is lossless, so the pixels must match exactly. JPEG decoders may round differently, so
    // for jpg only sizes and results are checked.
    if (e == "png") {
      EXPECT_EQ(first_difference(strip_rows(frame, 48, 32, 4), reference_bgr24(dir_.file("s001.png"))), -1);
    }
    // Holds frame 0, so the comparison after the two failed reads shows that neither the smaller
    // nor the larger picture touched a single byte.
    std::vector<std::byte> before = frame;
    EXPECT_EQ(file.read_video(1, frame), 0);  // smaller
    EXPECT_EQ(file.read_video(3, frame), 0);  // larger
    EXPECT_EQ(frame, before);
    // Exactly two reports, in the order of the reads: the good frame 0 caused none, and each
    // failure names the file it belongs to.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].first, dir_.file("s002." + e));
    EXPECT_EQ(failures[1].first, dir_.file("s004." + e));
    // A failed member does not end the series; the next one of the right size can still be read.
    EXPECT_EQ(file.read_video(2, frame), static_cast<int>(h.biSizeImage));
    if (e == "png") {
      EXPECT_EQ(first_difference(strip_rows(frame, 48, 32, 4), reference_bgr24(dir_.file("s003.png"))), -1);
    }
    set_still_frame_failure_hook({});
  }
}

// A PNG ends at its closing chunk, so a second complete picture behind it must be neither an error
// nor another frame.
TEST_F(ImageSeries, PngWithTrailingDataIsOneFrame) {
  ASSERT_TRUE(make_picture("p.png", "16x16", "rgb24"));
  const std::string png = test::read_file(dir_.file("p.png"));
  test::write_file(dir_.file("twice.png"), png + png);
  test::BuiltinFile file(still_image_file_reader(), dir_.file("twice.png"));
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(file.info().frame_count, 1);
}

// Each damaged file has to be refused when it is opened, not at the first read.
TEST_F(ImageSeries, DamagedPicturesAreRefused) {
  ASSERT_TRUE(make_picture("b.bmp", "64x48", "bgr24"));
  ASSERT_TRUE(make_picture("p.png", "64x48", "rgb24"));
  ASSERT_TRUE(make_picture("j.jpg", "64x48", "yuvj420p"));
  const std::string bmp = test::read_file(dir_.file("b.bmp"));
  const std::string png = test::read_file(dir_.file("p.png"));
  const std::string jpg = test::read_file(dir_.file("j.jpg"));
  std::string png_bad_crc = png;
  // Flips bits of one byte in the middle and leaves the length alone, so the damage shows only in
  // the content and its checksum.
  png_bad_crc[png.size() / 2] ^= 0x55;
  struct Case {
    const char* name;
    std::string bytes;
    // Chooses the reader: the BMP reader when true, the general still-image reader otherwise.
    bool bmp;
  } cases[] = {
      {"cut.bmp", bmp.substr(0, 4449), true},
      {"head.bmp", bmp.substr(0, 30), true},
      {"cut.png", png.substr(0, png.size() / 2), false},
      {"crc.png", png_bad_crc, false},
      {"cut.jpg", jpg.substr(0, jpg.size() / 2), false},
      {"head.jpg", jpg.substr(0, 20), false},
      {"empty.png", "", false},
  };
  // The full bmp needs 192 * 48 = 9216 bytes for its rows alone, so the 4449 bytes of cut.bmp end
  // in the middle of the pixels, while the 30 bytes of head.bmp do not even hold the headers,
  // which take 54.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(dir_.file(c.name), c.bytes);
    test::BuiltinFile file(c.bmp ? bmp_file_reader() : still_image_file_reader(), dir_.file(c.name));
    EXPECT_FALSE(file.is_open());
  }
}

// First the limit is one pixel too narrow while the height has plenty of room, so width alone must
// cause the refusal. Then it equals the picture, 200 x 100, which must be accepted.
TEST_F(ImageSeries, PicturesLargerThanTheLargestFrameAreRefused) {
  ASSERT_TRUE(make_picture("big.png", "200x100", "rgb24"));
  ASSERT_TRUE(make_picture("big.bmp", "200x100", "bgr24"));
  system_settings().width = 199;
  system_settings().height = 1000;
  EXPECT_FALSE(test::BuiltinFile(still_image_file_reader(), dir_.file("big.png")).is_open());
  EXPECT_FALSE(test::BuiltinFile(bmp_file_reader(), dir_.file("big.bmp")).is_open());
  // The new limit applies to the next opening, so the readers must look the settings up each time
  // and not keep an earlier value.
  system_settings().width = 200;
  system_settings().height = 100;
  EXPECT_TRUE(test::BuiltinFile(still_image_file_reader(), dir_.file("big.png")).is_open());
  EXPECT_TRUE(test::BuiltinFile(bmp_file_reader(), dir_.file("big.bmp")).is_open());
}

// A small file announcing a huge picture is refused from its header, before decoding.
TEST_F(ImageSeries, AnnouncedSizesAreCappedBeforeDecoding) {
  ASSERT_TRUE(make_picture("small.png", "16x16", "rgb24"));
  ASSERT_TRUE(make_picture("small.jpg", "16x16", "yuvj420p"));
  std::string png = test::read_file(dir_.file("small.png"));
  std::string jpg = test::read_file(dir_.file("small.jpg"));
  // Gives a view and not a copy, so it is made anew for each call after the strings have been
  // changed.
  const auto as_bytes = [](const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); };
  // Shows that both files decode when the limit matches them exactly. One pixel less in width for
  // the png, or in height for the jpg, is then enough for a refusal.
  EXPECT_TRUE(decode_still_image(as_bytes(png), 16, 16).frame);
  EXPECT_TRUE(decode_still_image(as_bytes(jpg), 16, 16).frame);
  EXPECT_FALSE(decode_still_image(as_bytes(png), 15, 16).frame);
  EXPECT_FALSE(decode_still_image(as_bytes(jpg), 16, 15).frame);
  // IHDR width and height (big-endian at 16 and 20) set to 60000; the CRC no longer
  // matters, the header is read first.
  for (std::size_t at : {16u, 20u}) png.replace(at, 4, std::string("\x00\x00\xEA\x60", 4));
  // 60000 x 60000 pixels at 4 bytes each would take 14.4 GB, so the refusal has to come before any
  // memory is set aside for them.
  const auto bomb = decode_still_image(as_bytes(png), 1920, 1088);
  EXPECT_FALSE(bomb.frame);
  // The text matters as much as the refusal: an error about the broken checksum would mean that
  // the size was not what stopped it.
  EXPECT_EQ(bomb.error, "the picture is larger than the largest frame");
  // FF C0 starts the frame header of a baseline JPEG. Two bytes of marker, two of length and one
  // of precision come first, so the height is at 5 and the width at 7, both big-endian. The 4
  // bytes replaced set each to 0xEA60, which is 60000.
  const std::size_t sof = jpg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  jpg.replace(sof + 5, 4, std::string("\xEA\x60\xEA\x60", 4));
  EXPECT_EQ(decode_still_image(as_bytes(jpg), 1920, 1088).error, "the picture is larger than the largest frame");
}

}  // namespace
}  // namespace zenfir
