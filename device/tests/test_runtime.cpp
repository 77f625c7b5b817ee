/*
 * Tests the CUDA runtime calls as the CPU backend answers them: allocation, copies, memset,
 * symbols, device queries, synchronization and error codes. A bad call returns its code and also
 * leaves it pending, so the tests look at both and then take the pending code with
 * cudaGetLastError. The pending code and the live allocations outlast a single call, which is why
 * the fixture clears the first before each test and resets the device after it.
 */
#include "device/runtime.h"
#include "device/host_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Gives each test a clean start. SetUp takes a code that an earlier test may have left pending,
// since a closing check for cudaSuccess could otherwise fail for a reason outside the test.
// TearDown resets the device, which releases blocks still allocated when an ASSERT ends a test
// early.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { cudaGetLastError(); }
  void TearDown() override { cudaDeviceReset(); }
};

TEST_F(RuntimeTest, CopiesRoundTripThroughDeviceMemory) {
  std::vector<double> host = {1.5, -2.0, 3.25, 4.0};
  double* a = nullptr;
  double* b = nullptr;
  ASSERT_EQ(cudaMalloc(&a, host.size() * sizeof(double)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&b, host.size() * sizeof(double)), cudaSuccess);
  ASSERT_NE(a, nullptr);
  // The block is only 32 bytes (4 doubles), yet it is expected to start on a 256-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 256, 0u);
  EXPECT_EQ(cudaMemcpy(a, host.data(), host.size() * sizeof(double), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(b, a, host.size() * sizeof(double), cudaMemcpyDeviceToDevice), cudaSuccess);
  std::vector<double> back(host.size(), 0.0);
  EXPECT_EQ(cudaMemcpy(back.data(), b, back.size() * sizeof(double), cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, host);
  // Clears 16 of the 32 bytes. Zero bytes read back as 0.0, so the first two values go while 3.25
  // and 4.0 must survive.
  EXPECT_EQ(cudaMemset(b, 0, 2 * sizeof(double)), cudaSuccess);
  cudaMemcpy(back.data(), b, back.size() * sizeof(double), cudaMemcpyDeviceToHost);
  EXPECT_EQ(back, (std::vector<double>{0.0, 0.0, 3.25, 4.0}));
  // A copy into the middle of an allocation is fine.
  EXPECT_EQ(cudaMemcpy(a + 3, host.data(), sizeof(double), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaFree(a), cudaSuccess);
  EXPECT_EQ(cudaFree(b), cudaSuccess);
  // Also covers the read-back after cudaMemset, whose return code is not looked at: a failure
  // there would be pending here.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// Each bad call returns its code and leaves it pending until cudaGetLastError takes it.
TEST_F(RuntimeTest, BadArgumentsGiveTheRuntimeCodesAndAPendingError) {
  // This 64-byte block sets the limits for the table below: 65 bytes at d, 57 bytes at d + 8 and
  // 64 bytes at d + 1 each end at byte 65, one too far. host has 128 bytes, so the device side
  // alone is out of range.
  char* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
  char host[128] = {};
  char stack = 0;
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so the pointers they need
    // come in as arguments.
    cudaError_t (*call)(char* d, char* host, char* stack);
    cudaError_t expected;
  };
  const Case cases[] = {
      {"null result pointer", [](char*, char*, char*) { return cudaMalloc(static_cast<void**>(nullptr), 8); },
       cudaErrorInvalidValue},
      {"huge allocation",
       [](char*, char*, char*) {
         void* p;
         return cudaMalloc(&p, ~std::size_t(0) / 2);
       },
       cudaErrorMemoryAllocation},
      {"copy past the end", [](char* d, char* h, char*) { return cudaMemcpy(d, h, 65, cudaMemcpyHostToDevice); },
       cudaErrorInvalidValue},
      {"copy from past the end",
       [](char* d, char* h, char*) { return cudaMemcpy(h, d + 8, 57, cudaMemcpyDeviceToHost); },
       cudaErrorInvalidValue},
      {"host pointer as device",
       [](char*, char* h, char* s) { return cudaMemcpy(s, h, 1, cudaMemcpyHostToDevice); }, cudaErrorInvalidValue},
      {"null source", [](char* d, char*, char*) { return cudaMemcpy(d, nullptr, 8, cudaMemcpyHostToDevice); },
       cudaErrorInvalidValue},
      {"bad direction",
       [](char* d, char* h, char*) { return cudaMemcpy(d, h, 8, static_cast<cudaMemcpyKind>(7)); },
       cudaErrorInvalidMemcpyDirection},
      {"memset past the end", [](char* d, char*, char*) { return cudaMemset(d + 1, 0, 64); },
       cudaErrorInvalidValue},
      {"free of a host pointer", [](char*, char*, char* s) { return cudaFree(s); }, cudaErrorInvalidValue},
      {"free inside an allocation", [](char* d, char*, char*) { return cudaFree(d + 1); }, cudaErrorInvalidValue},
      {"second device", [](char*, char*, char*) { return cudaSetDevice(1); }, cudaErrorInvalidDevice},
      {"bad cache setting",
       [](char*, char*, char*) { return cudaDeviceSetCacheConfig(static_cast<cudaFuncCache>(9)); },
       cudaErrorInvalidValue},
  };
  // The peek has to come before the first get, because get clears the code. The second get shows
  // that it is gone, so the next case starts with nothing pending.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(d, host, &stack), c.expected);
    EXPECT_EQ(cudaPeekAtLastError(), c.expected);  // peeking keeps it
    EXPECT_EQ(cudaGetLastError(), c.expected);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);  // taken
  }
  // The failed copies wrote nothing.
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  EXPECT_EQ(cudaFree(d), cudaErrorInvalidValue);  // freed twice
  cudaGetLastError();
}

TEST_F(RuntimeTest, ZeroSizedCallsSucceed) {
  // Starts non-null, so that null afterwards shows cudaMalloc wrote the result even for size 0.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(cudaMalloc(&p, 0), cudaSuccess);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(nullptr, nullptr, 0, cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// Seven entries against the eight in values, so copying all of values means 32 bytes into 28.
__constant__ int table[7];

TEST_F(RuntimeTest, CopyToSymbolWritesTheWholeTableOrNothing) {
  const int values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(cudaMemcpyToSymbol(table, values, sizeof(table)), cudaSuccess);
  EXPECT_EQ(std::memcmp(table, values, sizeof(table)), 0);
  // The offset counts bytes: 6 * sizeof(int) selects the last entry, which changes from 7 to 8.
  EXPECT_EQ(cudaMemcpyToSymbol(table, values + 7, sizeof(int), 6 * sizeof(int)), cudaSuccess);
  EXPECT_EQ(table[6], 8);

  EXPECT_EQ(cudaMemcpyToSymbol(table, values, sizeof(values)), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  // Offset 28 is the end of the table, so not even one int fits.
  EXPECT_EQ(cudaMemcpyToSymbol(table, values, sizeof(int), 7 * sizeof(int)), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyToSymbol(table, values, sizeof(int), 0, cudaMemcpyDeviceToHost),
            cudaErrorInvalidMemcpyDirection);
  // Two calls have failed since the last take; the later code is the one pending.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(table[0], 1);
  // Had the oversized copy written the part that fits, this entry would be 7 again.
  EXPECT_EQ(table[6], 8);
}

// Large buffers, host and device, start on a 2 MB boundary and hold their values; small ones work too.
TEST_F(RuntimeTest, LargeBuffersAreAlignedToHugePagesAndRoundTrip) {
  // 24 bytes and 5,600,000 bytes: only the second reaches kHugePageBytes and has its alignment
  // checked.
  for (std::size_t count : {std::size_t(3), std::size_t(700000)}) {
    device::LargeVector<double> host(count);
    for (std::size_t i = 0; i < count; i++) host[i] = 0.5 * double(i);
    const bool large = count * sizeof(double) >= device::kHugePageBytes;
    if (large) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(host.data()) % device::kHugePageBytes, 0u);
    }
    double* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, count * sizeof(double)), cudaSuccess);
    if (large) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % device::kHugePageBytes, 0u);
    }
    ASSERT_EQ(cudaMemcpy(d, host.data(), count * sizeof(double), cudaMemcpyHostToDevice), cudaSuccess);
    device::LargeVector<double> back(count);
    ASSERT_EQ(cudaMemcpy(back.data(), d, count * sizeof(double), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_TRUE(back == host);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
  }
}

