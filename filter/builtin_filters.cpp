/*
 * Builds the list of built-in filter records on first use and keeps it until the resize list or
 * the colour items are replaced, which empties it for a rebuild. The records hold raw pointers to
 * labels, defaults, ranges and extra data, so the storage behind them is static and outlives each
 * rebuild. Adapters turn the frame record of the plug-in interface into the buffers the resize and
 * clip code works on and write the outcome back. Two predicates at the end tell the chain, by
 * comparing function pointers, which records leave a frame untouched.
 */
#include "filter/builtin_filters.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <string>

#include "audio/audio_filters.h"
#include "filter/frame_image.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {

namespace {

// Carries a string-table id inside a text pointer. The result is a small number, not an address,
// so it has to be looked up in the table and must not be read as characters.
const char* id_text(int id) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id)); }

// Filters whose processing belongs to a module of its own register with this frame function:
// the frame passes through unchanged until that module replaces it.
ZF_BOOL ZF_API pass_through(FILTER*, FILTER_FRAME_INFO*) { return ZF_TRUE; }
ZF_BOOL ZF_API init_ok(FILTER*) { return ZF_TRUE; }

// Copies pointers and sizes, not pixels: the result refers to the same two images as the record,
// so whatever is done through it is done to the caller's buffers.
FrameBuffers frame_of(FILTER_FRAME_INFO* fi) {
  FrameBuffers frame;
  frame.image = fi->image;
  frame.work_image = fi->work_image;
  frame.width = fi->width;
  frame.height = fi->height;
  frame.line_bytes = fi->line_bytes;
  // A pixel size of 0 counts as unset and means 6 bytes, the YC48 pixel.
  frame.pixel_size = fi->pixel_size ? fi->pixel_size : 6;
  return frame;
}

// Hands the pointers back as well as the size, so a step that leaves its result in the work image
// can exchange the two and the next filter still finds the picture in `image`. Line length and
// pixel size are not written back: a step must keep them as they came.
void store_frame(FILTER_FRAME_INFO* fi, const FrameBuffers& frame) {
  fi->image = static_cast<YC48_PIXEL*>(frame.image);
  fi->work_image = static_cast<YC48_PIXEL*>(frame.work_image);
  fi->width = frame.width;
  fi->height = frame.height;
}

// The two limits are not alike: the buffer width includes 8 pixels of margin, the buffer height
// none. A record with 1288 and 720 gives a largest picture of 1280 x 720.
ImageSize max_size_of(const FILTER_FRAME_INFO* fi) { return {fi->buffer_width - 8, fi->buffer_height}; }

// A local static is built on first call, so the list is ready whichever source file asks for it
// first, even during static initialisation.
std::vector<ImageSize>& resize_list_store() {
  static std::vector<ImageSize> list = parse_resize_list("");
  return list;
}

ColorFilterItems& color_items_store() {
  static ColorFilterItems items;
  return items;
}

// Reads the chosen item from the first track value (0 without values), rebuilds the sizes as the
// menu shows them and lets resize_filter_proc do the work. The record's own check count decides
// how items map to sizes.
ZF_BOOL ZF_API resize_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  // Size and pointer are tested before the cast, because the block is reached through an untyped
  // pointer in the record.
  if (!fp->extra_data || fp->extra_size < static_cast<int32_t>(sizeof(ResizeFilterData))) return ZF_FALSE;
  auto* data = static_cast<ResizeFilterData*>(fp->extra_data);
  FrameBuffers frame = frame_of(fi);
  // The item list shows at most as many list entries as it has checks for.
  const int item = fp->track_values ? fp->track_values[0] : 0;
  const int items = fp->check_count;
  // Two checks are not sizes: the first item and the last. With 5 checks the first 3 list entries
  // are used; the max keeps a record with fewer than 2 checks from giving a negative count.
  std::vector<ImageSize> shown(resize_list_store().begin(),
                               resize_list_store().begin() + std::max(0, std::min<int>(items - 2, static_cast<int>(resize_list_store().size()))));
  // The item is held to 0..items - 1: with 5 checks a stored 9 becomes 4, the last item.
  // builtin_keeps_frame relies on this clamping, so change both together.
  resize_filter_proc(frame, std::clamp(item, 0, std::max(0, items - 1)), shown, *data, max_size_of(fi),
                     {fi->source_width, fi->source_height});
  store_frame(fi, frame);
  return ZF_TRUE;
}

