// The model test program: evaluates the compiled model once, on the device, for values given on
// the command line.
//
//   modelprobe_<model> P_0 .. P_(NPARAMS-1)  CFP values (one measurement)  FixP values (one voxel)
//
// Prints the values it was given, the predicted signal and its derivatives with respect to every
// parameter, saying which of them are not finite. A completed run ends with status 1; too few
// numbers, or an argument that is not as a whole a number, print the usage and end with -1. Values
// beyond the model's count are ignored, with a warning.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "device/launch.h"
#include "device/runtime.h"
#include "modelfunctions.h"
#include "modelparameters.h"
#include "orvanta/checkCudaStep.h"
#include "orvanta/fit_helpers.h"
#include "orvanta/model_tables.h"

namespace {

constexpr int kNC = Orvanta::kModelCFPValues;
constexpr int kNF = Orvanta::kModelFixPValues;

// The check after each step, reporting this program's own source name.
void checkStep(const char* context, int line) { Orvanta::checkCudaStepAt(context, "modelprobe", line); }

void printUsage(const char* program) {
  std::printf("ORVANTA\n");
  std::printf("Usage:\n");
  std::printf("\t%s [Model_Parameters] [CFP] [FIXP]\n", program);
  std::printf("\n");
  std::printf("This model has:\n");
  std::printf("\t%d Model_Parameters\n", NPARAMS);
  std::printf("\t%d CFP", NCFP);
  for (int i = 0; i < NCFP; i++) std::printf("[%d]", MODEL::CFP_size[i]);
  std::printf("\n");
  std::printf("\t%d FIXP", NFIXP);
  for (int i = 0; i < NFIXP; i++) std::printf("[%d]", MODEL::FixP_size[i]);
  std::printf("\n");
  std::printf("\n");
}

// The argument as a number, when all of it is one (strtod's syntax: "1e3", "-0.5", "nan", "inf").
std::optional<double> numberOf(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0') return std::nullopt;
  return value;
}

// Device buffer released when the run ends.
struct DeviceArray {
  double* ptr = nullptr;
  explicit DeviceArray(int n) { cudaMalloc(&ptr, static_cast<std::size_t>(n) * sizeof(double)); }
  ~DeviceArray() { cudaFree(ptr); }
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;
};

}  // namespace

// Evaluates the model's signal and derivatives for one voxel and one measurement, on one thread.
template <typename T>
__global__ void modelprobe_kernel(T* params, T* CFP, T* FixP, int nC, int nF) {
  printf("Model parameters:");
  for (int i = 0; i < NPARAMS; i++) printf(" %g", static_cast<double>(params[i]));
  printf("\nCommon fixed parameters:");
  for (int i = 0; i < nC; i++) printf(" %g", static_cast<double>(CFP[i]));
  printf("\nFixed parameters:");
  for (int i = 0; i < nF; i++) printf(" %g", static_cast<double>(FixP[i]));
  printf("\n");
  T derivatives[NPARAMS];
  const T signal = MODEL::model_signal(params, CFP, FixP);
  const T signalAgain = MODEL::model_signal_derivatives(params, CFP, FixP, derivatives);
  const bool finite = Orvanta::isFiniteValue(signal);
  const bool finiteAgain = Orvanta::isFiniteValue(signalAgain);
  printf("Predicted signal: %.10g%s\n", static_cast<double>(signal), finite ? "" : " (not finite)");
  // Two values that are not finite are not told apart.
  if (finite != finiteAgain || (finite && signalAgain != signal))
    printf("Predicted signal given with the derivatives differs: %.10g%s\n", static_cast<double>(signalAgain),
           finiteAgain ? "" : " (not finite)");
  for (int i = 0; i < NPARAMS; i++)
    printf("Derivative with respect to parameter %d: %.10g%s\n", i, static_cast<double>(derivatives[i]),
           Orvanta::isFiniteValue(derivatives[i]) ? "" : " (not finite)");
}

namespace {

int probe(int argc, char** argv) {
  constexpr int kValues = NPARAMS + kNC + kNF;
  if (argc <= kValues) {
    printUsage(argv[0]);
    return -1;
  }
  double values[kValues];
  for (int i = 0; i < kValues; i++) {
    const std::optional<double> value = numberOf(argv[i + 1]);
    if (!value) {
      std::fprintf(stderr, "ORVANTA Error: Argument %d (\"%s\") is not a number\n", i + 1, argv[i + 1]);
      printUsage(argv[0]);
      return -1;
    }
    values[i] = *value;
  }
  if (argc > kValues + 1) {
    std::fprintf(stderr,
                 "ORVANTA Warning: This model takes %d values (%d parameters, %d common fixed and %d fixed parameter "
                 "values); the values after them are ignored:",
                 kValues, NPARAMS, kNC, kNF);
    for (int i = kValues + 1; i < argc; i++) std::fprintf(stderr, " %s", argv[i]);
    std::fprintf(stderr, "\n");
  }
  std::printf("--- Test Model Functions ---\n");
  double params[NPARAMS];
  double CFP[kNC > 0 ? kNC : 1];
  double FixP[kNF > 0 ? kNF : 1];
  int arg = 0;
  for (int i = 0; i < NPARAMS; i++) params[i] = values[arg++];
  for (int i = 0; i < kNC; i++) CFP[i] = values[arg++];
  for (int i = 0; i < kNF; i++) FixP[i] = values[arg++];
  std::fflush(stdout);

  DeviceArray d_params(NPARAMS), d_CFP(kNC), d_FixP(kNF);
  cudaMemcpy(d_params.ptr, params, NPARAMS * sizeof(double), cudaMemcpyHostToDevice);
  cudaMemcpy(d_CFP.ptr, CFP, kNC * sizeof(double), cudaMemcpyHostToDevice);
  cudaMemcpy(d_FixP.ptr, FixP, kNF * sizeof(double), cudaMemcpyHostToDevice);
  checkStep("Copying Parameters to GPU\n", __LINE__);

  DEVICE_LAUNCH(modelprobe_kernel<double>, dim3(1, 1, 1), dim3(1, 1, 1), 0)
  (d_params.ptr, d_CFP.ptr, d_FixP.ptr, kNC, kNF);
  checkStep("modelprobe Kernel\n", __LINE__);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return probe(argc, argv);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "ORVANTA Error: %s\n", e.what());
    return -1;
  }
}