TEST_F(RuntimeTest, TheCpuIsDeviceZero) {
  // The initial values differ from the expected 1 and 0, so a call that wrote nothing would be
  // noticed.
  int count = 0, current = -1;
  EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(cudaGetDevice(&current), cudaSuccess);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  EXPECT_EQ(prop.warpSize, 32);
  EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
  EXPECT_EQ(prop.sharedMemPerBlock, 48u * 1024u);
  EXPECT_GE(prop.multiProcessorCount, 1);
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaDeviceSetCacheConfig(cudaFuncCachePreferShared), cudaSuccess);
  cudaGetLastError();
}

TEST_F(RuntimeTest, ErrorTextsAreTheRuntimes) {
  EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidValue), "invalid argument");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidConfiguration), "invalid configuration argument");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorMemoryAllocation), "out of memory");
  EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(12345)), "unrecognized error code");
}

TEST_F(RuntimeTest, SynchronizeReportsAnInjectedFaultOnceWithoutPendingIt) {
  // Arms a single failure. It comes back as a return value alone, so cudaGetLastError finds
  // nothing afterwards.
  device::cpu::failNextSynchronize(cudaErrorLaunchFailure);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(RuntimeTest, ResetReleasesEverything) {
  void* p = nullptr;
  ASSERT_EQ(cudaMalloc(&p, 32), cudaSuccess);
  // Fails on purpose, device 0 being the only one, to leave a code pending that the reset has to
  // clear.
  cudaSetDevice(3);
  EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(cudaFree(p), cudaErrorInvalidValue);  // no longer an allocation
  cudaGetLastError();
}

}  // namespace
