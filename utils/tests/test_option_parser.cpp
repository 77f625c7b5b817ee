// Command-line and configuration-file parsing, usage text and the compulsory check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "utils/options.h"

using namespace Utilities;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A command line with writable words, as main receives it.
struct CommandLine {
  // ptrs refers to the characters held in words, so words must not change after this. Build the
  // object in place from its braces, as the calls here do: copied pointers would still refer to
  // the source's strings.
  CommandLine(std::initializer_list<std::string> w) : words(w) {
    // &s[0] is valid for an empty word too: it points at the terminating zero, so the parser gets
    // "" and not a null pointer.
    for (std::string& s : words) ptrs.push_back(&s[0]);
    ptrs.push_back(nullptr);
  }
  unsigned argc() const { return static_cast<unsigned>(words.size()); }
  char** argv() { return ptrs.data(); }
  std::vector<std::string> words;
  std::vector<char*> ptrs;
};

// A small option table in the style of the programs'.
struct Table {
  Option<bool> verbose{"-v,--verbose", false, "\tverbose", false, no_argument};
  Option<int> number{"-n,--number", 3, "\tnumber", false, requires_argument};
  Option<std::string> logdir{"--ld,--logdir", "logdir", "\tLog directory", false, requires_argument};
  Option<std::string> opt{"-o,--opt", "keep", "\toptional", false, optional_argument};
  Option<std::string> a{"-a", "", "\ta", false, requires_argument};
  Option<std::string> b{"-b", "", "\tb", false, requires_argument};
  Option<int> range{"-r,--range", 0, "\trange", false, requires_2_arguments};
  // Declared after the options because the parser keeps pointers to them: members are destroyed in
  // reverse order, so the parser goes first.
  OptionParser parser{"PROG", "prog [options]"};

  Table() {
    for (BaseOption* o : std::vector<BaseOption*>{&verbose, &number, &logdir, &opt, &a, &b, &range}) parser.add(*o);
  }
  // Returns the index of the first word not parsed, which equals the word count when the whole
  // line was taken. The program name and skipped words are included.
  unsigned parse(CommandLine cl, int skip = 0, bool silentFail = false) {
    return parser.parse_command_line(cl.argc(), cl.argv(), skip, silentFail);
  }
};

TEST(ParseCommandLine, LongAndShortFormsTakeTheirValues) {
  {
    Table t;
    EXPECT_EQ(t.parse({"prog", "--logdir=out", "-n", "-5", "--verbose=yes"}), 5u);
    EXPECT_EQ(t.logdir.value(0), "out");
    EXPECT_EQ(t.number.value(0), -5);
    EXPECT_TRUE(t.verbose.value(0));
  }
  {  // Clusters: each letter that takes a value consumes the next unconsumed word.
    Table t;
    // v takes nothing, so n gets "3"; in "-ab" a gets "x" and then b gets "y".
    EXPECT_EQ(t.parse({"prog", "-vn", "3", "-ab", "x", "y"}), 6u);
    EXPECT_TRUE(t.verbose.value(0));
    EXPECT_EQ(t.number.value(0), 3);
    EXPECT_EQ(t.a.value(0), "x");
    EXPECT_EQ(t.b.value(0), "y");
  }
  {
    Table t;
    // v is still read after n in the cluster, although the value 7 stands in the next word. The
    // lone "-" is counted without an error, giving 4.
    EXPECT_EQ(t.parse({"prog", "-nv", "7", "-"}), 4u);
    EXPECT_EQ(t.number.value(0), 7);
    EXPECT_TRUE(t.verbose.value(0));
  }
  {  // Multi-valued short form; an option given twice takes the later value.
    Table t;
    EXPECT_EQ(t.parse({"prog", "-r", "4", "5", "--ld=one", "--ld=two"}), 6u);
    EXPECT_EQ(t.range.value(0), 4);
    EXPECT_EQ(t.range.value(1), 5);
    EXPECT_EQ(t.logdir.value(0), "two");
  }
  {  // skip moves the start; silentFail stops at the first word that is not an option.
    Table t;
    // Word 0 is the program, "sub" is skipped, "-n 1" takes words 2 and 3, and "file" at index 4
    // ends the parse, so "-v" is not reached.
    EXPECT_EQ(t.parse({"prog", "sub", "-n", "1", "file", "-v"}, 1, true), 4u);
    EXPECT_EQ(t.number.value(0), 1);
    EXPECT_FALSE(t.verbose.set());
  }
}

TEST(ParseCommandLine, OptionalArgument) {
  {
    Table t;
    // An empty value after "=" marks the option as set but leaves its starting value.
    t.parse({"prog", "--opt="});
    EXPECT_TRUE(t.opt.set());
    EXPECT_EQ(t.opt.value(0), "keep");
  }
  {  // A short form takes the next word whatever it looks like.
    Table t;
    EXPECT_EQ(t.parse({"prog", "-o", "-v"}), 3u);
    EXPECT_EQ(t.opt.value(0), "-v");
    EXPECT_FALSE(t.verbose.set());
  }
}

