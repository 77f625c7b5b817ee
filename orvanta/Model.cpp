#include "orvanta/Model.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include <unistd.h>

#include "modelparameters.h"
#include "orvanta/fatal.h"
#include "orvanta/model_tables.h"
#include "orvanta/orvantaoptions.h"

namespace Orvanta {

namespace {

// Reads the next line, dropping a trailing carriage return so that CR LF files read like LF ones.
bool readLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Text between two positions (exclusive of the first); empty when they are out of order or missing.
std::string between(const std::string& line, std::size_t after, std::size_t before) {
  if (after == std::string::npos || before == std::string::npos || before <= after) return std::string();
  return line.substr(after + 1, before - after - 1);
}

// A parameter id written in base 10 between `key` and the last "]". Texts that are no number in range
// (including none at all) give -1 together with the text itself for the message.
long parseId(const std::string& line, std::size_t keyPos, std::size_t keyLen, std::string& idText) {
  const std::size_t start = keyPos + keyLen;
  const std::size_t close = line.rfind(']');
  idText = (close != std::string::npos && close >= start) ? line.substr(start, close - start) : line.substr(start);
  errno = 0;
  char* end = nullptr;
  const long id = std::strtol(idText.c_str(), &end, 10);
  if (end == idText.c_str() || errno == ERANGE) return -1;
  return id;
}

// Grid arrays live until the process ends: engines may keep the pointer beyond any model object.
template <typename T>
T* newGridArray(std::size_t count) {
  static std::vector<std::unique_ptr<T[]>> arrays;
  arrays.push_back(std::make_unique<T[]>(count));
  return arrays.back().get();
}

// Bytes of memory the machine has; 0 when it cannot be told.
unsigned long long physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
}

double toNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Finite numbers separated by commas, white space around each allowed; false when a piece is empty,
// is not a whole number or is not finite.
bool readNumberList(const std::string& text, std::vector<double>& values) {
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    const std::string piece = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    char* end = nullptr;
    const double value = std::strtod(piece.c_str(), &end);
    if (end == piece.c_str()) return false;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0' || !std::isfinite(value)) return false;
    values.push_back(value);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

std::string idForMessage(long id, const std::string& idText) {
  return id >= 0 ? std::to_string(id) : idText;
}

}  // namespace

std::vector<int> parse_fixed_list(const std::string& text, int nparams) {
  std::vector<long> read;
  read_id_list(text, read);  // the options refuse other text; what precedes it is used here
  std::vector<int> ids;
  for (const long id : read) {
    if (id < 0 || id >= nparams) {
      std::ostringstream msg;
      msg << "Wrong number of parameter " << id << " when specifying the fixed parameters";
      fatalError(msg.str());
    }
    ids.push_back(static_cast<int>(id));
  }
  return ids;
}

template <typename T>
Model<T>::Model(std::string default_priors_file) {
  Modelparser(default_priors_file);
  if (!orvantaOptions::getInstance().gridSearch.value().empty()) Parser_gridSearch();
}

template <typename T>
void Model<T>::Modelparser(std::string path) {
  orvantaOptions& opts = orvantaOptions::getInstance();
  const std::string file = opts.priorsfile.value().empty() ? path : opts.priorsfile.value();

  nparams = NPARAMS;
  provided_params_init = false;
  nCFP = CFP_Tsize = nFixP = FixP_Tsize = 0;
  bound_types.assign(NPARAMS, kNoBounds);
  bounds_min.assign(NPARAMS, T(0));
  bounds_max.assign(NPARAMS, T(0));
  prior_types.assign(NPARAMS, kNoPrior);
  priors_a.assign(NPARAMS, T(0));
  priors_b.assign(NPARAMS, T(0));

  std::ifstream in(file.c_str());
  if (!in.is_open()) fatalError("Unable to open file with Priors information: " + file);

  std::string line;
  while (readLine(in, line)) {
    if (line.find("//") != std::string::npos) continue;

    const std::size_t initPos = line.find("P_init[");
    if (initPos != std::string::npos) {
      provided_params_init = true;
      const std::size_t start = initPos + 7;
      const std::size_t close = line.rfind(']');
      const std::string list =
          (close != std::string::npos && close >= start) ? line.substr(start, close - start) : line.substr(start);
      std::size_t from = 0;
      while (true) {
        const std::size_t comma = list.find(',', from);
        params_init.push_back(static_cast<T>(toNumber(list.substr(from, comma - from))));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      if (static_cast<int>(params_init.size()) != NPARAMS) {
        std::ostringstream msg;
        msg << "The number of values for initializating the parameters " << params_init.size()
            << " do not match the number of parameters of this model " << NPARAMS << " in the file: " << file;
        fatalError(msg.str());
      }
    }

    const std::size_t boundsPos = line.find("bounds[");
    if (boundsPos != std::string::npos) {
      std::string idText;
      const long id = parseId(line, boundsPos, 7, idText);
      if (id < 0 || id >= NPARAMS)
        fatalError("Wrong number of parameter [" + idForMessage(id, idText) + "] when specifying the bounds in file" +
                   file);
      const std::size_t open = line.rfind('(');
      const std::size_t comma = line.rfind(',');
      const std::size_t close = line.rfind(')');
      const std::size_t equals = line.rfind('=');
      bound_types[id] = kBothBounds;
      if (open != std::string::npos && comma == open + 1)
        bound_types[id] = kMaxBound;
      else
        bounds_min[id] = static_cast<T>(toNumber(between(line, open, comma)));
      if (comma != std::string::npos && close == comma + 1) {
        if (bound_types[id] == kMaxBound)
          fatalError(
              "For bounded priors, at least a min or a max value must be specified: bounds[x]=(min,), "
              "bounds[x]=(,max) or bounds[x]=(min,max)" +
              between(line, equals, open));
        bound_types[id] = kMinBound;
      } else {
        bounds_max[id] = static_cast<T>(toNumber(between(line, comma, close)));
      }
    }

    const std::size_t priorPos = line.find("prior[");
    if (priorPos != std::string::npos) {
      std::string idText;
      const long id = parseId(line, priorPos, 6, idText);
      if (id < 0 || id >= NPARAMS)
        fatalError("Wrong number of parameter [" + idForMessage(id, idText) + "] when specifying the priors in file" +
                   file);
      const std::size_t equals = line.rfind('=');
      const std::size_t open = line.rfind('(');
      const std::size_t comma = line.rfind(',');
      const std::size_t close = line.rfind(')');
      // A name without parentheses ("sin", "custom") runs to the end of the line.
      const std::string name = (equals == std::string::npos)
                                   ? std::string()
                                   : (open != std::string::npos && open > equals ? between(line, equals, open)
                                                                                  : line.substr(equals + 1));
      int type = kNoPrior;
      if (name == "Gaussian")
        type = kGaussianPrior;
      else if (name == "Gamma")
        type = kGammaPrior;
      else if (name == "ARD")
        type = kARDPrior;
      else if (name == "sin")
        type = kSinPrior;
      else if (name == "custom")
        type = kCustomPrior;
      else
        fatalError("Prior " + name + " is a not a recognised prior type");
      prior_types[id] = type;
      if (type == kSinPrior || type == kCustomPrior) continue;
      if (open == std::string::npos || (comma != std::string::npos && comma == open + 1) ||
          (comma == std::string::npos && close == open + 1))
        fatalError("A prior of type " + name + " needs a first argument");
      const bool hasComma = comma != std::string::npos && comma > open;
      priors_a[id] = static_cast<T>(toNumber(hasComma ? between(line, open, comma) : line.substr(open + 1)));
      if (type == kARDPrior) continue;
      if (!hasComma || close == comma + 1) fatalError("A prior of type " + name + " needs a second argument");
      priors_b[id] = static_cast<T>(toNumber(between(line, comma, close)));
    }
  }
  in.close();

  nCFP = NCFP;
  CFP_sizes = tableEntries(MODEL::CFP_size, NCFP);
  CFP_Tsize = 0;
  for (int s : CFP_sizes) CFP_Tsize += s;
  nFixP = NFIXP;
  FixP_sizes = tableEntries(MODEL::FixP_size, NFIXP);
  FixP_Tsize = 0;
  for (int s : FixP_sizes) FixP_Tsize += s;

  if (nparams == 0)
    fatalError("Number of parameters must be greater than 0. Please check your parameter specification: " +
               opts.priorsfile.value());

  for (int id = 0; id < NPARAMS; id++) {
    if (bound_types[id] == kBothBounds && bounds_min[id] > bounds_max[id]) {
      std::ostringstream msg;
      msg << "The minimum " << bounds_min[id] << " of the bounds of parameter [" << id
          << "] is greater than its maximum " << bounds_max[id] << " in file" << file;
      fatalError(msg.str());
    }
  }

  fixed.assign(NPARAMS, 0);
  const std::string fixedList = opts.fixed.value();
  if (!fixedList.empty())
    for (int id : parse_fixed_list(fixedList, NPARAMS)) fixed[id] = 1;
}

template <typename T>
void Model<T>::Parser_gridSearch() {
  const std::string file = orvantaOptions::getInstance().gridSearch.value();
  std::ifstream in(file.c_str());
  if (!in.is_open()) fatalError("Unable to open GridSearch file configuration: " + file);

  std::vector<std::vector<T>> lists(NPARAMS);
  std::string line;
  int lineNumber = 0;
  while (readLine(in, line)) {
    lineNumber++;
    if (line.find("//") != std::string::npos) continue;
    const std::size_t searchPos = line.find("search[");
    if (searchPos == std::string::npos) continue;
    std::string idText;
    const long id = parseId(line, searchPos, 7, idText);
    if (id < 0 || id >= NPARAMS)
      fatalError("Wrong number of parameter [" + idForMessage(id, idText) +
                 "] when specifying the GridSearch values in file" + file);
    const std::size_t open = line.rfind('(');
    const std::size_t close = line.rfind(')');
    std::vector<double> values;
    if (open == std::string::npos || close == std::string::npos || close < open ||
        !readNumberList(line.substr(open + 1, close - open - 1), values))
      fatalError("Unable to read line " + std::to_string(lineNumber) + " of the GridSearch file " + file + ": " + line +
                 " (the values must be finite numbers separated by commas: search[id]=(x0,x1,...))");
    for (const double v : values) lists[id].push_back(static_cast<T>(v));
  }
  in.close();

  nGridParams = 0;
  gridParams.clear();
  long long combinations = 1;
  for (int id = 0; id < NPARAMS; id++) {
    if (lists[id].empty()) continue;
    gridParams.push_back(id);
    nGridParams++;
    combinations *= static_cast<long long>(lists[id].size());
    if (combinations * NPARAMS > std::numeric_limits<int>::max())
      fatalError("The GridSearch file " + file + " gives more combinations of values than can be held");
  }
  if (nGridParams == 0) {
    gridCombs = 0;
    grid = nullptr;
    return;
  }
  // The grid is held twice (here and in the engine's device copy); refuse one that cannot fit
  // rather than let the system end the process part way through.
  const unsigned long long gridBytes =
      2ull * static_cast<unsigned long long>(combinations) * static_cast<unsigned long long>(nGridParams) * sizeof(T);
  const unsigned long long memory = physicalMemoryBytes();
  if (memory > 0 && gridBytes > memory)
    fatalError("The GridSearch file " + file + " gives " + std::to_string(combinations) +
               " combinations of values, whose grid needs " + std::to_string(gridBytes >> 20) +
               " MB, more than the memory of this machine (" + std::to_string(memory >> 20) + " MB)");
  gridCombs = static_cast<int>(combinations);
  try {
    grid = newGridArray<T>(static_cast<std::size_t>(gridCombs) * nGridParams);
  } catch (const std::bad_alloc&) {
    fatalError("The GridSearch file " + file + " gives " + std::to_string(combinations) +
               " combinations of values, more than the memory available can hold");
  }
  std::vector<T> point(nGridParams);
  int row = 0;
  set_grid(0, nGridParams, row, point, lists, gridParams, grid);
}

template <typename T>
void Model<T>::set_grid(int level, int nGrid, int& row, std::vector<T>& point, const std::vector<std::vector<T>>& lists,
                        const std::vector<int>& ids, T* out) {
  for (const T v : lists[ids[level]]) {
    point[level] = v;
    if (level == nGrid - 1) {
      for (int k = 0; k < nGrid; k++) out[static_cast<std::size_t>(row) * nGrid + k] = point[k];
      row++;
    } else {
      set_grid(level + 1, nGrid, row, point, lists, ids, out);
    }
  }
}

template class Model<double>;
template class Model<float>;

}  // namespace Orvanta
