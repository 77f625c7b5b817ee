#include "tools/partslock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>

#include "tools/studyprogram.h"

namespace Tools {

namespace {

// The holder a lock file names, from "<host> <process id> <program>" (the program missing in files
// of the earlier version, which only dicer held); no program when it names none yet.
struct Holder {
  std::string program;
  std::string process;  // "process 4711 on host node7"
};

Holder holderOf(int fd) {
  char text[512];
  const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
  if (n <= 0) return {};
  std::istringstream line(std::string(text, static_cast<std::size_t>(n)));
  std::string host, program;
  long long pid = 0;
  if (!(line >> host >> pid)) return {};
  if (!(line >> program)) program = "dicer";
  return {program, Orvanta::writerOf(host, pid).describe()};
}

bool sameFile(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// "Another dicer (process 4711 on this host) is splitting into the parts directory parts", and so on.
std::string heldBy(const Holder& holder, const std::string& program, const std::string& directory, bool output) {
  const std::string who = holder.program.empty() ? std::string("dicer") : holder.program;
  const std::string process = holder.process.empty() ? std::string("its process unknown") : holder.process;
  const std::string article = who == program ? "Another " : "A ";
  std::string doing;
  if (output)
    doing = "is putting the images of its merge in place in the output directory ";
  else if (who == "joiner")
    doing = "is merging the parts directory ";
  else
    doing = "is splitting into the parts directory ";
  return article + who + " (" + process + ") " + doing + directory;
}

}  // namespace

std::string RunLock::partsLockPath(const std::string& partsdir) { return partsdir + "/dicer.lock"; }
std::string RunLock::outputLockPath(const std::string& outputdir) { return outputdir + "/joiner.lock"; }

RunLock RunLock::partsDirectory(const std::string& partsdir, const std::string& program) {
  return RunLock(partsLockPath(partsdir), partsdir, program, Kind::Parts);
}

RunLock RunLock::outputDirectory(const std::string& outputdir) {
  return RunLock(outputLockPath(outputdir), outputdir, "joiner", Kind::Output);
}

RunLock::RunLock(RunLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), onStop_(std::move(other.onStop_)) {
  other.fd_ = -1;
}

RunLock::RunLock(const std::string& file, const std::string& directory, const std::string& program, Kind kind)
    : path_(file) {
  // A run that held the lock may remove the file just before this one takes it: then again.
  for (int attempt = 0; attempt < 100; attempt++) {
    int fd = -1, lockErrno = 0;
    bool taken = false;
    // Taken and registered in one step, so that a stop either comes first or removes the file.
    Orvanta::withoutStops([&] {
      fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) return;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        lockErrno = errno;
        return;
      }
      if (!sameFile(fd, path_)) return;
      taken = true;
      fd_ = fd;
      onStop_ = Orvanta::RemovedOnStop(path_);
      if (::ftruncate(fd_, 0) != 0) return;  // a holder that cannot name itself is named as unknown
      const Orvanta::TemporaryWriter self = Orvanta::thisProcess();
      const std::string holder = self.host + " " + std::to_string(self.pid) + " " + program + "\n";
      const ssize_t written = ::pwrite(fd_, holder.data(), holder.size(), 0);
      (void)written;
    });
    if (fd < 0 || taken) return;  // no file here: the run's own writes report why
    if (lockErrno == 0 || lockErrno == EINTR) {
      ::close(fd);
      continue;
    }
    if (lockErrno != EWOULDBLOCK) {
      ::close(fd);
      return;  // no locks on this file system
    }
    // The holder names itself just after it takes the lock.
    Holder holder = holderOf(fd);
    for (int wait = 0; holder.program.empty() && wait < 50; wait++) {
      ::usleep(10000);
      holder = holderOf(fd);
    }
    ::close(fd);
    const std::string outcome = program == "dicer" ? "nothing is changed" : "nothing is written";
    throw StudyError(heldBy(holder, program, directory, kind == Kind::Output) + ": " + outcome + "; run " + program +
                         " again once it has ended, or stop it first",
                     kInputErrorStatus);
  }
}

void RunLock::removeLeftBehind(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Held while removed, as a run removes its own, so that no run takes a lock on it meanwhile.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, file)) ::unlink(file.c_str());
  ::close(fd);
}

void RunLock::release() {
  if (fd_ < 0) return;
  // Removed while still held, so that no other run takes a lock on a file without a name.
  Orvanta::withoutStops([&] {
    ::unlink(path_.c_str());
    onStop_.release();
    ::close(fd_);
    fd_ = -1;
  });
}

}  // namespace Tools
