// Option base, option error, converters and configuration stream state.
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ios>

#include "utils/option.h"

namespace Utilities {

// Turns option text into typed values and holds the option base, its errors and a per-stream
// output flag. The string_to_T overloads share one contract: true when the whole text converts,
// false with the target left as it was. Numbers go through parse_int and parse_float, and lists
// through split_convert, which runs the element converter on each part. The map keeps the stream
// slot index that detailed_output stores and is_detailed_output looks up; option names are cut out
// of the comma-separated key on demand.
std::map<std::string, long> UserStreamFlag;

X_OptionError::X_OptionError() : X_OptionError("unknown option") {}

X_OptionError::X_OptionError(const std::string& option, const std::string& explanation)
    : m_option(option), m_explanation(explanation), m_message(option + ": " + explanation + "!") {}

X_SwitchValueError::X_SwitchValueError(const std::string& option, const std::string& value)
    : X_OptionError(option, "The switch " + option +
                                " takes true, 1 or yes (on) or false, 0 or no (off), in any case, not \"" +
                                visible_text(value) + "\"") {}

// Spells out carriage returns and newlines, so that a value such as "yes\r" from a file with CRLF
// line ends shows why it was refused.
std::string visible_text(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else
      shown += c;
  }
  return shown;
}

std::ostream& detailed_output(std::ostream& os) {
  auto slot = UserStreamFlag.find("OutputType");
  // xalloc hands out a new index at each call, so the first one is kept; the index serves all
  // streams, while the iword value at it belongs to one stream.
  if (slot == UserStreamFlag.end()) slot = UserStreamFlag.emplace("OutputType", std::ios_base::xalloc()).first;
  os.iword(static_cast<int>(slot->second)) = DetailedOutput;
  return os;
}

bool is_detailed_output(std::ostream& os) {
  const auto slot = UserStreamFlag.find("OutputType");
  return slot != UserStreamFlag.end() && os.iword(static_cast<int>(slot->second)) == DetailedOutput;
}

bool is_short_form(const std::string& text) { return text.compare(0, 2, "--") != 0; }

namespace {

// Whole-text integer in the given base (0: decimal, 0x hexadecimal, leading-0 octal).
bool parse_int(int& out, const std::string& text, int base) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(begin, &end, base);
  // Refuses text without digits, trailing characters as in "12x", and an embedded null, at which
  // strtol stops short of text.size().
  if (end == begin || *end != '\0' || end != begin + text.size()) return false;
  // long may be wider than int, so 3000000000 can convert without ERANGE and still has to be
  // refused.
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_float(float& out, const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || end != begin + text.size()) return false;
  // ERANGE can also report underflow; only overflow is refused, so a tiny value passes as zero or
  // nearly so.
  if (errno == ERANGE && std::fabs(v) == HUGE_VAL) return false;
  // 1e39 fits a double but not a float; a written inf or nan passes this test and is kept.
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return false;
  out = static_cast<float>(v);
  return true;
}

// Splits at ":" when the text holds one, else at ","; every part must convert.
template <class E, class Convert>
bool split_convert(std::vector<E>& out, const std::string& text, Convert convert) {
  // A colon makes commas ordinary text: "1,2:3" gives the parts "1,2" and "3", which fails for
  // numbers but is fine for strings.
  const char sep = text.find(':') != std::string::npos ? ':' : ',';
  std::vector<E> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto stop = text.find(sep, start);
    E value{};
    // The part after a final separator is still converted: "1,2," ends in an empty part, which
    // numbers refuse and strings keep.
    if (!convert(value, text.substr(start, stop == std::string::npos ? std::string::npos : stop - start)))
      return false;
    parts.push_back(value);
    if (stop == std::string::npos) break;
    start = stop + 1;
  }
  out = std::move(parts);
  return true;
}

}  // namespace

bool string_to_T(bool& out, const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "true" || lower == "1" || lower == "yes") {
    out = true;
    return true;
  }
  if (lower == "false" || lower == "0" || lower == "no") {
    out = false;
    return true;
  }
  return false;
}

bool string_to_T(std::string& out, const std::string& text) {
  out = text;
  return true;
}

// Base 0 reads "010" as 8 and "0x10" as 16, whereas the int list overload uses base 10: there
// "010" is 10 and "0x10" is refused.
bool string_to_T(int& out, const std::string& text) { return parse_int(out, text, 0); }

bool string_to_T(float& out, const std::string& text) { return parse_float(out, text); }

bool string_to_T(std::vector<int>& out, const std::string& text) {
  return split_convert(out, text, [](int& v, const std::string& part) { return parse_int(v, part, 10); });
}

bool string_to_T(std::vector<float>& out, const std::string& text) {
  return split_convert(out, text, [](float& v, const std::string& part) { return parse_float(v, part); });
}

bool string_to_T(std::vector<std::string>& out, const std::string& text) {
  return split_convert(out, text, [](std::string& v, const std::string& part) {
    v = part;
    return true;
  });
}

BaseOption::BaseOption(const std::string& key, const std::string& help_text, bool compulsory, ArgFlag argflag)
    : BaseOption(key, help_text, compulsory, argflag, true) {}

BaseOption::BaseOption(const std::string& key, const std::string& help_text, bool compulsory, ArgFlag argflag,
                       bool visible)
    : key_(key),
      help_text_(help_text),
      arg_flag_(argflag),
      unset_(true),
      compulsory_(compulsory),
      visible_(visible) {}

int BaseOption::nrequired() const {
  switch (arg_flag_) {
    case no_argument:
      return 0;
    case requires_argument:
    case optional_argument:
      return 1;
    case requires_2_arguments:
      return 2;
    case requires_3_arguments:
      return 3;
    case requires_4_arguments:
      return 4;
    case requires_5_arguments:
      return 5;
  }
  return 0;
}

namespace {

// The first comma-separated piece of key that is (long) or is not (short) a long form.
std::string first_form(const std::string& key, bool want_long) {
  std::string::size_type start = 0;
  for (;;) {
    const auto stop = key.find(',', start);
    const std::string piece = key.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
    // With key "-v,--verbose", asking for the long form skips "-v" and returns "--verbose"; asking
    // for the short one returns "-v" at once.
    if (is_short_form(piece) != want_long) return piece;
    if (stop == std::string::npos) return std::string();
    start = stop + 1;
  }
}

}  // namespace

std::string BaseOption::short_form() const { return first_form(key_, false); }

std::string BaseOption::long_form() const { return first_form(key_, true); }

std::ostream& operator<<(std::ostream& os, const BaseOption& option) { return option.print(os); }

}  // namespace Utilities
