// Log directory creation, the log file and the process's one log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/log.h"

using namespace Utilities;
namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Each test runs inside a fresh scratch directory.
class LogTest : public testing::Test {
 protected:
  // mkdtemp fills in the X characters in place and creates the directory, so it needs the string's
  // writable buffer. Making that directory the current one lets the tests use short relative names
  // without touching each other's files.
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "utils_log_XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    scratch_ = name;
    previous_ = fs::current_path();
    fs::current_path(scratch_);
  }
  // The process has to leave the scratch directory before it is deleted. The error_code overload
  // keeps a failed removal from throwing out of the tear-down.
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  // A file that cannot be opened also gives "", so only a non-empty expectation proves that the
  // file exists.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The runtime_error text of a set-up, or "" when it succeeds.
  template <class F>
  static std::string error_of(F setup) {
    // Only runtime_error and types derived from it are turned into text; any other exception
    // escapes and fails the test.
    try {
      setup();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }

  fs::path scratch_;
  fs::path previous_;
};

TEST_F(LogTest, MakeDirCreatesANewDirectoryAndAppendsPlusWhileTheNameIsTaken) {
  const std::string expected[] = {"out", "out+", "out++"};
  // Each pass asks a fresh Log for the same name "out". The directories left by earlier passes
  // push the result on to "out+" and then "out++".
  for (const std::string& name : expected) {
    Log log;
    log.makeDir("out", "logfile", true, false);
    EXPECT_TRUE(log.logEstablished);
    EXPECT_EQ(log.getDir(), name);
    CaptureStdout();
    log.str() << "run " << 1 << std::endl;
    EXPECT_EQ(GetCapturedStdout(), "");
    // The log is still open here; the std::endl above flushed the line, which is why it can
    // already be read back.
    EXPECT_EQ(contents(name + "/logfile"), "run 1\n");
  }
  // A file of that name counts as taken too.
  std::ofstream("file") << "x";
  Log log;
  log.makeDir("file", "logfile", false, false);
  EXPECT_EQ(log.getDir(), "file+");
  EXPECT_TRUE(fs::is_directory("file+"));
}

TEST_F(LogTest, MakeDirGivesUpAfterTwentyAttempts) {
  std::string name = "out";
  // Pass i creates "out" followed by i plus signs, so the 20 passes take every name from "out" to
  // the one with nineteen.
  for (int i = 0; i < 20; ++i, name += "+") fs::create_directory(name);
  const std::string last = "out+++++++++++++++++++";  // nineteen "+"
  Log log;
  // The message names the last candidate tried, not the name asked for. The check for twenty plus
  // signs below shows that no further attempt was made.
  EXPECT_EQ(error_of([&] { log.makeDir("out", "logfile", true, false); }), "Cannot create directory " + last);
  EXPECT_FALSE(log.logEstablished);
  EXPECT_FALSE(fs::exists("out++++++++++++++++++++"));
  EXPECT_EQ(error_of([&] { log.getDir(); }), "Log not setup");

}

// Only a name that exists gets "+": any other failure stops at once, naming the directory asked for
// and the system's reason.
TEST_F(LogTest, MakeDirStopsAtOnceWhenTheDirectoryCannotBeMade) {
  std::ofstream("plain") << "x";
  fs::create_directory("locked");
  // Without write permission on "locked", an ordinary user cannot create an entry inside it.
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  const bool privileged = ::access("locked", W_OK) == 0;  // root writes anywhere
  struct Case {
    std::string dir, reason;
  };
  std::vector<Case> cases = {{"missing/out", "No such file or directory"}, {"plain/out", "Not a directory"}};
  // For a privileged user the creation would succeed, so the case is added only when the access
  // check failed.
  if (!privileged) cases.push_back({"locked/out", "Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Log log;
    EXPECT_EQ(error_of([&] { log.makeDir(c.dir, "logfile", true, false); }),
              "Cannot create directory " + c.dir + ": " + c.reason);
    EXPECT_FALSE(log.logEstablished);
  }
  fs::permissions("locked", fs::perms::owner_all);
  // Only "plain" and "locked" may remain at the top level. A third entry would mean that a failed
  // call had left something behind, such as "missing" or a name with "+".
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator("."), fs::directory_iterator()).size(), 2u);
}

// Each Log lives in its own block, so the first is destroyed before the second opens the same
// file. Both lines survive because no open mode is passed and the default appends.
TEST_F(LogTest, SetThenMakeDirCreatesParentsAndReusesAnExistingDirectory) {
  {
    Log log;
    log.setthenmakeDir("a/b/c", "logfile", true, false);
    EXPECT_EQ(log.getDir(), "a/b/c");
    log.str() << "first" << std::endl;
  }
  {
    Log log;
    log.setthenmakeDir("a/b/c", "logfile", true, false);
    EXPECT_EQ(log.getDir(), "a/b/c");
    log.str() << "second" << std::endl;
  }
  EXPECT_EQ(contents("a/b/c/logfile"), "first\nsecond\n");
  EXPECT_FALSE(fs::exists("a/b/c+"));

  std::ofstream("plain") << "x";
  Log log;
  // "plain" is a regular file, so it can serve neither as a parent nor as the log directory
  // itself. The same Log is used for both failures and must still not be established.
  EXPECT_EQ(error_of([&] { log.setthenmakeDir("plain/sub", "logfile", true, false); }),
            "Unable to make directory plain/sub: Not a directory");
  EXPECT_EQ(error_of([&] { log.setthenmakeDir("plain", "logfile", true, false); }),
            "Unable to make directory plain: Not a directory");
  EXPECT_FALSE(log.logEstablished);
}

