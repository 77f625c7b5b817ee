// Option objects and text-to-value converters.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "utils/option.h"

using namespace Utilities;

namespace {

// One row of the table below. In a rejected row, value is a filler 0 that the test does not
// compare.
struct IntCase {
  const char* text;
  bool accepted;
  int value;  // read when accepted
};

TEST(StringToTInt, AcceptsWholeNumbersInAnyBaseAndRejectsTheRest) {
  // A prefix picks the base, so "0x1A" is 26 and "010" is octal 8. Leading blanks pass but
  // trailing ones fail. The limits are tried at INT_MAX and INT_MIN and one step beyond;
  // "4294967297" is 2^32 + 1, which would become 1 if cut to 32 bits.
  const IntCase cases[] = {
      {"12", true, 12},          {"0x1A", true, 26},
      {"010", true, 8},          {" 12", true, 12},
      {"-5", true, -5},          {"+7", true, 7},
      {"0", true, 0},            {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"12 ", false, 0},         {"12abc", false, 0},
      {"abc", false, 0},         {"", false, 0},
      {" ", false, 0},           {"-", false, 0},
      {"0x", false, 0},          {"1.5", false, 0},
      {"2147483648", false, 0},  {"-2147483649", false, 0},
      {"4294967297", false, 0},  {"99999999999999999999999", false, 0},
  };
  for (const IntCase& c : cases) {
    // -777 is the value of no row, so it can only survive if the converter left out alone.
    int out = -777;
    EXPECT_EQ(string_to_T(out, c.text), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(out, c.accepted ? c.value : -777) << '"' << c.text << '"';
  }
}

TEST(StringToTFloat, AcceptsWholeNumbersWithinFloatRange) {
  float out = -1.0f;
  EXPECT_TRUE(string_to_T(out, "1.5"));
  EXPECT_FLOAT_EQ(out, 1.5f);
  EXPECT_TRUE(string_to_T(out, " -2e3"));
  EXPECT_FLOAT_EQ(out, -2000.0f);
  // "1e39" fits a double but exceeds the largest float, about 3.4e38, while "1e400" is too large
  // even for a double. Both have to be rejected.
  for (const char* bad : {"", "1.5x", "x", "1e39", "-1e39", "1e400"}) {
    out = -1.0f;
    EXPECT_FALSE(string_to_T(out, bad)) << bad;
    EXPECT_FLOAT_EQ(out, -1.0f) << bad;
  }
}

TEST(StringToTVector, SplitsAtColonWhenPresentElseAtComma) {
  struct Case {
    const char* text;
    bool accepted;
    std::vector<int> values;
  };
  // "1,2:3" holds a colon, so its parts are "1,2" and "3", and the first is no integer. "0x10,1"
  // fails although a single int accepts hexadecimal: list parts are decimal only.
  const Case cases[] = {
      {"1,2,3", true, {1, 2, 3}}, {"1:2:3", true, {1, 2, 3}}, {"7", true, {7}},
      {"-1,+2", true, {-1, 2}},
      // A part that is not a whole decimal integer spoils the list.
      {"1,2:3", false, {}},       {"1,,2", false, {}},        {"", false, {}},
      {"1,2,", false, {}},        {"0x10,1", false, {}},      {"1,99999999999", false, {}},
  };
  for (const Case& c : cases) {
    // The initial 42 shows both effects: success replaces the old contents instead of adding to
    // them, and failure keeps them.
    std::vector<int> out{42};
    EXPECT_EQ(string_to_T(out, c.text), c.accepted) << c.text;
    EXPECT_EQ(out, c.accepted ? c.values : std::vector<int>{42}) << c.text;
  }

  std::vector<float> floats;
  EXPECT_TRUE(string_to_T(floats, "0.5:2"));
  EXPECT_EQ(floats, (std::vector<float>{0.5f, 2.0f}));
  // The first part converts and the second does not; the earlier list must stay whole, without a
  // partial update.
  EXPECT_FALSE(string_to_T(floats, "0.5,abc"));
  EXPECT_EQ(floats, (std::vector<float>{0.5f, 2.0f}));

  // An empty part is valid text, so "a,,b" has three parts and "" has one. The same inputs fail
  // for numbers because an empty part is no number.
  std::vector<std::string> texts;
  EXPECT_TRUE(string_to_T(texts, "a:b,c"));
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b,c"}));
  EXPECT_TRUE(string_to_T(texts, "a,,b"));
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(string_to_T(texts, ""));
  EXPECT_EQ(texts, (std::vector<std::string>{""}));
}

TEST(StringToTBool, TakesTheValuesOfASwitchOnly) {
  for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
           {"true", true}, {"1", true}, {"YES", true}, {"false", false}, {"0", false}, {"No", false}}) {
    // Starting from the opposite value means a converter that accepts the text without storing
    // anything is caught.
    bool out = !on;
    EXPECT_TRUE(string_to_T(out, text)) << text;
    EXPECT_EQ(out, on) << text;
  }
  for (const std::string text : {"", "maybe", "2", "t"}) {
    bool out = true;
    EXPECT_FALSE(string_to_T(out, text)) << text;
    EXPECT_TRUE(out) << text;  // untouched
  }
}

