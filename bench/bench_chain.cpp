// Frames per second of a chain of three copies of the example filter at 1280x720, on one
// worker thread and on all of them. The source is one prepared frame, so the figure is the
// chain's own cost: the deinterlace copy plus the three filters.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "edit/edit_session.h"
#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filter/worker_pool.h"
#include "filters/builtin_list.h"
#include "platform/cpu.h"
#include "platform/library.h"
#include "platform/program_folder.h"

namespace zenfir {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

void BM_ChainOfThree(benchmark::State& state) {
  Library library(program_folder() / "plugins" / "example_filter.zff");
  auto* get_table = library.function<FILTER*()>(ZF_EXPORT_GET_FILTER_TABLE);
  if (!get_table) {
    state.SkipWithError("example_filter.zff not built beside the benchmark");
    return;
  }
  const FILTER* example = get_table();

  SessionGeometry geometry{kWidth, kHeight, 4, false};
  auto edit = EditSession::create(geometry);
  edit->image().session_flags |= kSessionOpen;
  edit->image().width = kWidth;
  edit->image().height = kHeight;
  edit->set_frame_count(4);

  ChainGeometry g{kWidth, kHeight, 6};
  filter_chain().configure(g, filter_table());
  std::vector<std::byte> source(g.buffer_bytes());
  auto* origin = reinterpret_cast<YC48_PIXEL*>(source.data() + g.origin_offset());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      origin[y * g.buffer_width() + x] = YC48_PIXEL{static_cast<int16_t>((x * 4096) / kWidth), 0, 0};
  ChainHooks hooks;
  hooks.source_image = [&](EditSession&, int, int) -> const void* { return origin; };
  filter_chain().set_hooks(hooks);

  RegistryOptions options;
  options.load_plugins = false;
  options.extra_filters = {example, example, example};
  register_filters(options);
  for (FilterRecord* r : filter_table().filters())
    if (!(r->table.flags & FF_BUILTIN)) {
      FilterTable::set_active_flag(*r, true);
      r->track_store[0] = 16;  // brightness, so that the filter works on every pixel
    }
  filter_chain().assign_default_positions();
  filter_chain().rebuild_order();

  const int threads = static_cast<int>(state.range(0)) == 0 ? processor_count() : 1;
  worker_pool().start({threads, false, true});
  for (auto _ : state) {
    FILTER_FRAME_INFO fi{};
    benchmark::DoNotOptimize(filter_chain().run_chain(*edit, 0, fi));
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
  worker_pool().stop();
  shutdown_filters();
  filter_chain().set_hooks({});
}
// Argument 1 = one thread, 0 = every processor.
BENCHMARK(BM_ChainOfThree)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zenfir
