#include "orvanta/Model.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "modelparameters.h"
#include "orvanta/fatal.h"
#include "orvanta/model_tables.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/textLines.h"

namespace Orvanta {

namespace {

// A line read from left to right; white space may stand around every mark and number.
class LineCursor {
 public:
  explicit LineCursor(const std::string& text, std::size_t from = 0) : text_(text), at_(from) {}

  // Skips white space; true when `c` comes next, which is then taken.
  bool mark(char c) {
    if (!next(c)) return false;
    ++at_;
    return true;
  }
  // Skips white space; true when `c` comes next (not taken).
  bool next(char c) {
    skipSpace();
    return at_ < text_.size() && text_[at_] == c;
  }
  // A finite decimal number (as strtod reads it); nothing is taken when there is none. A number too
  // large for a double is none either, and is kept for the message (outOfRange).
  bool number(double& value) {
    skipSpace();
    const char* begin = text_.c_str() + at_;
    char* end = nullptr;
    errno = 0;
    const double read = std::strtod(begin, &end);
    if (end != begin && errno == ERANGE && std::fabs(read) == HUGE_VAL)
      outOfRange_ = text_.substr(at_, static_cast<std::size_t>(end - begin));
    if (end == begin || !std::isfinite(read)) return false;
    value = read;
    at_ += static_cast<std::size_t>(end - begin);
    return true;
  }
  // The number too large for a double that ended the reading ("1e400"); "" when there was none.
  const std::string& outOfRange() const { return outOfRange_; }
  // Letters, digits and underscores from here on (possibly none).
  std::string name() {
    skipSpace();
    const std::size_t from = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
    return text_.substr(from, at_ - from);
  }
  // The text up to the next `c`, which is taken too; false (nothing taken) when there is no `c`.
  bool upTo(char c, std::string& text) {
    const std::size_t found = text_.find(c, at_);
    if (found == std::string::npos) return false;
    text = text_.substr(at_, found - at_);
    at_ = found + 1;
    return true;
  }
  // Only white space is left.
  bool atEnd() {
    skipSpace();
    return at_ == text_.size();
  }