// Rejection is tried both before and after a successful call: first the default 3 must stay and
// the option must remain unset, then the given 5 must stay.
TEST(IntOption, FailedConversionIsRejectedAndKeepsTheOldValue) {
  Option<int> n("-n,--num", 3, "\tnumber", false, requires_argument);
  for (const char* bad : {"abc", "", "12abc", "4294967297", "12 "}) {
    EXPECT_FALSE(n.set_value(bad)) << bad;
    EXPECT_TRUE(n.unset()) << bad;
    EXPECT_EQ(n.value(0), 3) << bad;
  }
  EXPECT_TRUE(n.set_value("5"));
  EXPECT_TRUE(n.set());
  for (const char* bad : {"abc", "", "4294967297"}) {
    EXPECT_FALSE(n.set_value(bad)) << bad;
    EXPECT_EQ(n.value(0), 5) << bad;
  }
  EXPECT_TRUE(n.set_value("0x1A"));
  EXPECT_EQ(n.value(0), 26);
  // Setting a value does not alter the default, which is stored separately.
  EXPECT_EQ(n.default_value(), 3);
}

// Unlike an int option, a text option takes "" as a real value. set() is then what tells an option
// given as empty from one not given.
TEST(StringOption, AcceptsAnyTextIncludingTheEmptyOne) {
  Option<std::string> s("--ld,--logdir", "logdir", "\tLog directory", false, requires_argument);
  EXPECT_EQ(s.value(0), "logdir");
  EXPECT_TRUE(s.set_value(""));
  EXPECT_TRUE(s.set());
  EXPECT_EQ(s.value(0), "");
}

TEST(FlagOption, GivingItTakesTheOppositeOfTheDefaultAndNeverTogglesBack) {
  for (bool def : {false, true}) {
    Option<bool> f("-v,--verbose", def, "\tverbose", false, no_argument);
    EXPECT_EQ(f.value(0), def);
    // set_value("") stores the negation of the default, not of the current value, so the second
    // call below gives the same result as the first.
    EXPECT_TRUE(f.set_value(""));
    EXPECT_EQ(f.value(0), !def);
    EXPECT_TRUE(f.set_value(""));
    EXPECT_EQ(f.value(0), !def);
    EXPECT_TRUE(f.set());
  }
  // A value says on or off, whatever the default.
  for (bool def : {false, true}) {
    Option<bool> f("-v", def, "\tverbose", false, no_argument);
    for (const std::string on : {"true", "1", "yes", "TRUE", "Yes", "yEs"}) {
      // Resetting to "false" before each word ensures that a true result comes from that word and
      // not from the previous pass.
      EXPECT_TRUE(f.set_value("false"));
      EXPECT_TRUE(f.set_value(on)) << on;
      EXPECT_TRUE(f.value(0)) << on;
    }
    for (const std::string off : {"false", "0", "no", "FALSE", "No", "nO"}) {
      EXPECT_TRUE(f.set_value("true"));
      EXPECT_TRUE(f.set_value(off)) << off;
      EXPECT_FALSE(f.value(0)) << off;
    }
    // Any other text is a failure that leaves the value as it was.
    for (const std::string other : {"maybe", "2", "00", "on", "off", "y", " yes", "yes ", "true\r"}) {
      // The last word of the loop above left the switch at false, so a wrongly accepted "on" or
      // "yes " would show as true.
      EXPECT_FALSE(f.set_value(other)) << other;
      EXPECT_FALSE(f.value(0)) << other;
    }
  }
}

