#include "orvanta/stagedFiles.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "orvanta/partMatrixFile.h"

namespace Orvanta {

namespace {

const std::string kTemporaryMark = ".partial-";

// The paths that a stop or an exit removes. Changed only inside critical sections (below), under
// `lock`; read without the lock by a stop once it has claimed the registry, when no section is under
// way. Never destroyed, so that it outlives every exit handler.
struct Slot {
  std::string path;
  bool directory = false;
  bool live = false;
};
struct Registry {
  std::mutex lock;
  std::vector<Slot> slots;
  std::vector<std::size_t> unused;
};
std::atomic<Registry*> theRegistry{nullptr};

// Threads inside critical sections (withoutStops and the registry's changes), or kClaimed once a
// stop removes the registered paths; the stop waiting for the sections under way.
constexpr int kClaimed = -1;
std::atomic<int> busy{0};
std::atomic<int> pendingStop{0};
thread_local int sectionDepth = 0;

// Unlinks and rmdirs only, on memory no one changes meanwhile: fit for a signal handler.
void removeRegistered() noexcept {
  Registry* registry = theRegistry.load();
  if (!registry) return;
  for (Slot& slot : registry->slots)
    if (slot.live && !slot.directory) ::unlink(slot.path.c_str());
  for (auto it = registry->slots.rbegin(); it != registry->slots.rend(); ++it)
    if (it->live && it->directory) ::rmdir(it->path.c_str());
  for (Slot& slot : registry->slots) slot.live = false;
}

// Outside a handler, with the registry claimed: removes and ends the process by the signal.
[[noreturn]] void endByStop(int sig) {
  removeRegistered();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  _exit(128 + sig);
}

bool claim() {
  int expected = 0;
  return busy.compare_exchange_strong(expected, kClaimed);
}

void enterSection() {
  if (sectionDepth++ > 0) return;
  while (true) {
    int now = busy.load();
    if (now == kClaimed) {
      for (;;) ::pause();  // a stop is removing the paths: the process ends
    }
    if (pendingStop.load() != 0) {  // no section begins while a stop waits for those under way
      if (now == 0 && claim()) endByStop(pendingStop.load());
      ::usleep(1000);
      continue;
    }
    if (busy.compare_exchange_weak(now, now + 1)) return;
  }
}

void leaveSection() {
  if (--sectionDepth > 0) return;
  if (busy.fetch_sub(1) == 1 && pendingStop.load() != 0 && claim()) endByStop(pendingStop.load());
}

Registry& registry() {
  static Registry* registry = [] {
    auto* r = new Registry;
    theRegistry.store(r);
    std::atexit([] {
      enterSection();
      {
        std::lock_guard<std::mutex> guard(theRegistry.load()->lock);
        removeRegistered();
      }
      leaveSection();
    });
    return r;
  }();
  return *registry;
}

extern "C" void onStopSignal(int sig) {
  const int savedErrno = errno;
  pendingStop.store(sig);
  if (claim()) {
    removeRegistered();
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered, by the default action, once the handler returns
  }
  // otherwise the last critical section under way removes and ends the process
  errno = savedErrno;
}

// This host's name as temporaries carry it.
const std::string& thisHost() {
  static const std::string host = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return std::string("localhost");
    std::string text(name);
    // Only characters that are safe in a file name and tell nothing apart that the host's own name does.
    for (char& c : text)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    return text;
  }();
  return host;
}

bool allDigits(const std::string& text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string temporaryPath(const std::string& finalPath) {
  return finalPath + kTemporaryMark + thisHost() + "-" + std::to_string(::getpid());
}

std::string TemporaryWriter::describe() const {
  return "process " + std::to_string(pid) + (onThisHost ? " on this host" : " on host " + host);
}

TemporaryWriter writerOf(const std::string& host, long long pid) {
  TemporaryWriter writer;
  writer.host = host;
  writer.pid = pid;
  writer.onThisHost = host == thisHost();
  return writer;
}

TemporaryWriter thisProcess() { return writerOf(thisHost(), ::getpid()); }

bool isTemporaryName(const std::string& fileName, std::string* finalName, TemporaryWriter* writer) {
  const std::size_t at = fileName.rfind(kTemporaryMark);
  if (at == std::string::npos || at == 0) return false;
  const std::string tail = fileName.substr(at + kTemporaryMark.size());
  // "<host>-<pid>", or "<pid>" alone as the earlier version wrote on this host
  const std::size_t dash = tail.rfind('-');
  const std::string digits = dash == std::string::npos ? tail : tail.substr(dash + 1);
  if (!allDigits(digits) || dash == 0) return false;
  const TemporaryWriter found = writerOf(dash == std::string::npos ? thisHost() : tail.substr(0, dash), std::stoll(digits));
  if (finalName) *finalName = fileName.substr(0, at);
  if (writer) *writer = found;
  return true;
}

bool isOwnTemporaryName(const std::string& fileName) {
  const std::string own = temporaryPath("");
  return fileName.size() > own.size() && fileName.compare(fileName.size() - own.size(), own.size(), own) == 0;
}

namespace {

// What can be told of the temporary at `path`: not one (or this process's own), of a process of this
// host that has ended or exists, or of another host and how long ago it was modified.
enum class TemporaryState { None, Ended, Running, Elsewhere };

// The system's boot time, in seconds since the epoch (-1 when it does not tell).
long long bootTime() {
  std::FILE* stat = std::fopen("/proc/stat", "r");
  if (!stat) return -1;
  char line[512];
  long long boot = -1;
  while (std::fgets(line, sizeof(line), stat))
    if (std::sscanf(line, "btime %lld", &boot) == 1) break;
  std::fclose(stat);
  return boot;
}

// When process `pid` of this host started, in seconds since the epoch; -1 when the system does not
// tell (no /proc, or the process has ended meanwhile).
double processStartTime(long long pid) {
  static const long long boot = bootTime();
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  if (boot < 0 || ticks <= 0) return -1;
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return -1;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof(text) - 1, stat);
  std::fclose(stat);
  text[n] = '\0';
  // "<pid> (<name>) <state> ..." with the start time the 22nd field; the name may hold blanks
  const char* at = std::strrchr(text, ')');
  if (!at) return -1;
  unsigned long long started = 0;
  if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &started) != 1)
    return -1;
  return static_cast<double>(boot) + static_cast<double>(started) / static_cast<double>(ticks);
}

