// libFuzzer harness for the model description reader and the --fixed list.
// Input: one mode byte, then the description. Mode bit 0 builds the float model (else double);
// with bit 1 the first line is taken as the --fixed list and the rest as the description.
#include <cstdint>
#include <string>

#include "orvanta/Model.h"
#include "orvanta/fuzz/fatalErrorThrows.h"
#include "orvanta/orvantaoptions.h"
#include "utils/fuzz/fuzzInput.h"

namespace {

template <typename T>
void readModel(const std::string& path) {
  const Orvanta::Model<T> model(path);
  const int n = model.getNparams();
  const bool sized = static_cast<int>(model.getBound_types().size()) == n &&
                     static_cast<int>(model.getBounds_min().size()) == n &&
                     static_cast<int>(model.getBounds_max().size()) == n &&
                     static_cast<int>(model.getPrior_types().size()) == n &&
                     static_cast<int>(model.getPriors_a().size()) == n &&
                     static_cast<int>(model.getPriors_b().size()) == n &&
                     static_cast<int>(model.getFixed().size()) == n &&
                     (!model.initProvided() || static_cast<int>(model.params_init.size()) == n);
  if (!sized) __builtin_trap();
  for (int type : model.getBound_types())
    if (type < Orvanta::kNoBounds || type > Orvanta::kBothBounds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzSupport::defaultMaxLen(argc, argv, 4096);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  std::string fixedList;
  if (mode & 2) {
    size_t end = 0;
    while (end < size && data[end] != '\n') ++end;
    fixedList.assign(reinterpret_cast<const char*>(data), end);
    const size_t skip = end < size ? end + 1 : end;
    data += skip;
    size -= skip;
  }
  Orvanta::orvantaOptions& opts = Orvanta::orvantaOptions::getInstance();
  opts.priorsfile.set_T("");
  opts.gridSearch.set_T("");
  opts.fixed.set_T(fixedList);
  const FuzzSupport::TempFile file("fuzz_model_description", data, size, "_priors");
  try {
    if (mode & 1)
      readModel<float>(file.path());
    else
      readModel<double>(file.path());
  } catch (const Orvanta::FatalErrorThrown&) {
  }
  return 0;
}
