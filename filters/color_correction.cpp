/*
 * Turns track values into fixed-point gains, offsets and gamma, and runs the tone kernels with
 * them over every row of the frame. The frame functions check their tracks, derive the parameters
 * and go through for_each_row, which shares the lines over the worker pool and converts YUY2 rows
 * on the way in and out. The keeps_frame functions repeat the same derivation without touching
 * pixels, so both must agree on what counts as no change.
 */
#include "filters/color_correction.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "color/fixed_point.h"
#include "filter/worker_pool.h"

namespace zenfir::tone {

namespace {

using fixed::sat16;

// Bracket 256 is neutral and gives 16384. Sums of tracks can leave the range at both ends: a
// negative bracket gives 0, and 512 would give 32768, so it is held at 32767.
std::int16_t gain_of_bracket(int bracket) { return static_cast<std::int16_t>(bracket < 0 ? 0 : std::min(bracket * 64, 32767)); }
// Here g is the distance from the neutral 16384, so 0 leaves the samples' scale unchanged.
std::int16_t used_gain(int g) { return sat16(std::min(16384 + g, 32767)); }

// YUY2 samples carry offsets in their own nominal ranges.
std::int16_t yuy2_offset(int offset, bool luma) { return sat16(offset * (luma ? 219 : 224) / 255); }

// The multiplication is widened first, so a large line_bytes times y can't overflow int.
std::uint8_t* row_at(void* image, int line_bytes, int y) { return static_cast<std::uint8_t*>(image) + static_cast<std::ptrdiff_t>(line_bytes) * y; }

bool yuy2_frame(const FILTER_FRAME_INFO* fi) { return fi->pixel_size == 2; }

// Runs `work(in_row, out_row, pixels)` on YC48 rows of every line, split over the pool; in
// YUY2 mode the rows are widened first and narrowed into the output afterwards.
template <class Work>
void for_each_row(FILTER_FRAME_INFO* fi, void* source, void* target, Work work) {
  const int width = fi->width;
  const int line_bytes = fi->line_bytes;
  const bool yuy2 = yuy2_frame(fi);
  worker_pool().for_rows(fi->height, [&](RowBand band) {
    // Each band has its own scratch row, because bands may run at the same time.
    std::vector<std::int16_t> row;
    // An odd width is rounded up to whole pairs: 5 pixels make 3 pairs, or 18 lanes.
    const int pairs = (width + 1) / 2;
    if (yuy2) row.resize(static_cast<std::size_t>(pairs) * 6);
    for (int y = band.begin; y < band.end; ++y) {
      std::uint8_t* in = row_at(source, line_bytes, y);
      std::uint8_t* out = row_at(target, line_bytes, y);
      if (yuy2) {
        widen_yuy2(in, row.data(), pairs);
        // In YUY2 mode input and output are the same row, so `work` must be able to run in place.
        work(row.data(), row.data(), 2 * pairs);
        narrow_yuy2(row.data(), out, pairs);
      } else {
        work(reinterpret_cast<const std::int16_t*>(in), reinterpret_cast<std::int16_t*>(out), width);
      }
    }
  });
}

void run_pass(FILTER_FRAME_INFO* fi, const TonePass& pass) {
  const ToneKernels& k = current_tone_kernels();
  for_each_row(fi, fi->image, fi->image, [&](const std::int16_t* in, std::int16_t* out, int pixels) {
    k.tone(out, in, 3 * pixels, pass.lanes, pass.op);
  });
}

std::span<const std::int32_t> tracks_of(const FILTER& f, int count) {
  if (!f.track_values || f.track_count < count) return {};
  return {f.track_values, static_cast<std::size_t>(count)};
}
bool check_on(const FILTER& f, int i) { return f.check_values && f.check_count > i && f.check_values[i] != 0; }

}  // namespace

void widen_yuy2(const std::uint8_t* yuy2, std::int16_t* yc, int pairs) {
  for (int p = 0; p < pairs; ++p, yuy2 += 4, yc += 6) {
    const auto u = static_cast<std::int16_t>((yuy2[1] - 128) * 16);
    const auto v = static_cast<std::int16_t>((yuy2[3] - 128) * 16);
    yc[0] = static_cast<std::int16_t>((yuy2[0] - 16) * 16);
    yc[1] = u;
    yc[2] = v;
    yc[3] = static_cast<std::int16_t>((yuy2[2] - 16) * 16);
    yc[4] = u;
    yc[5] = v;
  }
}

void narrow_yuy2(const std::int16_t* yc, std::uint8_t* yuy2, int pairs) {
  // Adding 8 before the shift rounds to the nearest step: luma 8 becomes 1 + 16 = 17, while 7
  // becomes 16.
  auto back = [](int r, int base) { return fixed::clamp8(((r + 8) >> 4) + base); };
  for (int p = 0; p < pairs; ++p, yuy2 += 4, yc += 6) {
    yuy2[0] = back(yc[0], 16);
    yuy2[1] = back(yc[1], 128);
    yuy2[2] = back(yc[3], 16);
    yuy2[3] = back(yc[2], 128);
  }
}

std::optional<TonePass> color_correction_pass(std::span<const std::int32_t, 6> t, bool yuy2) {
  const int br = t[0], ct = t[1], gm = t[2], lu = t[3], sa = t[4], hu = t[5];
  // Brightness is scaled by contrast, then contrast shifts the result down: br 10 with ct 0 gives
  // 160, and with ct 64 gives 200 - 512 = -312.
  const int oy = (ct + 256) * br * 16 / 256 - 8 * ct;
  // Hue raises the gain of the second lane and lowers that of the third by the same amount.
  const std::int16_t gain[3] = {gain_of_bracket(ct + lu + 256), gain_of_bracket(ct + sa + hu + 256),
                                gain_of_bracket(ct + sa - hu + 256)};
  const std::int16_t offset[3] = {yuy2 ? yuy2_offset(oy, true) : sat16(oy), 0, 0};
  const std::int16_t centre[3] = {2048, 1024, 1024};
  const std::int16_t gamma[3] = {sat16(-16 * gm), 0, 0};
  TonePass pass{ToneLanes::of(gain, offset, centre, gamma), ToneOp::gamma};
  // Tested from gamma down to offset, so the offset operation is chosen only when brightness alone
  // is set.
  if (gm != 0) return pass;
  if (ct != 0 || lu != 0 || sa != 0 || hu != 0) {
    pass.op = ToneOp::gain;
    return pass;
  }
  if (br != 0) {
    pass.op = ToneOp::offset;
    return pass;
  }
  return std::nullopt;
}

ExtCorrection ext_color_correction(std::span<const std::int32_t, 15> t, bool tv_to_pc, bool pc_to_tv, bool yuy2) {
  int o[3] = {16 * t[0], 16 * t[2], 16 * t[4]};
  int g[3] = {64 * t[1], 64 * t[3], 64 * t[5]};
  // When both flags are set, tv_to_pc wins. used_gain adds these amounts to 16384, so 2693 makes
  // 19077, a factor of about 1.164, and 2267 one of about 1.138.
  if (tv_to_pc) {
    o[0] = 16 * t[0] - 298;
    g[0] += 2693;
    g[1] += 2267;
    g[2] += 2267;
  } else if (pc_to_tv) {
    o[0] = 16 * (t[0] + 16);
    g[0] -= 2313;
    g[1] -= 1992;
    g[2] -= 1992;
  }
  std::int16_t offset[3], gain[3];
  for (int c = 0; c < 3; ++c) {
    offset[c] = yuy2 ? yuy2_offset(o[c], c == 0) : sat16(o[c]);
    gain[c] = used_gain(g[c]);
  }
  ExtCorrection result;
  // One non-zero R, G or B track selects the RGB stage, which also carries the Y/Cb/Cr gains and
  // offsets, so no separate pass is made.
  if (std::any_of(t.begin() + 6, t.end(), [](std::int32_t v) { return v != 0; })) {
    RgbStage s;
    // Tracks R 6..8, G 9..11, B 12..14; the stage works in the order B, G, R.
    const int first[3] = {12, 9, 6};
    for (int c = 0; c < 3; ++c) {
      s.gain[c] = gain[c];
      s.offset[c] = offset[c];
      s.rgb_offset[c] = sat16(16 * t[first[c]]);
      s.rgb_gain[c] = used_gain(64 * t[first[c] + 1]);
      s.rgb_gamma[c] = sat16(-16 * t[first[c] + 2]);
    }
    // Tests the values after the range conversion, so a conversion flag yields a pass even with
    // all tracks at zero.
    result.rgb = s;
  } else if (std::any_of(o, o + 3, [](int v) { return v != 0; }) || std::any_of(g, g + 3, [](int v) { return v != 0; })) {
    const std::int16_t none[3] = {0, 0, 0};
    result.ycc = TonePass{ToneLanes::of(gain, offset, none, none), ToneOp::gain};
  }
  return result;
}

void sync_rgb_tracks(std::span<std::int32_t, 15> t) {
  for (int kind = 0; kind < 3; ++kind) {
    std::int32_t& r = t[6 + kind];
    std::int32_t& g = t[9 + kind];
    std::int32_t& b = t[12 + kind];
    // The value that differs from two equal ones is taken as the moved one: 0, 5, 0 becomes 5, 5,
    // 5. If all three differ, the first wins.
    std::int32_t v = r;
    if (r == g) v = b;
    if (r == b) v = g;
    if (g == b) v = r;
    r = g = b = v;
  }
}

ZF_BOOL ZF_API color_correction_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  const auto tracks = tracks_of(*fp, 6);
  if (tracks.empty() || !fi || !fi->image) return ZF_TRUE;
  if (const auto pass = color_correction_pass(tracks.first<6>(), yuy2_frame(fi))) run_pass(fi, *pass);
  return ZF_TRUE;
}

