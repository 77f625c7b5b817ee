/*
 * Checks what checkCudaStep writes to stderr and whether it ends the process, for two kinds of
 * failure: an error left pending by an earlier runtime call, and a failed synchronisation injected
 * through the device::cpu hook. Pending errors are fatal, so those cases run as death tests and
 * match the child's output.
 */
#include "orvanta/checkCudaStep.h"

#include <gtest/gtest.h>

#include <string>

#include "device/runtime.h"

namespace {

class CheckCudaStep : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Reading the last error also resets it, so one left by an earlier test cannot reach this one.
    cudaGetLastError();
  }
};

// The null output pointer makes the allocation fail; the ignored return value stays behind as the
// last error.
void leavePendingError() { cudaMalloc(static_cast<void**>(nullptr), 8); }

TEST_F(CheckCudaStep, APendingErrorEndsTheProcessWithStatus255) {
  EXPECT_EXIT(
      {
        leavePendingError();
        checkCudaStep("init_gpu");
      },
      ::testing::ExitedWithCode(255), "^ERROR: init_gpu: invalid argument\n$");
}

// A context ending in its own newline puts the error text on the next line.
TEST_F(CheckCudaStep, AContextWithANewlinePutsTheErrorOnTheNextLine) {
  EXPECT_EXIT(
      {
        leavePendingError();
        checkCudaStep("Copying Model Parameters to GPU\n");
      },
      ::testing::ExitedWithCode(255), "^ERROR: Copying Model Parameters to GPU\n: invalid argument\n$");
}

TEST_F(CheckCudaStep, ARefusedLaunchIsReportedByTheNextCheck) {
  EXPECT_EXIT(
      {
        cudaMemset(nullptr, 0, 4);
        checkCudaStep("GridSearch Kernel");
      },
      ::testing::ExitedWithCode(255), "ERROR: GridSearch Kernel: invalid argument");
}

TEST_F(CheckCudaStep, AFailedSynchronisationOnlyPrintsItsLine) {
  device::cpu::failNextSynchronize(cudaErrorLaunchFailure);
  ::testing::internal::CaptureStderr();
  // The call must stay on the very next line, since the expected message contains its line number.
  const int line = __LINE__ + 1;
  checkCudaStep("MCMC Kernel: burnin step");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "cuda error at test_checkCudaStep.cpp:" + std::to_string(line) + ". unspecified launch failure\n");
}

// Pins the order too: the synchronisation line comes first and does not stop the pending error
// from being reported.
TEST_F(CheckCudaStep, BothFailuresPrintBothLines) {
  EXPECT_EXIT(
      {
        device::cpu::failNextSynchronize(cudaErrorLaunchFailure);
        leavePendingError();
        Orvanta::checkCudaStepAt("Setup_Randoms_kernel", "MCMC.cu", 212);
      },
      ::testing::ExitedWithCode(255),
      "^cuda error at MCMC.cu:212. unspecified launch failure\nERROR: Setup_Randoms_kernel: invalid argument\n$");
}

TEST_F(CheckCudaStep, NoErrorPrintsNothing) {
  ::testing::internal::CaptureStderr();
  checkCudaStep("init_gpu");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(SourceFileName, KeepsTheLastPathPiece) {
  EXPECT_STREQ(Orvanta::sourceFileName("/home/user/orvanta/orvanta/init_gpu.cu"), "init_gpu.cu");
  // A name with no slash comes back whole.
  EXPECT_STREQ(Orvanta::sourceFileName("MCMC.cu"), "MCMC.cu");
}

}  // namespace
