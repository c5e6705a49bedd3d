/*
 * Runs each variant of a kernel over generated rows and compares its output bytes with a reference
 * variant's. check_kernel() picks widths, patterns, offsets and placements and hands each
 * combination to Checker::round(), which builds one set of inputs and passes it to run() for each
 * variant. run() lays out fresh rows, takes snapshots, makes the call and checks the buffers
 * against the snapshots; compare() then looks at the output rows and the result. Failures add up
 * in the Checker, and once the limit is reached no further variant is called.
 */
#include "support/kernel_check.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>

namespace zenfir::test {

namespace {

constexpr std::size_t kCanary = 64;     // bytes watched on each side of a row
constexpr std::size_t kOffsets = 64;    // rows are placed at every offset below this
constexpr int kMaxFailures = 5;         // per kernel; the first few say enough

enum class Pattern { random, minimum, maximum, alternating, scattered_extremes, picture_range, similar_rows };
constexpr Pattern kPatterns[] = {Pattern::random,        Pattern::minimum,       Pattern::maximum,
                                 Pattern::alternating,   Pattern::scattered_extremes, Pattern::picture_range,
                                 Pattern::similar_rows};

const char* pattern_name(Pattern p) {
  switch (p) {
    case Pattern::random: return "random";
    case Pattern::minimum: return "minimum";
    case Pattern::maximum: return "maximum";
    case Pattern::alternating: return "alternating";
    case Pattern::scattered_extremes: return "scattered extremes";
    case Pattern::picture_range: return "picture range";
    case Pattern::similar_rows: return "similar rows";
  }
  return "?";
}

// Element access in the row's own value kind.
struct Values {
  RowValues kind;
  std::size_t size() const { return kind == RowValues::int16 ? 2 : 1; }
  int min() const { return kind == RowValues::int16 ? -32768 : 0; }
  int max() const { return kind == RowValues::int16 ? 32767 : 255; }
  void put(std::uint8_t* at, int v) const {
    if (kind == RowValues::int16) {
      const auto w = static_cast<std::int16_t>(v);
      std::memcpy(at, &w, 2);
    } else {
      *at = static_cast<std::uint8_t>(v);
    }
  }
  int get(const std::uint8_t* at) const {
    if (kind == RowValues::bytes) return *at;
    std::int16_t w;
    std::memcpy(&w, at, 2);
    return w;
  }
  // The span is 256 for bytes and 65536 for int16, so both ends of the range can come up.
  int uniform(std::mt19937& rng) const { return min() + static_cast<int>(rng() % static_cast<unsigned>(max() - min() + 1)); }
  // The values pictures hold: YC48 luma 0..4096 and colour -2048..2048 with over- and
  // undershoot; bytes inside the limited range.
  int picture(std::mt19937& rng) const {
    // This gives -2100 to 4100 for int16 and 16 to 240 for bytes.
    return kind == RowValues::int16 ? static_cast<int>(rng() % 6201) - 2100 : 16 + static_cast<int>(rng() % 225);
  }
};

// The contents of every input row of one call.
std::vector<std::vector<std::uint8_t>> make_inputs(const std::vector<RowSpec>& rows, Pattern pattern, std::mt19937& rng) {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Values v{rows[r].values};
    std::vector<std::uint8_t> bytes(rows[r].bytes);
    // Only whole elements are counted: 7 bytes of int16 values make 3 elements, and the byte left
    // over is filled after the loop.
    const std::size_t n = bytes.size() / v.size();
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* at = bytes.data() + i * v.size();
      int value = 0;
      switch (pattern) {
        case Pattern::random: value = v.uniform(rng); break;
        case Pattern::minimum: value = v.min(); break;
        case Pattern::maximum: value = v.max(); break;
        // The phase changes from row to row, so that rows compared with each other differ as
        // far as they can.
        case Pattern::alternating: value = (i + r) % 2 ? v.max() : v.min(); break;
        // About a third of the elements are a limit or its direct neighbour, the rest uniform.
        // Saturating and ordinary elements so meet within one vector block.
        case Pattern::scattered_extremes: {
          const int extremes[] = {v.min(), v.max(), v.min() + 1, v.max() - 1};
          value = rng() % 3 == 0 ? extremes[rng() % 4] : v.uniform(rng);
          break;
        }
        case Pattern::picture_range: value = v.picture(rng); break;
        case Pattern::similar_rows: {
          // Rows mostly equal to the first, or a step away from it, so that differences and
          // thresholds fall on both sides.
          const std::vector<std::uint8_t>* first = r > 0 && rows[0].values == rows[r].values ? &out[0] : nullptr;
          // A row longer than the first has nothing to resemble past that row's end, so it gets
          // picture values there.
          if (!first || (i + 1) * v.size() > first->size()) {
            value = v.picture(rng);
          } else {
            const int base = v.get(first->data() + i * v.size());
            // Half of the draws repeat the first row's value, a quarter move it by -3 to 3 within
            // the value range, and a quarter are unrelated to it.
            switch (rng() % 4) {
              case 0:
              case 1: value = base; break;
              case 2: value = std::clamp(base + static_cast<int>(rng() % 7) - 3, v.min(), v.max()); break;
              default: value = v.picture(rng); break;
            }
          }
          break;
        }
      }
      v.put(at, value);
    }
    if (bytes.size() % v.size() != 0) bytes.back() = static_cast<std::uint8_t>(rng());
    out.push_back(std::move(bytes));
  }
  return out;
}

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// Pages with an inaccessible page on each side.
class GuardedPages {
 public:
  explicit GuardedPages(std::size_t bytes) {
    const std::size_t page = page_size();
    // Rounds up to whole pages and takes at least one. With 4096-byte pages, 5000 bytes need 2
    // data pages, and 4 pages are mapped.
    data_pages_ = std::max<std::size_t>(1, (bytes + page - 1) / page);
    mapped_ = (data_pages_ + 2) * page;
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<std::uint8_t*>(p);
    // Access is removed from the first and the last page only; begin() and end() enclose the pages
    // between them.
    if (mprotect(base_, page, PROT_NONE) != 0 || mprotect(base_ + (data_pages_ + 1) * page, page, PROT_NONE) != 0)
      throw std::runtime_error("mprotect failed");
  }
  ~GuardedPages() { munmap(base_, mapped_); }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  std::uint8_t* begin() const { return base_ + page_size(); }
  std::uint8_t* end() const { return begin() + data_pages_ * page_size(); }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t data_pages_ = 0, mapped_ = 0;
};

