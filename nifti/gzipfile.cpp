#include "nifti/gzipfile.h"

#include <sys/stat.h>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <omp.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "nifti/NiftiZen.h"

namespace NiftiIO {

namespace {

constexpr size_t kInputBytes = size_t(4) << 20;  // compressed bytes read from the file at a time
constexpr size_t kMaxCall = size_t(1) << 30;     // ISA-L counts in 32 bits

std::string inflateFailure(int status) {
  switch (status) {
    case ISAL_INVALID_BLOCK: return "invalid deflate block";
    case ISAL_INVALID_SYMBOL: return "invalid deflate symbol";
    case ISAL_INVALID_LOOKBACK: return "invalid deflate distance";
    case ISAL_INVALID_WRAPPER: return "invalid gzip header";
    case ISAL_UNSUPPORTED_METHOD: return "compression method is not deflate";
    case ISAL_INCORRECT_CHECKSUM: return "CRC-32 or length in a gzip trailer does not match the content";
    default: return "inflate status " + std::to_string(status);
  }
}

}  // namespace

bool isGzipFile(const std::string& filename) {
  unsigned char head[2] = {0, 0};
  std::FILE* f = std::fopen(filename.c_str(), "rb");
  if (!f) return false;
  const size_t got = std::fread(head, 1, 2, f);
  std::fclose(f);
  return got == 2 && head[0] == 0x1f && head[1] == 0x8b;
}

// ---------------------------------------------------------------- reader

struct GzipReader::State {
  inflate_state inflate;
};

GzipReader::GzipReader(const std::string& filename) : filename_(filename), state_(new State) {
  file_ = std::fopen(filename.c_str(), "rb");
  if (!file_) throw NiftiException("Error: cant open file " + filename);
  // room for a small file whole, for a large one a piece at a time
  struct stat info;
  const bool sized = fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode);
  input_.resize(sized ? std::min(kInputBytes, static_cast<size_t>(info.st_size) + 16) : kInputBytes);
  rewind();
}

GzipReader::~GzipReader() {
  if (file_) std::fclose(file_);
}

void GzipReader::fail(const std::string& reason) const {
  throw NiftiException("Error: corrupt gzip file " + filename_ + ": " + reason);
}

void GzipReader::rewind() {
  std::rewind(file_);
  isal_inflate_init(&state_->inflate);
  state_->inflate.crc_flag = ISAL_GZIP;
  state_->inflate.next_in = input_.data();
  state_->inflate.avail_in = 0;
  position_ = 0;
  atEnd_ = false;
  fileDrained_ = false;
}

// Moves the unread input to the front of the buffer and reads more behind it; false at the end of the file.
bool GzipReader::fill() {
  inflate_state& st = state_->inflate;
  if (fileDrained_) return false;
  if (st.avail_in > 0 && st.next_in != input_.data()) std::memmove(input_.data(), st.next_in, st.avail_in);
  st.next_in = input_.data();
  const size_t got = std::fread(input_.data() + st.avail_in, 1, input_.size() - st.avail_in, file_);
  if (got == 0) {
    if (std::ferror(file_)) throw NiftiException("Error: short read, file may be truncated");
    fileDrained_ = true;
    return false;
  }
  st.avail_in += static_cast<uint32_t>(got);
  return true;
}

// After a member's trailer: another member, or the end of the file and nothing else.
void GzipReader::startMember() {
  inflate_state& st = state_->inflate;
  while (st.avail_in < 2 && fill()) {
  }
  if (st.avail_in == 0) {
    atEnd_ = true;
    return;
  }
  if (st.avail_in < 2 || st.next_in[0] != 0x1f || st.next_in[1] != 0x8b)
    fail("bytes that are not gzip data follow the last member");
  unsigned char* next = st.next_in;
  const uint32_t avail = st.avail_in;
  isal_inflate_reset(&st);
  st.crc_flag = ISAL_GZIP;
  st.next_in = next;
  st.avail_in = avail;
}