 private:
  void skipSpace() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  const std::string& text_;
  std::size_t at_;
  std::string outOfRange_;
};

bool isBlank(const std::string& line) {
  for (const char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// The position of the first non-blank character.
std::size_t firstNonBlank(const std::string& line) {
  std::size_t at = 0;
  while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
  return at;
}

bool startsWith(const std::string& line, std::size_t at, const std::string& key) {
  return line.compare(at, key.size(), key) == 0;
}

// Where the statement of `key` ("P_init[") that stands at `at` goes on: after the key's name, any
// blanks and its "[" ("P_init [" is "P_init["); npos when the key does not stand there.
std::size_t afterKey(const std::string& line, std::size_t at, const std::string& key) {
  const std::size_t nameLength = key.size() - 1;
  if (line.compare(at, nameLength, key, 0, nameLength) != 0) return std::string::npos;
  std::size_t next = at + nameLength;
  while (next < line.size() && std::isspace(static_cast<unsigned char>(line[next]))) ++next;
  return next < line.size() && line[next] == '[' ? next + 1 : std::string::npos;
}

// Whether `key` ("P_init[", blanks allowed before its "[") stands anywhere in the line.
bool holdsKey(const std::string& line, const std::string& key) {
  const std::string name = key.substr(0, key.size() - 1);
  for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1))
    if (afterKey(line, at, key) != std::string::npos) return true;
  return false;
}

// Where an error of a file's line stands, after its message: ", line 3 of /data/p_priors".
std::string lineOf(int lineNumber, const std::string& file) {
  return ", line " + std::to_string(lineNumber) + " of " + file;
}

// A parameter id written in base 10, white space around it allowed. Texts that are no whole number
// in range give -1.
long parseId(const std::string& idText) {
  errno = 0;
  char* end = nullptr;
  const long id = std::strtol(idText.c_str(), &end, 10);
  if (end == idText.c_str() || errno == ERANGE || !isBlank(end)) return -1;
  return id;
}

// The id of a key's line ("bounds[" ... "]"), the cursor just after its key. An id outside
// 0 .. NPARAMS-1 ends the run, naming what it specifies ("the bounds") and the file's line. False
// when no "]" closes it, or when the brackets hold marks of the rest of the line.
bool readId(LineCursor& cursor, const std::string& what, const std::string& file, int lineNumber, int& id) {
  std::string idText;
  if (!cursor.upTo(']', idText)) return false;
  const long read = parseId(idText);
  if (read < 0 && idText.find_first_of("=(),") != std::string::npos) return false;
  if (read < 0 || read >= NPARAMS)
    fatalError("Wrong number of parameter [" + (read >= 0 ? std::to_string(read) : idText) + "] when specifying " +
               what + " in file " + file + ", line " + std::to_string(lineNumber));
  id = static_cast<int>(read);
  return true;
}

// Where a line of a description file stands, for messages: "line 3 of the <kind> <file>: <line>".
std::string linePlace(int lineNumber, const std::string& kind, const std::string& file, const std::string& line) {
  return "line " + std::to_string(lineNumber) + " of the " + kind + " " + file + ": " + line;
}

void warnLine(const std::string& message) {
  std::cout.flush();
  std::cerr << "ORVANTA Warning: " << message << std::endl;
}

// Comments, blank lines, lines without a key and lines with a key and "//" are not read; false for
// those, after the warning the last two get: every line that is neither blank nor a comment is meant
// to be read. A line that begins with "//" is a comment, whatever it holds (a statement commented out).
bool lineToRead(const std::string& line, const std::vector<std::string>& keys, int lineNumber,
                const std::string& kind, const std::string& file) {
  if (startsWith(line, firstNonBlank(line), "//")) return false;
  bool hasKey = false;
  for (const std::string& key : keys) hasKey = hasKey || holdsKey(line, key);
  const bool comment = line.find("//") != std::string::npos;
  const std::string where = "Line " + std::to_string(lineNumber) + " of the " + kind + " " + file;
  if (hasKey && comment) {
    warnLine(where + " is skipped whole, as it holds //: " + line + " (put comments on lines of their own)");
    return false;
  }
  if (!hasKey) {
    if (!comment && !isBlank(line)) {
      std::string names;
      for (std::size_t k = 0; k < keys.size(); k++)
        names += (k == 0 ? "" : (k + 1 == keys.size() ? " or " : ", ")) + keys[k];
      warnLine(where + " is ignored, as it holds no " + names + " and is not a comment (//): " + line);
    }
    return false;
  }
  return true;
}

// Bytes of memory the machine has; 0 when it cannot be told.
unsigned long long physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
}

const char* const kDescription = "model description file";
const char* const kGridFile = "GridSearch file";

// The forms of the description's lines, for the message of a line that cannot be read.
const char* const kInitForm = "P_init[x0,x1,...]: finite numbers separated by commas";
const char* const kBoundsForm = "bounds[id]=(min,max), bounds[id]=(min,) or bounds[id]=(,max), with finite numbers";
const char* const kPriorForm =
    "prior[id]=Gaussian(mean,sd), prior[id]=Gamma(shape,scale), prior[id]=ARD(weight), prior[id]=sin or "
    "prior[id]=custom, with finite numbers";
const char* const kSearchForm = "the values must be finite numbers separated by commas: search[id]=(x0,x1,...)";

// The line's number that is too large ends the reading with its own explanation, in place of the form.
[[noreturn]] void unreadableLine(const std::string& kind, const std::string& file, int lineNumber,
                                 const std::string& line, const std::string& form, const LineCursor* cursor = nullptr) {
  const std::string why = cursor != nullptr && !cursor->outOfRange().empty()
                              ? "the number " + cursor->outOfRange() +
                                    " is out of range: a number must lie between -1.8e308 and 1.8e308"
                              : form;
  fatalError("Unable to read line " + std::to_string(lineNumber) + " of the " + kind + " " + file + ": " + line +
             " (" + why + ")");
}

// Opens a description or grid file; a folder, or a file that cannot be opened, ends the run with
// `cannotOpen` ("Unable to open file with Priors information: "), the file and the reason.
void openStatementFile(std::ifstream& in, const std::string& file, const std::string& cannotOpen) {
  std::string why;
  if (!openTextFile(in, file, why)) fatalError(cannotOpen + file + why);
}

// The next line of a description or grid file; a line holding a NUL byte (an image, a compressed
// file) ends the run: the file is no text.
bool readFileLine(std::istream& in, std::string& line, int lineNumber, const std::string& kind,
                  const std::string& file) {
  if (!readTextLine(in, line)) return false;
  if (line.find('\0') != std::string::npos)
    fatalError("The " + kind + " " + file + " is not a text file (line " + std::to_string(lineNumber) +
               " holds a NUL byte): give the text file of its statements");
  return true;
}

// "x0,x1,...]" to the end of the line; false when it is not that.
bool readValueList(LineCursor& cursor, char close, std::vector<double>& values) {
  while (true) {
    double value = 0;
    if (!cursor.number(value)) return false;
    values.push_back(value);
    if (cursor.mark(close)) return cursor.atEnd();
    if (!cursor.mark(',')) return false;
  }
}

struct BoundsLine {
  bool hasMin = false, hasMax = false;
  double min = 0, max = 0;
};

// "=(min,max)" with either number left out, to the end of the line; false when it is not that.
bool readBounds(LineCursor& cursor, BoundsLine& bounds) {
  if (!cursor.mark('=') || !cursor.mark('(')) return false;
  if (!cursor.next(',')) {
    if (!cursor.number(bounds.min)) return false;
    bounds.hasMin = true;
  }
  if (!cursor.mark(',')) return false;
  if (!cursor.next(')')) {
    if (!cursor.number(bounds.max)) return false;
    bounds.hasMax = true;
  }
  return cursor.mark(')') && cursor.atEnd();
}

struct PriorLine {
  int type = kNoPrior;
  std::string name;
  double a = 0, b = 0;
};

// "=Name(arguments)" to the end of the line; false when it is not that. A name that is no prior
// type and a missing argument end the run with their own messages, followed by `where` (the line).
bool readPrior(LineCursor& cursor, const std::string& where, PriorLine& prior) {
  if (!cursor.mark('=')) return false;
  prior.name = cursor.name();
  if (prior.name.empty()) return false;
  static const struct {
    const char* name;
    int type;
  } types[] = {{"Gaussian", kGaussianPrior}, {"Gamma", kGammaPrior}, {"ARD", kARDPrior},
               {"sin", kSinPrior},           {"custom", kCustomPrior}};
  for (const auto& t : types)
    if (prior.name == t.name) prior.type = t.type;
  if (prior.type == kNoPrior) fatalError("Prior " + prior.name + " is a not a recognised prior type" + where);
  if (prior.type == kSinPrior || prior.type == kCustomPrior) {
    if (cursor.mark('(') && !cursor.mark(')')) return false;
    return cursor.atEnd();
  }
  const std::string firstMissing = "A prior of type " + prior.name + " needs a first argument" + where;
  if (!cursor.mark('(') || cursor.next(',') || cursor.next(')')) fatalError(firstMissing);
  if (!cursor.number(prior.a)) return false;
  if (prior.type == kARDPrior) return cursor.mark(')') && cursor.atEnd();
  const bool comma = cursor.mark(',');
  if (cursor.next(')')) fatalError("A prior of type " + prior.name + " needs a second argument" + where);
  if (!comma || !cursor.number(prior.b)) return false;
  return cursor.mark(')') && cursor.atEnd();
}

// The prior argument that lies outside its domain ("the standard deviation -1"), or "" when both
// are valid.
std::string priorArgumentOutOfDomain(const PriorLine& prior) {
  std::ostringstream text;
  if (prior.type == kGaussianPrior && !(prior.b > 0))
    text << "the standard deviation " << prior.b;
  else if (prior.type == kGammaPrior && !(prior.a > 0))
    text << "the shape " << prior.a;
  else if (prior.type == kGammaPrior && !(prior.b > 0))
    text << "the scale " << prior.b;
  else if (prior.type == kARDPrior && !(prior.a > 0))
    text << "the weight " << prior.a;
  return text.str();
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

  std::ifstream in;
  openStatementFile(in, file, "Unable to open file with Priors information: ");

  static const std::vector<std::string> keys = {"P_init[", "bounds[", "prior["};
  std::vector<int> boundsLines(NPARAMS, 0);  // the line that set each parameter's bounds
  int initLine = 0;                          // the line of P_init
  int statements = 0;
  std::string line;
  int lineNumber = 0;
  while (readFileLine(in, line, lineNumber + 1, kDescription, file)) {
    lineNumber++;
    if (!lineToRead(line, keys, lineNumber, kDescription, file)) continue;
    const std::size_t start = firstNonBlank(line);
    const std::string where = lineOf(lineNumber, file);

    if (const std::size_t from = afterKey(line, start, "P_init["); from != std::string::npos) {
      LineCursor cursor(line, from);
      std::vector<double> values;
      if (!readValueList(cursor, ']', values))
        unreadableLine(kDescription, file, lineNumber, line, kInitForm, &cursor);
      if (initLine != 0)
        fatalError("P_init is given twice, in lines " + std::to_string(initLine) + " and " +
                   std::to_string(lineNumber) + " of the " + kDescription + " " + file +
                   ": give the starting values of the " + std::to_string(NPARAMS) + " parameters once");
      initLine = lineNumber;
      provided_params_init = true;
      for (const double v : values) params_init.push_back(static_cast<T>(v));
      if (static_cast<int>(params_init.size()) != NPARAMS) {
        std::ostringstream msg;
        msg << "The number of values for initializating the parameters " << params_init.size()
            << " do not match the number of parameters of this model " << NPARAMS << " in the file: " << file
            << ", line " << lineNumber;
        fatalError(msg.str());
      }
    } else if (const std::size_t from = afterKey(line, start, "bounds["); from != std::string::npos) {
      LineCursor cursor(line, from);
      int id = 0;
      BoundsLine bounds;
      if (!readId(cursor, "the bounds", file, lineNumber, id) || !readBounds(cursor, bounds))
        unreadableLine(kDescription, file, lineNumber, line, kBoundsForm, &cursor);
      if (!bounds.hasMin && !bounds.hasMax)
        fatalError(
            "For bounded priors, at least a min or a max value must be specified: bounds[x]=(min,), "
            "bounds[x]=(,max) or bounds[x]=(min,max)" + where);
      bound_types[id] = bounds.hasMin && bounds.hasMax ? kBothBounds : (bounds.hasMin ? kMinBound : kMaxBound);
      bounds_min[id] = static_cast<T>(bounds.min);
      bounds_max[id] = static_cast<T>(bounds.max);
      boundsLines[id] = lineNumber;
    } else if (const std::size_t from = afterKey(line, start, "prior["); from != std::string::npos) {
      LineCursor cursor(line, from);
      int id = 0;
      PriorLine prior;
      if (!readId(cursor, "the priors", file, lineNumber, id) || !readPrior(cursor, where, prior))
        unreadableLine(kDescription, file, lineNumber, line, kPriorForm, &cursor);
      const std::string outside = priorArgumentOutOfDomain(prior);
      if (!outside.empty())
        fatalError("The " + prior.name + " prior of parameter [" + std::to_string(id) + "] has " + outside +
                   ", which must be greater than 0, in " + linePlace(lineNumber, kDescription, file, line));
      prior_types[id] = prior.type;
      priors_a[id] = static_cast<T>(prior.a);
      priors_b[id] = static_cast<T>(prior.b);
    } else {
      unreadableLine(kDescription, file, lineNumber, line, "a line begins with its key: P_init[, bounds[ or prior[");
    }
    statements++;
  }
  if (in.bad()) fatalError("Unable to read file with Priors information: " + file);
  in.close();
  // An empty file, a file of comments only or one whose lines were all left out describes nothing.
  if (statements == 0)
    fatalError("The " + std::string(kDescription) + " " + file +
               " holds no statement (P_init[...], bounds[...] or prior[...]): it describes no model");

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
          << "] is greater than its maximum " << bounds_max[id] << " in file " << file << ", line "
          << boundsLines[id];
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
  std::ifstream in;
  openStatementFile(in, file, "Unable to open GridSearch file configuration: ");

  std::vector<std::vector<T>> lists(NPARAMS);
  static const std::vector<std::string> keys = {"search["};
  std::string line;
  int lineNumber = 0;
  while (readFileLine(in, line, lineNumber + 1, kGridFile, file)) {
    lineNumber++;
    if (!lineToRead(line, keys, lineNumber, kGridFile, file)) continue;
    const std::size_t from = afterKey(line, firstNonBlank(line), "search[");
    int id = 0;
    std::vector<double> values;
    if (from == std::string::npos)
      unreadableLine(kGridFile, file, lineNumber, line, "a line begins with its key: search[id]=(x0,x1,...)");
    LineCursor cursor(line, from);
    if (!readId(cursor, "the GridSearch values", file, lineNumber, id) || !cursor.mark('=') || !cursor.mark('(') ||
        !readValueList(cursor, ')', values))
      unreadableLine(kGridFile, file, lineNumber, line, kSearchForm, &cursor);
    for (const double v : values) lists[id].push_back(static_cast<T>(v));
  }
  if (in.bad()) fatalError("Unable to read GridSearch file configuration: " + file);
  in.close();
  // --gridSearch asks for a grid search: a file without values to search is no grid.
  bool anyValues = false;
  for (const std::vector<T>& list : lists) anyValues = anyValues || !list.empty();
  if (!anyValues)
    fatalError("The " + std::string(kGridFile) + " " + file +
               " holds no search[...] line: it gives no values to search, search[id]=(x0,x1,...)");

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
    grid.reset();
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
    grid.reset(new T[static_cast<std::size_t>(gridCombs) * nGridParams]());
  } catch (const std::bad_alloc&) {
    fatalError("The GridSearch file " + file + " gives " + std::to_string(combinations) +
               " combinations of values, more than the memory available can hold");
  }
  std::vector<T> point(nGridParams);
  int row = 0;
  set_grid(0, nGridParams, row, point, lists, gridParams, grid.get());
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
