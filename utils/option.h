// Typed command-line option objects and the text-to-value converters.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace Utilities {

// The kind of argument an option takes.
enum argflag {
  no_argument = 0,
  requires_argument = 1,
  optional_argument = 2,
  requires_2_arguments = 3,
  requires_3_arguments = 4,
  requires_4_arguments = 5,
  requires_5_arguments = 6
};
typedef argflag ArgFlag;

// Error of every option and parsing failure. what() reads "<option>: <explanation>!".
class X_OptionError : public std::exception {
 public:
  X_OptionError();
  explicit X_OptionError(const std::string& option, const std::string& explanation = "unknown error");

  const char* what() const noexcept override { return m_message.c_str(); }
  const std::string& option() const { return m_option; }
  const std::string& explanation() const { return m_explanation; }

 private:
  std::string m_option;
  std::string m_explanation;
  std::string m_message;
};

// A switch given a value that is neither on nor off ("--runMCMC=maybe"); explanation() names the
// switch and the values it takes.
class X_SwitchValueError : public X_OptionError {
 public:
  X_SwitchValueError(const std::string& option, const std::string& value);
};

// Stream format state for configuration printing: "OutputType" maps to the
// iword slot that holds DetailedOutput on streams switched by detailed_output.
extern std::map<std::string, long> UserStreamFlag;
constexpr long RegularOutput = 4;
constexpr long DetailedOutput = 5;

std::ostream& detailed_output(std::ostream& os);
bool is_detailed_output(std::ostream& os);

// The text with carriage returns and line feeds shown as \r and \n, for messages (a value from a
// script saved with CR LF line ends ends in a carriage return).
std::string visible_text(const std::string& text);

// True when text does not begin with "--".
bool is_short_form(const std::string& text);

// Text-to-value converters; each returns whether the text was accepted and
// leaves `out` untouched when it was not. The bool converter takes a switch's
// values: "true", "1" or "yes" for on and "false", "0" or "no" for off, in any case.
// Numbers must use the whole text and fit the target type; vectors split at
// ":" when the text holds one, else at ",", and fail when any part fails.
bool string_to_T(bool& out, const std::string& text);
bool string_to_T(std::string& out, const std::string& text);
bool string_to_T(int& out, const std::string& text);
bool string_to_T(float& out, const std::string& text);
bool string_to_T(std::vector<int>& out, const std::string& text);
bool string_to_T(std::vector<float>& out, const std::string& text);
bool string_to_T(std::vector<std::string>& out, const std::string& text);

// Abstract option: its forms, help text, argument kind and whether it was given.
class BaseOption {
 public:
  BaseOption(const std::string& key, const std::string& help_text, bool compulsory, ArgFlag argflag);
  BaseOption(const std::string& key, const std::string& help_text, bool compulsory, ArgFlag argflag,
             bool visible);
  virtual ~BaseOption() = default;

  virtual std::string value_string() const = 0;
  virtual std::string config_key() const = 0;
  virtual bool set_value(const std::string& text) = 0;
  virtual bool set_value(const std::string& text, char** argv, int valpos, int argc) = 0;
  virtual std::ostream& print(std::ostream& os) const = 0;

  const std::string& key() const { return key_; }
  const std::string& help_text() const { return help_text_; }
  ArgFlag arg_flag() const { return arg_flag_; }
  bool compulsory() const { return compulsory_; }
  bool visible() const { return visible_; }
  void visible(bool v) { visible_ = v; }
  bool unset() const { return unset_; }
  bool set() const { return !unset_; }
  bool has_arg() const { return arg_flag_ != no_argument; }
  bool optional() const { return arg_flag_ == optional_argument; }
  int nrequired() const;
  bool multi_valued() const { return arg_flag_ >= requires_2_arguments; }

  // True when arg equals one of the comma-separated forms of the key exactly.
  bool matches(const std::string& arg) const;
  // The option's usage line, without a line end.
  void usage(std::ostream& os) const;

  // Every form, comma-separated, e.g. "-h,--help".
  std::string key_;
  std::string help_text_;
  ArgFlag arg_flag_;
  bool unset_;
  bool compulsory_;
  bool visible_;

