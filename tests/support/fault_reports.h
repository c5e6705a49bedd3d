#pragma once

#include <string>
#include <vector>

#include "platform/guard.h"

namespace zenfir::test {

// Fault reports of guarded calls, collected and answered "continue", while this exists.
struct FaultReports {
  std::vector<std::string> texts;
  FaultReports() {
    set_fault_report_hook([this](const std::string& text) {
      texts.push_back(text);
      return true;
    });
  }
  ~FaultReports() { set_fault_report_hook({}); }
  FaultReports(const FaultReports&) = delete;
  FaultReports& operator=(const FaultReports&) = delete;
};

}  // namespace zenfir::test