ZF_BOOL ZF_API clip_resize_proc_entry(FILTER* fp, FILTER_FRAME_INFO* fi) {
  // All four track values are read below without further tests, so a record with fewer is refused
  // here and its frame stays as it was.
  if (!fp->extra_data || fp->extra_size < static_cast<int32_t>(sizeof(ClipResizeData)) || !fp->track_values ||
      fp->track_count < 4)
    return ZF_FALSE;
  const auto* data = static_cast<const ClipResizeData*>(fp->extra_data);
  const int32_t* t = fp->track_values;
  FrameBuffers frame = frame_of(fi);
  clip_resize_proc(frame, ClipTracks{t[0], t[1], t[2], t[3]}, *data, max_size_of(fi));
  store_frame(fi, frame);
  return ZF_TRUE;
}

// Label arrays, defaults and ranges live for the whole run.
struct Declarations {
  // Deques, because adding at the end does not move the elements already there. In a vector a
  // growing `texts` would move its strings, and a short string keeps its characters inside the
  // object, so pointers taken earlier would dangle.
  std::deque<std::vector<const char*>> names;
  std::deque<std::vector<int32_t>> numbers;
  std::deque<std::string> texts;

  const char* const* labels(std::initializer_list<const char*> list) { return names.emplace_back(list).data(); }
  const int32_t* values(std::initializer_list<int32_t> list) { return numbers.emplace_back(list).data(); }
  // Calls the count-and-value constructor: (-256, 15) gives fifteen elements of -256, not a list
  // of two.
  const int32_t* repeat(int32_t value, int count) {
    return numbers.emplace_back(static_cast<std::size_t>(count), value).data();
  }
};

// The live settings and their defaults that the records point to. They sit outside the table so
// that a rebuilt record finds the same address; the clip and deinterlace blocks also keep their
// contents across a rebuild.
struct ExtraBlocks {
  ResizeFilterData resize;
  ResizeFilterData resize_defaults;
  ClipResizeData clip;
  ClipResizeData clip_defaults;
  std::array<char, 256> deinterlace{};
  std::array<char, 256> deinterlace_defaults{};
};

// Starts from a zeroed record, so handlers that are not set stay null, which the chain takes as
// nothing to call. FF_BUILTIN goes with the name because the name is an id.
FILTER named(uint32_t flags, int name_id) {
  FILTER f{};
  f.flags = flags | FF_BUILTIN;
  f.filter_name = id_text(name_id);
  return f;
}

// The count comes from the names alone. The four lists must have equal length, since nothing here
// compares them and a shorter one would be read past its end.
void tracks(FILTER& f, Declarations& d, std::initializer_list<const char*> names, std::initializer_list<int32_t> defaults,
            std::initializer_list<int32_t> mins, std::initializer_list<int32_t> maxs) {
  f.track_count = static_cast<int32_t>(names.size());
  f.track_names = d.labels(names);
  f.track_defaults = d.values(defaults);
  f.track_mins = d.values(mins);
  f.track_maxs = d.values(maxs);
}

void checks(FILTER& f, Declarations& d, std::initializer_list<const char*> names, std::initializer_list<int32_t> defaults) {
  f.check_count = static_cast<int32_t>(names.size());
  f.check_names = d.labels(names);
  f.check_defaults = d.values(defaults);
}

