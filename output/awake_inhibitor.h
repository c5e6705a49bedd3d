#pragma once

// Keeps the system from sleeping or idling while an output runs.
//
// The session manager's inhibitor lock is taken through sd-bus when the program is built
// with libsystemd (ZENFIR_HAVE_SD_BUS); without it nothing is done. An output never fails
// because the lock could not be had.

namespace zenfir {

class AwakeInhibitor {
 public:
  AwakeInhibitor();  // takes the lock when it can
  ~AwakeInhibitor();  // releases it
  AwakeInhibitor(const AwakeInhibitor&) = delete;
  AwakeInhibitor& operator=(const AwakeInhibitor&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace zenfir