enum class Placement { heap, guard_after, guard_before };

const char* placement_name(Placement p) {
  switch (p) {
    case Placement::heap: return "heap";
    case Placement::guard_after: return "ending at an inaccessible page";
    case Placement::guard_before: return "starting after an inaccessible page";
  }
  return "?";
}

// One row placed for a call: on the heap between watched bytes at a chosen offset, or against
// an inaccessible page.
class PlacedRow {
 public:
  PlacedRow(const RowSpec& spec, Placement placement, std::size_t offset, std::uint32_t fill_seed) : spec_(spec) {
    const std::size_t align = std::max<std::size_t>(1, spec.align);
    if (placement == Placement::heap) {
      // The shift below is at most 63, so the kOffsets bytes of slack leave at least kCanary
      // watched bytes on either side of the row and its room.
      storage_.resize(kCanary + kOffsets + align + spec.bytes + spec.room + kCanary);
      std::mt19937 fill(fill_seed);
      for (auto& b : storage_) b = static_cast<std::uint8_t>(fill());
      // The kernel's pointer (lead bytes into the row) lands at `offset` modulo 64.
      const auto first = reinterpret_cast<std::uintptr_t>(storage_.data()) + kCanary + spec.lead;
      // Rounds down to a multiple of the alignment: offset 45 becomes 32 for a kernel that needs
      // 32.
      const std::size_t want = offset / align * align;
      // Moves the pointer forward to the wanted remainder. If it stands at 10 modulo 64 and 32 is
      // wanted, the shift is (32 + 64 - 10) % 64 = 22.
      const std::size_t shift = (want + kOffsets - first % kOffsets) % kOffsets;
      row_ = storage_.data() + kCanary + shift;
      fill_row(fill_seed);
      return;
    }
    // The extra align bytes let the start move to an aligned address without leaving the data
    // pages.
    pages_ = std::make_unique<GuardedPages>(spec.bytes + spec.room + align);
    std::uint8_t* start = nullptr;
    if (placement == Placement::guard_after) {
      // The room the kernel declares, then the inaccessible page.
      auto p = reinterpret_cast<std::uintptr_t>(pages_->end() - spec.room - spec.bytes);
      // Alignment moves the row down, away from the inaccessible page. With align 1 the row and
      // its room end exactly at that page; with align 32 up to 31 bytes can lie between, where a
      // stray write is found by changed_outside() but a read does not fault.
      p -= (p + spec.lead) % align;
      start = reinterpret_cast<std::uint8_t*>(p);
    } else {
      auto p = reinterpret_cast<std::uintptr_t>(pages_->begin());
      // Here the row moves up to the next aligned address; the outer remainder keeps an already
      // aligned pointer where it is.
      p += (align - (p + spec.lead) % align) % align;
      start = reinterpret_cast<std::uint8_t*>(p);
    }
    row_ = start;
    std::mt19937 fill(fill_seed);
    // Fills the whole area first. fill_row() has to follow, because this loop also overwrites the
    // row, with bytes that depend on where the row lies.
    for (std::uint8_t* b = pages_->begin(); b < pages_->end(); ++b) *b = static_cast<std::uint8_t>(fill());
    fill_row(fill_seed);
  }

