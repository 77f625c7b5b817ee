// The check after every GPU step of the fitting programs.
//
//   cudaMemcpy(d_params, params, bytes, cudaMemcpyHostToDevice);
//   checkCudaStep("Copying Model Parameters to GPU\n");
//
// It waits for the device; a failed wait prints "cuda error at <file>:<line>. <error text>" on
// standard error and goes on. It then takes (and clears) the pending runtime error: if there is one
// it prints "ERROR: <context>: <error text>" on standard error and ends the process with status -1
// (255 in the shell). <file> is the name of the source file holding the check, without its folders.
#pragma once

#include "device/runtime.h"

namespace Orvanta {

// The check with an explicit source name and line; `checkCudaStep` fills them in.
void checkCudaStepAt(const char* context, const char* sourceFile, int line);

// The last path piece of `path` ("orvanta/MCMC.cu" -> "MCMC.cu").
const char* sourceFileName(const char* path);

}  // namespace Orvanta

#define checkCudaStep(context) ::Orvanta::checkCudaStepAt((context), ::Orvanta::sourceFileName(__FILE__), __LINE__)