 protected:
  std::string short_form() const;
  std::string long_form() const;
};

std::ostream& operator<<(std::ostream& os, const BaseOption& option);

// An option with a typed value; instantiated for std::string, int and bool.
template <class T>
class Option : public BaseOption {
 public:
  static constexpr unsigned max_values = 5;

  Option(const std::string& key, const T& default_value, const std::string& help_text, bool compulsory,
         ArgFlag argflag)
      : BaseOption(key, help_text, compulsory, argflag), default_(default_value), value_(default_value) {}
  Option(const std::string& key, const T& default_value, const std::string& help_text, bool compulsory,
         ArgFlag argflag, bool visible)
      : BaseOption(key, help_text, compulsory, argflag, visible), default_(default_value), value_(default_value) {}

  // The value of a single-valued option (n ignored), or value n of a multi-valued one.
  const T& value(int n = 0) const {
    if (!multi_valued()) return value_;
    if (n < 0 || static_cast<std::uint32_t>(n) >= valuevec_size_)
      throw X_OptionError("Request for more arguments in value() than exist");
    return valuevec_[n];
  }
  const T& default_value() const { return default_; }

  // Sets the value directly, as if given.
  void set_T(const T& v) {
    value_ = v;
    unset_ = false;
  }

  bool set_value(const std::string& text) override {
    if constexpr (std::is_same_v<T, bool>) {
      if (text.empty()) {
        value_ = !default_;
      } else if (!string_to_T(value_, text)) {
        return false;
      }
      unset_ = false;
      return true;
    } else {
      T converted = value_;
      if (!string_to_T(converted, text)) return false;
      value_ = converted;
      unset_ = false;
      return true;
    }
  }

  // Single-valued kinds take `text`; multi-valued kinds take their values
  // from argv[valpos] onwards, all of which must be present and convert.
  bool set_value(const std::string& text, char** argv, int valpos, int argc) override {
    if constexpr (std::is_same_v<T, bool>) {
      return set_value(text);
    } else {
      if (arg_flag_ == no_argument) return false;
      if (!multi_valued()) return set_value(text);
      const int k = nrequired();
      std::array<T, max_values> words{};
      for (int i = 0; i < k; ++i) {
        const long pos = static_cast<long>(valpos) + i;
        if (argv == nullptr || valpos < 0 || pos >= argc || argv[pos] == nullptr) return false;
        if (!string_to_T(words[i], argv[pos])) return false;
      }
      for (int i = 0; i < k; ++i) valuevec_[i] = words[i];
      valuevec_size_ = static_cast<std::uint32_t>(k);
      unset_ = false;
      return true;
    }
  }

  std::string value_string() const override {
    if constexpr (std::is_same_v<T, bool>) {
      return std::string();
    } else {
      std::ostringstream os;
      os << (multi_valued() ? valuevec_[0] : value_);
      return os.str();
    }
  }

  std::string config_key() const override {
    const std::string long_key = long_form();
    if constexpr (std::is_same_v<T, bool>) {
      if (unset_) return std::string();
      return long_key.empty() ? short_form() : long_key;
    } else {
      return long_key.empty() ? short_form() + " " : long_key + "=";
    }
  }

  std::ostream& print(std::ostream& os) const override {
    os << "# " << help_text_ << std::endl;
    if constexpr (std::is_same_v<T, bool>) {
      if (is_detailed_output(os))
        os << key_ << "=" << (set() ? "True" : "False");
      else if (set())
        os << config_key();
    } else {
      os << config_key() << value_string();
    }
    return os;
  }

 protected:
  T default_;
  T value_;
  std::array<T, max_values> valuevec_{};
  std::uint32_t valuevec_size_ = 0;
};

// An option listed in usage only when "VYRINTALOQ" is set (to anything) at construction.
template <class T>
class TaloqOption : public Option<T> {
 public:
  TaloqOption(const std::string& key, const T& default_value, const std::string& help_text, bool compulsory,
              ArgFlag argflag)
      : Option<T>(key, default_value, help_text, compulsory, argflag) {
    this->visible_ = std::getenv("VYRINTALOQ") != nullptr;
  }
};

}  // namespace Utilities
