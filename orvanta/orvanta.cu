// The fitting program: fits the build's model to one part of a study and writes the part's results.
//
//   <model> --data=... --maskfile=... --partsdir=DIR --outputdir=... --idPart=i --nParts=N [methods]
//
// The part is read from DIR/part_i/data and processed in sub-parts: grid search (--gridSearch),
// Levenberg-Marquardt (unless --no_LevMar) and MCMC (--runMCMC), each starting from what the
// previous one left. The results are written beside the data, with the identity of the split that
// the data belongs to (none when the part was split again meanwhile: then the run fails). The model
// description is the program's own path with "_priors" appended, unless --priors names another file.
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "device/runtime.h"
#include "orvanta/GridSearch.h"
#include "orvanta/Levenberg_Marquardt.h"
#include "orvanta/MCMC.h"
#include "orvanta/Model.h"
#include "orvanta/Parameters.h"
#include "orvanta/checkCudaStep.h"
#include "orvanta/dMRI_Data.h"
#include "orvanta/fitFaults.h"
#include "orvanta/fatal.h"
#include "orvanta/init_gpu.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/partsDirectory.h"
#include "orvanta/stagedFiles.h"
#include "utils/log.h"

namespace {

// Path of the running executable; empty when it cannot be read in full.
std::string executablePath() {
  char buffer[1024];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length < 0 || length >= static_cast<ssize_t>(sizeof(buffer) - 1)) return std::string();
  buffer[length] = '\0';
  return std::string(buffer, static_cast<std::size_t>(length));
}

// The model description named after the program, unless --priors names one.
std::string priorsPath(const Orvanta::orvantaOptions& opts) {
  const std::string exe = executablePath();
  if (exe.empty() && opts.priorsfile.value().empty())
    Orvanta::fatalError(
        "Unable to find the path of this program, so the model description beside it cannot be read: use option "
        "--priors");
  return exe + "_priors";
}

