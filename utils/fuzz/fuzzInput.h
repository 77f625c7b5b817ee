// Helpers shared by the libFuzzer harnesses: an input held in a temporary file for readers that
// take a file name, and a default input size limit.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace FuzzSupport {

// "/tmp/<tag>_<pid><suffix>": one name per fuzzing process, so parallel jobs never share a file.
inline std::string tempPath(const std::string& tag, const std::string& suffix = "") {
  return "/tmp/" + tag + "_" + std::to_string(getpid()) + suffix;
}

// Writes bytes to a file, replacing it.
inline void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// The bytes of an input as a file, removed when the object goes.
class TempFile {
 public:
  TempFile(const std::string& tag, const uint8_t* data, size_t size, const std::string& suffix = "")
      : path_(tempPath(tag, suffix)) {
    writeBytes(path_, data, size);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Adds -max_len=<limit> to libFuzzer's arguments unless the command line sets one; call it from
// LLVMFuzzerInitialize, which runs before libFuzzer reads its flags.
inline void defaultMaxLen(int* argc, char*** argv, size_t limit) {
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
  static std::string flag;
  static std::vector<char*> args;
  flag = "-max_len=" + std::to_string(limit);
  args.assign(*argv, *argv + *argc);
  args.push_back(flag.data());
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

}  // namespace FuzzSupport
