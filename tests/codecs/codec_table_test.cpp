// The codec table: what is listed and in which order, the capability and option bits,
// lookups, selecting a codec into a compression record, the pixel format the writer
// hands over, and the warning for a codec that is not installed.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "output/codec_table.h"
#include "output/video_encoder_lavc.h"
#include "platform/settings.h"
#include "resources/message_box.h"

namespace zenfir {
namespace {

uint32_t code(const char* text) { return fourcc_from_text(text); }

// Probing the encoders is done once for the suite, and the shared table is only read. Tests that
// change flags, values or settings enumerate a table of their own, so the order of the tests does
// not matter.
class CodecTableTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    probed_ = new CodecTable;
    // No settings file is given, so the entries carry their default options.
    probed_->enumerate(nullptr, probe_lavc_encoder);
  }
  static void TearDownTestSuite() {
    delete probed_;
    probed_ = nullptr;
  }
  void TearDown() override {
    // The hook captures the fixture, which is destroyed after the test; left in place it would
    // write into a dead object. The message functions of the shared table are dropped for the same
    // reason of not leaking into the next test.
    set_message_box_hook({});
    codec_table().set_messages({});
  }

  // Catches the message boxes shown meanwhile.
  std::vector<std::string>& catch_boxes() {
    codec_table().set_messages(boxed_user_messages());  // as the Engine hands them
    // Answers OK at once instead of showing a box, so a test run never waits for a user. The
    // returned reference is the fixture's own list, which keeps growing while the hook is set.
    set_message_box_hook([this](std::string_view text, std::string_view, MessageStyle) {
      boxes_.emplace_back(text);
      return kIdOk;
    });
    return boxes_;
  }

  static CodecTable* probed_;
  std::vector<std::string> boxes_;
};
CodecTable* CodecTableTest::probed_ = nullptr;

TEST_F(CodecTableTest, ListsEveryRunnableCodecInOrderThenTheSpecialEntries) {
  const CodecTable& t = *probed_;
  std::vector<std::string> codes;
  // Compares codes by position, so an encoder absent from the linked libavcodec makes this test
  // fail and not merely shortens the list.
  for (int i = 0; i < t.count(); ++i) codes.emplace_back(t.entry(i).fourcc);
  const std::vector<std::string> expected = {"H264", "FFV1", "HFYU", "FFVH", "ULRG", "ULY2", "ULY0", "M8RG",
                                             "M8Y2", "MJPG", "FMP4", "XVID", "MPNG", "v210", "YC48", "YUY2", ""};
  EXPECT_EQ(codes, expected);
  // The flags are compared whole, so any capability or option bit added to the two special entries
  // is noticed.
  EXPECT_EQ(t.entry(t.count() - 2).flags, 0x30000000u);
  EXPECT_EQ(t.entry(t.count() - 1).flags, 0x30000000u);
  EXPECT_STREQ(t.entry(t.count() - 1).name, "未圧縮");
  EXPECT_STREQ(t.entry(t.count() - 2).name, "YUY2");
  const std::vector<int> list = t.compressor_list();
  ASSERT_EQ(static_cast<int>(list.size()), t.count());
  EXPECT_EQ(list.back(), t.count() - 1);
}

