/*
 * Starts outside programs without a shell, times them by wall clock and keeps the scratch folders
 * they work in. A timed ffmpeg run is an argument list that goes through timed_run to run_program,
 * which forks, waits and turns the outcome into one number; anything but 0 becomes -1 seconds. The
 * folder map is shared by media_folder, which fills it, and FolderCleanup, which deletes what it
 * lists.
 */
#include "bench/bench_process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <sys/wait.h>
#include <unistd.h>

#include "output/output_config_file.h"

namespace zenfir::bench {
namespace fs = std::filesystem;

namespace {
std::map<std::string, fs::path>& folders() {
  static std::map<std::string, fs::path> made;
  return made;
}
}  // namespace

// The returned reference stays good while other purposes are added, since a std::map never moves
// its entries.
const fs::path& media_folder(const std::string& purpose) {
  auto& made = folders();
  if (auto it = made.find(purpose); it != made.end()) return it->second;
  std::error_code ec;
  fs::path base = fs::temp_directory_path();
  const auto space = fs::space("/dev/shm", ec);
  // Strictly more than 4 GiB must be free; otherwise, or when the query fails, the folder goes to
  // the temporary directory.
  if (!ec && space.available > (4ull << 30) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
  fs::path f = base / ("zenfir-bench-" + purpose + "-" + std::to_string(::getpid()));
  fs::create_directories(f);
  return made.emplace(purpose, f).first->second;
}

FolderCleanup::~FolderCleanup() {
  std::error_code ec;
  for (const auto& [purpose, folder] : folders()) fs::remove_all(folder, ec);
}

double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

int run_program(const std::vector<std::string>& argv, std::string* error_text) {
  const fs::path err_path = fs::temp_directory_path() / ("zenfir-bench-stderr-" + std::to_string(::getpid()) + ".txt");
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::FILE* null_out = std::fopen("/dev/null", "w");
    std::FILE* err = std::fopen(err_path.c_str(), "w");
    std::FILE* null_in = std::fopen("/dev/null", "r");
    if (null_out) ::dup2(fileno(null_out), 1);
    if (err) ::dup2(fileno(err), 2);
    if (null_in) ::dup2(fileno(null_in), 0);
    ::execvp(args[0], args.data());
    // _exit skips the exit handlers and static destructors copied from the parent, which must run
    // only there.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, so EINTR means wait again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (error_text) {
    error_text->clear();
    if (std::FILE* f = std::fopen(err_path.c_str(), "r")) {
      char buffer[4096];
      // One read: at most the first 4096 bytes of the error output are kept.
      const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
      error_text->assign(buffer, n);
      std::fclose(f);
    }
  }
  std::error_code ec;
  fs::remove(err_path, ec);
  // Death by a signal becomes 128 plus its number, as in a shell: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

double timed_run(const std::vector<std::string>& argv, std::string* error_text) {
  const auto start = std::chrono::steady_clock::now();
  const int rc = run_program(argv, error_text);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc == 0 ? seconds : -1;
}

std::filesystem::path zenfir_program() {
  if (const char* bin = std::getenv("ZENFIR_TEST_BIN")) return std::filesystem::path(bin) / "zenfir";
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zenfir";
}

bool write_program_settings(const std::filesystem::path& home, const EditSessionImage& session) {
  if (!output_config_write(session, home / "zenfir.sav")) return false;
  std::FILE* f = std::fopen((home / "zenfir.ini").c_str(), "w");
  if (!f) return false;
  std::fputs("[system]\nwidth=1920\nheight=1088\n", f);
  // Closing flushes the buffered text, so a failed write can surface here.
  return std::fclose(f) == 0;
}

double ffmpeg_filter_seconds(const std::filesystem::path& raw, int width, int height, const std::string& filter,
                             int threads, int loops) {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error"};
  // Any count other than 1 leaves ffmpeg its own choice of threads.
  if (threads == 1) argv.insert(argv.end(), {"-threads", "1", "-filter_threads", "1"});
  // -stream_loop counts repeats after the first reading: loops = 3 passes 2. loops must be at
  // least 1, as 0 would pass -1, which repeats forever.
  argv.insert(argv.end(), {"-stream_loop", std::to_string(loops - 1), "-f", "rawvideo", "-pix_fmt", "yuv444p16le", "-s",
                           std::to_string(width) + "x" + std::to_string(height), "-i", raw.string(), "-vf", filter, "-f",
                           "null", "-"});
  return timed_run(argv, nullptr);
}

}  // namespace zenfir::bench