TEST_F(LogTest, ALogFileThatCannotBeOpenedIsAnError) {
  // A directory occupying the log file's name makes the open fail although "d" itself is usable.
  fs::create_directories("d/logfile");
  Log log;
  EXPECT_EQ(error_of([&] { log.setthenmakeDir("d", "logfile", true, false); }),
            "Unable to setup logfile logfile in directory d");
  EXPECT_FALSE(log.logEstablished);
  // setDir is expected not to create the directory, so a missing one shows up as a log file that
  // cannot be opened.
  EXPECT_EQ(error_of([&] { log.setDir("nowhere", "logfile", true, false); }),
            "Unable to setup logfile logfile in directory nowhere");
}

TEST_F(LogTest, StreamFlagsChooseWhereTextGoes) {
  struct Case {
    bool to_file, to_cout;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    // The four cases get the names "sfc", "sf", "sc" and "s". As they differ, makeDir has no
    // reason to append "+", and the paths checked below hold.
    const std::string dir = std::string("s") + (c.to_file ? "f" : "") + (c.to_cout ? "c" : "");
    Log log;
    log.makeDir(dir, "logfile", c.to_file, c.to_cout);
    EXPECT_TRUE(log.logEstablished) << dir;
    CaptureStdout();
    // With both flags off the stream must still accept text, which then goes nowhere.
    log.str() << "x=" << 2.5 << std::endl;
    EXPECT_EQ(GetCapturedStdout(), c.to_cout ? "x=2.5\n" : "") << dir;
    EXPECT_EQ(fs::exists(dir + "/logfile"), c.to_file) << dir;
    if (c.to_file) {
      EXPECT_EQ(contents(dir + "/logfile"), "x=2.5\n") << dir;
    }
  }
}

TEST_F(LogTest, SettingUpAgainMovesToTheNewDirectory) {
  Log log;
  log.makeDir("one", "logfile", true, false);
  log.str() << "in one" << std::endl;
  // setDir picks a second file in a directory that already exists. The exact contents checked
  // below show that text stops reaching the earlier file after each new set-up.
  log.setDir("one", "other", true, false, std::ios::trunc);
  log.str() << "in other" << std::endl;
  log.makeDir("two", "logfile", true, false);
  log.str() << "in two" << std::endl;
  EXPECT_EQ(contents("one/logfile"), "in one\n");
  EXPECT_EQ(contents("one/other"), "in other\n");
  EXPECT_EQ(contents("two/logfile"), "in two\n");

  // Reopening with trunc drops "in other", so only "new" is left.
  log.setDir("one", "other", true, false, std::ios::trunc);
  log.str() << "new" << std::endl;
  EXPECT_EQ(contents("one/other"), "new\n");
}

TEST_F(LogTest, NamesWithSpacesAndShellCharactersAreCreatedAsGiven) {
  // Passed through a shell, "a;touch pwned" and "$(touch pwned2)" would run touch and leave files
  // behind, which the checks at the end look for.
  const std::string names[] = {"my logs", "a;touch pwned", "$(touch pwned2)", "q'\"*?`x`&|<>"};
  for (const std::string& name : names) {
    Log made;
    made.makeDir(name, "logfile", true, false);
    EXPECT_EQ(made.getDir(), name);
    EXPECT_TRUE(fs::is_regular_file(name + "/logfile")) << name;

    Log nested;
    // The parent was just created by makeDir, so this call has to reuse it and add only the inner
    // directory.
    nested.setthenmakeDir(name + "/" + name, "logfile", true, false);
    EXPECT_TRUE(fs::is_regular_file(name + "/" + name + "/logfile")) << name;
  }
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
  EXPECT_FALSE(fs::exists("x"));
}

TEST_F(LogTest, NewDirectoriesGetTheUsualPermissions) {
  // A fixed umask makes the result independent of the environment: 0777 without the bits in 022 is
  // 0755. It is restored before the assertions, so a failure cannot leave it changed for later
  // tests.
  const mode_t previous = umask(022);
  Log log;
  log.makeDir("perm", "logfile", false, false);
  umask(previous);
  struct stat info {};
  ASSERT_EQ(stat("perm", &info), 0);
  // st_mode also holds the file type, so only the permission bits are compared.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// No scratch directory is needed because nothing is written. The test relies on nobody having set
// up the shared log earlier in the process; the tests above use local Log objects.
TEST(LogSingleton, OneLogCreatedOnFirstUseAndNotSetUp) {
  Log& log = LogSingleton::getInstance();
  EXPECT_EQ(&log, &LogSingleton::getInstance());
  EXPECT_EQ(&log, LogSingleton::logger);
  EXPECT_FALSE(log.logEstablished);
  EXPECT_EQ(log.dir, "");
  EXPECT_THROW(log.str(), std::runtime_error);
  EXPECT_THROW(log.getDir(), std::runtime_error);
}

}  // namespace
