/*
 * Tests how a request for an edit frame becomes a cached picture: the frame's reference plus an
 * offset gives a key, a key already held gives back the same image, and a new one goes through the
 * reader, the colour conversion and, where the size differs, the resizer. The fixture works on the
 * shared cache behind source_frame_cache() and plugs in a fake reader that logs its calls, so a
 * test can tell a hit from a read by counting. The fixture's cache has 8 slots, and the
 * replacement tests depend on that number. The last two tests use caches of their own.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "color/color_selection.h"
#include "filters/source_frame_resizer.h"
#include "color/source_frame_cache.h"
#include "colorsel_support.h"
#include "edit/edit_session.h"
#include "edit/frame_ref.h"
#include "filters/resize_engine.h"

namespace zenfir::test {
namespace {

// A source file of the fake reader: uniform frames whose luma level tells the frame.
struct FakeFile {
  int width = 40;
  int height = 32;
  std::uint32_t compression = ZF_FORMAT_YUY2;
  int bit_count = 16;
  std::vector<std::uint8_t> palette;
};

// The modulo is taken twice so that negative frames also land in 0 to 199: frame -1 gives -1 + 200
// = 199 and level 215, frame -256 gives -56 + 200 = 144 and level 160. Levels therefore stay
// within 16 to 215, and frames 200 apart share one.
std::uint8_t level_of(int frame) { return static_cast<std::uint8_t>(16 + ((frame % 200) + 200) % 200); }

// YC48 luma of a YUY2 level with neutral colour, BT.601 form.
int16_t luma_601(std::uint8_t level) {
  // Two pixels as luma, Cb, luma, Cr, with 128 as neutral chroma; they convert to two triples,
  // hence the six outputs.
  const std::uint8_t pair[4] = {level, 128, level, 128};
  std::int16_t out[6];
  plain_color_kernels().yuy2_to_yc48_bt601(pair, out, 2);
  return out[0];
}

// The buffers are 64 x 48 while the edit is 40 x 32, so rows must be stepped by the geometry's
// line size and not by the edit width.
class SourceCacheTest : public ::testing::Test {
 protected:
  static constexpr int kEditW = 40;
  static constexpr int kEditH = 32;
  static constexpr int kFrames = 20;

  void SetUp() override {
    edit_ = EditSession::create(SessionGeometry{64, 48, 100, false});
    ASSERT_TRUE(edit_);
    edit_->image().session_flags |= kSessionOpen;
    edit_->image().width = kEditW;
    edit_->image().height = kEditH;
    ASSERT_TRUE(edit_->set_frame_count(kFrames));
    for (int n = 0; n < kFrames; ++n) edit_->columns().video_ref[n] = encode_frame_ref(0, n);
    files_[0] = FakeFile{};
    ASSERT_TRUE(cache().configure(8, geometry_));
    cache().set_resizer(source_frame_resizer());
    cache().set_reader([this](EditSession&, int file, int frame) { return deliver(file, frame); });
  }
  // The reader's lambda holds this fixture's address and the shared cache outlives the fixture, so
  // it has to be taken out before the fixture goes.
  void TearDown() override { cache().set_reader({}); }

  static SourceFrameCache& cache() { return source_frame_cache(); }

  std::optional<DeliveredFrame> deliver(int file, int frame) {
    // Logged before the lookup, so a request for a file that does not exist counts as a read too.
    reads_.emplace_back(file, frame);
    auto it = files_.find(file);
    if (it == files_.end()) return std::nullopt;
    const FakeFile& f = it->second;
    const std::size_t row = f.compression == ZF_FORMAT_YUY2 ? yuy2_row_bytes(f.width) : rgb_row_bytes(f.width, f.bit_count);
    // The fixture keeps the buffer because out.bits points into it after this function has
    // returned; appending to a deque leaves references to earlier elements valid.
    std::vector<std::uint8_t>& bytes = delivered_.emplace_back(row * static_cast<std::size_t>(f.height), 0);
    if (f.compression == ZF_FORMAT_YUY2) {
      for (std::size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = level_of(frame);
        bytes[i + 1] = 128;
      }
    } else if (f.bit_count == 8) {
      // Palette indexes run 0, 1, 2, 0 and so on along each row, so the first three pixels show
      // the first three colours.
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) bytes[row * static_cast<std::size_t>(y) + x] = static_cast<std::uint8_t>(x % 3);
    }
    DeliveredFrame out;
    out.bits = reinterpret_cast<const std::byte*>(bytes.data());
    out.bytes = bytes.size();
    out.header.biSize = 40;
    out.header.biWidth = f.width;
    out.header.biHeight = f.height;
    out.header.biBitCount = static_cast<uint16_t>(f.bit_count);
    out.header.biCompression = f.compression;
    out.palette = f.palette;
    out.width = f.width;
    out.height = f.height;
    return out;
  }

  int reads_of(int file, int frame) const {
    return static_cast<int>(std::count(reads_.begin(), reads_.end(), std::make_pair(file, frame)));
  }
  static int16_t luma_at(const void* image, int x, int y, const ChainGeometry& g) {
    return reinterpret_cast<const YC48_PIXEL*>(static_cast<const std::uint8_t*>(image) + g.line_bytes() * y)[x].y;
  }
  // Every pixel of the edit-sized image equals `want`.
  bool uniform(const void* image, YC48_PIXEL want) const {
    for (int y = 0; y < kEditH; ++y)
      for (int x = 0; x < kEditW; ++x) {
        const YC48_PIXEL p =
            reinterpret_cast<const YC48_PIXEL*>(static_cast<const std::uint8_t*>(image) + geometry_.line_bytes() * y)[x];
        if (p.y != want.y || p.cb != want.cb || p.cr != want.cr) return false;
      }
    return true;
  }

  ChainGeometry geometry_{64, 48, 6};
  std::unique_ptr<EditSession> edit_;
  std::map<int, FakeFile> files_;
  std::vector<std::pair<int, int>> reads_;
  std::deque<std::vector<std::uint8_t>> delivered_;
};

TEST_F(SourceCacheTest, HitReturnsTheSameImageWithoutReadingAgain) {
  const void* first = source_frame_image(*edit_, 3, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(luma_at(first, 5, 5, geometry_), luma_601(level_of(3)));
  EXPECT_EQ(source_frame_image(*edit_, 3, 0), first);
  // Frame 2 moved by one is the same source frame: the same key.
  EXPECT_EQ(source_frame_image(*edit_, 2, 1), first);
  EXPECT_EQ(reads_of(0, 3), 1);
  EXPECT_EQ(reads_.size(), 1u);
}

TEST_F(SourceCacheTest, LeastRecentlyUsedSlotIsReplaced) {
  for (int n = 0; n < 8; ++n) source_frame_image(*edit_, n, 0);
  // Empty slots are taken in order.
  for (int s = 0; s < 8; ++s) EXPECT_EQ(cache().slot_key(s), encode_frame_ref(0, s));
  source_frame_image(*edit_, 0, 0);  // frame 0 becomes the most recent
  source_frame_image(*edit_, 8, 0);  // replaces frame 1, the least recent
  EXPECT_EQ(cache().slot_key(1), encode_frame_ref(0, 8));
  source_frame_image(*edit_, 0, 0);
  EXPECT_EQ(reads_of(0, 0), 1);
  source_frame_image(*edit_, 1, 0);
  EXPECT_EQ(reads_of(0, 1), 2);
  // Nine different frames, then the first again: read a second time.
  cache().clear();
  reads_.clear();
  // Nine frames go through eight slots, so frame 18 pushes out frame 10, the oldest.
  for (int n = 10; n < 19; ++n) source_frame_image(*edit_, n, 0);
  source_frame_image(*edit_, 10, 0);
  EXPECT_EQ(reads_of(0, 10), 2);
}

TEST_F(SourceCacheTest, ClearAndRenumberSetStampsAndCounter) {
  for (int n : {5, 2, 7}) source_frame_image(*edit_, n, 0);
  // The empty cache starts counting at 1 and each of the three requests adds one.
  EXPECT_EQ(cache().counter(), 4u);
  // Replaces the stamps by ranks in key order, forgetting the order of use: a filled slot's stamp
  // is the number of slots with a smaller key. Frame 2 has the five empty slots below it and gets
  // 5, frame 7 has those and two frames and gets 7; the counter goes on from 8, the slot count.
  cache().renumber();
  // Empty slots (the smallest key, read signed) count as older than every frame.
  EXPECT_EQ(cache().slot_stamp(0), 6u);  // frame 5: five empty slots and frame 2 below it
  EXPECT_EQ(cache().slot_stamp(1), 5u);
  EXPECT_EQ(cache().slot_stamp(2), 7u);
  for (int s = 3; s < 8; ++s) EXPECT_EQ(cache().slot_stamp(s), 0u);
  EXPECT_EQ(cache().counter(), 8u);
  source_frame_image(*edit_, 9, 0);
  EXPECT_EQ(cache().slot_key(3), encode_frame_ref(0, 9));
  // The counter is raised before it is stamped: 8 becomes 9.
  EXPECT_EQ(cache().slot_stamp(3), 9u);
  cache().clear();
  EXPECT_EQ(cache().counter(), 1u);
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(cache().slot_key(s), kEmptySourceKey);
    EXPECT_EQ(cache().slot_stamp(s), 0u);
  }
}

// A key holds file and frame in one number, so going back past frame 0 must not slip into the
// previous file. The fake reader's log shows the pair that the key decoded to.
TEST_F(SourceCacheTest, KeysDecodeWithTheBias) {
  files_[1] = FakeFile{};
  struct Case {
    int file, frame, offset;
    int want_file, want_frame;
  };
  const Case cases[] = {
      {1, 0, -1, 1, -1},      // before the start of file 1: still file 1
      {1, 0, -256, 1, -256},  // the furthest back the bias reaches
      {0, 0, -1, 0, -1},      // wraps below zero and still names file 0
      {1, 10, 5, 1, 15},
      {0, 3, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    edit_->columns().video_ref[4] = encode_frame_ref(c.file, c.frame);
    reads_.clear();
    cache().clear();
    source_frame_image(*edit_, 4, c.offset);
    ASSERT_EQ(reads_.size(), 1u);
    EXPECT_EQ(reads_[0], std::make_pair(c.want_file, c.want_frame));
  }
  // Frame numbers are clamped to the edit before the key is made.
  edit_->columns().video_ref[kFrames - 1] = encode_frame_ref(0, 17);
  reads_.clear();
  // Frame 70 of a 20-frame edit is taken as frame 19, the entry just pointed at frame 17 of its
  // file.
  source_frame_image(*edit_, kFrames + 50, 0);
  EXPECT_EQ(reads_of(0, 17), 1);
}

TEST_F(SourceCacheTest, MissingFilesAndTheEmptyKeyGiveBlack) {
  const YC48_PIXEL black{0, 0, 0};
  // Fill every slot with a real frame first, so stale pixels would show.
  for (int n = 0; n < 8; ++n) source_frame_image(*edit_, n, 0);
  // Clearing gives the slots the empty key but is not expected to wipe their pixels. A lookup that
  // merely compared keys would then take a reference equal to the empty key for a hit and return
  // an old picture.
  cache().clear();
  struct Case {
    const char* what;
    std::uint32_t ref;
  };
  for (const Case& c : {Case{"file not open", encode_frame_ref(2, 3)}, Case{"the empty key itself", kEmptySourceKey},
                        Case{"file index beyond 63", encode_frame_ref(100, 0)}}) {
    SCOPED_TRACE(c.what);
    edit_->columns().video_ref[6] = c.ref;
    const void* image = source_frame_image(*edit_, 6, 0);
    EXPECT_TRUE(uniform(image, black));
  }
  // A file larger than the frame buffers is not converted into them.
  files_[3] = FakeFile{200, 32};
  edit_->columns().video_ref[6] = encode_frame_ref(3, 0);
  EXPECT_TRUE(uniform(source_frame_image(*edit_, 6, 0), black));
}

TEST_F(SourceCacheTest, TheEditsOwnReaderGivesBlackForAFileThatIsNotOpen) {
  // An empty reader takes the fake files out of play, while the edit's frames still name file 0,
  // which was not opened here.
  cache().set_reader({});
  cache().clear();
  const void* image = source_frame_image(*edit_, 0, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(uniform(image, YC48_PIXEL{0, 0, 0}));
}

TEST_F(SourceCacheTest, FileOfAnotherSizeIsResizedOnceThenServedFromTheCache) {
  files_[1] = FakeFile{20, 16};
  edit_->columns().video_ref[2] = encode_frame_ref(1, 4);
  const void* image = source_frame_image(*edit_, 2, 0);

  // The same conversion and resize done by hand.
  WorkImage src(geometry_), work(geometry_);
  std::vector<std::uint8_t> yuy2(yuy2_row_bytes(20) * 16);
  for (std::size_t i = 0; i < yuy2.size(); i += 2) {
    yuy2[i] = level_of(4);
    yuy2[i + 1] = 128;
  }
  yuy2_to_yc48(yuy2.data(), src.yc48(20, 16), YuvForm::bt601);
  ResizeRequest request;
  request.src = static_cast<YC48_PIXEL*>(src.origin());
  request.work = static_cast<YC48_PIXEL*>(work.origin());
  request.line_bytes = src.line();
  request.W = kEditW;
  request.H = kEditH;
  request.w0 = 20;
  request.h0 = 16;
  const YC48_PIXEL* want = resize_yc48(request);
  ASSERT_NE(want, nullptr);
  for (int y = 0; y < kEditH; ++y)
    for (int x = 0; x < kEditW; ++x) {
      const auto* got = reinterpret_cast<const YC48_PIXEL*>(static_cast<const std::uint8_t*>(image) + src.line() * y) + x;
      const auto* exp = reinterpret_cast<const YC48_PIXEL*>(reinterpret_cast<const std::uint8_t*>(want) + src.line() * y) + x;
      ASSERT_EQ(std::memcmp(got, exp, 6), 0) << x << "," << y;
    }
  EXPECT_EQ(source_frame_image(*edit_, 2, 0), image);
  EXPECT_EQ(reads_of(1, 4), 1);
}

TEST_F(SourceCacheTest, PalettedRgbIsExpandedThroughItsColourTable) {
  FakeFile paletted{kEditW, kEditH, 0, 8, {}};
  // Entries are four bytes, blue first: 0, 0, 255, 0 is red.
  paletted.palette = {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0};  // black, white, red; the rest missing
  files_[1] = paletted;
  edit_->columns().video_ref[0] = encode_frame_ref(1, 0);
  const void* image = source_frame_image(*edit_, 0, 0);
  const auto* row = static_cast<const YC48_PIXEL*>(image);
  EXPECT_EQ(row[0].y, 0);
  EXPECT_EQ(row[1].y, 4096);
  // Red weighs 0.299 in BT.601 luma: 0.299 x 4096 = 1224.7, rounded to 1225.
  EXPECT_EQ(row[2].y, 1225);  // pure red
  EXPECT_EQ(row[2].cr, 2048);
  // "dib " is uncompressed RGB as well.
  FakeFile named = paletted;
  named.compression = ZF_FOURCC('d', 'i', 'b', ' ');
  files_[2] = named;
  edit_->columns().video_ref[1] = encode_frame_ref(2, 0);
  EXPECT_EQ(static_cast<const YC48_PIXEL*>(source_frame_image(*edit_, 1, 0))[1].y, 4096);
}

// Lower-case codes must compare equal to the upper-case constants. The code 0 stands for
// uncompressed RGB, and dib maps to it whether it ends in a blank or in a zero.
TEST(SourceFrameFormat, CodesAreUpperCasedAndDibIsRgb) {
  struct Case {
    std::uint32_t compression, want;
  };
  for (const Case& c : {Case{ZF_FOURCC('y', 'u', 'y', '2'), ZF_FORMAT_YUY2}, Case{ZF_FORMAT_YC48, ZF_FORMAT_YC48},
                        Case{ZF_FOURCC('D', 'I', 'B', ' '), 0}, Case{ZF_FOURCC('d', 'i', 'b', 0), 0}, Case{0, 0},
                        Case{ZF_FOURCC('h', '2', '6', '4'), ZF_FOURCC('H', '2', '6', '4')}})
    EXPECT_EQ(delivered_format_code(c.compression), c.want) << std::hex << c.compression;
}

TEST_F(SourceCacheTest, PastedImagesAreConvertedAndDamagedOnesRefused) {
  const auto rgb = rgb_pattern(kEditW, kEditH);
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = kEditW;
  header.biHeight = kEditH;
  header.biPlanes = 1;
  header.biBitCount = 24;
  // A stored image is the 40-byte header followed at once by the pixels: 40 pixels of 3 bytes make
  // 120 a row, 32 rows 3840, together 3880 bytes.
  std::vector<std::byte> stored(40 + rgb.size());
  std::memcpy(stored.data(), &header, 40);
  std::memcpy(stored.data() + 40, rgb.data(), rgb.size());
  const int slot = edit_->add_pasted_image(stored);
  ASSERT_GT(slot, 0);
  WorkImage got(geometry_), want(geometry_);
  ASSERT_TRUE(cache().convert_pasted_image(*edit_, slot, got.origin()));
  ASSERT_TRUE(rgb_to_yc48(RgbBitmap{rgb.data(), kEditW, kEditH, 24, {}}, want.yc48(kEditW, kEditH)));
  EXPECT_TRUE(same_pixels(got, want, kEditW, kEditH));

  stored.resize(stored.size() - 1);  // one byte short
  const int short_slot = edit_->add_pasted_image(stored);
  EXPECT_FALSE(cache().convert_pasted_image(*edit_, short_slot, got.origin()));
  EXPECT_FALSE(cache().convert_pasted_image(*edit_, 200, got.origin()));  // no image there
}

TEST(SourceFrameCacheYuy2, BlackAndCopiesInYuy2Mode) {
  auto edit = EditSession::create(SessionGeometry{64, 48, 10, true});
  ASSERT_TRUE(edit);
  edit->image().session_flags |= kSessionOpen;
  edit->image().width = 32;
  edit->image().height = 16;
  ASSERT_TRUE(edit->set_frame_count(2));
  edit->columns().video_ref[0] = encode_frame_ref(5, 0);  // not open
  SourceFrameCache cache;
  // YUY2 takes two bytes a pixel. Black is luma 16 with chroma 128 there, not zero bytes as in
  // YC48; byte 62 is the luma of the last of the 32 pixels.
  ASSERT_TRUE(cache.configure(2, ChainGeometry{64, 48, 2}));
  const auto* black = static_cast<const std::uint8_t*>(cache.frame_image(*edit, 0, 0));
  EXPECT_EQ(black[0], 16);
  EXPECT_EQ(black[1], 128);
  EXPECT_EQ(black[31 * 2], 16);
}

TEST(SourceFrameCacheConfigure, RefusesImpossibleSlotCounts) {
  SourceFrameCache cache;
  EXPECT_FALSE(cache.configure(0, ChainGeometry{}));
  EXPECT_FALSE(cache.configure(kMaxSourceCacheSlots + 1, ChainGeometry{}));
  EXPECT_FALSE(cache.configured());
  auto edit = EditSession::create(SessionGeometry{64, 48, 10, false});
  ASSERT_TRUE(edit);
  // An unconfigured cache answers null, unlike a missing file, which gives a black picture, so
  // callers have to tell the two apart.
  EXPECT_EQ(cache.frame_image(*edit, 0, 0), nullptr);
}

}  // namespace
}  // namespace zenfir::test