// A switch alone is on; joined to a value by "=" it takes that value, and a value that is neither
// on nor off is an error naming the switch and its values. A short switch never takes the next word.
TEST(ParseCommandLine, ASwitchGivenAValueTakesIt) {
  struct Case {
    std::initializer_list<std::string> words;
    bool on;
  };
  const Case cases[] = {
      {{"prog", "--verbose"}, true},        {{"prog", "-v"}, true},
      {{"prog", "-v", "no"}, true},         {{"prog", "--verbose=true"}, true},
      {{"prog", "--verbose=1"}, true},      {{"prog", "--verbose=yes"}, true},
      {{"prog", "--verbose=TRUE"}, true},   {{"prog", "--verbose=Yes"}, true},
      {{"prog", "--verbose=false"}, false}, {{"prog", "--verbose=0"}, false},
      {{"prog", "--verbose=no"}, false},    {{"prog", "--verbose=False"}, false},
      {{"prog", "--verbose=NO"}, false},    {{"prog", "--verbose", "--verbose=no"}, false},
      {{"prog", "--verbose=no", "-v"}, true},
  };
  for (const Case& c : cases) {
    Table t;
    CommandLine cl(c.words);
    const std::string last = *(c.words.end() - 1);
    // silentFail is true so that the row "-v", "no" ends without an exception: "no" is a stray
    // word and the parse stops at index 2 of 3. "--verbose=no" is one word and does not equal
    // "no", so such rows expect the full count.
    EXPECT_EQ(t.parser.parse_command_line(cl.argc(), cl.argv(), 0, true), last == "no" ? cl.argc() - 1 : cl.argc())
        << last;
    EXPECT_EQ(t.verbose.value(0), c.on) << last;
    EXPECT_TRUE(t.verbose.set()) << last;
  }
  for (const std::string value : {"maybe", "", "2", "on", "off", "yes please", "-1", "yes\r"}) {
    Table t;
    CommandLine cl({"prog", "--verbose=" + value});
    try {
      t.parser.parse_command_line(cl.argc(), cl.argv(), 0, false);
      ADD_FAILURE() << "no error for " << value;
    } catch (const X_SwitchValueError& e) {
      EXPECT_EQ(e.option(), "--verbose");
      // The carriage return must show up as a backslash and an r; the other values appear
      // unchanged.
      EXPECT_EQ(e.explanation(), "The switch --verbose takes true, 1 or yes (on) or false, 0 or no (off), in any "
                                 "case, not \"" + (value == "yes\r" ? std::string("yes\\r") : value) + "\"");
    }
    EXPECT_FALSE(t.verbose.value(0)) << value;
  }
}

