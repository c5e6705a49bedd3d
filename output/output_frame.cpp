/*
 * Produces the bytes of one output frame in the format a bitmap header describes.
 * pass_through_output is tried first: it succeeds only when the filter chain leaves the frame
 * unchanged, the source can deliver it and a built-in conversion is selected. When it returns
 * false the caller renders the frame and hands it to convert_rendered_frame, which uses a built-in
 * conversion or the colour plug-in. Both roads normalise the format code with handler_code.
 */
#include "output/output_frame.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "color/color_selection.h"
#include "filter/chain.h"
#include "output/source_pass_through.h"
#include "platform/fourcc.h"

namespace zenfir {
namespace {

constexpr uint32_t kFourccYuy2Code = 0x32595559;  // "YUY2"
constexpr uint32_t kFourccDib = 0x20424944u;
constexpr uint32_t kFourccDibNul = 0x00424944u;

}  // namespace

// Works byte by byte, lowest first: "yuy2", 0x32797579, becomes 0x32595559. Digits and blanks pass
// through unchanged, and both DIB spellings fold to 0 after the upper-casing, so "dib " counts
// too.
uint32_t handler_code(uint32_t code) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>((code >> (8 * i)) & 0xFF);
    out |= static_cast<uint32_t>(std::toupper(c)) << (8 * i);
  }
  if (out == kFourccDib || out == kFourccDibNul) return 0;
  return out;
}

bool convert_rendered_frame(const ConstYc48Image& image, const BITMAPINFOHEADER& format, std::span<std::byte> out,
                            const ColorContext& color) {
  // The height is compared without its sign, because a negative biHeight marks a top-down bitmap
  // of the same size.
  if (image.width != format.biWidth || image.height != std::abs(format.biHeight)) return false;
  auto* bits = reinterpret_cast<uint8_t*>(out.data());
  const uint32_t code = handler_code(format.biCompression);
  // Code 0 alone is not enough: an uncompressed 32-bit format is refused here.
  const bool rgb = code == 0 && format.biBitCount == 24;
  if (!rgb && code != kFourccYuy2Code && code != kFourccYc48) return false;
  const auto form = builtin_output_form(code, image.height);
  if (!form) {
    // A colour plug-in's own conversion, with the default where it declines.
    ColorFrame frame;
    // ColorFrame's image pointer is not const, hence the cast.
    frame.image = const_cast<YC48_PIXEL*>(image.pixels);
    frame.line_bytes = image.line_bytes;
    frame.pixels = out.data();
    frame.pixel_bytes = out.size();
    frame.width = image.width;
    frame.height = image.height;
    frame.format = code;
    return color_from_yc48(frame) != ColorPath::refused;
  }
  // The built-in conversions receive only the start of the buffer, so the caller must have sized
  // `out` for the format.
  if (rgb) {
    yc48_to_rgb24(image, bits, color);
  } else if (code == kFourccYuy2Code) {
    yc48_to_yuy2(image, bits, *form, color);
  } else {
    yc48_to_yc48_file(image, bits, *form, color);
  }
  return true;
}

namespace {

// The delivered frame and the output form when `frame` goes out as the source gave it.
struct PassThrough {
  PassThroughSource source;
  YuvForm form;
};

std::optional<PassThrough> pass_through(EditSession& edit, int frame, const BITMAPINFOHEADER& format) {
  FilterChain& chain = filter_chain();
  // The chain is asked first, so that a frame it changes costs no fetch from the source.
  if (!chain.leaves_source_unchanged(edit, frame)) return std::nullopt;
  auto source = pass_through_source(edit, frame, chain.geometry());
  if (!source) return std::nullopt;
  // A colour plug-in on the way out has to see the frame in YC48.
  const auto form = builtin_output_form(handler_code(format.biCompression), std::abs(format.biHeight));
  if (!form) return std::nullopt;
  return PassThrough{std::move(*source), *form};
}

}  // namespace

bool pass_through_output(EditSession& edit, int frame, const BITMAPINFOHEADER& format, std::span<std::byte> out,
                         const ColorContext& color) {
  const auto p = pass_through(edit, frame, format);
  return p && pass_through_convert(p->source, format, out, p->form, color);
}

bool pass_through_output(EditSession& edit, int frame, const BITMAPINFOHEADER& format, RgbRowTarget target,
                         const ColorContext& color) {
  const auto p = pass_through(edit, frame, format);
  return p && pass_through_convert(p->source, format, target, p->form, color);
}

}  // namespace zenfir
