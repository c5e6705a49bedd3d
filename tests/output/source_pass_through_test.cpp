// Frames the chain leaves alone are written from the decoded bitmap directly; the bytes must
// be those of the normal road (cache conversion to YC48, the "なし" mode's copy, the output
// conversion), for every source format, output format and option that road knows.

#include "output/source_pass_through.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filters/source_frame_resizer.h"
#include "color/color_convert.h"
#include "color/source_frame_cache.h"
#include "edit/frame_ref.h"
#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filter/host_services.h"
#include "filters/builtin_list.h"
#include "input/source_reader.h"
#include "output/save_output.h"
#include "resources/message_box.h"
#include "save_fixture.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir::test {
namespace {

// Kept small because each frame is converted for every pairing of source and output format. Whole
// saves are also checked against this count.
constexpr int kFrames = 6;

// One kind of clip to decode. The width matters as much as the format: an odd one brings row
// padding in RGB and an incomplete pixel pair in YUY2.
struct Source {
  const char* name;
  int width;
  bool yuy2;  // decoded to YUY2 instead of 24-bit RGB
};

// One conversion target. The form and limit are handed to both roads alike, so a difference in the
// bytes can only come from the road taken.
struct Output {
  const char* name;
  uint32_t compression;  // 0: 24-bit RGB
  YuvForm form;
  bool limit;
};

// Describes a bottom-up bitmap (positive height) whose size includes row padding. For 65 pixels of
// 24-bit RGB a row holds 195 bytes and takes 196, so 48 rows make 9408.
BITMAPINFOHEADER output_format(const Output& o, int width, int height) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biCompression = o.compression;
  h.biBitCount = o.compression ? 16 : 24;
  h.biSizeImage = static_cast<uint32_t>(
      (o.compression ? yuy2_row_bytes(width) : rgb_row_bytes(width, 24)) * static_cast<std::size_t>(height));
  return h;
}

// A file that can't be opened gives an empty string, so callers must check for that before they
// compare two results.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Works on the program's own filter table, chain and source cache, which are shared by the whole
// process. SetUp therefore builds them from scratch and TearDown takes them down again.
class SourcePassThrough : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
    set_message_box_unattended(true);
    RegistryOptions options;
    // Only the built-in filters are registered, so plug-ins lying on the test machine can't alter
    // the picture.
    options.load_plugins = false;
    options.services = host_services();
    register_filters(options);
    // Everything that may be switched off is switched off. This is what lets the chain report a
    // frame as unchanged.
    for (FilterRecord* r : filter_table().filters())
      FilterTable::set_active_flag(*r, (r->table.flags & FF_ALWAYS_ON) != 0);
    // 6 is the bytes per pixel of YC48, three 16-bit components. Chain and cache get the same
    // geometry, as the chain's images are made from the cached frames.
    const ChainGeometry g{geometry_.max_width, geometry_.max_height, 6};
    ASSERT_TRUE(filter_chain().configure(g, filter_table()));
    ChainHooks hooks;
    install_source_frame_hooks(hooks);
    filter_chain().set_hooks(hooks);
    filter_chain().assign_default_positions();
    filter_chain().rebuild_order();
    ASSERT_TRUE(source_frame_cache().configure(2, g));
    source_frame_cache().set_resizer(source_frame_resizer());
  }
  // The edit goes first, while the filters and the chain still exist. The YUY2 query, the hooks
  // and the cached frames would otherwise reach into the next test.
  void TearDown() override {
    edit_.reset();
    set_decompress_yuy2_query({});
    shutdown_filters();
    filter_chain().set_hooks({});
    source_cache_clear();
    set_message_box_unattended(false);
  }

  // The clip of a source kind, opened as the edit.
  void open(const Source& s) {
    // The old edit and its cached frames go before the new clip is opened, and the query is in
    // place by then, as it decides the format the decoder delivers. The lambda copies the flag
    // because the Source is often a temporary that is gone before later decodes.
    edit_.reset();
    source_cache_clear();
    set_decompress_yuy2_query([yuy2 = s.yuy2](uint32_t) { return yuy2; });
    const std::string clip = dir_.file(std::string(s.name) + ".avi");
    ASSERT_TRUE(make_clip(clip, kFrames, "mjpeg", s.width, 48)) << s.name;
    edit_ = open_edit(clip, geometry_);
    ASSERT_TRUE(edit_) << s.name;
    edit_->image().session_flags |= kSessionOpen;
  }

  // Frame f the normal way: the chain's image converted to the output format.
  std::vector<std::byte> normal(int f, const BITMAPINFOHEADER& format, const Output& o) {
    // The buffer starts as 0x55 while the direct road's starts as 0xAA. A byte that either road
    // fails to write, row padding included, thus shows up as a difference.
    FILTER_FRAME_INFO record{};
    const void* image = filter_chain().run_chain(*edit_, f, record);
    std::vector<std::byte> out(format.biSizeImage, std::byte{0x55});
    // An empty result fails the caller's size check, so a chain that gave no image can't pass for
    // a match.
    if (!image) return {};
    const ConstYc48Image yc(record.image, record.line_bytes, record.width, record.height);
    const ColorContext context{nullptr, nullptr, o.limit};
    auto* bits = reinterpret_cast<uint8_t*>(out.data());
    if (o.compression) yc48_to_yuy2(yc, bits, o.form, context);
    else yc48_to_rgb24(yc, bits, context);
    return out;
  }

  SessionGeometry geometry_{128, 96, 1000, false};
  TempDir dir_;
  std::unique_ptr<EditSession> edit_;
};

