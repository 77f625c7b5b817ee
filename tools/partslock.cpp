#include "tools/partslock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tools/studyprogram.h"

namespace Tools {

namespace {

// The holder a lock file names ("process 4711 on host node7"), empty when it names none yet: the
// file holds "<host> <process id>".
std::string holderOf(int fd) {
  char text[512];
  const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
  if (n <= 0) return std::string();
  const std::string line(text, static_cast<std::size_t>(n));
  const std::size_t space = line.find(' ');
  if (space == std::string::npos || space == 0) return std::string();
  try {
    return Orvanta::writerOf(line.substr(0, space), std::stoll(line.substr(space + 1))).describe();
  } catch (const std::exception&) {
    return std::string();
  }
}

bool sameFile(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

std::string PartsLock::path(const std::string& partsdir) { return partsdir + "/dicer.lock"; }

PartsLock::PartsLock(const std::string& partsdir) : path_(path(partsdir)) {
  // A run that held the lock may remove the file just before this one takes it: then again.
  for (int attempt = 0; attempt < 100; attempt++) {
    int fd = -1, lockErrno = 0;
    bool held = false;
    // Taken and registered in one step, so that a stop either comes first or removes the file.
    Orvanta::withoutStops([&] {
      fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) return;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        lockErrno = errno;
        return;
      }
      if (!sameFile(fd, path_)) return;
      held = true;
      fd_ = fd;
      onStop_ = Orvanta::RemovedOnStop(path_);
      if (::ftruncate(fd_, 0) != 0) return;  // a holder that cannot name itself is named as unknown
      const Orvanta::TemporaryWriter self = Orvanta::thisProcess();
      const std::string holder = self.host + " " + std::to_string(self.pid) + "\n";
      const ssize_t written = ::pwrite(fd_, holder.data(), holder.size(), 0);
      (void)written;
    });
    if (fd < 0 || held) return;  // no file here: the split's own writes report why
    if (lockErrno == 0 || lockErrno == EINTR) {
      ::close(fd);
      continue;
    }
    if (lockErrno != EWOULDBLOCK) {
      ::close(fd);
      return;  // no locks on this file system
    }
    // The holder names itself just after it takes the lock.
    std::string holder = holderOf(fd);
    for (int wait = 0; holder.empty() && wait < 50; wait++) {
      ::usleep(10000);
      holder = holderOf(fd);
    }
    ::close(fd);
    throw StudyError("Another dicer (" + (holder.empty() ? std::string("its process unknown") : holder) +
                         ") is splitting into the parts directory " + partsdir +
                         ": nothing is changed; run dicer again once it has ended, or stop it first",
                     kInputErrorStatus);
  }
}

void PartsLock::removeLeftBehind(const std::string& partsdir) {
  const std::string file = path(partsdir);
  const int fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Held while removed, as a dicer removes its own, so that no dicer takes a lock on it meanwhile.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, file)) ::unlink(file.c_str());
  ::close(fd);
}

PartsLock::~PartsLock() {
  if (fd_ < 0) return;
  // Removed while still held, so that no other run takes a lock on a file without a name.
  Orvanta::withoutStops([&] {
    ::unlink(path_.c_str());
    onStop_.release();
    ::close(fd_);
  });
}

}  // namespace Tools