// The order of the add calls is the order of the master list. A second build appends to `d`
// instead of clearing it, so records copied from an earlier table keep valid labels.
std::vector<BuiltinFilter> build_table() {
  static Declarations d;
  static ExtraBlocks extra;
  std::vector<BuiltinFilter> out;
  // `text` is stored as a view and not copied, so pass literals or other text that lives as long
  // as the program.
  auto add = [&](FILTER f, int id, std::string_view text) { out.push_back(BuiltinFilter{f, id, text}); };

  add(named(FF_DISPLAY | FF_WINDOW_SIZE | FF_RESIZABLE | FF_CHAIN_LAST, kNamePlaybackWindow), kNamePlaybackWindow,
      "再生ウィンドウ");
  add(named(FF_DISPLAY, kNameToolWindow), kNameToolWindow, "ツールウィンドウ");
  {
    FILTER f = named(FF_ALWAYS_ON | FF_CHAIN_LAST | FF_WINDOW_SIZE | FF_DISPLAY, kNameHistogram);
    f.func_proc = pass_through;
    f.func_init = init_ok;
    add(f, kNameHistogram, "ヒストグラム");
  }
  for (bool temporal : {false, true}) {
    // In the chain, FF_OWN_INPUT makes a run begin at this filter without fetching the source, and
    // FF_CHAIN_FIRST gives it position 0.
    FILTER f = named(temporal ? FF_OWN_INPUT | FF_CHAIN_FIRST : 0u, temporal ? kNameTemporalNoise : kNameNoise);
    tracks(f, d, {"強さ", "範囲", "しきい値"}, {256, temporal ? 3 : 2, temporal ? 36 : 24}, {0, 1, 0}, {256, 3, 256});
    f.func_proc = pass_through;
    add(f, temporal ? kNameTemporalNoise : kNameNoise, temporal ? "ノイズ除去(時間軸)フィルタ" : "ノイズ除去フィルタ");
  }
  {
    FILTER f = named(0, kNameSharpen);
    tracks(f, d, {"強さ", "範囲", "下限値", "上限値"}, {256, 2, 128, 1024}, {0, 1, 0, 0}, {256, 3, 1024, 1024});
    f.func_proc = pass_through;
    add(f, kNameSharpen, "シャープフィルタ");
  }
  {
    FILTER f = named(0, kNameBlur);
    tracks(f, d, {"強さ", "範囲", "下限値", "上限値"}, {256, 2, 0, 1024}, {0, 0, 0, 0}, {256, 3, 1024, 1024});
    f.func_proc = pass_through;
    add(f, kNameBlur, "ぼかしフィルタ");
  }
  {
    FILTER f = named(FF_EXTRA_DATA | FF_WINDOW_SIZE, kNameClipResize);
    f.window_w = FILTER_WINDOW_SIZE_CLIENT | FILTER_WINDOW_SIZE_ADD;
    f.window_h = FILTER_WINDOW_SIZE_CLIENT | FILTER_WINDOW_SIZE_ADD | 26;
    tracks(f, d, {"上", "下", "左", "右"}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1024, 1024, 1024, 1024});
    f.func_proc = clip_resize_proc_entry;
    f.extra_data = &extra.clip;
    f.extra_defaults = &extra.clip_defaults;
    // clip_resize_proc_entry refuses a record whose size is below this one.
    f.extra_size = sizeof(ClipResizeData);
    add(f, kNameClipResize, "クリッピング＆リサイズ");
  }
  {
    FILTER f = named(0, kNameBorderFill);
    tracks(f, d, {"上", "下", "左", "右"}, {0, 0, 0, 0}, {-1024, -1024, -1024, -1024}, {1024, 1024, 1024, 1024});
    checks(f, d, {"中央に配置", "縁の色で塗る"}, {0, 0});
    f.func_proc = pass_through;
    add(f, kNameBorderFill, "縁塗りつぶし");
  }
  {
    FILTER f = named(FF_CHAIN_LAST, kNameColorCorrection);
    tracks(f, d, {"明るさ", "ｺﾝﾄﾗｽﾄ", "ガンマ", "輝度", "色の濃さ", "色合い"}, {0, 0, 0, 0, 0, 0},
           {-256, -256, -256, -256, -256, -256}, {256, 256, 256, 256, 256, 256});
    f.func_proc = pass_through;
    add(f, kNameColorCorrection, "色調補正");
  }
  {
    FILTER f = named(FF_CHAIN_LAST, kNameExtColorCorrection);
    // Must equal the number of labels: offset and gain for three components make 6, three values
    // each for R, G and B make 9. The three repeat calls below use the same 15.
    f.track_count = 15;
    f.track_names = d.labels({"Y(offs)", "Y(gain)", "Cb(offs)", "Cb(gain)", "Cr(offs)", "Cr(gain)", "R(offs)", "R(gain)",
                              "R(gamm)", "G(offs)", "G(gain)", "G(gamm)", "B(offs)", "B(gain)", "B(gamm)"});
    f.track_defaults = d.repeat(0, 15);
    f.track_mins = d.repeat(-256, 15);
    f.track_maxs = d.repeat(256, 15);
    checks(f, d, {"RGBの同期", "TV -> PC スケール補正", "PC -> TV スケール補正"}, {0, 0, 0});
    f.func_proc = pass_through;
    add(f, kNameExtColorCorrection, "拡張色調補正");
  }
  {
    FILTER f = named(FF_AUDIO | FF_WINDOW_SIZE, kNameAudioPosition);
    f.window_w = FILTER_WINDOW_SIZE_CLIENT | FILTER_WINDOW_SIZE_ADD;
    f.window_h = FILTER_WINDOW_SIZE_CLIENT | FILTER_WINDOW_SIZE_ADD | 18;
    tracks(f, d, {"位置"}, {0}, {-999}, {999});
    add(f, kNameAudioPosition, "音声の位置調整");
  }
  {
    FILTER f = named(FF_AUDIO, kNameVolume);
    tracks(f, d, {"レベル"}, {0}, {-256}, {256});
    f.func_proc = volume_adjust_proc;
    add(f, kNameVolume, "音量の調整");
  }
  {
    // FF_CHAIN_FIRST puts this at position 0, ahead of the volume filter. The save handlers are
    // called at the two ends of an output that includes audio.
    FILTER f = named(FF_AUDIO | FF_CHAIN_FIRST, kNameVolumeMaximize);
    tracks(f, d, {"レベル"}, {256}, {0}, {256});
    f.func_proc = volume_maximize_proc;
    f.func_save_start = volume_maximize_save_start;
    f.func_save_end = volume_maximize_save_end;
    add(f, kNameVolumeMaximize, "音量の最大化");
  }
  {
    FILTER f = named(FF_MENU_RADIO | FF_MENU_POPUP | FF_PLAIN_TITLE | FF_EXTRA_DATA | FF_ALWAYS_ON, kNameResize);
    // Items: "なし", one per list entry, "指定サイズ"; the record holds at most 32 of them.
    const auto& list = resize_list_store();
    // Leaves room for the first and last items: of 40 sizes, 30 are shown with a limit of 32.
    const std::size_t shown = std::min<std::size_t>(list.size(), FILTER_MAX_CHECKS - 2);
    std::vector<const char*> items{"なし"};
    for (std::size_t i = 0; i < shown; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "%dx%d", list[i].width, list[i].height);
      // `text` is reused on each pass, so the record needs the kept copy.
      items.push_back(d.texts.emplace_back(text).c_str());
    }
    items.push_back("指定サイズ");
    // Taken before the next line moves `items` away, after which its size can no longer be relied
    // on.
    f.check_count = static_cast<int32_t>(items.size());
    f.check_names = d.names.emplace_back(std::move(items)).data();
    f.check_defaults = d.repeat(0, f.check_count);
    f.func_proc = resize_proc;
    // Each build puts the resize settings back to their initial values, also when it was the
    // colour items that changed. Both setters therefore belong before registration, not in a
    // running session.
    extra.resize = extra.resize_defaults = ResizeFilterData{};
    f.extra_data = &extra.resize;
    f.extra_defaults = &extra.resize_defaults;
    f.extra_size = sizeof(ResizeFilterData);
    add(f, kNameResize, "サイズの変更");
  }
  {
    FILTER f = named(FF_MENU_RADIO, kNameFrameRateChange);
    // The first label is a string-table id and the rest are plain text, so code that shows labels
    // must tell the two apart. The defaults select the first item.
    checks(f, d,
           {id_text(12), "24fps <- 30fps  (4/5)", "20fps <- 30fps  (2/3)", "15fps <- 30fps  (1/2)",
            "12fps <- 30fps  (2/5)", "10fps <- 30fps  (1/3)"},
           {1, 0, 0, 0, 0, 0});
    add(f, kNameFrameRateChange, "フレームレートの変更");
  }
  {
    FILTER f = named(FF_MENU_TOGGLES, kNameFrameRateSetting);
    checks(f, d, {id_text(99)}, {0});
    add(f, kNameFrameRateSetting, "フレームレートの設定");
  }
  {
    // The checks are the deinterlace modes, filled in as they register.
    FILTER f = named(FF_MENU_RADIO | FF_MENU_POPUP | FF_MENU_SEPARATOR | FF_PLAIN_TITLE | FF_EXTRA_DATA | FF_ALWAYS_ON,
                     kNameDeinterlace);
    f.extra_data = extra.deinterlace.data();
    f.extra_defaults = extra.deinterlace_defaults.data();
    f.extra_size = static_cast<int32_t>(extra.deinterlace.size());
    f.func_update = deinterlace_filter_update;
    add(f, kNameDeinterlace, "インターレースの解除");
  }
  {
    FILTER f = named(FF_MENU_RADIO | FF_MENU_SHARE | FF_MENU_SEPARATOR | FF_PLAIN_TITLE | FF_ALWAYS_ON, kNameFieldOrder);
    // Item 1 is the default; the chain reads it as top field first.
    checks(f, d, {"ボトムフィールド -> トップフィールド", "トップフィールド -> ボトムフィールド"}, {0, 1});
    f.func_update = field_order_update;
    add(f, kNameFieldOrder, "フィールドオーダー");
  }
  // The modes follow as 0 none, 1 odd, 2 even, 3 doubled, 4 automatic 24 fps and 5 automatic.
  // deinterlace_mode_for returns these numbers, so keep the order.
  const uint32_t mode = FF_DEINTERLACE_MODE;
  {
    FILTER f = named(mode | FF_NO_WINDOW, kNameModeNone);
    f.func_proc = deinterlace_none_proc;
    add(f, kNameModeNone, "なし");
  }
  for (int id : {kNameModeOdd, kNameModeEven}) {
    FILTER f = named(mode, id);
    checks(f, d, {"位置補間", "適合補間"}, {1, 1});
    f.func_proc = id == kNameModeOdd ? deinterlace_odd_proc : deinterlace_even_proc;
    f.func_update = deinterlace_single_field_update;
    add(f, id, id == kNameModeOdd ? "奇数" : "偶数");
  }
  {
    FILTER f = named(mode | FF_NO_WINDOW, kNameModeDouble);
    f.func_proc = deinterlace_double_proc;
    add(f, kNameModeDouble, "二重化");
  }
  {
    FILTER f = named(mode, kNameModeAuto24);
    tracks(f, d, {"しきい値", "範囲"}, {64, 16}, {0, 0}, {256, 256});
    checks(f, d, {"横縞部分を二重化"}, {0});
    f.func_proc = deinterlace_auto24_proc;
    f.func_update = deinterlace_auto24_update;
    add(f, kNameModeAuto24, "自動24fps");
  }
  {
    FILTER f = named(mode | FF_NO_WINDOW, kNameModeAuto);
    f.func_proc = deinterlace_auto_proc;
    add(f, kNameModeAuto, "自動");
  }
  // The colour entries are the items of these two; the output items share the input popup.
  for (bool input : {true, false}) {
    const ColorFilterItems& colors = color_items_store();
    const std::vector<std::string>& texts = input ? colors.input : colors.output;
    const int id = input ? kNameColorIn : kNameColorOut;
    FILTER f = input ? named(FF_MENU_RADIO | FF_MENU_POPUP | FF_PLAIN_TITLE, id)
                     : named(FF_MENU_RADIO | FF_MENU_SHARE | FF_NO_WINDOW, id);
    std::vector<const char*> items;
    // Empty texts are kept, since the position of an item is the number of its colour entry. Texts
    // beyond the limit are dropped.
    for (std::size_t i = 0; i < texts.size() && i < FILTER_MAX_CHECKS; ++i)
      items.push_back(d.texts.emplace_back(texts[i]).c_str());
    f.check_count = static_cast<int32_t>(items.size());
    f.check_names = d.names.emplace_back(std::move(items)).data();
    f.check_defaults = d.repeat(0, f.check_count);
    f.func_update = input ? colors.input_update : colors.output_update;
    add(f, id, input ? "色変換の設定" : "__COLOR_OUT");
  }
  return out;
}

