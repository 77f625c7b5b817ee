/*
 * Creates, stores and reads back the random identity that ties results to a split.
 * newSplitIdentity turns random bytes into hex text, writeSplitIdentity stores that text with a
 * newline, and readSplitIdentity strips trailing whitespace and checks the form before returning
 * it. A file that does not exist is an ordinary answer when reading, while other failures throw
 * PartMatrixError. Reads and writes interrupted by a signal are retried, and short ones are
 * continued where they stopped.
 */
#include "orvanta/splitIdentity.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "orvanta/partMatrixFile.h"

namespace Orvanta {

namespace {

constexpr std::size_t kIdentityBytes = 16;

// Fills `bytes` from getrandom, or from /dev/urandom where the call does not exist.
bool randomBytes(unsigned char* bytes, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(bytes + got, count - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Any other outcome leaves the loop; the fallback below keeps the bytes already obtained and
      // fills in only the rest.
      break;
    }
  }
  if (got == count) return true;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (got < count) {
    const ssize_t n = ::read(fd, bytes + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == count;
}

bool isIdentity(const std::string& text) {
  // Uppercase hex digits pass too, although newSplitIdentity produces lowercase ones.
  return text.size() == 2 * kIdentityBytes &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string splitIdentityPath(const std::string& partDir) { return partDir + "/SplitId"; }
std::string fittedSplitIdentityPath(const std::string& partDir) { return partDir + "/FittedSplitId"; }

std::string newSplitIdentity() {
  unsigned char bytes[kIdentityBytes];
  if (!randomBytes(bytes, kIdentityBytes))
    throw PartMatrixError(std::string("Unable to get random bytes for the identity of the split: ") +
                          std::strerror(errno));
  static const char digits[] = "0123456789abcdef";
  std::string identity;
  for (const unsigned char b : bytes) {
    // High half first: the byte 0xa7 gives 10 and 7, hence "a7".
    identity += digits[b >> 4];
    identity += digits[b & 15];
  }
  return identity;
}

void writeSplitIdentity(const std::string& path, const std::string& identity) {
  const std::string text = identity + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool written = fd >= 0;
  for (std::size_t at = 0; written && at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress counts as a failure, which also keeps the loop from running
    // forever.
    written = n > 0;
    if (written) at += static_cast<std::size_t>(n);
  }
  const int writeErrno = errno;
  // Some file systems report a write error only on closing, so a failed close also makes the write
  // a failure.
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    // Removes the incomplete file, but only if the open succeeded; here fd serves just as a flag,
    // being closed already.
    if (fd >= 0) ::unlink(path.c_str());
    throw PartMatrixError("Cannot write the file " + path + ": " + std::strerror(writeErrno));
  }
}

std::optional<std::string> readSplitIdentity(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw PartMatrixError("Unable to read the split identity " + path + ": " + std::strerror(errno));
  }
  // Exceeds the 33 bytes of a written identity, so surplus text is seen and fails the check below;
  // nothing beyond 64 bytes is read.
  char buffer[64];
  std::size_t got = 0;
  int readErrno = 0;
  while (got < sizeof(buffer)) {
    const ssize_t n = ::read(fd, buffer + got, sizeof(buffer) - got);
    if (n < 0 && errno == EINTR) continue;
    // Kept aside because close may change errno before the message is built.
    if (n < 0) readErrno = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (readErrno != 0)
    throw PartMatrixError("Unable to read the split identity " + path + ": " + std::strerror(readErrno));
  std::string text(buffer, got);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // An empty or cut-off file ends here as an error, unlike a missing one, which gives no value.
  if (!isIdentity(text)) throw PartMatrixError("The file " + path + " does not hold the identity of a split");
  return text;
}

}  // namespace Orvanta
