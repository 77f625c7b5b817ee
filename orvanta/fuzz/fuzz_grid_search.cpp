// libFuzzer harness for the grid-search file reader (--gridSearch), under the model's own description.
// Input: one mode byte (bit 0: the float model, else double), then the grid-search file.
#include <cstdint>
#include <string>

#include "orvanta/Model.h"
#include "orvanta/fuzz/fatalErrorThrows.h"
#include "orvanta/orvantaoptions.h"
#include "utils/fuzz/fuzzInput.h"

namespace {

const char kDescription[] =
    "P_init[1000,1,0,0,1,0,1]\n"
    "bounds[0]=(0,)\n"
    "bounds[1]=(0,5)\n"
    "prior[2]=Gaussian(0,10)\n";

// A grid holds every combination of the values searched, so one input of a few hundred values
// could ask for gigabytes; inputs whose grid could exceed this many combinations are left out.
// Every line that may hold search values is counted, as the product of its values plus one (an
// upper bound of the grid's size however the lines' values add up), lines ending at LF or CR.
constexpr double kMaxCombinations = 1 << 16;

double combinationBound(const uint8_t* data, size_t size) {
  double bound = 1;
  double values = 1;  // on the current line, when it holds "search"
  bool search = false;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      if (search) bound *= values + 1;
      values = 1;
      search = false;
    } else {
      search = search || text.compare(i, 6, "search") == 0;
      values += text[i] == ',';
    }
  }
  return bound;
}

template <typename T>
void readGrid(const std::string& description) {
  const Orvanta::Model<T> model(description);
  const int nGrid = model.getNGridParams();
  const int combs = model.getGridCombs();
  if (nGrid != static_cast<int>(model.getGridParams().size())) __builtin_trap();
  if ((nGrid == 0) != (model.getGrid() == nullptr)) __builtin_trap();
  volatile T sink = 0;
  for (long i = 0; i < static_cast<long>(combs) * nGrid; ++i) sink = sink + model.getGrid()[i];
  for (int id : model.getGridParams())
    if (id < 0 || id >= model.getNparams()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzSupport::defaultMaxLen(argc, argv, 4096);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  if (combinationBound(data + 1, size - 1) > kMaxCombinations) return 0;
  static const FuzzSupport::TempFile description("fuzz_grid_description",
                                                 reinterpret_cast<const uint8_t*>(kDescription),
                                                 sizeof(kDescription) - 1, "_priors");
  const FuzzSupport::TempFile file("fuzz_grid_search", data + 1, size - 1, ".grid");
  Orvanta::orvantaOptions& opts = Orvanta::orvantaOptions::getInstance();
  opts.priorsfile.set_T("");
  opts.fixed.set_T("");
  opts.gridSearch.set_T(file.path());
  try {
    if (mode & 1)
      readGrid<float>(description.path());
    else
      readGrid<double>(description.path());
  } catch (const Orvanta::FatalErrorThrown&) {
  }
  return 0;
}
