#pragma once

// A host for the modes' entry points: source frames served from a table by source frame
// number (edit frame n with offset k asks for source frame n + k), through the one service
// the modes use.

#include <map>
#include <optional>

#include "deinterlace/test_frames.h"
#include "sdk/zenfir_filter.h"

namespace zenfir::test {

class FakeSourceHost {
 public:
  FakeSourceHost() {
    services_.host_source_image = &serve;
    current() = this;
  }
  ~FakeSourceHost() { current() = nullptr; }
  FakeSourceHost(const FakeSourceHost&) = delete;
  FakeSourceHost& operator=(const FakeSourceHost&) = delete;

  // Source frame `number` (the previous frame of frame n is n - 1).
  void set_source(int number, const Frame& frame) { sources_.insert_or_assign(number, frame); }
  Frame& source(int number) { return sources_.at(number); }
  // Every request answered with the same image, like a cache of one slot.
  void set_single_slot(bool on) { single_slot_ = on; }
  int requests() const { return requests_; }

  HOST_SERVICES* services() { return &services_; }

 private:
  static FakeSourceHost*& current() {
    static FakeSourceHost* host = nullptr;
    return host;
  }
  static YC48_PIXEL* ZF_API serve(ZF_EDIT, int32_t n, int32_t offset) {
    FakeSourceHost* host = current();
    ++host->requests_;
    const auto it = host->sources_.find(n + offset);
    if (it == host->sources_.end()) return nullptr;
    if (!host->single_slot_) return static_cast<YC48_PIXEL*>(it->second.origin());
    // One slot: the request's frame is copied into it, replacing what it held.
    host->slot_ = it->second;
    return static_cast<YC48_PIXEL*>(host->slot_->origin());
  }

  HOST_SERVICES services_{};
  std::map<int, Frame> sources_;
  std::optional<Frame> slot_;
  bool single_slot_ = false;
  int requests_ = 0;
};

}  // namespace zenfir::test
