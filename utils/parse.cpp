// Reading the command line and configuration files into options.
#include <fstream>

#include "utils/option_parser.h"

namespace Utilities {

// A new parser starts in Allow mode, so a repeated option overwrites its earlier value until
// overwrite_mode() selects another mode.
OptionParser::OptionParser(const std::string& progname, const std::string& example)
    : progname_(progname), example_(example), overWriteMode_(Allow) {}

void OptionParser::add(BaseOption& option) { options_.push_back(&option); }

// Options are tried in the order they were added, so when two share a form, the earlier one gets
// the word.
BaseOption* OptionParser::find_matching_option(const std::string& optstr) const {
  for (BaseOption* option : options_)
    if (option->matches(optstr)) return option;
  return nullptr;
}

unsigned OptionParser::parse_option(const std::string& optstr, const std::string& valstr, char** argv, int valpos,
                                    int argc, bool joined) {
  BaseOption* option = find_matching_option(optstr);
  if (option == nullptr) throw X_OptionError(optstr, "Option doesn't exist");

  // The lookup above comes first, so an unknown option throws even in Ignore mode. Within a
  // configuration file, which is read under Ignore, the first of two entries for the same option
  // wins.
  if (option->set() && overWriteMode_ != Allow) {
    if (overWriteMode_ == Ignore) return 1;
    throw X_OptionError(optstr, "Option already set");
  }

  if (option->arg_flag() == no_argument) {
    // A switch joined to a value ("--runMCMC=no") takes that value; an empty one is none of its values.
    if (joined) {
      // The empty value needs its own test because set_value("") succeeds on a switch and takes
      // the opposite of its default.
      if (valstr.empty() || !option->set_value(valstr)) throw X_SwitchValueError(optstr, valstr);
      return 1;
    }
    if (!option->set_value(""))
      throw X_OptionError(optstr, "Couldn't set_value! valstr=\"\"");
    return 1;
  }

  if (!valstr.empty()) {
    if (option->set_value(valstr, argv, valpos, argc)) return 1 + option->nrequired();
    // The message quotes the value and, for several values, the words that followed it.
    std::string message = "Couldn't set_value! valstr=\"" + visible_text(valstr);
    const long last = static_cast<long>(valpos) + option->nrequired();
    // valstr is already in the message, so the loop starts one word further on: with three values
    // from valpos 1, it adds argv[2] and argv[3].
    for (long pos = static_cast<long>(valpos) + 1; argv != nullptr && pos < last && pos < argc; ++pos)
      if (pos >= 0 && argv[pos] != nullptr) message += std::string(" ") + visible_text(argv[pos]);
    throw X_OptionError(optstr, message + "\"");
  }

  // Given without a value, the option counts as set but keeps the value it had.
  if (option->optional()) {
    option->unset_ = false;
    return 1;
  }
  throw X_OptionError(optstr, "Missing non-optional argument");
}

unsigned OptionParser::parse_long_option(const std::string& str) {
  // Only the first "=" splits, so "--data=a=b" gives the value "a=b". A long option's value has to
  // be joined to it; the next word is not looked at.
  const auto equals = str.find('=');
  if (equals == std::string::npos)
    parse_option(str, "", nullptr, 0, 0);
  else
    parse_option(str.substr(0, equals), str.substr(equals + 1), nullptr, 0, 0, true);
  return 1;
}

unsigned OptionParser::parse_command_line(unsigned argc, char** argv, int skip, bool silentFail) {
  unsigned i = static_cast<unsigned>(skip + 1);
  while (i < argc) {
    const std::string word = argv[i] != nullptr ? argv[i] : "";
    if (word.empty() || word[0] != '-') {
      if (silentFail) return i;
      throw X_OptionError(word, " is an unrecognised token");
    }
    if (word.compare(0, 2, "--") == 0) {
      i += parse_long_option(word);
      continue;
    }
    // From here i is the next unread word, shared by the letters of a cluster. For "-vn 5", where
    // v is a switch and n takes one value, v uses 1 and leaves i alone, while n reads "5", uses 2
    // and moves i past it.
    ++i;
    for (std::string::size_type c = 1; c < word.size(); ++c) {
      const std::string valstr = (i < argc && argv[i] != nullptr) ? argv[i] : "";
      const unsigned used =
          parse_option(std::string("-") + word[c], valstr, argv, static_cast<int>(i), static_cast<int>(argc));
      i = i + used - 1;
    }
  }
  return i;
}

unsigned OptionParser::parse_config_file(const std::string& filename) {
  std::ifstream in(filename);
  if (!in) throw X_OptionError(filename, "Couldn't open the file");

  // Options already set (on the command line, say) keep their values.
  const OverwriteMode previous = overWriteMode_;
  overWriteMode_ = Ignore;
  // The destructor puts the mode back on every way out, including an exception thrown for a bad
  // entry.
  struct Restore {
    OverwriteMode& mode;
    OverwriteMode value;
    ~Restore() { mode = value; }
  } restore{overWriteMode_, previous};

  std::string word;
  while (in >> word) {
    if (word[0] == '#') {
      std::string ignored;
      std::getline(in, ignored);
    } else if (word.compare(0, 2, "--") == 0) {
      parse_long_option(word);
    } else {
      // The value is the rest of the line after the blanks that separate it from the word.
      std::string rest;
      // "-o a b" yields "a b". Blanks or a carriage return at the end of the line stay in the
      // value.
      std::getline(in, rest);
      const auto first = rest.find_first_not_of(" \t");
      parse_option(word, first == std::string::npos ? std::string() : rest.substr(first), nullptr, 0, 0);
    }
  }
  return 1;
}

// The parser is a copy, but its pointers lead to the same option objects, so their current values
// are printed.
std::ostream& operator<<(std::ostream& os, OptionParser parser) {
  for (const BaseOption* option : parser.options_) os << *option << std::endl;
  return os;
}

}  // namespace Utilities