ZF_BOOL ZF_API ext_color_correction_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  const auto tracks = tracks_of(*fp, 15);
  if (tracks.empty() || !fi || !fi->image) return ZF_TRUE;
  const ExtCorrection e = ext_color_correction(tracks.first<15>(), check_on(*fp, 1), check_on(*fp, 2), yuy2_frame(fi));
  // Without a work buffer an RGB result leaves the frame as it is, since ycc is then empty.
  if (e.rgb && fi->work_image) {
    const ToneKernels& k = current_tone_kernels();
    const RgbStage stage = *e.rgb;
    for_each_row(fi, fi->image, fi->work_image,
                 [&](const std::int16_t* in, std::int16_t* out, int pixels) { k.rgb(out, in, pixels, stage); });
    // The stage wrote into work_image, so the exchange makes its output the current picture.
    std::swap(fi->image, fi->work_image);
  } else if (e.ycc) {
    run_pass(fi, *e.ycc);
  }
  return ZF_TRUE;
}

ZF_BOOL ZF_API ext_color_correction_update(FILTER* fp, int32_t) {
  // Tracks are synchronised only while the first checkbox is on.
  if (!fp || !fp->track_values || fp->track_count < 15 || !check_on(*fp, 0)) return ZF_TRUE;
  sync_rgb_tracks(std::span<std::int32_t, 15>(fp->track_values, 15));
  if (fp->services && fp->services->host_filter_refresh) fp->services->host_filter_refresh(fp);
  return ZF_TRUE;
}

bool color_correction_keeps_frame(const FILTER& f) {
  const auto tracks = tracks_of(f, 6);
  // The YUY2 flag only scales the offset and never decides whether a pass exists, so false serves
  // both formats. Missing tracks return false.
  return !tracks.empty() && !color_correction_pass(tracks.first<6>(), false);
}

bool ext_color_correction_keeps_frame(const FILTER& f) {
  const auto tracks = tracks_of(f, 15);
  if (tracks.empty()) return false;
  const ExtCorrection e = ext_color_correction(tracks.first<15>(), check_on(f, 1), check_on(f, 2), false);
  return !e.rgb && !e.ycc;
}

}  // namespace zenfir::tone
