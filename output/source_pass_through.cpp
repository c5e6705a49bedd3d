/*
 * Lets an unchanged frame skip the YC48 frame buffer by converting the decoded source bitmap row
 * by row. A caller first obtains a PassThroughSource, which fixes the delivered bitmap and the
 * form for reading it, then asks for the output form under the current colour selection, and
 * passes both to one of the two pass_through_convert overloads. These validate the pair and share
 * one row loop, spread over the context's pool. An empty optional or false means the fast path
 * does not apply, and refusals come before the first output byte is written.
 */
#include "output/source_pass_through.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "color/color_default_conversion.h"
#include "color/color_plugins.h"
#include "color/color_selection.h"
#include "edit/edit_session.h"
#include "edit/frame_ref.h"
#include "filter/worker_pool.h"
#include "sdk/zenfir_types.h"

namespace zenfir {

namespace {

constexpr std::uint32_t kFormatRgb = 0;
constexpr std::uint32_t kFormatYuy2 = ZF_FORMAT_YUY2;

// The bit count matters as well as the format code: uncompressed RGB of another depth, such as 32
// bits, must not reach the 3-byte row code.
bool is_rgb24(const BITMAPINFOHEADER& h) { return delivered_format_code(h.biCompression) == kFormatRgb && h.biBitCount == 24; }
bool is_yuy2(const BITMAPINFOHEADER& h) { return delivered_format_code(h.biCompression) == kFormatYuy2; }

// One YC48 row per thread between the two kernels of a mixed case.
std::int16_t* row_buffer(int width) {
  // Grows to the widest row its thread has seen and never shrinks. A later call on the same thread
  // with a larger width may move the storage, so the pointer must not be kept across calls.
  thread_local std::vector<std::int16_t> row;
  const std::size_t need = 3 * static_cast<std::size_t>(width);
  if (row.size() < need) row.resize(need);
  return row.data();
}

void zero_padding(std::uint8_t* row, std::size_t used, std::size_t total) {
  if (total > used) std::memset(row + used, 0, total - used);
}

// The colour entry a selected item names; nullptr for the default conversion.
const ColorEntry* selected_entry(int item) {
  const auto entry = color_entry_for_item(item);
  const auto entries = color_entries();
  // An index past the end of the table counts as no selection, so the callers fall back to the
  // default conversion.
  if (!entry || static_cast<std::size_t>(*entry) >= entries.size()) return nullptr;
  return &entries[static_cast<std::size_t>(*entry)];
}

}  // namespace

std::optional<YuvForm> builtin_input_form(std::uint32_t delivered_format, int height) {
  const ColorEntry* selected = selected_entry(current_color_selection().input);
  if (!selected) return YuvForm::bt601;
  const ColorEntry& e = *selected;
  // Tested before the RGB fallback below, so a selected plug-in rules out the fast path for RGB
  // sources too.
  if (!e.builtin()) return std::nullopt;
  // The built-in entries take YUY2 and YC48 files only; RGB falls back to the default.
  if (delivered_format == kFormatRgb) return YuvForm::bt601;
  if (delivered_format != kFormatYuy2) return std::nullopt;
  if (e.name == kColorNameBt601) return YuvForm::bt601;
  if (e.name == kColorNameBt709) return YuvForm::bt709;
  if (e.name == kColorNameAuto) return automatic_form(height);
  return std::nullopt;
}

std::optional<YuvForm> builtin_output_form(std::uint32_t format, int height) {
  const ColorEntry* selected = selected_entry(current_color_selection().output);
  if (!selected) return YuvForm::bt601;
  const ColorEntry& e = *selected;
  // A plug-in without func_from_yc48 cannot convert output, so the default BT.601 conversion
  // applies; with that function only the plug-in knows the resulting bytes.
  if (!e.builtin()) return e.table.func_from_yc48 ? std::nullopt : std::optional<YuvForm>(YuvForm::bt601);
  // The built-in entries take YUY2 and YC48 files only; RGB is left to the default.
  if (format != kFormatYuy2 && format != ZF_FORMAT_YC48) return YuvForm::bt601;
  if (e.name == kColorNameBt709) return YuvForm::bt709;
  if (e.name == kColorNameAuto) return automatic_form(height);
  return YuvForm::bt601;
}

std::optional<PassThroughSource> pass_through_source(EditSession& edit, int frame, const ChainGeometry& geometry) {
  // Six bytes per pixel are the three 16-bit components of YC48. The frame count test also keeps
  // the upper bound of the clamp below from going negative.
  if (geometry.pixel_size != 6 || color_options().yuy2_mode || !edit.is_open() || edit.frame_count() <= 0)
    return std::nullopt;
  const int width = edit.image().width, height = edit.image().height;
  if (width < 1 || height < 1 || width > geometry.max_width || height > geometry.max_height) return std::nullopt;
  // Frames outside the edit take the nearest end: with 100 frames, -1 reads frame 0 and 100 reads
  // frame 99.
  const int n = std::clamp(frame, 0, edit.frame_count() - 1);
  const auto ref = decode_frame_ref(edit.columns().video_ref[n]);
  if (!ref) return std::nullopt;
  auto delivered = read_edit_source_frame(edit, ref->file_index, ref->source_frame);
  if (!delivered || !delivered->bits || delivered->width != width || delivered->height != height) return std::nullopt;
  const BITMAPINFOHEADER& h = delivered->header;
  std::size_t need = 0;
  if (is_rgb24(h)) need = rgb_row_bytes(width, 24) * static_cast<std::size_t>(height);
  else if (is_yuy2(h)) need = yuy2_row_bytes(width) * static_cast<std::size_t>(height);
  else return std::nullopt;
  // A short delivery is refused here because the row loops read full rows without checking again.
  if (delivered->bytes < need) return std::nullopt;
  const auto form = builtin_input_form(delivered_format_code(h.biCompression), height);
  if (!form) return std::nullopt;
  return PassThroughSource{*delivered, *form};
}

namespace {

// Where the converted rows go: bitmap row r (bottom-up) at bottom + r × step, `used` bytes of
// pixels followed by `padding` bytes of zeros.
struct RowSink {
  // A negative step serves targets whose rows are stored top-down: bottom is then their last row
  // in memory, and higher r moves to lower addresses.
  std::uint8_t* bottom = nullptr;
  std::ptrdiff_t step = 0;
  std::size_t padding = 0;
  std::uint8_t* row(int r) const { return bottom + step * static_cast<std::ptrdiff_t>(r); }
};

// Expects a pair that convertible has accepted. YUY2 output goes through dst and RGB output
// through sink, so dst may be null when the format is RGB.
bool convert_rows(const PassThroughSource& source, const BITMAPINFOHEADER& format, std::uint8_t* dst, RowSink sink,
                  YuvForm output_form, const ColorContext& context) {
  const DeliveredFrame& in = source.frame;
  const int w = in.width, h = in.height;
  const bool in_rgb = is_rgb24(in.header), in_yuy2 = is_yuy2(in.header);
  const bool out_rgb = is_rgb24(format), out_yuy2 = is_yuy2(format) && format.biBitCount == 16;
  const std::size_t in_row = in_rgb ? rgb_row_bytes(w, 24) : yuy2_row_bytes(w);
  const std::size_t out_row = out_rgb ? rgb_row_bytes(w, 24) : yuy2_row_bytes(w);
  const std::size_t used = 3 * static_cast<std::size_t>(w);

  const auto* src = reinterpret_cast<const std::uint8_t*>(in.bits);
  const ColorKernels& k = kernels_of(context);
  const bool limit = context.yuy2_limit;
  auto to_yuy2 = output_form == YuvForm::bt709 ? k.yc48_to_yuy2_bt709 : k.yc48_to_yuy2_bt601;
  auto from_yuy2 = source.input_form == YuvForm::bt709 ? k.yuy2_to_yc48_bt709 : k.yuy2_to_yc48_bt601;
  // Bitmap rows are stored bottom-up, YUY2 rows top-down; y counts image rows from the top.
  auto rgb_row = [&](const std::uint8_t* base, int y) { return base + in_row * static_cast<std::size_t>(h - 1 - y); };

  if (in_rgb && out_rgb) {
    pool_of(context).for_rows(h, [&](RowBand band) {
      for (int y = band.begin; y < band.end; ++y) {
        std::uint8_t* row = sink.row(y);
        // Both sides count rows bottom-up, so y needs no flip here. Only pixel bytes are copied
        // and the padding is zeroed, which keeps stray source padding out of the output.
        std::memcpy(row, src + in_row * static_cast<std::size_t>(y), used);
        zero_padding(row, used, used + sink.padding);
      }
    });
    return true;
  }
  // Odd widths: the output's missing odd pixel repeats the last luma, so only even rows copy.
  if (in_yuy2 && out_yuy2 && source.input_form == YuvForm::bt601 && output_form == YuvForm::bt601 && !limit &&
      w % 2 == 0) {
    // Input and output rows have the same length at equal width, so a whole band is one contiguous
    // copy. A range limit or a BT.709 form on either side goes through the kernels instead.
    pool_of(context).for_rows(h, [&](RowBand band) {
      const std::size_t first = in_row * static_cast<std::size_t>(band.begin);
      std::memcpy(dst + first, src + first, in_row * static_cast<std::size_t>(band.end - band.begin));
    });
    return true;
  }
  pool_of(context).for_rows(h, [&](RowBand band) {
    // Fetched inside the band function so that each worker gets its own row; a pointer taken
    // outside would be shared by all threads.
    std::int16_t* yc = row_buffer(w);
    for (int y = band.begin; y < band.end; ++y) {
      if (in_rgb) k.rgb24_to_yc48(rgb_row(src, y), yc, w);
      else from_yuy2(src + in_row * static_cast<std::size_t>(y), yc, w);
      if (out_yuy2) {
        to_yuy2(yc, dst + out_row * static_cast<std::size_t>(y), w, limit);
      } else {
        // Image row y becomes a bitmap row counted from the bottom: at height 480, the top row 0
        // goes to bitmap row 479.
        std::uint8_t* row = sink.row(h - 1 - y);
        k.yc48_to_rgb24(yc, row, w);
        zero_padding(row, used, used + sink.padding);
      }
    }
  });
  return true;
}

// Whether the frame and `format` are a pair the row conversions handle.
bool convertible(const PassThroughSource& source, const BITMAPINFOHEADER& format) {
  const DeliveredFrame& in = source.frame;
  const int w = in.width, h = in.height;
  if (w < 1 || h < 1 || format.biWidth != w || (format.biHeight < 0 ? -format.biHeight : format.biHeight) != h)
    return false;
  const bool in_rgb = is_rgb24(in.header), in_yuy2 = is_yuy2(in.header);
  const bool out_rgb = is_rgb24(format), out_yuy2 = is_yuy2(format) && format.biBitCount == 16;
  if (!(in_rgb || in_yuy2) || !(out_rgb || out_yuy2)) return false;
  const std::size_t in_row = in_rgb ? rgb_row_bytes(w, 24) : yuy2_row_bytes(w);
  // Repeats the size check of pass_through_source, since a PassThroughSource is a plain struct
  // that a caller can also fill itself.
  return in.bytes >= in_row * static_cast<std::size_t>(h);
}

}  // namespace

bool pass_through_convert(const PassThroughSource& source, const BITMAPINFOHEADER& format, std::span<std::byte> out,
                          YuvForm output_form, const ColorContext& context) {
  if (!convertible(source, format)) return false;
  const int w = source.frame.width, h = source.frame.height;
  const std::size_t out_row = is_rgb24(format) ? rgb_row_bytes(w, 24) : yuy2_row_bytes(w);
  if (out.size() < out_row * static_cast<std::size_t>(h)) return false;
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  // A 24-bit row 5 pixels wide holds 15 pixel bytes; rounded up to 16, as DIB rows are, it leaves
  // 1 byte of padding. For YUY2 output this difference has no meaning, and the sink is not read.
  const RowSink sink{dst, static_cast<std::ptrdiff_t>(out_row), out_row - 3 * static_cast<std::size_t>(w)};
  return convert_rows(source, format, dst, sink, output_form, context);
}

bool pass_through_convert(const PassThroughSource& source, const BITMAPINFOHEADER& format, RgbRowTarget target,
                          YuvForm output_form, const ColorContext& context) {
  // RGB output is required because dst is passed as null below. With padding 0 the zeroing step
  // does nothing, so bytes beyond the pixels of each target row stay untouched.
  if (!target.bottom_row || !is_rgb24(format) || !convertible(source, format)) return false;
  return convert_rows(source, format, nullptr, RowSink{target.bottom_row, target.step, 0}, output_form, context);
}

}  // namespace zenfir
