// The process layer over CreateProcessW. Each streamed program runs in a job object of
// its own, so a time-out ends it together with everything it started.
#include <windows.h>

#include <atomic>
#include <memory>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "platform/process.hpp"
#include "platform/wide_text.hpp"

namespace vt::platform {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// CreateFileW and CreateNamedPipeW report failure as INVALID_HANDLE_VALUE, which is not null.
// Turning it into null lets callers test a Handle as a plain boolean.
Handle owned(HANDLE h) {
  return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// An overlapped pipe: the read end stays here, the write end goes to the child. Windows
// anonymous pipes cannot be read with a time limit, so this is a uniquely named one.
bool make_output_pipe(Handle& read_end, Handle& write_end) {
  // Shared by all threads; together with the process id it gives concurrent calls different pipe
  // names.
  static std::atomic<unsigned> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\vellumtide-" + std::to_wstring(::GetCurrentProcessId()) +
                            L"-" + std::to_wstring(serial++);
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name is already in use, and the limit
  // of one instance leaves room for a single client, the write end opened below. The null security
  // attributes keep the read end from being inherited.
  read_end = owned(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 4096, 0,
      nullptr));
  if (!read_end) return false;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Opening the name connects to the waiting instance, so no ConnectNamedPipe call is needed. This
  // end is opened without the overlapped flag, because the child expects an ordinary synchronous
  // standard output.
  write_end = owned(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(write_end);
}

// NUL gives end of file on reading and swallows what is written. The handle must be inheritable,
// or it could not stand in the handle list of start_in_job.
Handle open_null(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return owned(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The process handle serves for waiting and for the exit code, the job handle for ending the whole
// tree. The job sets no kill-on-close limit, so dropping it after a normal exit leaves surviving
// children running.
struct Started {
  Handle process;
  Handle job;
};

// Starts the program suspended, puts it into a new job and lets it run. Only the three
// given handles are inherited, so concurrent starts never leak pipes to each other.
std::expected<Started, ProcessError> start_in_job(const ProcessSpec& spec, HANDLE in, HANDLE out,
                                                  HANDLE err) {
  if (!spec.program.is_absolute()) return base::fail(ProcessError::StartFailed);
  // Kept in a mutable string because CreateProcessW may write into the command line it is given.
  std::wstring line = wide_from_utf8(windows_command_line(spec));

  // The attribute list keeps a pointer to this array, not a copy, so the array must live until the
  // list is deleted.
  HANDLE inherited[] = {in, out, err};
  // The first call is meant to fail: it only reports how many bytes the list needs for one
  // attribute.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return base::fail(ProcessError::StartFailed);
  const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  // The size must be that of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT, or the
  // handle list is not accepted.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in;
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = err;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  // Suspended, the program cannot start a child before it is in the job; such a child would escape
  // the time-out.
  const DWORD flags = spec.windows_creation_flags | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                      EXTENDED_STARTUPINFO_PRESENT;
  const bool created =
      listed && ::CreateProcessW(spec.program.wstring().c_str(), line.data(), nullptr, nullptr,
                                 TRUE, flags, nullptr, nullptr, &startup.StartupInfo, &info);
  ::DeleteProcThreadAttributeList(attributes);
  if (!created) return base::fail(ProcessError::StartFailed);
  Handle process(info.hProcess);
  Handle thread(info.hThread);

  Handle job(::CreateJobObjectW(nullptr, nullptr));
  // On failure the program is ended while still suspended, so none of its own code has run.
  if (!job || !::AssignProcessToJobObject(job.get(), process.get())) {
    ::TerminateProcess(process.get(), 1);
    return base::fail(ProcessError::StartFailed);
  }
  ::ResumeThread(thread.get());
  return Started{std::move(process), std::move(job)};
}

// A negative count means no limit, as it does for poll, and becomes INFINITE; 250 stays 250 and 0
// only checks the state.
DWORD wait_ms(int left) {
  return left < 0 ? INFINITE : static_cast<DWORD>(left);
}

}  // namespace

std::expected<ExitCode, ProcessError> run_streamed(const ProcessSpec& spec,
                                                   std::chrono::milliseconds limit,
                                                   const OutputSink& on_output) {
  Handle read_end;
  Handle write_end;
  if (!make_output_pipe(read_end, write_end)) return base::fail(ProcessError::StartFailed);
  const Handle null_in = open_null(GENERIC_READ);
  const Handle null_err = open_null(GENERIC_WRITE);
  if (!null_in || !null_err) return base::fail(ProcessError::StartFailed);
  auto started = start_in_job(spec, null_in.get(), write_end.get(), null_err.get());
  // The child has its own copy by now. While this one stayed open, the pipe would never report its
  // end and every run would last until the limit.
  write_end.reset();
  if (!started) return base::fail(std::move(started.error()));
  const auto deadline = base::Deadline::after(limit);
  // Ends everything in the job, then waits for the program itself, so it is gone by the time the
  // caller sees the error.
  const auto timed_out = [&] {
    ::TerminateJobObject(started->job.get(), 1);
    ::WaitForSingleObject(started->process.get(), INFINITE);
    return base::fail(ProcessError::TimedOut);
  };

  // One manual-reset event serves all reads, since ReadFile resets it when a new read begins.
  const Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return timed_out();
  char buffer[4096];
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD n = 0;
    if (!::ReadFile(read_end.get(), buffer, sizeof buffer, nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
      break;  // the pipe is closed: every writer has gone
    // A read that finished at once has also set the event, so both cases pass here. On a time-out
    // the read is cancelled and its end awaited before returning, because until then the system
    // may still write to buffer and overlapped, which live on this stack.
    if (::WaitForSingleObject(event.get(), wait_ms(deadline.poll_timeout_ms())) != WAIT_OBJECT_0) {
      ::CancelIoEx(read_end.get(), &overlapped);
      ::GetOverlappedResult(read_end.get(), &overlapped, &n, TRUE);
      return timed_out();
    }
    // Fails once the last write handle closes during a pending read, the usual end of output. A
    // child that inherited the pipe keeps it open even after the program has exited.
    if (!::GetOverlappedResult(read_end.get(), &overlapped, &n, FALSE)) break;
    // A writer can send an empty message, which completes a read with 0 bytes without ending the
    // stream.
    if (n > 0) on_output(std::string_view(buffer, n));
  }
  read_end.reset();

  // A program may close its output and run on, so the exit is awaited too, within what is left of
  // the same limit.
  if (::WaitForSingleObject(started->process.get(), wait_ms(deadline.poll_timeout_ms())) !=
      WAIT_OBJECT_0)
    return timed_out();
  DWORD code = 0;
  if (!::GetExitCodeProcess(started->process.get(), &code))
    return base::fail(ProcessError::WaitFailed);
  return ExitCode{code};
}

bool start_detached(const ProcessSpec& spec) {
  if (!spec.program.is_absolute()) return false;
  std::wstring line = wide_from_utf8(windows_command_line(spec));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Out of any job this process is in, so it outlives us; nothing is inherited.
  const DWORD flags = spec.windows_creation_flags | CREATE_NEW_PROCESS_GROUP |
                      CREATE_UNICODE_ENVIRONMENT | CREATE_BREAKAWAY_FROM_JOB;
  // A job that forbids breaking away makes the first call fail; the second then starts the program
  // inside that job, subject to its rules.
  if (!::CreateProcessW(spec.program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, nullptr, &startup, &info) &&
      !::CreateProcessW(spec.program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE,
                        flags & ~DWORD{CREATE_BREAKAWAY_FROM_JOB}, nullptr, nullptr, &startup,
                        &info))
    return false;
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

std::optional<std::filesystem::path> running_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    // A path that does not fit is cut and the full buffer size returned, so only a smaller count
    // proves it whole. The buffer grows from 260 characters to 520, 1040 and so on until it fits.
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace vt::platform
