#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "edit/edit_session.h"
#include "edit/frame_ref.h"

namespace zenfir::test {

inline SessionGeometry small_geometry() {
  SessionGeometry geometry;
  geometry.max_width = 320;
  geometry.max_height = 240;
  geometry.max_frames = 1024;
  return geometry;
}

// A live reader stand-in that records when it is ended.
struct FakeReaderLog {
  static inline int closed = 0;
};

inline LiveSourceReader fake_reader() {
  // Any non-null address will do: the closer only counts.
  static int anchor;
  return LiveSourceReader(reinterpret_cast<SourceReaderHandle*>(&anchor),
                          SourceReaderCloser{[](SourceReaderHandle*) noexcept { ++FakeReaderLog::closed; }});
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_ = EditSession::create(small_geometry());
    ASSERT_TRUE(edit_);
    FakeReaderLog::closed = 0;
  }

  // An open edit of `frames` frames of file 0 (frame i shows source frame i).
  void open_with_frames(int frames, int file_index = 0) {
    ASSERT_TRUE(edit_->set_source_path(file_index, "/media/source.avi"));
    edit_->image().session_flags |= kSessionOpen;
    ASSERT_TRUE(edit_->set_frame_count(frames));
    for (int i = 0; i < frames; ++i) {
      edit_->columns().video_ref[i] = encode_frame_ref(file_index, i);
      edit_->columns().audio_ref[i] = encode_frame_ref(file_index, i);
    }
  }

  EditSession& edit() { return *edit_; }
  std::unique_ptr<EditSession> edit_;
};

}  // namespace zenfir::test