  // The row's bytes before the call, the same for every variant wherever the row lies, so
  // that bytes no variant writes (gaps between the lines of a frame) compare equal.
  void fill_row(std::uint32_t seed) {
    std::mt19937 fill(seed ^ 0x5A5A5A5Au);
    for (std::size_t i = 0; i < spec_.bytes + spec_.room; ++i) row_[i] = static_cast<std::uint8_t>(fill());
  }

  std::uint8_t* row() const { return row_; }
  // The address the kernel gets. The lead bytes before it belong to the row, so row(), write() and
  // the comparisons start that much earlier.
  std::uint8_t* pointer() const { return row_ + spec_.lead; }
  std::span<const std::uint8_t> row_bytes() const { return {row_, spec_.bytes}; }
  void write(const std::vector<std::uint8_t>& bytes) { std::memcpy(row_, bytes.data(), bytes.size()); }

  // Everything the buffer holds (the row, the room and the watched bytes around them).
  std::vector<std::uint8_t> snapshot() const {
    if (pages_) return {pages_->begin(), pages_->end()};
    return storage_;
  }
  // Must be the address of the first byte snapshot() returns, because changed_outside() uses the
  // distance from here as an index into snapshots.
  const std::uint8_t* buffer_begin() const { return pages_ ? pages_->begin() : storage_.data(); }

  // Index in snapshot() of the first byte that differs from `before` outside the row and its
  // room, if any.
  std::optional<std::ptrdiff_t> changed_outside(const std::vector<std::uint8_t>& before) const {
    const std::vector<std::uint8_t> now = snapshot();
    const std::ptrdiff_t row_begin = row_ - buffer_begin();
    const std::ptrdiff_t row_end = row_begin + static_cast<std::ptrdiff_t>(spec_.bytes + spec_.room);
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(now.size()); ++i) {
      if (i >= row_begin && i < row_end) continue;
      // The result is counted from the start of the row, not of the buffer: -1 is the byte just
      // before the row.
      if (now[static_cast<std::size_t>(i)] != before[static_cast<std::size_t>(i)]) return i - row_begin;
    }
    return std::nullopt;
  }

 private:
  RowSpec spec_;
  std::vector<std::uint8_t> storage_;
  // Holding the pages by pointer lets a PlacedRow move when the vectors in run() grow. Neither
  // these pages nor the heap bytes of storage_ change their address in a move, so row_ and
  // pointers handed out earlier stay valid.
  std::unique_ptr<GuardedPages> pages_;
  std::uint8_t* row_ = nullptr;
};

// What one call produced: each output row without its room, and the extra bytes of kernels that
// return a count.
struct Outcome {
  std::vector<std::vector<std::uint8_t>> outputs;
  std::vector<std::uint8_t> result;
};

struct Checker {
  const KernelCase& kernel;
  int failures = 0;
  std::size_t calls = 0;

  bool stop() const { return failures >= kMaxFailures; }

  std::string where(const KernelVariant& v, int width, Pattern pattern, Placement placement, std::size_t offset) const {
    std::string s = kernel.name + " " + v.name + ", width " + std::to_string(width) + ", " + pattern_name(pattern) +
                    " values, rows " + placement_name(placement);
    if (placement == Placement::heap) s += " at offset " + std::to_string(offset);
    return s;
  }

  void fail(const std::string& what) {
    ++failures;
    ADD_FAILURE() << what;
  }