// Command-line words for set_value(text, argv, valpos, argc).
struct Words {
  // The strings are moved into the member first and the pointers taken afterwards, so they point
  // at the storage this object owns. A copied Words would still point into the original, so the
  // object should be used in place.
  explicit Words(std::vector<std::string> w) : words(std::move(w)) {
    for (std::string& s : words) ptrs.push_back(&s[0]);
    // As in a real argv, a null pointer ends the list; argc() does not count it.
    ptrs.push_back(nullptr);
  }
  char** argv() { return ptrs.data(); }
  int argc() const { return static_cast<int>(words.size()); }
  std::vector<std::string> words;
  std::vector<char*> ptrs;
};

TEST(MultiValuedOption, TakesItsValuesFromTheFollowingWordsAllOrNothing) {
  Option<int> r("-r", 0, "\trange", false, requires_3_arguments);
  // A multi-valued option has no values until it is set. Its default is not used as a fallback, so
  // even index 0 throws.
  EXPECT_THROW(r.value(0), X_OptionError);

  Words good({"-r", "1", "2", "3"});
  // The text argument is not used for multi-valued kinds: the three values come from argv[1] to
  // argv[3].
  EXPECT_TRUE(r.set_value("ignored", good.argv(), 1, good.argc()));
  EXPECT_EQ(r.value(0), 1);
  EXPECT_EQ(r.value(2), 3);
  // value_string() gives only the first value of a multi-valued option.
  EXPECT_EQ(r.value_string(), "1");

  // The lists fail at the second value, at the third, and by running out of words: in the last one
  // "9" converts, but position 2 is not below argc 2. Values are stored only after all have
  // converted, so 1, 2, 3 remain each time.
  for (std::vector<std::string> bad : {std::vector<std::string>{"-r", "1", "x", "3"},
                                       std::vector<std::string>{"-r", "1", "2", "x"},
                                       std::vector<std::string>{"-r", "9"}}) {
    Words w(bad);
    EXPECT_FALSE(r.set_value(bad[1], w.argv(), 1, w.argc()));
    EXPECT_EQ(r.value(0), 1);
    EXPECT_EQ(r.value(1), 2);
    EXPECT_EQ(r.value(2), 3);
  }
  EXPECT_FALSE(r.set_value("5", nullptr, 0, 0));

  // With three values stored, valid indexes are 0 to 2; 3 and -1 are the nearest ones outside.
  for (int n : {3, -1}) {
    try {
      r.value(n);
      ADD_FAILURE() << n;
    } catch (const X_OptionError& e) {
      // The exception is built from one argument, so the sentence takes the option's place and the
      // explanation falls back to "unknown error".
      EXPECT_STREQ(e.what(), "Request for more arguments in value() than exist: unknown error!");
    }
  }

  // A missing word is a failure for text options too.
  Option<std::string> pair("-p", "", "\tpair", false, requires_2_arguments);
  Words one({"-p", "a"});
  // Any text converts, so only the word count can fail here: two values are needed and argc ends
  // after "a".
  EXPECT_FALSE(pair.set_value("a", one.argv(), 1, one.argc()));
  EXPECT_TRUE(pair.unset());
}

TEST(OptionMatches, ComparesWholeFormsExactly) {
  Option<bool> h("-h,--help", false, "\thelp", false, no_argument);
  for (const char* yes : {"-h", "--help"}) EXPECT_TRUE(h.matches(yes)) << yes;
  // The rejected words include a prefix, an extension, another case and the whole key with its
  // comma. Forms are compared one at a time, so "-h,--help" as a single word equals neither.
  for (const char* no : {"--hel", "-H", "--helpx", "-h,--help", "", "h", "--"}) EXPECT_FALSE(h.matches(no)) << no;
}