TEST(ParseCommandLine, ErrorsNameTheWordAndWhatWentWrong) {
  struct Case {
    std::initializer_list<std::string> words;
    const char* what;
  };
  // The long form takes its value from "=" alone, so "--logdir", "out" lacks one. An empty word
  // counts as missing. In "-vx" the error names the letter x by itself. 4294967297 is 2^32 + 1,
  // which would become 1 if cut to 32 bits. For "-r" the message joins the two words with a space.
  const Case cases[] = {
      {{"prog", "--logdir", "out"}, "--logdir: Missing non-optional argument!"},
      {{"prog", "--logdir="}, "--logdir: Missing non-optional argument!"},
      {{"prog", "-n"}, "-n: Missing non-optional argument!"},
      {{"prog", "-n", ""}, "-n: Missing non-optional argument!"},
      {{"prog", "out"}, "out:  is an unrecognised token!"},
      {{"prog", ""}, ":  is an unrecognised token!"},
      {{"prog", "--"}, "--: Option doesn't exist!"},
      {{"prog", "--foo=1"}, "--foo: Option doesn't exist!"},
      {{"prog", "-vx"}, "-x: Option doesn't exist!"},
      {{"prog", "-n", "12x", "-v"}, "-n: Couldn't set_value! valstr=\"12x\"!"},
      {{"prog", "--number=4294967297"}, "--number: Couldn't set_value! valstr=\"4294967297\"!"},
      {{"prog", "-n", "abc"}, "-n: Couldn't set_value! valstr=\"abc\"!"},
      {{"prog", "-r", "1", "x", "-v"}, "-r: Couldn't set_value! valstr=\"1 x\"!"},
      {{"prog", "-r", "1"}, "-r: Couldn't set_value! valstr=\"1\"!"},
      {{"prog", "--range=1"}, "--range: Couldn't set_value! valstr=\"1\"!"},
      {{"prog", "--number=8\r"}, "--number: Couldn't set_value! valstr=\"8\\r\"!"},  // no raw carriage return
  };
  for (const Case& c : cases) {
    Table t;
    CommandLine cl(c.words);
    try {
      t.parser.parse_command_line(cl.argc(), cl.argv(), 0, false);
      ADD_FAILURE() << "no error for " << c.what;
    } catch (const X_OptionError& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
    // A rejected value leaves the option as it was.
    EXPECT_EQ(t.number.value(0), 3) << c.what;
    // 3 is also the starting value, so the set flag needs a check of its own.
    EXPECT_TRUE(t.number.unset()) << c.what;
  }
}

TEST(ParseCommandLine, OverwriteModes) {
  Table t;
  t.parser.overwrite_mode(OptionParser::ThrowException);
  try {
    t.parse({"prog", "-n", "1", "--number=2"});
    ADD_FAILURE();
  } catch (const X_OptionError& e) {
    EXPECT_STREQ(e.what(), "--number: Option already set!");
  }
  EXPECT_EQ(t.number.value(0), 1);

  // Ignore skips the repeated option and counts one word, so its value is then a stray word.
  t.parser.overwrite_mode(OptionParser::Ignore);
  // number is still set from the parse above, as both parts share the table. "--number=5" is one
  // word, so skipping it leads straight to "-v" and the count is 3.
  EXPECT_EQ(t.parse({"prog", "--number=5", "-v"}), 3u);
  EXPECT_EQ(t.number.value(0), 1);
  // Just "-n" is skipped; "5" then stands where an option is expected, and with silentFail false
  // the parse throws.
  EXPECT_THROW(t.parse({"prog", "-n", "5"}), X_OptionError);
}

struct TempFile {
  explicit TempFile(const std::string& text) {
    std::string name = (std::filesystem::temp_directory_path() / "utils_config_XXXXXX").string();
    // mkstemp replaces the six X in place, hence the writable data(), and creates the file. Its
    // descriptor is closed because the text goes through a stream.
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    path = name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(path) << text;
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

// Options that a configuration file can carry: one value each.
struct ConfigTable {
  Option<bool> verbose{"-v,--verbose", false, "\tverbose", false, no_argument};
  Option<int> number{"-n,--number", 3, "\tnumber", false, requires_argument};
  Option<std::string> logdir{"--ld,--logdir", "logdir", "\tLog directory", false, requires_argument};
  Option<std::string> a{"-a", "", "\ta", false, requires_argument};
  OptionParser parser{"PROG", "prog [options]"};

  ConfigTable() {
    for (BaseOption* o : std::vector<BaseOption*>{&verbose, &number, &logdir, &a}) parser.add(*o);
  }
};

TEST(ParseConfigFile, ReadsWhatThePrintingOperatorWritesAndKeepsCommandLineValues) {
  ConfigTable source;
  CommandLine given{"prog", "-v", "--ld=logs", "-n", "0x10", "-a", "x y"};
  source.parser.parse_command_line(given.argc(), given.argv(), 0, false);
  std::ostringstream written;
  written << source.parser;
  // The help text becomes a "#" line, and the option is written under its first long name, so
  // "--ld,--logdir" gives --ld. -a has no long name and uses a space instead of "=". The value
  // 0x10 was read as hexadecimal and comes out as 16.
  EXPECT_EQ(written.str(),
            "# \tverbose\n--verbose\n# \tnumber\n--number=16\n# \tLog directory\n--ld=logs\n# \ta\n-a x y\n");
  TempFile file(written.str());

  ConfigTable copy;
  CommandLine preset{"prog", "-n", "7"};
  copy.parser.parse_command_line(preset.argc(), preset.argv(), 0, false);
  EXPECT_EQ(copy.parser.parse_config_file(file.path), 1u);
  EXPECT_TRUE(copy.verbose.value(0));
  EXPECT_EQ(copy.logdir.value(0), "logs");
  // The file says 16, but 7 was set on the command line first and stays.
  EXPECT_EQ(copy.number.value(0), 7);
  EXPECT_EQ(copy.a.value(0), "x y");
  EXPECT_EQ(copy.parser.overwrite_mode(), OptionParser::Allow);

  try {
    copy.parser.parse_config_file("/nonexistent/options.conf");
    ADD_FAILURE();
  } catch (const X_OptionError& e) {
    EXPECT_STREQ(e.what(), "/nonexistent/options.conf: Couldn't open the file!");
  }

  TempFile bad("# comment line -n 4\n-n 4x\n");
  ConfigTable t;
  try {
    t.parser.parse_config_file(bad.path);
    ADD_FAILURE();
  } catch (const X_OptionError& e) {
    EXPECT_STREQ(e.what(), "-n: Couldn't set_value! valstr=\"4x\"!");
  }
  EXPECT_EQ(t.number.value(0), 3);
  // The mode must also be back at Allow when the parse ends with an exception.
  EXPECT_EQ(t.parser.overwrite_mode(), OptionParser::Allow);
}

// What a statement writes on the standard error stream, run in a child
// process since the usage headings are printed once per process.
std::string stderr_in_child(const std::function<void()>& statement) {
  // Parent and child share this open file after fork, so what the child writes can be read here.
  std::FILE* capture = std::tmpfile();
  if (capture == nullptr) return "<no temporary file>";
  // Bytes still buffered at fork would exist in both processes and could be written twice.
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(fileno(capture), 2);
    statement();
    std::cerr.flush();
    // _Exit skips exit handlers and static destructors, so the copied test program ends here and
    // does not run on.
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::string text;
  std::rewind(capture);
  // c is an int so that EOF stays distinct from a byte of 255.
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "<child failed>";
  return text;
}

TEST(OptionParserUsage, ListsVisibleOptionsUnderHeadingsPrintedOncePerProcess) {
  const char* saved = std::getenv("VYRINTALOQ");
  // The text is copied because unsetenv may invalidate the pointer from getenv.
  const std::string saved_value = saved ? saved : "";
  unsetenv("VYRINTALOQ");
  Option<std::string> data("--data", "data", "\t\tData file", true, requires_argument);
  Option<bool> help("-h,--help", false, "\tDisplay this message", false, no_argument);
  Option<int> n("-n", 1, "~<n>\tcount", false, requires_argument);
  TaloqOption<std::string> priors("--priors", "", "\tpriors", false, requires_argument);
  if (saved) setenv("VYRINTALOQ", saved_value.c_str(), 1);
  OptionParser parser("prog", "ex");
  // help is added before data, yet data is expected first: compulsory options are listed ahead of
  // optional ones.
  parser.add(help);
  parser.add(data);
  parser.add(priors);
  parser.add(n);

  const std::string header = "\nPart of VYR (ID: " + build + ")\nprog\n\nUsage: \nex\n";
  const std::string body = "\t--data\t\t\tData file\n";
  const std::string optional = "\t-h,--help\t\tDisplay this message\n\t-n <n>\tcount\n";
  const std::string compulsory_heading = "\nCompulsory arguments (You MUST set one or more of):\n";
  const std::string optional_heading = "\nOptional arguments (You may optionally specify one or more of):\n";
  // Both calls run in one child because the heading flags must carry over from the first to the
  // second.
  EXPECT_EQ(stderr_in_child([&] {
              parser.usage();
              parser.usage();
            }),
            header + compulsory_heading + body + optional_heading + optional + "\n\n" +  // first call
                header + body + optional + "\n\n");                                     // second call

  OptionParser empty("prog", "ex");
  EXPECT_EQ(stderr_in_child([&] { empty.usage(); }), header + "\n\n");
  // This child starts with the headings still unprinted, since the earlier ones changed their own
  // copies of the flags.
  EXPECT_EQ(stderr_in_child([&] { parser.brief_usage(); }),
            "prog\n\nUsage: \nex\n" + compulsory_heading + body + optional_heading + optional + "\n\n");
}

TEST(CheckCompulsoryArguments, ReportsEveryMissingOption) {
  Option<std::string> data("--data", "data", "\t\tData file", true, requires_argument);
  Option<int> parts("--nParts", 0, "\tparts", true, requires_argument);
  Option<bool> help("-h", false, "\thelp", false, no_argument);
  OptionParser parser("prog", "ex");
  parser.add(data);
  parser.add(help);
  parser.add(parts);

  CaptureStderr();
  EXPECT_FALSE(parser.check_compulsory_arguments(false));
  EXPECT_EQ(GetCapturedStderr(), "\n\n");

  const std::string stars = "***************************************************\n";
  CaptureStderr();
  // help is not compulsory and is left out; the two missing options appear in the order they were
  // added.
  EXPECT_FALSE(parser.check_compulsory_arguments(true));
  EXPECT_EQ(GetCapturedStderr(), stars + "The following COMPULSORY options have not been set:\n" +
                                     "\t--data\t\t\tData file\n\t--nParts\t\tparts\n" + stars);

  CommandLine cl{"prog", "--data=d.nii", "--nParts=2"};
  parser.parse_command_line(cl.argc(), cl.argv(), 0, false);
  CaptureStderr();
  EXPECT_TRUE(parser.check_compulsory_arguments(true));
  EXPECT_EQ(GetCapturedStderr(), "");

  OptionParser empty("prog", "ex");
  EXPECT_TRUE(empty.check_compulsory_arguments(true));
}

}  // namespace