TEST_F(CodecTableTest, CapabilityBitsFollowWhatEachCodecCanDo) {
  // Bits named in neither column are not checked. A new capability bit therefore passes unnoticed
  // until a case names it.
  struct Case {
    const char* fourcc;
    uint32_t has, lacks;
  };
  const uint32_t qkd = kCodecQuality | kCodecKeyFrames | kCodecDataRate;
  const Case cases[] = {
      {"H264", kCodecCompressor | kCodecAcceptsYuy2 | qkd | kCodecHasConfigure, kCodecTemporal},
      {"FMP4", kCodecCompressor | kCodecAcceptsYuy2 | qkd, kCodecTemporal},
      {"MJPG", kCodecCompressor | kCodecAcceptsYuy2 | kCodecQuality, kCodecKeyFrames | kCodecDataRate},
      {"FFV1", kCodecCompressor | kCodecAcceptsYuy2 | kCodecKeyFrames, kCodecQuality | kCodecDataRate},
      {"ULRG", kCodecCompressor | kCodecHasConfigure, kCodecAcceptsYuy2 | qkd},
      {"MPNG", kCodecCompressor, kCodecAcceptsYuy2 | qkd},
      {"YC48", kCodecCompressor, kCodecAcceptsYuy2 | qkd | kCodecHasConfigure},
  };
  for (const Case& c : cases) {
    const int i = probed_->find(code(c.fourcc));
    ASSERT_GE(i, 0) << c.fourcc;
    const uint32_t flags = probed_->entry(i).flags;
    // All bits of the has column must be set, while the next check wants none of the lacks column.
    EXPECT_EQ(flags & c.has, c.has) << c.fourcc;
    EXPECT_EQ(flags & c.lacks, 0u) << c.fourcc;
    // Without a settings file every user option starts switched on.
    EXPECT_EQ(flags & (kCodecListed | kCodecUserOptions), kCodecListed | kCodecUserOptions) << c.fourcc;
  }
  const CODEC_ENTRY& x264 = probed_->entry(probed_->find(code("H264")));
  EXPECT_EQ(x264.quality, 5490);
  EXPECT_EQ(x264.keyframe, 250);
  EXPECT_EQ(x264.datarate, 300);
}

TEST_F(CodecTableTest, ProbeDecidesWhatIsListed) {
  CodecTable t;
  // A library without H.264 and with an FFV1 that refuses YUY2.
  t.enumerate(nullptr, [](const CodecDescriptor& d, bool yuy2) {
    // Refused for both values of yuy2, so the codec is left out of the table altogether.
    if (d.fourcc == "H264") return false;
    // Refused for YUY2 only: FFV1 stays listed as a compressor and merely loses the bit for
    // accepting YUY2.
    return !(d.fourcc == "FFV1" && yuy2);
  });
  EXPECT_EQ(t.find(code("H264")), -1);
  EXPECT_FALSE(t.can_compress(code("H264")));
  // An unlisted code gets the name of the uncompressed entry, so a caller cannot tell from the
  // name alone that the lookup failed; find and can_compress tell it.
  EXPECT_EQ(t.name(code("H264")), "未圧縮");
  const int ffv1 = t.find(code("FFV1"));
  ASSERT_GE(ffv1, 0);
  EXPECT_TRUE(t.entry(ffv1).flags & kCodecCompressor);
  EXPECT_FALSE(t.entry(ffv1).flags & kCodecAcceptsYuy2);
}

TEST_F(CodecTableTest, UserOptionsComeFromAndGoToTheCodecSection) {
  IniFile ini;
  // The key is in lower case on purpose and must still reach the H264 entry. MJPG has no key and
  // so keeps all three options, the value 7 below.
  ini.load_text("[codec]\nh264=1\nFFV1=0\n");
  CodecTable t;
  t.enumerate(&ini, probe_lavc_encoder);
  EXPECT_EQ(t.entry(t.find(code("H264"))).flags & kCodecUserOptions, 1u);
  EXPECT_EQ(t.entry(t.find(code("FFV1"))).flags & kCodecUserOptions, 0u);
  EXPECT_EQ(t.entry(t.find(code("MJPG"))).flags & kCodecUserOptions, 7u);
  // The value 1 switches on just the option to decompress as YUY2, and 0 switches it off.
  EXPECT_TRUE(t.decompress_as_yuy2(code("h264")));
  EXPECT_FALSE(t.decompress_as_yuy2(code("FFV1")));

  t.entry(t.find(code("MJPG"))).flags &= ~kCodecKeepState;
  // Keep-open is a passing state and not a user option. Saving must leave it out of the file and
  // also clear it in the entry, which the last check of this test looks at.
  t.entry(t.find(code("MJPG"))).flags |= kCodecKeepOpen;
  IniFile out;
  ASSERT_TRUE(t.save_options(out));
  // MJPG started with 7; without the keep-state bit 3 remains, and the keep-open bit adds nothing
  // to it.
  EXPECT_EQ(out.get_int("codec", "MJPG", -1), 3);
  EXPECT_EQ(out.get_int("codec", "H264", -1), 1);
  EXPECT_EQ(out.get_int("codec", "YUY2", -1), -1) << "special entries have no options key";
  EXPECT_FALSE(t.entry(t.find(code("MJPG"))).flags & kCodecKeepOpen);
}

