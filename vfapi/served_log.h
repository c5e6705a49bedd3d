#pragma once

// The codec libraries' messages while the server works inside a client's process. The
// client's standard error is the client's: the served engine's remarks (the codec probe at
// start-up announces every encoder it opens, decoders note what they skip) must not appear
// there. While a project is served, messages logged on a thread that is inside one of the
// server's calls are dropped; every other message (the client's own use of the libraries)
// goes to the libraries' default output at the level the client chose.

namespace zenfir {

// Marks the calling thread as working for the server while it lives.
class ServedLogScope {
 public:
  ServedLogScope();
  ~ServedLogScope();
  ServedLogScope(const ServedLogScope&) = delete;
  ServedLogScope& operator=(const ServedLogScope&) = delete;
};

// From opening a project to closing it the server's filter is the libraries' log output.
void install_served_log();
void remove_served_log();

}  // namespace zenfir
