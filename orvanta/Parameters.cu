#include "orvanta/Parameters.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>

#include "device/runtime.h"
#include "modelfunctions.h"
#include "numerikon/numerikon.h"
#include "orvanta/checkCudaStep.h"
#include "orvanta/fatal.h"
#include "orvanta/fileIdentity.h"
#include "orvanta/model_defaults.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/partMatrixFile.h"
#include "orvanta/partsDirectory.h"
#include "orvanta/splitIdentity.h"
#include "orvanta/stagedFiles.h"
#include "orvanta/textLines.h"

namespace Orvanta {

namespace {

// Element count of a device buffer; kernels index device buffers with 32-bit integers, so larger
// buffers are refused.
std::size_t deviceCount(std::int64_t slots, std::int64_t perSlot, const char* what) {
  const std::int64_t count = slots * perSlot;
  if (count > INT_MAX) {
    std::ostringstream msg;
    msg << "The " << what << " of " << slots << " voxel slots need " << count
        << " values, more than a device buffer can hold";
    fatalError(msg.str());
  }
  return static_cast<std::size_t>(count);
}

template <typename T>
void deviceAlloc(T*& ptr, std::size_t count) {
  ptr = nullptr;
  cudaMalloc(&ptr, count * sizeof(T));
}

// "36 rows of 1 value", "1 row of 36 values", "no row of numbers".
std::string tableShape(int rows, int columns) {
  if (rows == 0) return "no row of numbers";
  return std::to_string(rows) + (rows == 1 ? " row of " : " rows of ") + std::to_string(columns) +
         (columns == 1 ? " value" : " values");
}

// What a common fixed parameter table of the wrong shape holds and what is expected.
std::string shapeFound(int rows, int columns, int expectedRows, int expectedColumns) {
  return "the file holds " + tableShape(rows, columns) + ", expected " + tableShape(expectedRows, expectedColumns);
}

// The end of a message about a table's rows when the file's lines end in a carriage return alone,
// which the text-matrix reader takes for no line end; "" otherwise.
std::string carriageReturnNote(const std::string& file) {
  return endsLinesWithCarriageReturn(file) ? " (its lines end in a carriage return alone, as old Mac editors write, "
                                             "and read as one line: save it with LF line ends)"
                                           : "";
}

}  // namespace

template <typename T>
Parameters<T>::Parameters(Model<T> model, dMRI_Data<T> data)
    : nparams(model.nparams),
      nFixP(model.nFixP),
      FixP_Tsize(model.FixP_Tsize),
      FixP_sizes(model.FixP_sizes),
      nCFP(model.nCFP),
      CFP_Tsize(model.CFP_Tsize),
      CFP_sizes(model.CFP_sizes),
      nvox(data.getNvox()),
      nmeas(data.getNmeas()),
      nparts(data.getNparts()),
      size_part(data.getSize_part()),
      size_last_part(data.getSize_last_part()),
      nvoxFit_part(data.getNvoxFit_part()),
      BIC_AIC_engine(data.getNvoxFit_part()) {
  orvantaOptions& opts = orvantaOptions::getInstance();
  part_dir = ::Orvanta::partDirectory(opts.partsdir.value(), opts.idPart.value());
  split_identity = data.getSplitIdentity();
  data_identity = data.getDataIdentity();
  const bool predicted = opts.getPredictedSignal.value();
  const bool criteria = opts.BIC_AIC.value();
  const bool mcmc = opts.runMCMC.value();
  const bool rician = opts.rician.value();

  // Samples per parameter and voxel; the spacing matters only when MCMC runs.
  nsamples = 1;
  if (mcmc) {
    const int jumps = opts.njumps.value();
    const int every = opts.sampleevery.value();
    if (every < 1) {
      std::ostringstream msg;
      msg << "The space between samples (--se) must be at least 1 when MCMC is run: " << every;
      fatalError(msg.str());
    }
    if (jumps < every)
      fatalError(
          "If MCMC is run, the method must record at least one sample. The number of jumps (--nj) must be greater "
          "than or equal to space between samples (--se)");
    nsamples = jumps / every;
  }

  const std::size_t nvoxHost = static_cast<std::size_t>(nvox);
  params_host.resize(nvoxHost * nparams);
  if (predicted) predSignal_host.resize(nvoxHost * nmeas);
  if (criteria) {
    BIC_host.resize(nvoxHost);
    AIC_host.resize(nvoxHost);
  }

  // Initial values. Without --init_params every voxel starts from the model's value; a part file's
  // value that is not finite in precision T is replaced by that value too.
  const auto defaultStart = [&model](int p) { return model.initProvided() ? model.getParam_init(p) : T(0); };
  if (opts.init_params.unset()) {
    for (int p = 0; p < nparams; p++) {
      const T value = defaultStart(p);
      for (std::size_t v = 0; v < nvoxHost; v++) params_host[v * nparams + p] = value;
    }
  } else {
    std::vector<char> replaced(nvoxHost, 0);
    std::vector<int> replacedParams;
    for (int p = 0; p < nparams; p++) {
      const std::string path = paramInitPath(part_dir, p);
      const std::vector<double> values =
          readPartFile(path, 1, "The amount of data in the input file " + path + " for initializing the parameters is not correct");
      bool any = false;
      for (std::size_t v = 0; v < nvoxHost; v++) {
        T value = static_cast<T>(values[v]);
        if (!std::isfinite(value)) {
          value = defaultStart(p);
          replaced[v] = 1;
          any = true;
        }
        params_host[v * nparams + p] = value;
      }
      if (any) replacedParams.push_back(p);
    }
    if (!replacedParams.empty())
      warnNonFiniteStarts(std::count(replaced.begin(), replaced.end(), 1), replacedParams, model.initProvided());
  }

  // Common fixed parameters.
  CFP_host.resize(static_cast<std::size_t>(nmeas) * CFP_Tsize);
  if (!opts.CFP.unset()) {
    readCommonFixedParameters();
  } else if (CFP_Tsize != 0) {
    fatalError("The user must provide a file with a list of common fixed parameters for this model: Use option --CFP");
  }

  // Per-voxel fixed parameters.
  FixP_host.resize(nvoxHost * FixP_Tsize);
  if (opts.FixP.unset()) {
    if (FixP_Tsize != 0)
      fatalError("The user must provide a file with a list of Fixed Parameters for this model: Use option --FixP");
  } else {
    int offset = 0;
    for (int i = 0; i < nFixP; i++) {
      const std::string path = fixParamPath(part_dir, i);
      const int rows = model.getNFixP_size(i);
      const std::vector<double> values = readPartFile(
          path, rows, "The amount of data in the intermediate file " + path + " with Fixed Parameters is not correct");
      for (std::size_t v = 0; v < nvoxHost; v++)
        for (int j = 0; j < rows; j++)
          FixP_host[v * FixP_Tsize + offset + j] = static_cast<T>(values[v * rows + j]);
      offset += rows;
    }
  }

  findNonFiniteVoxels(data);

  deviceAlloc(params_gpu, deviceCount(nvoxFit_part, nparams, "parameters"));
  deviceAlloc(CFP_gpu, deviceCount(nmeas, CFP_Tsize, "common fixed parameters"));
  deviceAlloc(FixP_gpu, deviceCount(nvoxFit_part, FixP_Tsize, "fixed parameters"));
  if (predicted) deviceAlloc(predSignal_gpu, deviceCount(nvoxFit_part, nmeas, "predicted signal"));
  if (criteria) {
    deviceAlloc(BIC_gpu, deviceCount(nvoxFit_part, 1, "BIC values"));
    deviceAlloc(AIC_gpu, deviceCount(nvoxFit_part, 1, "AIC values"));
  }
  checkCudaStep("Allocating Model Parameters on GPU\n");

  cudaMemcpy(CFP_gpu, CFP_host.data(), CFP_host.size() * sizeof(T), cudaMemcpyHostToDevice);
  checkCudaStep("Copying Common-Fixed Model Parameters to GPU\n");

  // Without MCMC the single sample of each parameter is its estimate: the host samples are the
  // parameters themselves (see copyParams2Samples), so no second host array is kept.
  deviceAlloc(samples_gpu, deviceCount(nvoxFit_part, static_cast<std::int64_t>(nparams) * nsamples, "samples"));
  if (mcmc) {
    samples_store.resize(nvoxHost * nparams * static_cast<std::size_t>(nsamples));
    samples_host = samples_store.data();
  } else {
    samples_host = params_host.data();
  }
  if (rician) {
    tau_samples_host.resize(nvoxHost * static_cast<std::size_t>(nsamples));
    deviceAlloc(tau_samples_gpu, deviceCount(nvoxFit_part, nsamples, "tau samples"));
  }
  checkCudaStep("Allocating Samples on GPU\n");
}

template <typename T>
std::vector<double> Parameters<T>::readPartFile(const std::string& path, int rows, const std::string& message) const {
  PartMatrixReader reader(path);
  if (reader.cols() != nvox || reader.rows() != rows) fatalError(message);
  try {
    return reader.readValues();
  } catch (const PartMatrixError&) {
    fatalError(message);
  }
}

template <typename T>
Matrix Parameters<T>::readCommonFixedMatrix(int k, const std::string& name, const std::string& listFile,
                                           int listLine) const {
  const std::string which = "Common Fixed Parameters number " + std::to_string(k) + " and file " + name;
  Matrix values;
  std::vector<NUMERIKON::UnreadToken> unread;
  bool opened = false;
  std::string readError;  // rows of different lengths, say: reported unless an entry explains them
  try {
    opened = NUMERIKON::read_ascii_matrix(name, values, unread);
  } catch (const std::runtime_error& e) {
    opened = true;
    readError = e.what();
  }
  if (!opened)
    fatalError("Unable to open file " + quotedName(name) + " (Common Fixed Parameters number " + std::to_string(k) +
               "), named in line " + std::to_string(listLine) + " of the list " + listFile);
  // An entry that is not a number would read as 0, and a row whose first entry is not one would be
  // skipped: the first is always refused; the second when the rows come out wrong and the line has
  // a row's length, or the file has no row at all (otherwise such lines are headers).
  const NUMERIKON::UnreadToken* bad = nullptr;
  for (const NUMERIKON::UnreadToken& token : unread)
    if (!token.skippedLine) {
      bad = &token;
      break;
    }
  if (bad == nullptr && readError.empty() && (values.Nrows() != CFP_sizes[k] || values.Ncols() != nmeas))
    for (const NUMERIKON::UnreadToken& token : unread)
      if (token.skippedLine && (token.lineTokens == nmeas || values.Nrows() == 0)) {
        bad = &token;
        break;
      }
  if (bad != nullptr) {
    std::ostringstream msg;
    msg << which << " hold \"" << bad->text << "\" in row " << bad->row << ", column " << bad->column
        << (bad->outOfRange ? ", which is a number out of range (a number must lie between -1.8e308 and 1.8e308)"
                            : ", which is not a number");
    fatalError(msg.str() + (bad->skippedLine ? carriageReturnNote(name) : ""));
  }
  if (!readError.empty()) fatalError(which + ": " + readError);
  return values;
}

template <typename T>
void Parameters<T>::readCommonFixedParameters() {
  const std::string listFile = orvantaOptions::getInstance().CFP.value();
  std::ifstream list;
  std::string why;
  if (!openTextFile(list, listFile, why))
    fatalError("Unable to open file with Common Fixed Parameters: " + listFile + why);

  const std::string countMessage = "The number of Common Fixed Parameters provided in file: " + listFile +
                                   " is not correct for this model. The number of Common Fixed Parameters must be " +
                                   std::to_string(nCFP);
  int k = 0;
  int offset = 0;
  int listLine = 0;
  std::string name;
  while (readTextLine(list, name)) {
    listLine++;
    if (name.empty()) continue;
    if (k >= nCFP) fatalError(countMessage);
    const Matrix values = readCommonFixedMatrix(k, name, listFile, listLine);
    if (values.Nrows() != CFP_sizes[k] || values.Ncols() != nmeas) {
      // Where each count comes from, and line ends that made the rows one.
      const std::string measurements = "the data of this part, " + partDataPath(part_dir) + " (split from --data " +
                                       orvantaOptions::getInstance().datafile.value() + "), holds " +
                                       std::to_string(nmeas) + (nmeas == 1 ? " measurement" : " measurements") +
                                       " per voxel" + (nmeas == 1 ? " (a 3-D --data image is one measurement)" : "");
      std::ostringstream msg;
      msg << "Common Fixed Parameters number " << k << " and file " << name;
      if (values.Nrows() != CFP_sizes[k]) {
        const bool transposed = values.Nrows() == nmeas && values.Ncols() == CFP_sizes[k];
        msg << " do not match the dimensions specified for this model: "
            << shapeFound(values.Nrows(), values.Ncols(), CFP_sizes[k], nmeas) << " (one column per measurement";
        if (values.Ncols() != nmeas && !transposed) msg << "; " << measurements;
        msg << ")";
        if (transposed) msg << ": transpose it";
      } else {
        msg << " do not match the number of measurements: " << measurements << ", while "
            << shapeFound(values.Nrows(), values.Ncols(), CFP_sizes[k], nmeas);
      }
      fatalError(msg.str() + carriageReturnNote(name));
    }
    int row = 0, column = 0;
    if (find_non_finite(values, row, column)) {
      std::ostringstream msg;
      msg << "Common Fixed Parameters number " << k << " and file " << name << " hold a value that is not finite ("
          << values(row, column) << ") in row " << row << ", column " << column
          << " (rows and columns counted from 1)";
      fatalError(msg.str());
    }
    for (int m = 0; m < nmeas; m++)
      for (int r = 0; r < CFP_sizes[k]; r++)
        CFP_host[static_cast<std::size_t>(m) * CFP_Tsize + offset + r] = static_cast<T>(values(r + 1, m + 1));
    offset += CFP_sizes[k];
    k++;
  }
  if (list.bad()) fatalError("Unable to read file with Common Fixed Parameters: " + listFile);
  if (k != nCFP) fatalError(countMessage);
  for (const std::string& warning : checkCommonFixed(nmeas, CFP_Tsize, CFP_host.data()))
    std::cerr << "ORVANTA Warning: " << warning << std::endl;
}

template <typename T>
void Parameters<T>::findNonFiniteVoxels(const dMRI_Data<T>& data) {
  nonfinite_voxels.clear();
  // The values as the engines receive them, in the store's precision.
  const std::vector<int> measured = data.nonFiniteVoxels();
  auto next = measured.begin();
  for (int v = 0; v < nvox; v++) {
    bool finite = !(next != measured.end() && *next == v);
    if (!finite) ++next;
    const T* fixp = FixP_host.data() + static_cast<std::size_t>(v) * FixP_Tsize;
    for (int j = 0; j < FixP_Tsize && finite; j++) finite = std::isfinite(fixp[j]);
    if (!finite) nonfinite_voxels.push_back(v);
  }
  if (!nonfinite_voxels.empty())
    std::cerr << "ORVANTA Warning: " << nonfinite_voxels.size() << " of the " << nvox
              << " voxels of this part have measurements or fixed parameters that are not finite (NaN or "
                 "infinite): all their results are NaN"
              << std::endl;
}

template <typename T>
void Parameters<T>::warnNonFiniteStarts(std::int64_t voxels, const std::vector<int>& params,
                                        bool descriptionStarts) const {
  std::ostringstream msg;
  msg << "ORVANTA Warning: " << voxels << " of the " << nvox
      << " voxels of this part have starting values (--init_params) that are not finite (NaN or infinite) for "
      << (params.size() == 1 ? "parameter " : "parameters ");
  for (std::size_t i = 0; i < params.size(); i++) msg << (i > 0 ? ", " : "") << params[i];
  msg << (descriptionStarts ? ": these start from the model description's starting values instead"
                            : ": these start from 0 instead, as the model description gives no starting values");
  std::cerr << msg.str() << std::endl;
}

template <typename T>
void Parameters<T>::markNonFinite(T* host, std::int64_t perVoxel, std::int64_t first, std::int64_t size) const {
  auto v = std::lower_bound(nonfinite_voxels.begin(), nonfinite_voxels.end(), first);
  for (; v != nonfinite_voxels.end() && *v < first + size; ++v)
    std::fill(host + *v * perVoxel, host + (*v + 1) * perVoxel, std::numeric_limits<T>::quiet_NaN());
}

template <typename T>
void Parameters<T>::subPart(int part, const char* what, std::int64_t& first, std::int64_t& size) const {
  if (part < 0 || part >= nparts) {
    std::ostringstream msg;
    msg << what << part << ". There are only " << nparts << " parts and index starts at 0.";
    fatalError(msg.str());
  }
  size = (part == nparts - 1) ? size_last_part : size_part;
  first = static_cast<std::int64_t>(part) * size_part;
}

template <typename T>
T* Parameters<T>::getParametersPart(int part) {
  std::int64_t first = 0, size = 0;
  subPart(part, "Trying to get an incorrect part of the Parameters: ", first, size);
  cudaMemcpy(params_gpu, params_host.data() + first * nparams, static_cast<std::size_t>(size * nparams) * sizeof(T),
             cudaMemcpyHostToDevice);
  checkCudaStep("Copying Model Parameters to GPU\n");
  return params_gpu;
}

template <typename T>
T* Parameters<T>::getFixP_part(int part) {
  std::int64_t first = 0, size = 0;
  subPart(part, "Trying to get an incorrect part of the Fixed Parameters: ", first, size);
  cudaMemcpy(FixP_gpu, FixP_host.data() + first * FixP_Tsize, static_cast<std::size_t>(size * FixP_Tsize) * sizeof(T),
             cudaMemcpyHostToDevice);
  checkCudaStep("Copying Fixed Model Parameters to GPU\n");
  return FixP_gpu;
}

template <typename T>
void Parameters<T>::copyParamsPartGPU2Host(int part) {
  std::int64_t first = 0, size = 0;
  subPart(part, "Trying to store an incorrect part of Parameters: ", first, size);
  cudaMemcpy(params_host.data() + first * nparams, params_gpu, static_cast<std::size_t>(size * nparams) * sizeof(T),
             cudaMemcpyDeviceToHost);
  checkCudaStep("Copying Model Parameters from GPU\n");
  markNonFinite(params_host.data(), nparams, first, size);
}

template <typename T>
void Parameters<T>::copySamplesPartGPU2Host(int part) {
  std::int64_t first = 0, size = 0;
  subPart(part, "Trying to store an incorrect part of Samples: ", first, size);
  const std::int64_t perVoxel = static_cast<std::int64_t>(nparams) * nsamples;
  cudaMemcpy(samples_host + first * perVoxel, samples_gpu, static_cast<std::size_t>(size * perVoxel) * sizeof(T),
             cudaMemcpyDeviceToHost);
  checkCudaStep("Copying Samples from GPU\n");
  markNonFinite(samples_host, perVoxel, first, size);
  if (orvantaOptions::getInstance().rician.value()) {
    cudaMemcpy(tau_samples_host.data() + first * nsamples, tau_samples_gpu,
               static_cast<std::size_t>(size * nsamples) * sizeof(T), cudaMemcpyDeviceToHost);
    checkCudaStep("Copying Tau Samples from GPU\n");
    markNonFinite(tau_samples_host.data(), nsamples, first, size);
  }
}

template <typename T>
void Parameters<T>::calculate_predictedSignal_BIC_AIC(int use_samples, int part, T* meas) {
  orvantaOptions& opts = orvantaOptions::getInstance();
  const bool predicted = opts.getPredictedSignal.value();
  const bool criteria = opts.BIC_AIC.value();
  if (!predicted && !criteria) return;
  std::int64_t first = 0, size = 0;
  subPart(part, "Trying to get an incorrect part of the Parameters: ", first, size);
  const int sets = use_samples == 1 ? nsamples : 1;
  T* values = use_samples == 1 ? samples_gpu : params_gpu;

  if (predicted) {
    predSignal_engine.run(nvoxFit_part, nmeas, sets, CFP_Tsize, FixP_Tsize, values, CFP_gpu, getFixP_part(part),
                          predSignal_gpu);
    cudaMemcpy(predSignal_host.data() + first * nmeas, predSignal_gpu, static_cast<std::size_t>(size * nmeas) * sizeof(T),
               cudaMemcpyDeviceToHost);
    checkCudaStep("Copying Predicted Signal from GPU\n");
    markNonFinite(predSignal_host.data(), nmeas, first, size);
  }
  if (criteria) {
    BIC_AIC_engine.run(nvoxFit_part, nmeas, sets, CFP_Tsize, FixP_Tsize, meas, values, CFP_gpu, getFixP_part(part),
                       BIC_gpu, AIC_gpu, tau_samples_gpu);
    cudaMemcpy(BIC_host.data() + first, BIC_gpu, static_cast<std::size_t>(size) * sizeof(T), cudaMemcpyDeviceToHost);
    cudaMemcpy(AIC_host.data() + first, AIC_gpu, static_cast<std::size_t>(size) * sizeof(T), cudaMemcpyDeviceToHost);
    checkCudaStep("Copying BIC/AIC from GPU\n");
    markNonFinite(BIC_host.data(), 1, first, size);
    markNonFinite(AIC_host.data(), 1, first, size);
  }
}

template <typename T>
void Parameters<T>::copyParams2Samples() {
  samples_host = params_host.data();
}

namespace {

// The system's reason at the end of a part matrix error ("No space left on device").
std::string reasonOf(const std::exception& e) {
  const std::string text = e.what();
  const std::size_t at = text.rfind(": ");
  return at == std::string::npos ? text : text.substr(at + 2);
}

// Writes a result file under `file`, its temporary name; a failure names the result and why.
template <typename T>
void writeResult(const std::string& file, const std::string& result, int rows, int cols, const T* values) {
  try {
    writePartMatrix(file, rows, cols, values);
  } catch (const PartMatrixError& e) {
    fatalError("Unable to write the result file " + result + ": " + reasonOf(e));
  }
}

// Why results must not be put in place: not a failure, nothing is changed.
struct NotPlaced {
  std::string message;
};

// A temporary of a result in part directory `partDir` that another run still writes.
struct ResultInProgress {
  std::string path, writer;  // writer described; both empty when there is none
};

ResultInProgress resultsWrittenByAnother(const std::string& partDir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(partDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string finalName;
    TemporaryWriter writer;
    if (isTemporaryName(name, &finalName, &writer) && isResultFileName(finalName) &&
        isTemporaryInUse(it->path().string()))
      return {it->path().string(), writer.describe()};
  }
  return {};
}

}  // namespace

template <typename T>
void Parameters<T>::writeSamples() {
  orvantaOptions& opts = orvantaOptions::getInstance();
  const std::size_t nvoxHost = static_cast<std::size_t>(nvox);
  const std::size_t ns = static_cast<std::size_t>(nsamples);
  // Every result is written under a temporary name and all are put in place together, once written,
  // so that a failed or stopped run leaves the part's earlier results, or these, but never a mix.
  StagedFiles staged;
  // One file per parameter, its samples voxel by voxel, gathered in pieces; the files are written
  // on the OpenMP pool. A failure is reported after every file is done, for the first such file.
  // Pieces of 128 kB: the last step of a run, where its memory peaks, takes no more than it must.
  constexpr std::size_t kPieceValues = std::size_t(1) << 14;
  const std::size_t voxelsPerPiece = std::max<std::size_t>(1, kPieceValues / std::max<std::size_t>(ns, 1));
  std::vector<std::string> failed(static_cast<std::size_t>(nparams));
#if defined(_OPENMP)
#pragma omp parallel for schedule(dynamic, 1) if (nparams > 1)
#endif
  for (int p = 0; p < nparams; p++) {
    try {
      std::optional<PartMatrixWriter> opened;
      staged.create(paramSamplesPath(part_dir, p), [&](const std::string& file) { opened.emplace(file, nsamples, nvox); });
      PartMatrixWriter& writer = *opened;
      std::vector<T> piece(std::min(voxelsPerPiece, nvoxHost) * ns);
      for (std::size_t first = 0; first < nvoxHost; first += voxelsPerPiece) {
        const std::size_t count = std::min(voxelsPerPiece, nvoxHost - first);
        for (std::size_t v = 0; v < count; v++) {
          const T* from = samples_host + ((first + v) * nparams + p) * ns;
          std::copy(from, from + ns, piece.begin() + v * ns);
        }
        writer.append(piece.data(), count * ns);
      }
      writer.finish();
    } catch (const std::exception& e) {
      failed[static_cast<std::size_t>(p)] = reasonOf(e);
    }
  }
  for (int p = 0; p < nparams; p++)
    if (!failed[static_cast<std::size_t>(p)].empty())
      fatalError("Unable to write the result file " + paramSamplesPath(part_dir, p) + ": " + failed[static_cast<std::size_t>(p)]);
  const auto stageResult = [&](const std::string& path, int rows, const T* values) {
    staged.create(path, [&](const std::string& file) { writeResult(file, path, rows, nvox, values); });
  };
  if (opts.rician.value() && opts.runMCMC.value()) stageResult(tauSamplesPath(part_dir), nsamples, tau_samples_host.data());
  if (opts.getPredictedSignal.value()) stageResult(predictedSignalPath(part_dir), nmeas, predSignal_host.data());
  if (opts.BIC_AIC.value()) {
    stageResult(bicPath(part_dir), 1, BIC_host.data());
    stageResult(aicPath(part_dir), 1, AIC_host.data());
  }
  // The split the results are fitted to, put in place after them.
  const std::string fittedPath = fittedSplitIdentityPath(part_dir);
  if (split_identity)
    staged.create(fittedPath, [&](const std::string& file) {
      try {
        writeSplitIdentity(file, *split_identity);
      } catch (const PartMatrixError& e) {
        fatalError("Unable to write the result file " + fittedPath + ": " + reasonOf(e));
      }
    });
  const std::string blocked = staged.blockedPlace();
  if (!blocked.empty())
    fatalError("Unable to write the result file " + blocked + ": something other than a file is in its place");

  // Refused, with nothing changed, when the part no longer holds what this fit read, or when another
  // run is putting results of its own in place.
  const auto lastCheck = [&] {
    const std::string again = "The part " + part_dir + " was split again while this fit ran";
    const std::string notWritten = ": its results are not written; fit it again";
    if (readSplitIdentity(splitIdentityPath(part_dir)) != split_identity) throw NotPlaced{again + notWritten};
    if (fileIdentity(partDataPath(part_dir)) != data_identity)
      throw NotPlaced{again + " (its data is not the file this fit read)" + notWritten};
    const ResultInProgress other = resultsWrittenByAnother(part_dir);
    if (!other.path.empty())
      throw NotPlaced{"Another run (" + other.writer + ") is writing results into " + part_dir + ": " + other.path +
                      ". The results of this fit are not written; fit it again once that run has ended (if no "
                      "such run is under way, the file can be removed by hand)"};
  };
  // The new results replace the earlier ones file by file. Earlier results of this split lose their
  // FittedSplitId first, so that renames cut short (SIGKILL) leave results that joiner refuses, never
  // a mix of two fits that it merges; the new FittedSplitId comes last, once the earlier results that
  // this fit does not write again are gone.
  std::vector<std::string> dropped;
  const auto place = [&] {
    std::optional<std::string> earlierFit;
    try {
      earlierFit = readSplitIdentity(fittedPath);
    } catch (const PartMatrixError&) {
    }
    const bool earlierMergeable = split_identity && earlierFit == split_identity;
    if (earlierMergeable && ::unlink(fittedPath.c_str()) != 0 && errno != ENOENT)
      throw PartMatrixError("Cannot remove the earlier " + fittedPath + ": " + std::strerror(errno) +
                            ": the part keeps its earlier results");
    const std::vector<std::string> written = staged.finalPaths();
    std::size_t placed = 0;
    try {
      for (const std::string& path : written)
        if (path != fittedPath) {
          staged.place(path);
          placed++;
        }
      const auto earlier = [&](const std::string& name) {
        return isResultFileName(name) && std::find(written.begin(), written.end(), part_dir + "/" + name) == written.end();
      };
      dropped = removeFilesNamed(part_dir, earlier, "the result of an earlier fit");
      if (split_identity) staged.place(fittedPath);
    } catch (const PartMatrixError& e) {
      const std::string what = e.what();
      bool kept = placed == 0;  // nothing replaced yet
      if (kept && earlierMergeable) {
        try {
          staged.place(fittedPath);  // the earlier one held this very identity
        } catch (const PartMatrixError&) {
          kept = false;
        }
      }
      if (kept) throw PartMatrixError(what + ": the part keeps its earlier results");
      try {
        removeResultFiles(part_dir);
      } catch (const PartMatrixError&) {
      }
      throw PartMatrixError(what + ": the part holds no results now, neither the earlier ones nor these; fit it again");
    }
  };
  try {
    putInPlace(staged, lastCheck, place);
  } catch (const NotPlaced& refused) {
    fatalError(refused.message);  // the temporaries go at the exit
  } catch (const PartMatrixError& e) {
    fatalError(std::string("Unable to put the results in place: ") + e.what());
  }
  if (!dropped.empty()) {
    std::string names;
    for (const std::string& name : dropped) names += (names.empty() ? "" : ", ") + name;
    std::cerr << "ORVANTA Warning: The directory " << part_dir << " held results of an earlier fit that this one "
              << "does not write, removed with the earlier results: " << names << std::endl;
  }
}

template class Parameters<double>;
template class Parameters<float>;

}  // namespace Orvanta