TEST_F(CodecTableTest, LookupsCompareCodesAsTheSameCodec) {
  EXPECT_EQ(probed_->find(code("h264")), probed_->find(code("H264")));
  // Both the code "DIB " and the code 0 stand for uncompressed video, which is the last entry.
  EXPECT_EQ(probed_->find(code("DIB ")), probed_->count() - 1);
  EXPECT_EQ(probed_->find(0), probed_->count() - 1);
  EXPECT_EQ(probed_->find(code("WXYZ")), -1);
  EXPECT_EQ(probed_->name(code("ffv1")), "FFV1");
  EXPECT_EQ(probed_->name(code("WXYZ")), "未圧縮");
  EXPECT_TRUE(probed_->can_compress(code("m8rg")));
  EXPECT_FALSE(probed_->can_compress(kFourccYuy2)) << "the special entries run no codec";
}

TEST_F(CodecTableTest, OutputBitmapFollowsTheCodecAndItsYuy2Option) {
  CodecTable t;
  t.enumerate(nullptr, probe_lavc_encoder);
  struct Case {
    const char* fourcc;
    // False clears the entry's option before the bitmap is asked for. True leaves the entry as it
    // is, which does not help ULRG: it cannot take YUY2 and gets 24-bit RGB anyway.
    bool yuy2_option;
    uint32_t compression;
    int bits;
  };
  const Case cases[] = {
      {"H264", true, kFourccYuy2, 16},  {"H264", false, 0, 24}, {"ULRG", true, 0, 24},
      {"YUY2", true, kFourccYuy2, 16},  {"WXYZ", true, 0, 24},  {"", true, 0, 24},
      {"YC48", true, kFourccYc48, 48},
  };
  for (const Case& c : cases) {
    const int i = t.find(code(c.fourcc));
    // The table is shared by all cases and the option is not restored, so the H264 case with the
    // option on has to come before the one with it off.
    if (i >= 0 && !c.yuy2_option) t.entry(i).flags &= ~kCodecCompressYuy2;
    BITMAPINFOHEADER h;
    t.output_bitmap(code(c.fourcc), h, 321, 240);
    EXPECT_EQ(h.biCompression, c.compression) << c.fourcc;
    EXPECT_EQ(h.biBitCount, c.bits) << c.fourcc;
    EXPECT_EQ(h.biWidth, 321);
    EXPECT_EQ(h.biHeight, 240);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biSizeImage, codec_frame_bytes(c.bits, 321, 240)) << c.fourcc;
  }
  // Rows are padded to 4 bytes: 321 * 3 = 963 becomes 964, 321 * 2 = 642 becomes 644, and 3 * 6 =
  // 18 becomes 20.
  EXPECT_EQ(codec_frame_bytes(24, 321, 240), 964u * 240);
  EXPECT_EQ(codec_frame_bytes(16, 321, 240), 644u * 240);
  EXPECT_EQ(codec_frame_bytes(48, 3, 2), 20u * 2);
}