size_t GzipReader::read(void* buffer, size_t length) {
  inflate_state& st = state_->inflate;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < length && !atEnd_) {
    if (st.block_state == ISAL_BLOCK_FINISH) {
      startMember();
      continue;
    }
    if (st.avail_in == 0) fill();
    const size_t ask = std::min(length - done, kMaxCall);
    const uint32_t inBefore = st.avail_in;
    st.next_out = out + done;
    st.avail_out = static_cast<uint32_t>(ask);
    const int status = isal_inflate(&st);
    const size_t got = ask - st.avail_out;
    done += got;
    if (status != ISAL_DECOMP_OK) fail(inflateFailure(status));
    if (st.block_state == ISAL_BLOCK_FINISH) continue;
    if (got == 0 && st.avail_in == inBefore) {
      // no progress: more input is needed, and the file has none
      if (st.avail_in == 0 && fileDrained_) fail("the file ends inside a gzip member (truncated)");
      if (st.avail_in > 0 && !fill()) fail("the file ends inside a gzip member (truncated)");
    }
  }
  position_ += done;
  return done;
}

uint64_t GzipReader::skip(uint64_t length) {
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, kInputBytes));
  if (scratch_.size() < wanted) scratch_.resize(wanted);
  uint64_t done = 0;
  while (done < length) {
    const size_t ask = static_cast<size_t>(std::min<uint64_t>(length - done, scratch_.size()));
    const size_t got = read(scratch_.data(), ask);
    done += got;
    if (got < ask) break;
  }
  return done;
}

void GzipReader::finish() {
  while (!atEnd_) skip(std::numeric_limits<uint64_t>::max());
}

// ---------------------------------------------------------------- writer