  // Runs one variant on the inputs; checks that inputs stay as they were and that nothing
  // around the outputs is written.
  std::optional<Outcome> run(const KernelVariant& v, const RowLayout& layout, const std::vector<std::vector<std::uint8_t>>& inputs,
                             int width, Pattern pattern, Placement placement, std::size_t offset) {
    std::vector<PlacedRow> in, out;
    std::vector<const std::uint8_t*> in_ptrs;
    std::vector<std::uint8_t*> out_ptrs;
    // Each row at its own offset, so that rows are misaligned against each other too.
    for (std::size_t i = 0; i < layout.in.size(); ++i) {
      // From offset 60 the input rows go to 60, 3 and 10, and the first output row to 9. The seeds
      // depend only on the row's index, so every variant starts from the same row contents.
      // Guarded placements ignore the offset.
      in.emplace_back(layout.in[i], placement, (offset + 7 * i) % kOffsets, 1000 + static_cast<std::uint32_t>(i));
      in.back().write(inputs[i]);
      in_ptrs.push_back(in.back().pointer());
    }
    for (std::size_t i = 0; i < layout.out.size(); ++i) {
      out.emplace_back(layout.out[i], placement, (offset + 13 + 11 * i) % kOffsets, 2000 + static_cast<std::uint32_t>(i));
      out_ptrs.push_back(out.back().pointer());
    }
    // Taken after all inputs are written and right before the call, so that any later difference
    // comes from the variant.
    std::vector<std::vector<std::uint8_t>> in_before, out_before;
    for (const PlacedRow& r : in) in_before.push_back(r.snapshot());
    for (const PlacedRow& r : out) out_before.push_back(r.snapshot());

    Outcome outcome;
    v.run(KernelCall{in_ptrs, out_ptrs, width, &outcome.result});
    ++calls;

    for (std::size_t i = 0; i < in.size(); ++i) {
      // Compares the whole buffer, so a write beside an input row counts as a change too.
      if (in[i].snapshot() != in_before[i]) {
        fail(where(v, width, pattern, placement, offset) + ": input row " + std::to_string(i) + " was changed");
        return std::nullopt;
      }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (const auto at = out[i].changed_outside(out_before[i])) {
        fail(where(v, width, pattern, placement, offset) + ": output row " + std::to_string(i) + " written at byte " +
             std::to_string(*at) + " of a " + std::to_string(layout.out[i].bytes) + "-byte row (room " +
             std::to_string(layout.out[i].room) + ")");
        return std::nullopt;
      }
      const auto bytes = out[i].row_bytes();
      // The room is left out: a variant may leave anything there, and differences in it do not
      // count.
      outcome.outputs.emplace_back(bytes.begin(), bytes.end());
    }
    return outcome;
  }

  void compare(const KernelVariant& v, const Outcome& want, const Outcome& got, const RowLayout& layout, int width,
               Pattern pattern, Placement placement, std::size_t offset) {
    for (std::size_t i = 0; i < want.outputs.size(); ++i) {
      const auto& a = want.outputs[i];
      const auto& b = got.outputs[i];
      // Both rows were sized by the same layout, so the second is as long as the first, which this
      // form of mismatch relies on.
      const auto diff = std::mismatch(a.begin(), a.end(), b.begin());
      if (diff.first != a.end()) {
        const std::size_t at = static_cast<std::size_t>(diff.first - a.begin());
        fail(where(v, width, pattern, placement, offset) + ": output row " + std::to_string(i) + " differs from " +
             kernel.variants.front().name + " at byte " + std::to_string(at) + " of " + std::to_string(a.size()) +
             " (lead " + std::to_string(layout.out[i].lead) + "): " + std::to_string(*diff.first) + " against " +
             std::to_string(*diff.second));
        return;
      }
    }
    if (want.result != got.result) fail(where(v, width, pattern, placement, offset) + ": the result differs");
  }

  // Every variant on the same inputs; the plain one gives the reference.
  void round(int width, Pattern pattern, Placement placement, std::size_t offset, std::mt19937& rng) {
    const RowLayout layout = kernel.layout(width);
    // Made once per round and shared, since outputs can only be compared when every variant read
    // the same values.
    const auto inputs = make_inputs(layout.in, pattern, rng);
    std::optional<Outcome> reference;
    for (const KernelVariant& v : kernel.variants) {
      if (stop()) return;
      auto outcome = run(v, layout, inputs, width, pattern, placement, offset);
      // A variant that touched bytes it must not touch has already been reported, and its rows are
      // not compared.
      if (!outcome) continue;
      if (!reference) {
        reference = std::move(outcome);
        continue;
      }
      compare(v, *reference, *outcome, layout, width, pattern, placement, offset);
    }
  }