// The RGB rows written straight into a reader's buffer, top-down with room after each row and
// bottom-up: each row holds the bitmap's pixels, nothing beyond them is touched.
void expect_rows_in_place(const PassThroughSource& source, const BITMAPINFOHEADER& format, const Output& o,
                          const std::vector<std::byte>& bitmap) {
  // The pitch is the pixel bytes plus 5, unlike the padded bitmap stride: for 64 pixels it is 197
  // against 192. A conversion that assumed the bitmap's own stride would misplace the rows.
  const int w = format.biWidth, h = format.biHeight;
  const std::size_t used = 3 * static_cast<std::size_t>(w), stride = rgb_row_bytes(w, 24);
  const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(used) + 5;
  for (const bool top_down : {true, false}) {
    std::vector<uint8_t> buffer(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h), 0xC3);
    // Bitmap row r is picture row h − 1 − r.
    uint8_t* top = top_down ? buffer.data() : buffer.data() + (h - 1) * pitch;
    const std::ptrdiff_t step = top_down ? pitch : -pitch;
    // The target starts at bitmap row 0, the picture's bottom row, and steps upwards. With h = 48
    // and a top-down buffer that is row 47 of the buffer with a step of −pitch; in the bottom-up
    // buffer it is the buffer's start with a step of +pitch.
    const RgbRowTarget target{top + (h - 1) * step, -step};
    ASSERT_TRUE(pass_through_convert(source, format, target, o.form, ColorContext{nullptr, nullptr, o.limit}));
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = top + y * step;
      const auto* expected = reinterpret_cast<const uint8_t*>(bitmap.data()) + static_cast<std::size_t>(h - 1 - y) * stride;
      EXPECT_EQ(std::memcmp(row, expected, used), 0) << (top_down ? "top-down" : "bottom-up") << " row " << y;
      // Offset of the first byte after this row's pixels. The five filler bytes from there must
      // still be 0xC3, also after the last row in memory.
      const std::size_t gap = static_cast<std::size_t>(row - buffer.data()) + used;
      for (std::size_t i = gap; i < gap + 5; ++i) EXPECT_EQ(buffer[i], 0xC3) << "after row " << y;
    }
  }
}

TEST_F(SourcePassThrough, GivesTheBytesOfTheNormalRoad) {
  // Each format comes with an even and an odd width.
  const Source sources[] = {{"rgb", 64, false}, {"rgb_odd", 65, false}, {"yuy2", 64, true}, {"yuy2_odd", 65, true}};
  const Output outputs[] = {{"rgb", 0, YuvForm::bt601, false},
                            {"yuy2_601", ZF_FORMAT_YUY2, YuvForm::bt601, false},
                            {"yuy2_709", ZF_FORMAT_YUY2, YuvForm::bt709, false},
                            {"yuy2_601_limited", ZF_FORMAT_YUY2, YuvForm::bt601, true}};
  for (const Source& s : sources) {
    open(s);
    // An ASSERT inside open() only leaves open(), so the test has to stop itself.
    if (HasFatalFailure()) return;
    for (int f = 0; f < kFrames; ++f) {
      // Precondition of the comparison: a frame the chain did change would have no reason to match
      // the decoded bitmap.
      ASSERT_TRUE(filter_chain().leaves_source_unchanged(*edit_, f));
      const auto source = pass_through_source(*edit_, f, filter_chain().geometry());
      if (s.yuy2 && s.width % 2 && !source) continue;  // the decoder may refuse odd YUY2
      ASSERT_TRUE(source) << s.name << " frame " << f;
      // Makes sure the decoder honoured the query. Without this the YUY2 rows of the table could
      // silently test RGB twice.
      EXPECT_EQ(delivered_format_code(source->frame.header.biCompression), s.yuy2 ? uint32_t{ZF_FORMAT_YUY2} : 0u)
          << s.name;
      for (const Output& o : outputs) {
        const BITMAPINFOHEADER format = output_format(o, edit_->image().width, edit_->image().height);
        std::vector<std::byte> direct(format.biSizeImage, std::byte{0xAA});
        ASSERT_TRUE(pass_through_convert(*source, format, direct, o.form, ColorContext{nullptr, nullptr, o.limit}))
            << s.name << " to " << o.name;
        const std::vector<std::byte> expected = normal(f, format, o);
        ASSERT_EQ(direct.size(), expected.size());
        EXPECT_TRUE(direct == expected) << s.name << " to " << o.name << " frame " << f;
        // The normal road's RGB bitmap doubles as the reference for the row target, which exists
        // for RGB only.
        if (o.compression == 0) expect_rows_in_place(*source, format, o, expected);
      }
    }
  }
}

