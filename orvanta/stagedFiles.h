// Files that appear under their final names only once they are whole, and what a stopped run removes.
//
//   int main(...) { const Orvanta::StopSignals stops; ... }
//
//   Orvanta::StagedFiles staged;
//   staged.create(dir + "/BIC", [&](const std::string& tmp) {  // tmp: dir + "/BIC.partial-<host>-<pid>"
//     writePartMatrix(tmp, 1, nvox, bic);
//   });
//   Orvanta::putInPlace(staged);                              // a stop waits until the renames are done
//
// A file is written as "<final name>.partial-<host>-<process id>" beside its final name. Temporaries that
// were not put in place are removed when their StagedFiles goes, when the process exits (also through
// exit()), and when it is stopped by SIGTERM, SIGINT, SIGHUP or SIGXCPU with StopSignals installed
// (unless ignored from the start).
// Only SIGKILL (or a crash) leaves them behind; isTemporaryName recognises them, and isStaleTemporary
// tells those of runs that have ended, which may be removed, from those of runs still under way.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvanta {

// The name a file is written under before it is put in place: finalPath + ".partial-<host>-<process
// id>", the host's name as gethostname gives it (characters other than letters, digits, '.', '-'
// and '_' as '_').
std::string temporaryPath(const std::string& finalPath);

// Who writes a temporary, from its name.
struct TemporaryWriter {
  std::string host;
  long long pid = 0;
  bool onThisHost = false;
  // "process 4711 on this host", "process 4711 on host node7".
  std::string describe() const;
};

// This process, as its temporaries name it.
TemporaryWriter thisProcess();
// The writer of `host` and `pid` (onThisHost set as for a temporary's name).
TemporaryWriter writerOf(const std::string& host, long long pid);

// True when fileName (no directory) is some name + ".partial-<host>-<digits>", or + ".partial-<digits>"
// (the name of the earlier version, which counts as this host's); finalName receives that name and
// writer who writes it.
bool isTemporaryName(const std::string& fileName, std::string* finalName = nullptr, TemporaryWriter* writer = nullptr);

// True when fileName is a temporary name of this process's own.
bool isOwnTemporaryName(const std::string& fileName);

// How long, in seconds, a temporary of another host stays untouched before it counts as left behind
// by a run that has ended: 7 days (a run that another host still has under way, even suspended,
// keeps its temporaries).
inline constexpr long long kStaleTemporaryAge = 7 * 24 * 3600;

// True when the file at `path` has a temporary name whose writer has ended: on this host, no process
// has its id (kill(pid, 0) fails with ESRCH), or the process that has it started after the file was
// last modified (the id reused; its start time from /proc/<pid>/stat); on another host, it was last
// modified more than kStaleTemporaryAge ago. Never for this process's own temporaries, nor for one
// that cannot be told.
bool isStaleTemporary(const std::string& path);
// The same for a file whose name names `writer` some other way (an image's, with its extension after it).
bool isStaleTemporary(const std::string& path, const TemporaryWriter& writer);

// How recently, in seconds, a temporary of another host must have been modified to count as the work
// of a run under way there: 1 hour (a run writes its temporaries within minutes; one older than that
// is of a run that was killed or is suspended, and is neither removed nor waited for).
inline constexpr long long kTemporaryInUseAge = 3600;

// True when the file at `path` has a temporary name of another run that is under way: on this host,
// its process exists and started before the file was last modified; on another host, it was
// modified within kTemporaryInUseAge. Never for this process's own temporaries.
bool isTemporaryInUse(const std::string& path);

// A path that a stop or an exit removes, for as long as the object holds it: a file, or a directory
// (removed once empty, after every registered file). Destroying or releasing it removes nothing.
class RemovedOnStop {
 public:
  RemovedOnStop() = default;
  explicit RemovedOnStop(const std::string& path, bool directory = false);
  ~RemovedOnStop() { release(); }
  RemovedOnStop(RemovedOnStop&& other) noexcept : slot_(other.slot_) { other.slot_ = kNone; }
  RemovedOnStop& operator=(RemovedOnStop&& other) noexcept;
  RemovedOnStop(const RemovedOnStop&) = delete;
  RemovedOnStop& operator=(const RemovedOnStop&) = delete;

