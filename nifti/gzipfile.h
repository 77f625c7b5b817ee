// Gzip files read and written whole and fast: inflate streams through ISA-L, and deflate (ISA-L at
// level 3) cuts the content into blocks compressed side by side on the thread pool (each block ends
// on a byte boundary, so they join into one deflate stream of one gzip member with one CRC over the
// whole).
//
//   NiftiIO::GzipReader in("/data/study1/dwi.nii.gz");
//   in.read(buffer, n);      // fewer than n bytes only at the end of the content
//   in.finish();             // inflates what is left and checks every member's CRC and length
//
//   NiftiIO::GzipWriter out("/data/study1/out.nii.gz");
//   out.write(bytes, n);     // as often as needed
//   out.close();             // the last block and the trailer
//
// Readers accept several members one after another (as `cat a.gz b.gz` or `pigz -i` make them).
// Corrupt data, a wrong CRC or length, a truncated member and bytes after the last member are
// NiftiExceptions naming the file.
#ifndef NIFTI_GZIPFILE_H
#define NIFTI_GZIPFILE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace NiftiIO {

// Whether the file starts with the two bytes of a gzip member.
bool isGzipFile(const std::string& filename);

class GzipReader {
 public:
  explicit GzipReader(const std::string& filename);
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;
  ~GzipReader();

  // Inflates up to `length` bytes into `buffer`; returns how many, fewer only at the end of the content.
  size_t read(void* buffer, size_t length);
  // Passes over up to `length` bytes; returns how many.
  uint64_t skip(uint64_t length);
  // Back to the first byte of the content.
  void rewind();
  // Reads to the end of the file, so that every member's trailer is checked.
  void finish();
  // Bytes of content delivered or skipped so far.
  uint64_t position() const { return position_; }

 private:
  struct State;
  bool fill();
  void startMember();
  [[noreturn]] void fail(const std::string& reason) const;

  std::string filename_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<State> state_;
  std::vector<unsigned char> input_;
  std::vector<unsigned char> scratch_;  // where skipped content is inflated
  uint64_t position_ = 0;
  bool atEnd_ = false;       // the last member is complete and nothing follows
  bool fileDrained_ = false;  // the file has no more bytes to read
};

class GzipWriter {
 public:
  // Uncompressed bytes per block: blocks start at multiples of this in the content, so the file
  // does not depend on the number of threads or on how the content was handed over.
  static constexpr size_t kBlockBytes = size_t(256) << 10;

  explicit GzipWriter(const std::string& filename);
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;
  ~GzipWriter();  // closes without reporting; call close() to know the file is whole

  // Compresses the whole blocks the content now holds; the rest waits for more or for close().
  void write(const void* data, size_t length);
  // Writes the last block and the trailer and closes the file; false when anything failed.
  bool close();
  // The system's reason (an errno value) for the first write that failed; 0 when none did or none was given.
  int error() const { return error_; }

 private:
  struct Block {
    const unsigned char* data;
    size_t length;
    bool last;
  };
  void compress(const std::vector<Block>& blocks);
  void put(const void* data, size_t length);

  std::string filename_;
  std::FILE* file_ = nullptr;
  std::vector<unsigned char> pending_;  // the start of the next block
  uint32_t crc_ = 0;
  uint64_t total_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace NiftiIO

#endif