// How much later than a temporary's last change its named process must have started to be another
// process that took the id (the boot time is known to the second only).
constexpr double kStartTimeSlack = 2.0;

TemporaryState temporaryState(const std::string& path, const TemporaryWriter& writer, long long& secondsSinceModified) {
  if (writer.onThisHost) {
    if (writer.pid == static_cast<long long>(::getpid())) return TemporaryState::None;
    if (writer.pid <= 0 || writer.pid > INT_MAX) return TemporaryState::Ended;  // no process has such an id
    if (::kill(static_cast<pid_t>(writer.pid), 0) != 0 && errno == ESRCH) return TemporaryState::Ended;
    // A process that started after the temporary was last changed did not write it: its id was reused.
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return TemporaryState::Running;
    const double started = processStartTime(writer.pid);
    const double changed = static_cast<double>(info.st_mtim.tv_sec) + 1e-9 * static_cast<double>(info.st_mtim.tv_nsec);
    return started >= 0 && started > changed + kStartTimeSlack ? TemporaryState::Ended : TemporaryState::Running;
  }
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return TemporaryState::None;
  secondsSinceModified = static_cast<long long>(std::time(nullptr) - info.st_mtime);
  return TemporaryState::Elsewhere;
}

TemporaryState temporaryState(const std::string& path, long long& secondsSinceModified) {
  const std::size_t slash = path.rfind('/');
  TemporaryWriter writer;
  if (!isTemporaryName(slash == std::string::npos ? path : path.substr(slash + 1), nullptr, &writer))
    return TemporaryState::None;
  return temporaryState(path, writer, secondsSinceModified);
}

bool isStale(TemporaryState state, long long age) {
  return state == TemporaryState::Ended || (state == TemporaryState::Elsewhere && age > kStaleTemporaryAge);
}

}  // namespace

bool isStaleTemporary(const std::string& path) {
  long long age = 0;
  const TemporaryState state = temporaryState(path, age);
  return isStale(state, age);
}

bool isStaleTemporary(const std::string& path, const TemporaryWriter& writer) {
  long long age = 0;
  const TemporaryState state = temporaryState(path, writer, age);
  return isStale(state, age);
}

bool isTemporaryInUse(const std::string& path) {
  long long age = 0;
  const TemporaryState state = temporaryState(path, age);
  return state == TemporaryState::Running || (state == TemporaryState::Elsewhere && age <= kTemporaryInUseAge);
}

RemovedOnStop::RemovedOnStop(const std::string& path, bool directory) {
  Registry& r = registry();
  withoutStops([&] {
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.unused.empty()) {
      r.slots.emplace_back();
      r.unused.push_back(r.slots.size() - 1);
    }
    slot_ = r.unused.back();
    r.unused.pop_back();
    r.slots[slot_] = {path, directory, true};
  });
}

RemovedOnStop& RemovedOnStop::operator=(RemovedOnStop&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = other.slot_;
    other.slot_ = kNone;
  }
  return *this;
}

