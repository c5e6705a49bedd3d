#pragma once

// A small open edit, a source of numbered frames, fake filters that log their calls, and the
// filter system registered around them.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "filter/builtin_filters.h"
#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filters/builtin_list.h"
#include "platform/guard.h"

namespace zenfir::test {

// What the fake filters and the source did, in order: "name@frame" or "src@frame".
inline std::vector<std::string>& call_log() {
  static std::vector<std::string> log;
  return log;
}

inline std::string log_text() {
  std::string text;
  for (const auto& entry : call_log()) text += (text.empty() ? "" : " ") + entry;
  return text;
}

// Adds 1 to every luma value and logs; flags seen are kept per name.
inline std::map<std::string, uint32_t>& seen_flags() {
  static std::map<std::string, uint32_t> flags;
  return flags;
}

inline ZF_BOOL ZF_API logging_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  call_log().push_back(std::string(fp->filter_name) + "@" + std::to_string(fi->frame_index));
  seen_flags()[fp->filter_name] = fi->flags;
  for (int y = 0; y < fi->height; ++y) {
    auto* row = reinterpret_cast<YC48_PIXEL*>(reinterpret_cast<uint8_t*>(fi->image) + y * fi->line_bytes);
    for (int x = 0; x < fi->width; ++x) row[x].y = static_cast<int16_t>(row[x].y + 1);
  }
  return ZF_TRUE;
}

// An own-input filter: takes its input (frames n-1 and n) through its frame cache.
inline ZF_BOOL ZF_API own_input_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  call_log().push_back(std::string(fp->filter_name) + "@" + std::to_string(fi->frame_index));
  int w = 0, h = 0;
  fp->services->host_cached_image_sized(fp, fi->edit, fi->frame_index - 1, &w, &h);
  auto* current = fp->services->host_cached_image_sized(fp, fi->edit, fi->frame_index, &w, &h);
  if (current) {
    auto* fr = static_cast<FilterRecord*>(static_cast<void*>(fp));
    for (int y = 0; y < h; ++y)
      std::memcpy(reinterpret_cast<uint8_t*>(fi->image) + y * fi->line_bytes,
                  reinterpret_cast<uint8_t*>(current) + static_cast<std::ptrdiff_t>(y) * fr->cache_width * 6,
                  static_cast<std::size_t>(w) * 6);
    fi->width = w;
    fi->height = h;
  }
  return ZF_TRUE;
}

inline ZF_BOOL ZF_API cache_init(FILTER* fp) {
  return fp->services->host_cache_size(fp, 64, 48, 3, 0);
}

inline ZF_BOOL ZF_API audio_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  call_log().push_back(std::string(fp->filter_name) + "@" + std::to_string(fi->frame_index));
  for (int i = 0; i < fi->audio_count * fi->audio_channels; ++i) fi->audio_data[i] = static_cast<int16_t>(fi->audio_data[i] * 2);
  return ZF_TRUE;
}

inline FILTER fake(const char* name, uint32_t flags = 0, FILTER_PROC_FUNC proc = logging_proc) {
  FILTER f{};
  f.flags = flags;
  f.filter_name = name;
  f.func_proc = proc;
  return f;
}

inline FILTER own_input(const char* name) {
  FILTER f = fake(name, FF_OWN_INPUT, own_input_proc);
  f.func_init = cache_init;
  return f;
}

class ChainFixture : public ::testing::Test {
 protected:
  static constexpr int kWidth = 40;
  static constexpr int kHeight = 32;
  static constexpr int kFrames = 10;

  // Registers the built-ins and `fakes` (after them), positions by default, opens the edit.
  void start(std::vector<FILTER> fakes, bool builtins = true) {
    fakes_ = std::move(fakes);
    call_log().clear();
    seen_flags().clear();
    geometry_.max_width = 64;
    geometry_.max_height = 48;
    edit_ = EditSession::create(geometry_);
    ASSERT_TRUE(edit_);
    auto& image = edit_->image();
    image.session_flags |= kSessionOpen;
    image.width = kWidth;
    image.height = kHeight;
    ASSERT_TRUE(edit_->set_frame_count(kFrames));
    for (int n = 0; n < kFrames; ++n) edit_->columns().video_ref[n] = static_cast<uint32_t>(n);

    ChainGeometry g{geometry_.max_width, geometry_.max_height, 6};
    ASSERT_TRUE(filter_chain().configure(g, filter_table()));
    source_ = std::vector<std::byte>(g.buffer_bytes());
    ChainHooks hooks;
    hooks.source_image = [this, g](EditSession&, int frame, int offset) -> const void* {
      const int n = std::max(0, frame + offset);
      call_log().push_back("src@" + std::to_string(n));
      auto* origin = source_.data() + g.origin_offset();
      for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<YC48_PIXEL*>(origin + y * g.line_bytes());
        for (int x = 0; x < kWidth; ++x) row[x] = YC48_PIXEL{static_cast<int16_t>(n * 100 + y), static_cast<int16_t>(x), 0};
      }
      return origin;
    };
    filter_chain().set_hooks(hooks);

    RegistryOptions options;
    options.load_plugins = false;
    options.register_builtins = builtins;
    for (const FILTER& f : fakes_) options.extra_filters.push_back(&f);
    register_filters(options);
    // The fakes and the always-on built-ins are on, the other built-ins off (as a fresh
    // configuration leaves them).
    for (FilterRecord* r : filter_table().filters())
      FilterTable::set_active_flag(*r, !(r->table.flags & FF_BUILTIN) || (r->table.flags & FF_ALWAYS_ON));
    filter_chain().assign_default_positions();
    filter_chain().rebuild_order();
    // Caches asked for in func_init while the filter was off get their blocks now.
    for (FilterRecord* r : filter_table().filters()) {
      if (!FilterTable::is_active(*r)) continue;
      FilterTable::set_active_flag(*r, false);
      filter_chain().set_filter_active(*r, true);
    }
    call_log().clear();
  }

  void TearDown() override {
    shutdown_filters();
    filter_chain().set_hooks({});
  }

  FilterRecord& named(const char* name) {
    FilterRecord* r = filter_table().find_by_name(name);
    EXPECT_NE(r, nullptr) << name;
    return *r;
  }

  // Luma of pixel (x, y) of an image with the frame-buffer stride.
  int16_t luma(const void* image, int x, int y) const {
    const int line = (geometry_.max_width + 8) * 6;
    return reinterpret_cast<const YC48_PIXEL*>(static_cast<const uint8_t*>(image) + y * line)[x].y;
  }

  void* run(int frame, FilterRecord* end = nullptr) {
    FILTER_FRAME_INFO fi{};
    return filter_chain().run_chain(*edit_, frame, fi, end);
  }

  SessionGeometry geometry_;
  std::unique_ptr<EditSession> edit_;
  std::vector<FILTER> fakes_;
  std::vector<std::byte> source_;
};

}  // namespace zenfir::test
