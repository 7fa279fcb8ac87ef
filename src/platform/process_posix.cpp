#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace vt::platform {
namespace {

// argv for exec, built before any fork so that the child only calls exec.
class Argv {
 public:
  explicit Argv(const ProcessSpec& spec) : program_(spec.program.string()) {
    pointers_.push_back(program_.data());
    for (const std::string& arg : spec.args) pointers_.push_back(const_cast<char*>(arg.c_str()));
    pointers_.push_back(nullptr);
  }
  const char* program() const { return program_.c_str(); }
  char* const* argv() const { return pointers_.data(); }

 private:
  std::string program_;
  std::vector<char*> pointers_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Starts the program in a process group of its own (so a time-out can kill what it
// started too), with standard input and error on /dev/null and standard output on
// `out_fd`, every other descriptor closed and signals at their defaults.
std::expected<pid_t, ProcessError> spawn_piped(const ProcessSpec& spec, int out_fd) {
  if (!spec.program.is_absolute()) return base::fail(ProcessError::StartFailed);
  const Argv argv(spec);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setflags(
      &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv.program(), &actions, &attr, argv.argv(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) return base::fail(ProcessError::StartFailed);
  return pid;
}

void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::expected<ExitCode, ProcessError> exit_code_of(int status) {
  if (!WIFEXITED(status)) return base::fail(ProcessError::WaitFailed);
  return static_cast<ExitCode>(WEXITSTATUS(status));
}

// Waits for the child's exit until the deadline; kills it when the deadline passes.
std::expected<ExitCode, ProcessError> wait_until(pid_t pid, const base::Deadline& deadline) {
  const Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return exit_code_of(status);
    if (done < 0 && errno != EINTR) return base::fail(ProcessError::WaitFailed);
    const int left = deadline.poll_timeout_ms();
    if (left == 0) {
      kill_and_reap(pid);
      return base::fail(ProcessError::TimedOut);
    }
    if (exited.get() >= 0) {
      pollfd p{exited.get(), POLLIN, 0};
      ::poll(&p, 1, left);
    } else {
      // Kernels without process descriptors: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
    }
  }
}

}  // namespace

std::expected<ExitCode, ProcessError> run_streamed(const ProcessSpec& spec,
                                                   std::chrono::milliseconds limit,
                                                   const OutputSink& on_output) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return base::fail(ProcessError::StartFailed);
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  const auto started = spawn_piped(spec, write_end.get());
  write_end.reset();
  if (!started) return base::fail(std::move(started.error()));
  const pid_t pid = *started;
  const auto deadline = base::Deadline::after(limit);

  char buffer[4096];
  for (;;) {
    const int left = deadline.poll_timeout_ms();
    if (left == 0) {
      kill_and_reap(pid);
      return base::fail(ProcessError::TimedOut);
    }
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    on_output(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  read_end.reset();
  return wait_until(pid, deadline);
}

bool start_detached(const ProcessSpec& spec) {
  if (!spec.program.is_absolute()) return false;
  const Argv argv(spec);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  Fd report_read(ends[0]);
  Fd report_write(ends[1]);

  // Fork twice: the middle process exits at once and is reaped here, so the program
  // is adopted by init and never becomes our zombie. Between fork and exec only
  // async-signal-safe calls are made. The report pipe closes on a successful exec,
  // and carries errno when exec fails.
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    const pid_t program = ::_Fork();
    if (program == 0) {
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction deflt {};
      deflt.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &deflt, nullptr);
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      ::execve(argv.program(), argv.argv(), environ);
      const int error = errno;
      [[maybe_unused]] const ssize_t written = ::write(ends[1], &error, sizeof error);
      ::_exit(127);
    }
    ::_exit(program < 0 ? 1 : 0);
  }
  report_write.reset();
  if (middle < 0) return false;

  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  int exec_error = 0;
  ssize_t n;
  do {
    n = ::read(report_read.get(), &exec_error, sizeof exec_error);
  } while (n < 0 && errno == EINTR);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace vt::platform
