#include "engine/single_engine.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zenfir {

// The name is a socket address in the abstract namespace, made from the process id: binding
// it a second time in the same process fails, it never touches the file system and goes
// away with the socket, and a child process (another id) makes its own. The socket is not
// inherited across exec.
std::optional<SingleEngineClaim> SingleEngineClaim::take() {
  // A system that gives no such sockets (a strict sandbox) cannot tell: the one Engine of
  // an ordinary program is then let through.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SingleEngineClaim(-1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  char name[sizeof address.sun_path];
  const int length = std::snprintf(name, sizeof name, "zenfir-engine-%ld", static_cast<long>(getpid()));
  // sun_path[0] stays 0: the abstract namespace.
  std::memcpy(address.sun_path + 1, name, static_cast<std::size_t>(length));
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(length));
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    const bool taken = errno == EADDRINUSE;
    close(fd);
    if (taken) return std::nullopt;
    return SingleEngineClaim(-1);
  }
  return SingleEngineClaim(fd);
}

SingleEngineClaim::SingleEngineClaim(SingleEngineClaim&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)) {}

SingleEngineClaim& SingleEngineClaim::operator=(SingleEngineClaim&& other) noexcept {
  if (this != &other) {
    if (socket_ >= 0) close(socket_);
    socket_ = std::exchange(other.socket_, -1);
  }
  return *this;
}

SingleEngineClaim::~SingleEngineClaim() {
  if (socket_ >= 0) close(socket_);
}

}  // namespace zenfir