  void time_variants() const {
    const char* flag = std::getenv("ZENFIR_KERNEL_TIMING");
    if (!flag) return;
    const int asked = std::atoi(flag);
    // Text that is not a number reads as 0 and, like 1, selects a width of 1920; "640" selects
    // 640.
    const int width = asked > 1 ? asked : 1920;
    const RowLayout layout = kernel.layout(width);
    std::mt19937 rng(1);
    const auto inputs = make_inputs(layout.in, Pattern::picture_range, rng);
    std::vector<std::vector<std::uint8_t>> in(inputs), out;
    std::vector<const std::uint8_t*> in_ptrs;
    std::vector<std::uint8_t*> out_ptrs;
    for (std::size_t i = 0; i < in.size(); ++i) {
      // The room is added here because make_inputs() fills the row's own bytes only, while a
      // kernel may also read the room.
      in[i].resize(in[i].size() + layout.in[i].room);
      in_ptrs.push_back(in[i].data() + layout.in[i].lead);
    }
    for (const RowSpec& s : layout.out) out.emplace_back(s.bytes + s.room);
    for (std::size_t i = 0; i < out.size(); ++i) out_ptrs.push_back(out[i].data() + layout.out[i].lead);
    const double pixels = layout.pixels > 0 ? layout.pixels : width;
    for (const KernelVariant& v : kernel.variants) {
      std::vector<std::uint8_t> result;
      const KernelCall call{in_ptrs, out_ptrs, width, &result};
      v.run(call);  // warm the caches
      using Clock = std::chrono::steady_clock;
      const auto start = Clock::now();
      std::size_t n = 0;
      auto elapsed = Clock::duration{};
      // The clock is read once per 16 calls to keep its cost out of the figure, and the loop lasts
      // at least 30 ms. For example, 16000 calls at width 1920 in 30 ms come to about 0.977 ns per
      // pixel.
      do {
        for (int k = 0; k < 16; ++k) v.run(call);
        n += 16;
        elapsed = Clock::now() - start;
      } while (elapsed < std::chrono::milliseconds(30));
      const double ns = std::chrono::duration<double, std::nano>(elapsed).count() / (static_cast<double>(n) * pixels);
      std::printf("[ timing   ] %s %s: %.3f ns per pixel (width %d)\n", kernel.name.c_str(), v.name.c_str(), ns, width);
    }
    std::fflush(stdout);
  }
};

}  // namespace

// 85 widths in all: 70 consecutive ones and 15 larger ones, mostly a round size with its
// neighbours, so that tails of different lengths follow the vector blocks.
std::vector<int> kernel_check_widths() {
  std::vector<int> w;
  for (int i = 1; i <= 70; ++i) w.push_back(i);
  for (int i : {95, 96, 97, 127, 128, 129, 255, 256, 257, 641, 1279, 1280, 1919, 1920, 1921}) w.push_back(i);
  return w;
}

std::size_t check_kernel(const KernelCase& kernel) {
  Checker c{kernel};
  // With the reference alone every check would pass without comparing anything, so this counts as
  // a failure.
  if (kernel.variants.size() < 2) {
    ADD_FAILURE() << kernel.name << ": nothing to compare the plain kernel with";
    return 0;
  }
  // Seeding from the name gives each kernel its own sequence, which repeats from run to run with
  // the same standard library, so a failure can be reproduced.
  std::mt19937 rng(std::hash<std::string>{}(kernel.name) & 0xFFFFFFFFu);

  // Every width and pattern, the rows at random offsets.
  std::vector<int> widths = kernel_check_widths();
  widths.insert(widths.end(), kernel.extra_widths.begin(), kernel.extra_widths.end());
  for (int width : widths)
    for (Pattern pattern : kPatterns) c.round(width, pattern, Placement::heap, rng() % kOffsets, rng);

  // Every offset, at widths with and without tails of the vector blocks.
  for (int width : {1, 3, 8, 17, 33, 67})
    for (std::size_t offset = 0; offset < kOffsets; ++offset) c.round(width, Pattern::random, Placement::heap, offset, rng);

  // Rows against inaccessible pages: an access outside the row (and its declared room) faults.
  std::vector<int> guarded;
  // These 46 widths run in both guarded placements, which makes 92 rounds.
  for (int i = 1; i <= 40; ++i) guarded.push_back(i);
  for (int i : {63, 64, 65, 96, 129, 1921}) guarded.push_back(i);
  for (int width : guarded)
    for (Placement placement : {Placement::guard_after, Placement::guard_before})
      c.round(width, Pattern::scattered_extremes, placement, 0, rng);

  if (!c.stop()) c.time_variants();
  // Without failures or extra widths there are 85 * 7 + 6 * 64 + 92 = 1071 rounds, so two variants
  // give 2142. Timing calls are not counted.
  return c.calls;
}

// Turns "yuv420 to bgr24" into "yuv420_to_bgr24". GoogleTest needs unique parameter names, so two
// cases in a suite must differ in more than punctuation.
std::string kernel_test_name(const std::string& name) {
  std::string s;
  for (char ch : name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s;
}

}  // namespace zenfir::test