// The program's name as typed, without its folder: the model's name.
std::string programName(const char* argv0) {
  const std::string typed = argv0 != nullptr ? argv0 : "";
  return typed.substr(typed.find_last_of('/') + 1);
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  using namespace Orvanta;
  struct timeval start;
  gettimeofday(&start, nullptr);

  Utilities::Log& log = Utilities::LogSingleton::getInstance();
  orvantaOptions& opts = orvantaOptions::getInstance();
  opts.parse_command_line(argc, argv, log);

  srand(static_cast<unsigned int>(opts.seed.value()));
  init_gpu();

  if (opts.gridSearch.value().empty() && opts.no_LevMar.value() && !opts.runMCMC.value())
    fatalError(
        "You must select at least one method to fit the model: GridSearch, Levenberg_Marquardt or MCMC");

  const std::string missing = missingPartMessage(opts.partsdir.value(), opts.idPart.value(), opts.nParts.value());
  if (!missing.empty()) fatalError(missing);
  dMRI_Data<double> data;
  const std::string priors = priorsPath(opts);
  Model<double> model(priors);
  Parameters<double> parameters(model, data);

  GridSearch<double> gridSearch(model.getNGridParams(), model.getGridParams(), model.getGridCombs(),
                                model.getGrid(), model.getBound_types(), model.getBounds_min(),
                                model.getBounds_max());
  Levenberg_Marquardt<double> levenbergMarquardt(model.getBound_types(), model.getBounds_min(),
                                                 model.getBounds_max(), model.getFixed());
  const bool runGridSearch = !opts.gridSearch.value().empty();
  const bool runLevMar = !opts.no_LevMar.value();
  const bool runMCMC = opts.runMCMC.value();
  // The sampler's random states and chain buffers exist only when it runs.
  std::optional<MCMC<double>> mcmc;
  if (runMCMC)
    mcmc.emplace(data.getNvoxFit_part(), model.getBound_types(), model.getBounds_min(), model.getBounds_max(),
                 model.getPrior_types(), model.getPriors_a(), model.getPriors_b(), model.getFixed());
  const int nmeas = data.getNmeas();
  const int CFP_Tsize = parameters.getTsize_CFP();
  const int FixP_Tsize = parameters.getTsize_FixP();
  ModelFaults<double> modelFaults;
  StartRules<double> startRules;
  startRules.boundTypes = model.getBound_types();
  for (double bound : model.getBounds_min()) startRules.lower.push_back(static_cast<float>(bound));
  for (double bound : model.getBounds_max()) startRules.upper.push_back(static_cast<float>(bound));
  startRules.fixed = model.getFixed();
  if (runGridSearch && model.getNGridParams() > 0) {
    startRules.grid.params = model.getGridParams();
    startRules.grid.params.resize(static_cast<std::size_t>(model.getNGridParams()));
    startRules.grid.gridCombs = model.getGridCombs();
    startRules.grid.values = model.getGrid();
  }
  long unmoved = 0;  // voxels where Levenberg-Marquardt could not take a step

  for (int i = 0; i < data.getNparts(); i++) {
    int nvox = 0;
    double* meas = data.getMeasPart(i, nvox);
    const long first = static_cast<long>(i) * data.getSize_part();
    const long size = i == data.getNparts() - 1 ? data.getSize_last_part() : data.getSize_part();
    double* params = parameters.getParametersPart(i);
    // Each method with the values it is given: the starting values, then what the one before left.
    std::vector<MethodStage<double>> stages;
    auto starting = [&](FitMethod method) {
      std::vector<double> starts(static_cast<std::size_t>(size) * NPARAMS);
      if (stages.empty()) {
        const double* from = parameters.paramsHost() + first * NPARAMS;
        std::copy(from, from + starts.size(), starts.begin());
      } else {
        cudaMemcpy(starts.data(), params, starts.size() * sizeof(double), cudaMemcpyDeviceToHost);
        checkCudaStep("Copying the parameters between methods from GPU");
      }
      stages.push_back({method, std::move(starts)});
    };
    if (runGridSearch) {
      starting(FitMethod::GridSearch);
      gridSearch.run(nvox, nmeas, CFP_Tsize, FixP_Tsize, meas, params, parameters.getCFP(),
                     parameters.getFixP_part(i));
    }
    if (runLevMar) {
      starting(FitMethod::LevenbergMarquardt);
      levenbergMarquardt.run(nvox, nmeas, CFP_Tsize, FixP_Tsize, meas, params, parameters.getCFP(),
                             parameters.getFixP_part(i));
      unmoved += levenbergMarquardt.unmovedSlots(static_cast<int>(size));
    }
    if (runMCMC) {
      starting(FitMethod::MCMC);
      mcmc->run(nvox, nmeas, CFP_Tsize, FixP_Tsize, meas, params, parameters.getCFP(), parameters.getFixP_part(i),
               parameters.getSamples(), parameters.getTauSamples());
      parameters.copyParamsPartGPU2Host(i);
      parameters.copySamplesPartGPU2Host(i);
      parameters.calculate_predictedSignal_BIC_AIC(1, i, meas);
    } else {
      parameters.copyParamsPartGPU2Host(i);
      parameters.calculate_predictedSignal_BIC_AIC(0, i, meas);
    }
    modelFaults.collect(startRules, stages, parameters.paramsHost() + first * NPARAMS, first, size,
                        parameters.nonFiniteVoxels(), parameters.CFPHost(), nmeas, CFP_Tsize, parameters.FixPHost(),
                        FixP_Tsize);
  }
  const std::string modelName = programName(argv[0]);
  for (const std::string& warning :
       {modelFaults.warning(data.getNvox(), modelName), unmovedWarning(unmoved, data.getNvox(), modelName)})
    if (!warning.empty()) std::cerr << "ORVANTA Warning: " << warning << std::endl;

  if (!runMCMC) parameters.copyParams2Samples();
  parameters.writeSamples();

  struct timeval end;
  gettimeofday(&end, nullptr);
  std::cout << std::endl << "Part processed in: " << timeval_diff(&end, &start) << " seconds" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Orvanta::StopSignals stops;
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "ORVANTA Error: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "ORVANTA Error: unexpected failure" << std::endl;
  }
  return -1;
}
