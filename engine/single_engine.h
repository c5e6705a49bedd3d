#pragma once

// The claim of a process's one Engine. It is held in a process-wide name that every copy
// of this code sees, not in a variable of ours: the executable and a library it loads
// (the frame server as a reader of its own projects) each carry a copy of every variable.

#include <optional>

namespace zenfir {

class SingleEngineClaim {
 public:
  // The claim, or nullopt when this process holds one already.
  static std::optional<SingleEngineClaim> take();
  SingleEngineClaim(SingleEngineClaim&& other) noexcept;
  SingleEngineClaim& operator=(SingleEngineClaim&& other) noexcept;
  SingleEngineClaim(const SingleEngineClaim&) = delete;
  SingleEngineClaim& operator=(const SingleEngineClaim&) = delete;
  ~SingleEngineClaim();

 private:
  explicit SingleEngineClaim(int socket) : socket_(socket) {}
  int socket_ = -1;
};

}  // namespace zenfir