void RemovedOnStop::release() {
  if (slot_ == kNone) return;
  Registry& r = registry();
  withoutStops([&] {
    std::lock_guard<std::mutex> guard(r.lock);
    r.slots[slot_].live = false;
    r.slots[slot_].path.clear();
    r.unused.push_back(slot_);
  });
  slot_ = kNone;
}

void withoutStops(const std::function<void()>& step) {
  enterSection();
  try {
    step();
  } catch (...) {
    leaveSection();
    throw;
  }
  leaveSection();
}

StopSignals::StopSignals() {
  registry();
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGXCPU}) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGXCPU}) {
    // A signal inherited as ignored (SIGHUP under nohup, SIGINT of a script's `prog &`) stays so.
    struct sigaction inherited;
    if (sigaction(sig, nullptr, &inherited) == 0 && !(inherited.sa_flags & SA_SIGINFO) &&
        inherited.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &action, nullptr);
  }
  // A closed output is no reason to stop: writes to it fail (EPIPE) and the run goes on.
  ::signal(SIGPIPE, SIG_IGN);
}

StagedFiles::~StagedFiles() {
  withoutStops([this] {
    std::lock_guard<std::mutex> guard(lock_);
    for (Entry& entry : entries_)
      if (!entry.settled) {
        ::unlink(entry.temporary.c_str());
        entry.onStop.release();
        entry.settled = true;
      }
  });
}

void StagedFiles::create(const std::string& finalPath, const std::function<void(const std::string&)>& make) {
  const std::string temporary = temporaryPath(finalPath);
  withoutStops([&] {
    {
      std::lock_guard<std::mutex> guard(lock_);
      byFinalPath_[finalPath] = entries_.size();
      entries_.push_back({finalPath, temporary, RemovedOnStop(temporary), false});
    }
    make(temporary);
  });
  stopForTest("created", finalPath);
}

std::string StagedFiles::blockedPlace() const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const Entry& entry : entries_) {
    struct stat info;
    const bool free = ::lstat(entry.finalPath.c_str(), &info) != 0
                          ? errno == ENOENT
                          : S_ISREG(info.st_mode) || S_ISLNK(info.st_mode);
    if (!free) return entry.finalPath;
  }
  return std::string();
}

void StagedFiles::placeEntry(Entry& entry) {
  if (std::rename(entry.temporary.c_str(), entry.finalPath.c_str()) != 0)
    throw PartMatrixError("Cannot put the file \"" + entry.finalPath + "\" in place (from \"" + entry.temporary +
                          "\"): " + std::strerror(errno));
  entry.onStop.release();
  entry.settled = true;
  stopForTest("placed", entry.finalPath);
}

void StagedFiles::place(const std::string& finalPath) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = byFinalPath_.find(finalPath);
  if (found != byFinalPath_.end() && !entries_[found->second].settled) return placeEntry(entries_[found->second]);
  throw PartMatrixError("Cannot put the file \"" + finalPath + "\" in place: it was not written");
}

void StagedFiles::placeAll() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Entry& entry : entries_)
    if (!entry.settled) placeEntry(entry);
}

std::string StagedFiles::missingTemporary() const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const Entry& entry : entries_) {
    struct stat info;
    if (!entry.settled && (::lstat(entry.temporary.c_str(), &info) != 0 || !S_ISREG(info.st_mode)))
      return entry.temporary;
  }
  return std::string();
}

std::vector<std::string> StagedFiles::finalPaths() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> paths;
  for (const Entry& entry : entries_) paths.push_back(entry.finalPath);
  return paths;
}

void stopForTest(const char* moment, const std::string& path) {
  static const std::string asked = [] {
    const char* value = std::getenv("ORVANTA_TEST_STOP");
    return value ? std::string(value) : std::string();
  }();
  if (asked.empty()) return;
  const std::size_t colon = asked.find(':');
  if (colon == std::string::npos || asked.compare(0, colon, moment) != 0) return;
  const std::string end = asked.substr(colon + 1);
  if (end.empty() || path.size() < end.size() || path.compare(path.size() - end.size(), end.size(), end) != 0) return;
  if (path.size() > end.size() && path[path.size() - end.size() - 1] != '/') return;
  ::raise(SIGSTOP);
}

void requirePlaceable(const std::string& blocked, const std::string& missing) {
  if (!blocked.empty())
    throw PartMatrixError("Cannot put the file \"" + blocked + "\" in place: something other than a file is there");
  if (!missing.empty())
    throw PartMatrixError("Cannot put a file in place: its temporary " + missing +
                          " is gone (removed by another program?)");
}

}  // namespace Orvanta
