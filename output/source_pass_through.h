#pragma once

// Output frames straight from the source's decoded bitmap, for frames the filter chain leaves
// as they are. The normal road of such a frame is: the source-frame cache converts the
// delivered 24-bit RGB or YUY2 bitmap to YC48 with the default conversion, the "なし" mode
// copies it, and the output converts it to the writer's format. The conversions are exact
// integer arithmetic row by row, so the same bytes come from the delivered rows directly:
// RGB to RGB and YUY2 to YUY2 (BT.601, no range limit, even width) are the identity (every
// value survives the round trip), and the mixed cases run both row kernels through a small row
// buffer instead of a whole YC48 frame. Nothing here decides whether the chain is empty; the
// caller asks the chain first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "color/color_convert.h"
#include "color/source_frame_cache.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {

class EditSession;

// A delivered frame with the YUY2 form the source-frame cache would read it with.
struct PassThroughSource {
  DeliveredFrame frame;
  YuvForm input_form = YuvForm::bt601;  // YUY2 sources only
};

// The delivered bitmap of edit frame `frame` when the source-frame cache would turn it into
// the edit's image by a built-in conversion alone: 24-bit RGB or YUY2, exactly the edit's
// size, within the frame-buffer geometry, YC48 working format, no conversion plug-in in
// between. Nothing otherwise (the caller renders the frame the normal way).
std::optional<PassThroughSource> pass_through_source(EditSession& edit, int frame, const ChainGeometry& geometry);

// What the input selection does to a delivered format: the YUY2 form of a built-in
// conversion, or nothing when a plug-in converts (or nothing converts) that format. RGB
// (format 0) gets BT.601 whenever the default conversion is what runs.
std::optional<YuvForm> builtin_input_form(std::uint32_t delivered_format, int height);
// The form the output conversion takes for `format` (a four-character code, 0 for 24-bit
// RGB) at this height under the current output selection: BT.601 for the default and for
// formats the built-in entries leave to it, the entry's own form for a built-in one,
// nothing for a colour plug-in (whose conversion only the plug-in knows).
std::optional<YuvForm> builtin_output_form(std::uint32_t format, int height);

// Writes the frame in the writer's format `format` (24-bit RGB or YUY2) into `out`, the bytes
// the normal road gives with these output options. False when the combination is not one of
// these (the caller renders the frame instead) or `out` is too small.
bool pass_through_convert(const PassThroughSource& source, const BITMAPINFOHEADER& format, std::span<std::byte> out,
                          YuvForm output_form, const ColorContext& context);

// Rows of 24-bit RGB pixels somewhere else than in a bitmap of their own: bitmap row r (rows
// counted bottom-up) starts at bottom_row + r × step (step may be negative), and only the
// pixels are written, never padding. A reader's buffer gets a frame this way without a
// second copy.
struct RgbRowTarget {
  std::uint8_t* bottom_row = nullptr;
  std::ptrdiff_t step = 0;
};

// The same bytes pass_through_convert gives for 24-bit RGB `format`, each row's pixels
// written straight to `target`. False when the combination is not one of these.
bool pass_through_convert(const PassThroughSource& source, const BITMAPINFOHEADER& format, RgbRowTarget target,
                          YuvForm output_form, const ColorContext& context);

}  // namespace zenfir
