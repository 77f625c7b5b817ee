// Test support for stopping the study programs: a program started in the background with limits of
// its own, file system events to wait for, and a digest of every file below a folder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace studytest {

// A program running in the background, its output going to run.out and run.err in its folder.
class Started {
 public:
  // Runs `command` through the shell (which execs it, so the process id is the program's) in dir.
  // `before` runs in the child before the exec (setrlimit, signal dispositions, descriptors);
  // `redirections` are the shell's for the command.
  Started(const boost::filesystem::path& dir, const std::string& command,
          const std::function<void()>& before = [] {}, const std::string& redirections = ">run.out 2>run.err") {
    const std::string line = "exec " + command + " " + redirections;
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      if (chdir(dir.string().c_str()) != 0) _exit(127);
      before();
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Started() {
    if (!waited_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const { kill(pid_, sig); }
  // Sends SIGSTOP and waits until the program is stopped (or has ended).
  void pause() const {
    kill(pid_, SIGSTOP);
    for (int i = 0; i < 10000; i++) {
      std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
      std::string text;
      std::getline(stat, text);
      const std::size_t end = text.rfind(')');
      if (end == std::string::npos || end + 2 >= text.size() || text[end + 2] == 'T' || text[end + 2] == 'Z') return;
      usleep(1000);
    }
  }
  bool running() {
    if (waited_) return false;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) != pid_) return true;
    ended(raw);
    return false;
  }
  // The exit status (0..255), or 1000 + the signal that ended it.
  int wait() {
    if (waited_) return status_;
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    ended(raw);
    return status_;
  }

 private:
  void ended(int raw) {
    waited_ = true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 1000 + WTERMSIG(raw) : -1;
  }

  pid_t pid_ = -1;
  bool waited_ = false;
  int status_ = -1;
};

// Waits until `program` stops itself at the moment that the environment variable ORVANTA_TEST_STOP
// ("<moment>:<file>") names; false when it ended first.
inline bool stoppedItself(Started& program) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(program.pid()), &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
    if (errno != EINTR) return false;
  return info.si_code == CLD_STOPPED;
}

// For Started: standard error becomes a pipe whose reading end is closed, as after `2>&1 | head -c1`
// once head has ended.
inline void closedStderrPipe() {
  int ends[2];
  if (pipe(ends) != 0) _exit(127);
  close(ends[0]);
  dup2(ends[1], 2);
  close(ends[1]);
}

// For Started: the program starts with SIGHUP and SIGINT ignored, as under nohup and as a script's
// `prog &`.
inline void hangUpAndInterruptIgnored() {
  signal(SIGHUP, SIG_IGN);
  signal(SIGINT, SIG_IGN);
}

// File system events of one folder (inotify), watched from construction on.
class FolderEvents {
 public:
  FolderEvents(const boost::filesystem::path& dir, std::uint32_t mask) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, dir.string().c_str(), mask) < 0)
      throw std::runtime_error("cannot watch " + dir.string());
  }
  ~FolderEvents() { close(fd_); }
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  // Waits until an event names `name`; false after `seconds` without one.
  bool waitFor(const std::string& name, double seconds = 120) {
    return waitFor([&](const std::string& named) { return named == name; }, seconds);
  }
  // Waits until an event names a file that `matches`; false after `seconds` without one.
  bool waitFor(const std::function<bool(const std::string&)>& matches, double seconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    alignas(inotify_event) char buffer[1 << 14];
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(fd_, buffer, sizeof(buffer));
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && matches(event->name)) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int fd_;
};

// Opens the writing end of a FIFO once a reader has opened it; -1 when `program` ends first.
inline int openFifoForWriting(const boost::filesystem::path& fifo, Started& program, double seconds = 120) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end && program.running()) {
    const int fd = open(fifo.string().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    usleep(1000);
  }
  return -1;
}

// Every file below root, by its path relative to root, with a digest of its content; folders as "/".
using FileDigests = std::map<std::string, std::string>;

inline FileDigests digestFiles(const boost::filesystem::path& root) {
  namespace fs = boost::filesystem;
  FileDigests digests;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (fs::is_directory(it->symlink_status())) {
      digests[rel] = "/";
      continue;
    }
    std::ifstream in(it->path().string(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    digests[rel] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
  }
  return digests;
}

// The digests with the identities of splits (SplitId, FittedSplitId) as one value, for comparing two
// splits of the same inputs, each of which has an identity of its own.
inline FileDigests withIdentitiesAlike(FileDigests digests) {
  for (auto& [path, digest] : digests) {
    const std::string name = boost::filesystem::path(path).filename().string();
    if (name == "SplitId" || name == "FittedSplitId") digest = "identity";
  }
  return digests;
}

// The temporary name under which the program of process `pid`, on this host, writes the file `name`
// ("data.partial-<host>-<pid>", the host's name with characters other than letters, digits, '.', '-'
// and '_' as '_').
inline std::string temporaryName(const std::string& name, pid_t pid) {
  char host[256] = {};
  std::string text = gethostname(host, sizeof(host) - 1) == 0 ? std::string(host) : std::string();
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  if (text.empty()) text = "localhost";
  return name + ".partial-" + text + "-" + std::to_string(pid);
}

inline bool isTemporaryPath(const std::string& path) { return path.find(".partial-") != std::string::npos; }

// What differs between two digests ("changed x", "gone x", "new x"); temporaries pass when allowed.
inline std::vector<std::string> differences(const FileDigests& before, const FileDigests& after,
                                            bool temporariesAllowed = false) {
  std::vector<std::string> found;
  for (const auto& [path, digest] : before) {
    const auto it = after.find(path);
    if (it == after.end())
      found.push_back("gone " + path);
    else if (it->second != digest)
      found.push_back("changed " + path);
  }
  for (const auto& [path, digest] : after)
    if (!before.count(path) && !(temporariesAllowed && isTemporaryPath(path))) found.push_back("new " + path);
  return found;
}

}  // namespace studytest