TEST_F(SourcePassThrough, RefusesWhatTheNormalRoadWouldChange) {
  open({"rgb", 64, false});
  if (HasFatalFailure()) return;
  // The unchanged edit is accepted, so each refusal below comes from the one change made.
  EXPECT_TRUE(pass_through_source(*edit_, 0, filter_chain().geometry()));
  struct Case {
    const char* what;
    void (*change)(EditSession&, ChainGeometry&);
  };
  // Each case breaks a single condition, for instance a width of 32 against a 64-pixel file, or a
  // reference to file 5 in an edit that has one file.
  const Case cases[] = {
      {"edit size differs from the file's", [](EditSession& e, ChainGeometry&) { e.image().width = 32; }},
      {"frame larger than the buffers", [](EditSession&, ChainGeometry& g) { g.max_width = 32; }},
      {"YUY2 working format", [](EditSession&, ChainGeometry& g) { g.pixel_size = 2; }},
      {"frame of no file", [](EditSession& e, ChainGeometry&) { e.columns().video_ref[0] = encode_frame_ref(5, 0); }},
  };
  for (const Case& c : cases) {
    // Some cases alter the edit itself, so each starts from a new one. The geometry is a copy, and
    // the chain's own stays as configured.
    open({"rgb", 64, false});
    ChainGeometry g = filter_chain().geometry();
    c.change(*edit_, g);
    EXPECT_FALSE(pass_through_source(*edit_, 0, g)) << c.what;
  }
  // Formats the writer hands to a codec as YC48 are not made here.
  open({"rgb", 64, false});
  const auto source = pass_through_source(*edit_, 0, filter_chain().geometry());
  ASSERT_TRUE(source);
  BITMAPINFOHEADER yc48 = output_format({"yc48", 0, YuvForm::bt601, false}, 64, 48);
  yc48.biCompression = ZF_FORMAT_YC48;
  yc48.biBitCount = 48;
  // 64 × 48 × 6 = 18432 bytes are enough for each format tried with this buffer, so the refusals
  // come from the format or the size of the picture and not from lack of room.
  std::vector<std::byte> out(64 * 48 * 6);
  EXPECT_FALSE(pass_through_convert(*source, yc48, out, YuvForm::bt601, {}));
  const BITMAPINFOHEADER other_size = output_format({"rgb", 0, YuvForm::bt601, false}, 32, 48);
  EXPECT_FALSE(pass_through_convert(*source, other_size, out, YuvForm::bt601, {}));
  // The format is a valid one here, but it needs 64 × 3 × 48 = 9216 bytes.
  std::vector<std::byte> small(16);
  EXPECT_FALSE(pass_through_convert(*source, output_format({"rgb", 0, YuvForm::bt601, false}, 64, 48), small,
                                    YuvForm::bt601, {}));
}

TEST_F(SourcePassThrough, WholeOutputIsByteIdenticalWithAndWithout) {
  // Compares complete files, so headers, index and audio have to agree as well as the pictures.
  for (const Source& s : {Source{"rgb", 64, false}, Source{"yuy2", 64, true}}) {
    open(s);
    if (HasFatalFailure()) return;
    std::string files[2];
    for (bool direct : {true, false}) {
      // Built from the defaults and not from test_services(), whose pattern renderer would take
      // the place of the real pictures.
      SaveServices services;
      services.skip_dialog = true;
      services.display_base = 1;
      services.decimation = [](EditSession&) { return DecimationSettings{}; };
      services.source_pass_through = direct;
      const std::string out = dir_.file(std::string(s.name) + (direct ? "_direct.avi" : "_normal.avi"));
      edit_->set_output_path(out);
      ASSERT_EQ(save_output(*edit_, SAVE_SILENT, services), 1) << s.name;
      files[direct ? 0 : 1] = file_bytes(out);
    }
    // Two unreadable files would compare equal, hence this check first.
    EXPECT_FALSE(files[0].empty());
    EXPECT_TRUE(files[0] == files[1]) << s.name << ": the raw RGB files differ";
    EXPECT_EQ(count_frames(dir_.file(std::string(s.name) + "_direct.avi")), kFrames) << s.name;
  }
}

}  // namespace
}  // namespace zenfir::test
