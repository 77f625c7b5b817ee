// Files that appear under their final names only once they are whole, and what a stopped run undoes.
//
//   int main(...) { Orvanta::StopSignals stops; ... }       // first thing, before any other thread
//
//   Orvanta::StagedFiles staged;
//   staged.create(dir + "/BIC", [&](const std::string& tmp) {  // tmp: dir + "/BIC.partial-<pid>"
//     writePartMatrix(tmp, 1, nvox, bic);
//   });
//   Orvanta::withoutStops([&] { staged.placeAll(); });        // a stop waits until the renames are done
//
// A file is written as "<final name>.partial-<process id>" beside its final name. Temporaries that
// were not put in place are removed when their StagedFiles goes, when the process exits (also through
// exit()), and when it is stopped by SIGTERM, SIGINT, SIGHUP or SIGXCPU with StopSignals installed.
// Only SIGKILL (or a crash) leaves them behind; isTemporaryName recognises them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Orvanta {

// The name a file is written under before it is put in place: finalPath + ".partial-<process id>".
std::string temporaryPath(const std::string& finalPath);

// True when fileName (no directory) is some name + ".partial-" + digits; finalName receives that name.
bool isTemporaryName(const std::string& fileName, std::string* finalName = nullptr);

// True when fileName is a temporary name of this process's own (a name + ".partial-<own id>").
bool isOwnTemporaryName(const std::string& fileName);

// Work that a stop or an exit must undo, registered for as long as the object lives. The undo runs at
// most once, with stops held off, and never after the object is gone; it must not throw.
class UndoOnStop {
 public:
  explicit UndoOnStop(std::function<void()> undo);
  ~UndoOnStop();
  UndoOnStop(const UndoOnStop&) = delete;
  UndoOnStop& operator=(const UndoOnStop&) = delete;

 private:
  std::size_t id_;
};

// Runs step with stops held off: a stopping signal that arrives meanwhile takes effect once step
// has returned (or thrown), so that a group of renames is never cut short by it.
void withoutStops(const std::function<void()>& step);

// Takes SIGTERM, SIGINT, SIGHUP and SIGXCPU away from the threads of the process (those started
// afterwards inherit it; a handler passes the signal on from threads started before) to a thread of
// its own, which runs every registered undo and then ends the process by the same signal, as it
// would have ended without this. One per process, for the whole run.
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
  StagedFiles();
  ~StagedFiles();  // removes the temporaries not put in place
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Registers finalPath and runs make(temporary path), which creates the temporary (and may write it),
  // with stops held off: so a stop either comes before the temporary exists or removes it. Thread-safe.
  void create(const std::string& finalPath, const std::function<void(const std::string&)>& make);
  // The first final path where something other than a file or a link stands (a directory, say),
  // which no rename could replace; empty when there is none. For a check before anything changes.
  std::string blockedPlace() const;
  // Renames the temporary of finalPath (added before) onto it, replacing what was there.
  void place(const std::string& finalPath);
  // Renames every temporary not yet placed, in the order they were added.
  void placeAll();
  // The final paths added, in order.
  std::vector<std::string> finalPaths() const;

 private:
  struct Entry {
    std::string finalPath, temporary;
    bool settled = false;  // placed, or its temporary removed
  };
  void placeEntry(Entry& entry);
  void removeTemporaries() noexcept;

  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  UndoOnStop undo_;  // last: registered once the entries exist
};

}  // namespace Orvanta