TEST_F(CodecTableTest, SelectTakesTheEntrysValuesAndConfiguration) {
  CodecTable t;
  t.enumerate(nullptr, probe_lavc_encoder);
  const int x264 = t.find(code("H264"));
  // Values that differ from the defaults, so the checks can tell that select copies the entry's
  // current state. The data rate is left at its default of 300.
  t.entry(x264).quality = 8100;
  t.entry(x264).keyframe = 12;
  t.settings(x264).preset = 1;
  VideoCompressorImage r{};
  ASSERT_TRUE(t.select(r, code("h264")));
  // The record gets the code as the table spells it, not the lower-case one that was asked for.
  EXPECT_EQ(r.fourcc, code("H264"));
  EXPECT_EQ(r.quality, 8100);
  EXPECT_EQ(r.keyframe, 12);
  EXPECT_EQ(r.datarate, 300);
  // A non-zero size means that the configuration was stored in the record itself.
  ASSERT_GT(r.state_size, 0);
  EXPECT_EQ(t.settings_for_record(r).preset, 1);

  // Without the keep-state option no configuration goes into the record.
  t.entry(x264).flags &= ~kCodecKeepState;
  VideoCompressorImage plain{};
  ASSERT_TRUE(t.select(plain, code("H264")));
  EXPECT_EQ(plain.state_size, 0);

  // A codec without a quality setting leaves quality 0; a special entry sets only the code.
  VideoCompressorImage lossless{};
  // A leftover value shows that select resets the quality; without it the 0 below could just be
  // the initial one.
  lossless.quality = 5000;
  ASSERT_TRUE(t.select(lossless, code("ULRG")));
  EXPECT_EQ(lossless.quality, 0);
  VideoCompressorImage raw{};
  // The opposite check: for a special entry the old value must survive.
  raw.quality = 4444;
  ASSERT_TRUE(t.select(raw, kFourccYuy2));
  EXPECT_EQ(raw.fourcc, kFourccYuy2);
  EXPECT_EQ(raw.quality, 4444);
}

TEST_F(CodecTableTest, RecordStateWinsOnlyWhenTheCodecKeepsIt) {
  CodecTable t;
  t.enumerate(nullptr, probe_lavc_encoder);
  const int x264 = t.find(code("H264"));
  t.settings(x264).preset = 3;
  VideoCompressorImage r{};
  t.select(r, code("H264"));
  // The record now holds preset 3 and the entry 7, so each result below shows which of the two was
  // used.
  t.settings(x264).preset = 7;
  EXPECT_EQ(t.settings_for_record(r).preset, 3);
  t.entry(x264).flags &= ~kCodecKeepState;
  EXPECT_EQ(t.settings_for_record(r).preset, 7);
  // Keeping state is switched on again, so that only the damaged record can explain why the
  // entry's preset is used.
  t.entry(x264).flags |= kCodecKeepState;
  r.state[0] = 'X';  // damaged: the entry's own configuration is used
  EXPECT_EQ(t.settings_for_record(r).preset, 7);
}

TEST_F(CodecTableTest, UnknownCodeWarnsInsteadOfFallingBackQuietly) {
  auto& boxes = catch_boxes();
  VideoCompressorImage r{};
  r.fourcc = code("WXYZ");
  EXPECT_FALSE(compressor_codec_available(r));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("WXYZ"), std::string::npos);

  boxes.clear();
  VideoCompressorImage none{};
  // Code 0 means no compression, so it needs no codec and no warning.
  EXPECT_TRUE(compressor_codec_available(none));
  none.fourcc = kFourccYuy2;
  // compressor_codec_available is given no table, so the shared codec_table() is filled here and
  // not the suite's own probed_.
  codec_table().enumerate(nullptr, probe_lavc_encoder);
  EXPECT_TRUE(compressor_codec_available(none));
  r.fourcc = code("ffv1");
  EXPECT_TRUE(compressor_codec_available(r));
  EXPECT_TRUE(boxes.empty());

  VideoCompressorImage chosen{};
  chosen.fourcc = code("H264");
  EXPECT_FALSE(compressor_select(chosen, code("QQQQ")));
  // A failed selection resets the code to uncompressed and does not leave the earlier H264 in
  // place.
  EXPECT_EQ(chosen.fourcc, 0u);
  EXPECT_EQ(boxes.size(), 1u);
  // The writer gets no encoder for such a record (it then fails with "video compression failed").
  chosen.fourcc = code("QQQQ");
  EXPECT_EQ(lavc_encoder_factory(codec_table())(chosen), nullptr);
  chosen.fourcc = kFourccYuy2;
  EXPECT_EQ(lavc_encoder_factory(codec_table())(chosen), nullptr);
}

