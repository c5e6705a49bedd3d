#pragma once

#include <memory>

namespace zenfir {

// The live reader of one source file as its owner holds it: the edit owns and releases
// it, and only this layer knows how to end it, so it comes with its closer.
class SourceReaderHandle;
struct SourceReaderCloser {
  void (*close)(SourceReaderHandle*) noexcept = nullptr;
  void operator()(SourceReaderHandle* reader) const noexcept {
    if (close) close(reader);
  }
};
using LiveSourceReader = std::unique_ptr<SourceReaderHandle, SourceReaderCloser>;

}  // namespace zenfir