namespace {

// One block's deflate stream; its room is kept from block to block and, left uninitialised, takes
// memory only as far as it is written.
struct DeflateOutput {
  std::unique_ptr<unsigned char[]> room;
  size_t capacity = 0;
  size_t size = 0;
};

// Raw deflate of one block: a final block ends the stream, any other ends on a byte boundary
// (an empty stored block), so that the next block's output can follow it directly. Level 3: the
// same bytes from run to run (levels 1 and 2 now and then are not: their output follows where in
// memory the stream's state lies, which would make a file depend on more than its content).
// levelBuffer is ISA-L's working memory, reused from block to block.
bool deflateBlock(const unsigned char* data, size_t length, bool last, std::vector<uint8_t>& levelBuffer,
                  DeflateOutput& out) {
  try {
    levelBuffer.resize(ISAL_DEF_LVL3_DEFAULT);
    const size_t needed = length + length / 4 + 4096;  // more than deflate ever needs
    if (out.capacity < needed) {
      out.room.reset(new unsigned char[needed]);
      out.capacity = needed;
    }
    isal_zstream zs;
    std::memset(&zs, 0, sizeof(zs));
    isal_deflate_init(&zs);
    zs.level = 3;
    zs.level_buf = levelBuffer.data();
    zs.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
    zs.gzip_flag = IGZIP_DEFLATE;
    zs.end_of_stream = last ? 1 : 0;
    zs.flush = last ? NO_FLUSH : SYNC_FLUSH;
    zs.next_in = const_cast<unsigned char*>(data);
    zs.avail_in = static_cast<uint32_t>(length);
    zs.next_out = out.room.get();
    zs.avail_out = static_cast<uint32_t>(needed);
    if (isal_deflate(&zs) != COMP_OK) return false;
    out.size = needed - zs.avail_out;
    return zs.avail_in == 0 && zs.avail_out > 0 && zs.internal_state.state == (last ? ZSTATE_END : ZSTATE_NEW_HDR);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

GzipWriter::GzipWriter(const std::string& filename) : filename_(filename) {
  file_ = std::fopen(filename.c_str(), "wb");
  if (!file_) throw NiftiException("Error: cant open file " + filename);
  // ID, deflate, no flags, no time, no extra flags, Unix
  static const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
  put(header, sizeof(header));
  pending_.reserve(kBlockBytes);
}

GzipWriter::~GzipWriter() {
  if (file_) std::fclose(file_);
}

void GzipWriter::put(const void* data, size_t length) {
  if (failed_ || length == 0) return;
  errno = 0;
  if (std::fwrite(data, 1, length, file_) != length) {
    failed_ = true;
    error_ = errno;
  }
}

void GzipWriter::compress(const std::vector<Block>& blocks) {
  if (blocks.empty() || failed_) return;
  const int threads = omp_in_parallel() ? 1 : std::max(1, omp_get_max_threads());
  const size_t count = blocks.size();
  // Block i is compressed into slot i % window once block i - window is in the file, so at most
  // window blocks wait in memory. A writer thread puts the blocks into the file in order and sums
  // their CRC, so that this and the file system's share of the work overlap the compression.
  enum : char { kFree, kReady, kFailed };
  struct Slot {
    DeflateOutput bytes;
    char state = kFree;
  };
  const size_t window = std::min(count, std::max<size_t>(8, static_cast<size_t>(threads) * 2));
  std::vector<Slot> slots(window);
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<size_t> next{0};
  size_t written = 0;
  bool stop = false;
  const auto writeInOrder = [&] {
    std::unique_lock<std::mutex> hold(lock);
    while (written < count) {
      Slot& slot = slots[written % window];
      changed.wait(hold, [&] { return slot.state != kFree; });
      if (slot.state == kFailed) {
        failed_ = true;
        stop = true;
        break;
      }
      hold.unlock();  // the file, the CRC and `written` are this thread's alone
      const Block& b = blocks[written];
      put(slot.bytes.room.get(), slot.bytes.size);
      crc_ = static_cast<uint32_t>(
          crc32_combine(crc_, crc32_gzip_refl(0, b.data, b.length), static_cast<z_off_t>(b.length)));
      total_ += b.length;
      hold.lock();
      if (failed_) {
        stop = true;
        break;
      }
      slot.state = kFree;
      ++written;
      changed.notify_all();
    }
    changed.notify_all();
  };
  std::thread writer;
  try {
    writer = std::thread(writeInOrder);
  } catch (const std::system_error&) {
    failed_ = true;
    return;
  }
#pragma omp parallel num_threads(threads) if (threads > 1 && count > 1)
  {
    std::vector<uint8_t> levelBuffer;
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= count) break;
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stop || i < written + window; });
        if (stop) break;
      }
      Slot& slot = slots[i % window];
      const Block& b = blocks[i];
      const bool ok = deflateBlock(b.data, b.length, b.last, levelBuffer, slot.bytes);
      std::lock_guard<std::mutex> hold(lock);
      slot.state = ok ? kReady : kFailed;
      changed.notify_all();
    }
  }
  writer.join();
}

void GzipWriter::write(const void* data, size_t length) {
  if (!file_) throw NiftiException(writeFailure(0));
  auto* bytes = static_cast<const unsigned char*>(data);
  std::vector<Block> blocks;
  if (!pending_.empty() || length < kBlockBytes) {
    const size_t take = std::min(length, kBlockBytes - pending_.size());
    pending_.insert(pending_.end(), bytes, bytes + take);
    bytes += take;
    length -= take;
    if (pending_.size() < kBlockBytes) return;
    blocks.push_back({pending_.data(), pending_.size(), false});
  }
  while (length >= kBlockBytes) {
    blocks.push_back({bytes, kBlockBytes, false});
    bytes += kBlockBytes;
    length -= kBlockBytes;
  }
  compress(blocks);
  pending_.assign(bytes, bytes + length);  // the full pending block, if any, is compressed by now
  if (failed_) throw NiftiException(writeFailure(error_));
}

bool GzipWriter::close() {
  if (!file_) return !failed_;
  compress({{pending_.data(), pending_.size(), true}});
  unsigned char trailer[8];
  const uint32_t size = static_cast<uint32_t>(total_ & 0xffffffffu);
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
    trailer[4 + i] = static_cast<unsigned char>(size >> (8 * i));
  }
  put(trailer, sizeof(trailer));
  errno = 0;
  if (std::fclose(file_) != 0) {
    if (!failed_) error_ = errno;
    failed_ = true;
  }
  file_ = nullptr;
  return !failed_;
}

}  // namespace NiftiIO