TEST_F(CodecTableTest, Yc48IsStoredAsItIs) {
  VideoCompressorImage r{};
  ASSERT_TRUE(probed_->select(r, kFourccYc48));
  auto encoder = lavc_encoder_factory(*probed_)(r);
  ASSERT_NE(encoder, nullptr);
  BITMAPINFOHEADER h;
  probed_->output_bitmap(kFourccYc48, h, 5, 3);
  // The size of 48 bytes is right for 5 x 3 at 24 bits (16 * 3), so only the pixel format can be
  // the reason for the refusal. The same encoder must still start with the proper header
  // afterwards.
  EXPECT_FALSE(encoder->start(BITMAPINFOHEADER{40, 5, 3, 1, 24, 0, 48, 0, 0, 0, 0}, 30, 1, r))
      << "RGB frames are no YC48 frames";
  ASSERT_TRUE(encoder->start(h, 30, 1, r));
  BITMAPINFOHEADER format;
  // A successful start leaves the stream's format in the record. It is a plain byte buffer there,
  // hence the copy instead of a cast.
  std::memcpy(&format, r.output_format, sizeof format);
  EXPECT_EQ(format.biCompression, kFourccYc48);
  EXPECT_EQ(format.biBitCount, 48);
  // A row of 5 * 6 = 30 bytes is padded to 32, so the frame has 96 bytes, and the padding has to
  // come back unchanged too.
  std::vector<std::byte> frame(h.biSizeImage);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::byte(i * 7);
  std::vector<std::byte> out;
  bool key = false;
  ASSERT_TRUE(encoder->encode(frame, out, key));
  EXPECT_EQ(out, frame);
  EXPECT_TRUE(key);
  EXPECT_FALSE(encoder->encode(std::span(frame).first(frame.size() - 1), out, key)) << "a short frame is refused";
}

TEST_F(CodecTableTest, EncoderRefusesFormatsItCannotTake) {
  struct Case {
    const char* fourcc;
    BITMAPINFOHEADER input;
  };
  // Besides the formats marked at the end of their lines, there is a width of 0 and one of 100000.
  // The image size of 100 is far below the 960 * 240 = 230400 bytes that the frame needs.
  const Case cases[] = {
      {"ULRG", BITMAPINFOHEADER{40, 320, 240, 1, 16, kFourccYuy2, 320 * 2 * 240, 0, 0, 0, 0}},  // RGB only
      {"H264", BITMAPINFOHEADER{40, 320, 240, 1, 32, 0, 320 * 4 * 240, 0, 0, 0, 0}},           // 32-bit RGB
      {"H264", BITMAPINFOHEADER{40, 0, 240, 1, 24, 0, 0, 0, 0, 0, 0}},
      {"H264", BITMAPINFOHEADER{40, 320, 240, 1, 24, 0, 100, 0, 0, 0, 0}},                     // size too small
      {"HFYU", BITMAPINFOHEADER{40, 321, 240, 1, 16, kFourccYuy2, 322 * 2 * 240, 0, 0, 0, 0}},  // odd YUY2 width
      {"FFV1", BITMAPINFOHEADER{40, 100000, 2, 1, 24, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    VideoCompressorImage r{};
    ASSERT_TRUE(probed_->select(r, code(c.fourcc)));
    auto encoder = lavc_encoder_factory(*probed_)(r);
    // Selecting the codec and creating the encoder must both work, so the refusal can only come
    // from start.
    ASSERT_NE(encoder, nullptr);
    EXPECT_FALSE(encoder->start(c.input, 30, 1, r)) << c.fourcc << " " << c.input.biWidth;
    std::vector<std::byte> out;
    bool key;
    const std::vector<std::byte> frame(1000);
    EXPECT_FALSE(encoder->encode(frame, out, key)) << "an encoder that did not start takes no frames";
  }
}

}  // namespace
}  // namespace zenfir