// An empty table means "not built yet".
std::vector<BuiltinFilter>& table_store() {
  static std::vector<BuiltinFilter> table;
  return table;
}

}  // namespace

// Takes the position in the list as the index: id 73 is fourth and gives 3, while id 98 is not
// listed and gives -1.
int fixed_menu_index(int name_id) {
  for (std::size_t i = 0; i < std::size(kFixedMenuNameIds); ++i)
    if (kFixedMenuNameIds[i] == name_id) return static_cast<int>(i);
  return -1;
}

// The span points into the stored table. Setting the resize list or the colour items clears that
// table, so fetch the span again afterwards.
std::span<const BuiltinFilter> builtin_filters() {
  auto& table = table_store();
  if (table.empty()) table = build_table();
  return table;
}

void set_resize_list(std::vector<ImageSize> list) {
  resize_list_store() = list.empty() ? parse_resize_list("") : std::move(list);
  table_store().clear();  // rebuilt with the new items on next use
}

const std::vector<ImageSize>& resize_list() { return resize_list_store(); }

bool builtin_keeps_frame(const FILTER& filter) {
  if (!(filter.flags & FF_BUILTIN) || (filter.flags & FF_OWN_INPUT)) return false;
  // Compares the function and not the name: once a module has put its own function into the
  // record, the filter no longer counts as a placeholder.
  if (filter.func_proc == pass_through) return true;
  if (filter.func_proc == resize_proc) {
    // Item 0 ("なし"); items beyond the menu are taken as its last one, a size.
    const int item = filter.track_values ? filter.track_values[0] : 0;
    // Negative values count too, because resize_proc clamps them to item 0.
    return item <= 0;
  }
  return false;
}

// A record whose frame function has been replaced does not qualify. Reversed fields are not looked
// at here; the caller has to test for them.
bool is_builtin_plain_mode(const FILTER& filter) {
  return (filter.flags & FF_BUILTIN) && (filter.flags & FF_DEINTERLACE_MODE) && filter.func_proc == deinterlace_none_proc;
}

void set_color_filter_items(ColorFilterItems items) {
  color_items_store() = std::move(items);
  table_store().clear();  // rebuilt with the new items on next use
}

}  // namespace zenfir
