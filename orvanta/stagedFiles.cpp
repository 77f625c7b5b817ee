#include "orvanta/stagedFiles.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "orvanta/partMatrixFile.h"

namespace Orvanta {

namespace {

const std::string kTemporaryMark = ".partial-";

// Everything that a stop or an exit undoes. Never destroyed, so that it outlives every exit handler.
struct UndoRegistry {
  std::recursive_mutex lock;  // held by withoutStops, and for good by a stop
  std::vector<std::pair<std::size_t, std::function<void()>>> undos;
  std::size_t nextId = 0;

  // Runs every undo, the latest first, and forgets them; the lock must be held.
  void runAll() {
    std::vector<std::pair<std::size_t, std::function<void()>>> pending;
    pending.swap(undos);
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) it->second();
  }
};

void undoAtExit();

UndoRegistry& undoRegistry() {
  static UndoRegistry* registry = [] {
    auto* r = new UndoRegistry;
    std::atexit(undoAtExit);
    return r;
  }();
  return *registry;
}

void undoAtExit() {
  UndoRegistry& registry = undoRegistry();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  registry.runAll();
}

}  // namespace

std::string temporaryPath(const std::string& finalPath) {
  return finalPath + kTemporaryMark + std::to_string(::getpid());
}

bool isTemporaryName(const std::string& fileName, std::string* finalName) {
  const std::size_t at = fileName.rfind(kTemporaryMark);
  if (at == std::string::npos || at == 0) return false;
  const std::string digits = fileName.substr(at + kTemporaryMark.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  if (finalName) *finalName = fileName.substr(0, at);
  return true;
}

bool isOwnTemporaryName(const std::string& fileName) {
  const std::string own = temporaryPath("");
  return fileName.size() > own.size() && fileName.compare(fileName.size() - own.size(), own.size(), own) == 0;
}

UndoOnStop::UndoOnStop(std::function<void()> undo) {
  UndoRegistry& registry = undoRegistry();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  id_ = registry.nextId++;
  registry.undos.emplace_back(id_, std::move(undo));
}

UndoOnStop::~UndoOnStop() {
  UndoRegistry& registry = undoRegistry();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  auto& undos = registry.undos;
  undos.erase(std::remove_if(undos.begin(), undos.end(), [&](const auto& u) { return u.first == id_; }), undos.end());
}

void withoutStops(const std::function<void()>& step) {
  std::lock_guard<std::recursive_mutex> guard(undoRegistry().lock);
  step();
}

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGXCPU};

std::atomic<bool> stopThreadStarted{false};
pthread_t stopThread;

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

// In a thread that did not block the signals (one started before StopSignals): on to the stop thread.
extern "C" void passOnStop(int sig) {
  if (stopThreadStarted.load()) pthread_kill(stopThread, sig);
}

[[noreturn]] void waitForStop(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  UndoRegistry& registry = undoRegistry();
  registry.lock.lock();  // after a withoutStops step, and never given back
  registry.runAll();
  // End as the signal would have ended the process.
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

StopSignals::StopSignals() {
  if (stopThreadStarted.load()) return;
  undoRegistry();
  const sigset_t set = stopSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread waiter(waitForStop, set);
  stopThread = waiter.native_handle();
  waiter.detach();
  stopThreadStarted.store(true);
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = passOnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : kStopSignals) sigaction(sig, &action, nullptr);
}

StagedFiles::StagedFiles() : undo_([this] { removeTemporaries(); }) {}

StagedFiles::~StagedFiles() {
  // The registration goes first (undo_ is destroyed last), so no stop runs the undo meanwhile.
  withoutStops([this] { removeTemporaries(); });
}

void StagedFiles::create(const std::string& finalPath, const std::function<void(const std::string&)>& make) {
  const std::string temporary = temporaryPath(finalPath);
  withoutStops([&] {
    {
      std::lock_guard<std::mutex> guard(lock_);
      entries_.push_back({finalPath, temporary, false});
    }
    make(temporary);
  });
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
  entry.settled = true;
}

void StagedFiles::place(const std::string& finalPath) {
  std::lock_guard<std::mutex> guard(lock_);
  for (Entry& entry : entries_)
    if (entry.finalPath == finalPath && !entry.settled) return placeEntry(entry);
  throw PartMatrixError("Cannot put the file \"" + finalPath + "\" in place: it was not written");
}

void StagedFiles::placeAll() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Entry& entry : entries_)
    if (!entry.settled) placeEntry(entry);
}

std::vector<std::string> StagedFiles::finalPaths() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> paths;
  for (const Entry& entry : entries_) paths.push_back(entry.finalPath);
  return paths;
}

void StagedFiles::removeTemporaries() noexcept {
  std::lock_guard<std::mutex> guard(lock_);
  for (Entry& entry : entries_)
    if (!entry.settled) {
      ::unlink(entry.temporary.c_str());
      entry.settled = true;
    }
}

}  // namespace Orvanta