  // From now on a stop or an exit leaves the path alone.
  void release();

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t slot_ = kNone;
};

// Runs step with stops held off: a stopping signal that arrives meanwhile takes effect once every
// such step under way has returned (or thrown), so that a group of renames is never cut short by it.
void withoutStops(const std::function<void()>& step);

// Installs, for SIGTERM, SIGINT, SIGHUP and SIGXCPU, a handler that removes every registered path
// (or, during a withoutStops step, has the end of the step do so) and then ends the process by the
// same signal, as it would have ended without it. A signal that the process inherited as ignored
// (nohup's SIGHUP) stays ignored. SIGPIPE is ignored: a closed standard output or error makes the
// writes to it fail, never the run. One per process, for the whole run; no thread.
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// A group of files written under temporary names and put in place together. Throws PartMatrixError
// naming the file for a rename that fails.
class StagedFiles {
 public:
  StagedFiles() = default;
  ~StagedFiles();  // removes the temporaries not put in place
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Registers finalPath and runs make(temporary path), which creates the temporary (and may write it),
  // with stops held off: so a stop either comes before the temporary exists or removes it. Thread-safe.
  void create(const std::string& finalPath, const std::function<void(const std::string&)>& make);
  // The first final path where something other than a file or a link stands (a directory, say),
  // which no rename could replace; empty when there is none. For a check before anything changes.
  std::string blockedPlace() const;
  // The first temporary, not yet placed, that is no longer a file (removed by another program, say);
  // empty when every one is there. For a check before anything changes.
  std::string missingTemporary() const;
  // Renames the temporary of finalPath (created before) onto it, replacing what was there.
  void place(const std::string& finalPath);
  // Renames every temporary not yet placed, in the order they were created.
  void placeAll();
  // The final paths created, in order.
  std::vector<std::string> finalPaths() const;

 private:
  struct Entry {
    std::string finalPath, temporary;
    RemovedOnStop onStop;  // released once placed or removed
    bool settled = false;  // placed, or its temporary removed
  };
  void placeEntry(Entry& entry);

  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> byFinalPath_;  // the latest entry of each final path
};

// For tests of exact moments: when the environment variable ORVANTA_TEST_STOP is "<moment>:<name>"
// and `path` is `name` or ends with "/" + name, the process stops itself (SIGSTOP) until continued.
// The moments: "created" (a staged file's temporary made), "placed" (a file or image put in place),
// "staged" (a merged image's temporaries written), "aside" and "remove" (a merged part file in the
// cleanup).
void stopForTest(const char* moment, const std::string& path);

// Throws PartMatrixError for a final path where something other than a file stands (`blocked`) or a
// temporary that is gone (`missing`); nothing when both are empty.
void requirePlaceable(const std::string& blocked, const std::string& missing);

// Puts a group of staged files in place in one step, with stops held off, as a split, the results
// of a fit and a merge are: first lastCheck() runs (it throws to refuse, everything as it was), then
// every place is checked to be free and every temporary to be there (else PartMatrixError naming the
// file, nothing changed), then place() renames them (staged.placeAll() when none is given). Staged is
// StagedFiles, or another group with the same blockedPlace(), missingTemporary() and placeAll().
template <typename Staged>
void putInPlace(Staged& staged, const std::function<void()>& lastCheck = {},
                const std::function<void()>& place = {}) {
  withoutStops([&] {
    if (lastCheck) lastCheck();
    requirePlaceable(staged.blockedPlace(), staged.missingTemporary());
    if (place)
      place();
    else
      staged.placeAll();
  });
}

}  // namespace Orvanta