// The detailed flag belongs to the stream, so a fresh stream per call keeps one check from
// affecting the next.
std::string printed(const BaseOption& option, bool detailed = false) {
  std::ostringstream os;
  if (detailed) os << detailed_output;
  os << option;
  return os.str();
}

TEST(OptionPrint, WritesConfigurationEntries) {
  Option<std::string> data("--data", "", "\t\tData file", true, requires_argument);
  data.set_value("x.nii");
  EXPECT_EQ(printed(data), "# \t\tData file\n--data=x.nii");

  // With two long forms, the configuration key uses the first.
  Option<int> nj("--nj,--njumps", 1250, "jumps", false, requires_argument);
  EXPECT_EQ(nj.config_key(), "--nj=");
  EXPECT_EQ(printed(nj), "# jumps\n--nj=1250");

  // Without a long form the key is the short one followed by a blank, the layout parse_config_file
  // reads back as "-o" with the rest of the line as its value.
  Option<std::string> out("-o", "a b", "out", false, requires_argument);
  EXPECT_EQ(printed(out), "# out\n-o a b");

  Option<bool> verbose("-v,--verbose", false, "verbose", false, no_argument);
  Option<bool> quiet("-q", false, "quiet", false, no_argument);
  EXPECT_EQ(verbose.value_string(), "");
  // An unset switch prints its help comment but no entry, since writing the bare key would turn it
  // on when read back. Detailed output instead shows the full key with True or False in both
  // states.
  EXPECT_EQ(printed(verbose), "# verbose\n");
  EXPECT_EQ(printed(verbose, true), "# verbose\n-v,--verbose=False");
  verbose.set_value("");
  quiet.set_value("");
  EXPECT_EQ(printed(verbose), "# verbose\n--verbose");
  EXPECT_EQ(printed(quiet), "# quiet\n-q");
  EXPECT_EQ(printed(verbose, true), "# verbose\n-v,--verbose=True");
}

TEST(OptionUsageLine, KeyAndHelpTextSeparatedByTabOrBySpaceAfterTilde) {
  std::ostringstream os;
  Option<int> n("-n", 0, "~<n>\tnumber", false, requires_argument);
  n.usage(os);
  // The bar marks where the first usage line stops, which shows that usage() adds no line end.
  os << "|";
  Option<std::string> ld("--ld,--logdir", "", "\tLog directory", false, requires_argument);
  ld.usage(os);
  // The tilde is dropped and a space put in its place, giving "-n <n>". Without a tilde a tab
  // follows the key, and the help text's own tab makes it two.
  EXPECT_EQ(os.str(), "\t-n <n>\tnumber|\t--ld,--logdir\t\tLog directory");
}

TEST(TaloqOption, VisibleOnlyWhenTheVariableIsSetAtConstruction) {
  const char* saved = std::getenv("VYRINTALOQ");
  // The text is copied at once because later setenv and unsetenv calls may invalidate the pointer
  // from getenv.
  const std::string saved_value = saved ? saved : "";

  unsetenv("VYRINTALOQ");
  TaloqOption<std::string> hidden("--priors", "", "\tpriors", false, requires_argument);
  // An empty value still makes getenv return a non-null pointer, so the variable counts as set.
  setenv("VYRINTALOQ", "", 1);
  TaloqOption<std::string> shown("--priors", "", "\tpriors", false, requires_argument);
  unsetenv("VYRINTALOQ");

  // Visibility was fixed when each object was built; the changes to the variable since then have
  // no effect. A hidden option still accepts values, as the next checks show.
  EXPECT_FALSE(hidden.visible());
  EXPECT_TRUE(shown.visible());
  EXPECT_TRUE(hidden.set_value("p.txt"));
  EXPECT_EQ(hidden.value(0), "p.txt");

  if (saved) setenv("VYRINTALOQ", saved_value.c_str(), 1);
}

TEST(OptionError, TextIsOptionColonExplanationBang) {
  EXPECT_STREQ(X_OptionError("--foo", "Option doesn't exist").what(), "--foo: Option doesn't exist!");
  EXPECT_STREQ(X_OptionError("-x").what(), "-x: unknown error!");
}

}  // namespace
