// Files written under temporary names and put in place together; what exits and stops undo.
#include "orvanta/stagedFiles.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

fs::path freshDir() {
  const fs::path dir =
      fs::temp_directory_path() /
      ("orvanta_staged_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
       std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename().string());
  return found;
}

// Two files of one group, an earlier version of the first in place.
void stageTwo(Orvanta::StagedFiles& staged, const fs::path& dir) {
  for (const char* name : {"BIC", "AIC"})
    staged.create((dir / name).string(), [&](const std::string& tmp) { writeText(tmp, std::string("new ") + name); });
}

// This host's name as the temporaries carry it, from a temporary name of this process.
std::string thisHost() {
  Orvanta::TemporaryWriter self;
  EXPECT_TRUE(Orvanta::isTemporaryName("x" + Orvanta::temporaryPath(""), nullptr, &self));
  return self.host;
}

TEST(StagedFileNames, TemporariesAreTheFinalNameWithTheHostAndTheProcessId) {
  const std::string host = thisHost();
  ASSERT_FALSE(host.empty());
  for (const char c : host) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_');
  const std::string own = ".partial-" + host + "-" + std::to_string(::getpid());
  EXPECT_EQ(Orvanta::temporaryPath("parts/part_0/data"), "parts/part_0/data" + own);
  struct Case {
    std::string name;
    bool temporary;
    const char* finalName;
    std::string host;  // of the writer
    long long pid;
  };
  const Case cases[] = {{"data.partial-node7-12", true, "data", "node7", 12},
                        {"BIC.partial-node-7.example.org-4711", true, "BIC", "node-7.example.org", 4711},
                        {"data.partial-12", true, "data", host, 12},  // the earlier version's, on this host
                        {"Param_3_samples.partial-9", true, "Param_3_samples", host, 9},
                        {"x.partial-1.partial-h-2", true, "x.partial-1", "h", 2},
                        {"data" + own, true, "data", host, ::getpid()},
                        {"data.partial-", false, "", "", 0},
                        {"data.partial--12", false, "", "", 0},
                        {"data.partial-node7-", false, "", "", 0},
                        {"data.partial-node7", false, "", "", 0},
                        {".partial-h-12", false, "", "", 0},
                        {"data.partial-1x", false, "", "", 0},
                        {"data", false, "", "", 0}};
  for (const Case& c : cases) {
    std::string finalName;
    Orvanta::TemporaryWriter writer;
    EXPECT_EQ(Orvanta::isTemporaryName(c.name, &finalName, &writer), c.temporary) << c.name;
    if (!c.temporary) continue;
    EXPECT_EQ(finalName, c.finalName) << c.name;
    EXPECT_EQ(writer.host, c.host) << c.name;
    EXPECT_EQ(writer.pid, c.pid) << c.name;
    EXPECT_EQ(writer.onThisHost, c.host == host) << c.name;
  }
  EXPECT_EQ(Orvanta::writerOf("node7", 12).describe(), "process 12 on host node7");
  EXPECT_EQ(Orvanta::writerOf(host, 12).describe(), "process 12 on this host");
  EXPECT_TRUE(Orvanta::isOwnTemporaryName("BIC" + own));
  EXPECT_FALSE(Orvanta::isOwnTemporaryName("BIC.partial-0"));
  EXPECT_FALSE(Orvanta::isOwnTemporaryName("BIC.partial-" + std::to_string(::getpid())));
  EXPECT_FALSE(Orvanta::isOwnTemporaryName("BIC.partial-other" + host + "-" + std::to_string(::getpid())));
  EXPECT_FALSE(Orvanta::isOwnTemporaryName(own));
}

// Seconds since this machine started (from /proc/uptime; 0 when it does not tell).
long long secondsSinceBoot() {
  std::ifstream uptime("/proc/uptime");
  double seconds = 0;
  uptime >> seconds;
  return static_cast<long long>(seconds);
}

// Temporaries of runs that have ended may go (also those whose process id a later process took);
// those of runs under way, here or on another host, stay and are waited for; those of another host
// that are neither stay and are not.
TEST(StagedFileNames, OnlyTemporariesOfRunsThatHaveEndedAreStale) {
  const fs::path dir = freshDir();
  const std::string host = thisHost();
  // A process that has ended (and been waited for), and one that runs.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const pid_t running = fork();
  if (running == 0) {
    pause();
    _exit(0);
  }
  const auto age = [&](const std::string& name, long long seconds) {
    writeText(dir / name, "x");
    const fs::path path = dir / name;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    return path.string();
  };
  const long long week = Orvanta::kStaleTemporaryAge;
  struct Case {
    const char* what;
    std::string path;
    bool stale, inUse;
  };
  const std::vector<Case> cases = {
      {"this host, ended", age("a.partial-" + host + "-" + std::to_string(ended), 0), true, false},
      {"this host, running", age("b.partial-" + host + "-" + std::to_string(running), 0), false, true},
      // its id taken by a process that started after the file was last changed: the writer has ended
      {"this host, the id of a later process", age("b2.partial-" + host + "-" + std::to_string(running), 3600), true,
       false},
      {"this host, process 1, from before the boot", age("b3.partial-" + host + "-1", secondsSinceBoot() + 86400),
       true, false},
      {"this process", age("c" + Orvanta::temporaryPath(""), week * 2), false, false},
      {"the earlier format, ended", age("d.partial-" + std::to_string(ended), 0), true, false},
      {"the earlier format, running", age("e.partial-" + std::to_string(running), 0), false, true},
      {"another host, just written", age("f.partial-elsewhere-" + std::to_string(running), 60), false, true},
      {"another host, a day old", age("g.partial-elsewhere-" + std::to_string(running), week / 7), false, false},
      {"another host, old", age("h.partial-elsewhere-" + std::to_string(running), week + 3600), true, false},
      {"another host, gone", (dir / "i.partial-elsewhere-1").string(), false, false},
      {"not a temporary", age("data", week * 2), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Orvanta::isStaleTemporary(c.path), c.stale) << c.what;
    EXPECT_EQ(Orvanta::isTemporaryInUse(c.path), c.inUse) << c.what;
  }
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  EXPECT_TRUE(Orvanta::isStaleTemporary(cases[1].path)) << "once it has ended";
  EXPECT_FALSE(Orvanta::isTemporaryInUse(cases[1].path)) << "once it has ended";
  fs::remove_all(dir);
}

TEST(StagedFiles, PutInPlaceTogetherOrRemovedLeavingTheEarlierFiles) {
  const fs::path dir = freshDir();
  writeText(dir / "BIC", "earlier");
  {
    Orvanta::StagedFiles staged;
    stageTwo(staged, dir);
    EXPECT_EQ(names(dir).size(), 3u);
    EXPECT_EQ(readText(dir / "BIC"), "earlier");
  }
  EXPECT_EQ(names(dir), (std::set<std::string>{"BIC"}));
  EXPECT_EQ(readText(dir / "BIC"), "earlier");

  Orvanta::StagedFiles staged;
  stageTwo(staged, dir);
  EXPECT_EQ(staged.blockedPlace(), "");
  Orvanta::withoutStops([&] { staged.placeAll(); });
  EXPECT_EQ(names(dir), (std::set<std::string>{"AIC", "BIC"}));
  EXPECT_EQ(readText(dir / "BIC"), "new BIC");

  // A directory where a file should go is found before anything is renamed.
  fs::create_directories(dir / "BIC2");
  Orvanta::StagedFiles blocked;
  blocked.create((dir / "BIC2").string(), [&](const std::string& tmp) { writeText(tmp, "x"); });
  EXPECT_EQ(blocked.blockedPlace(), (dir / "BIC2").string());
  EXPECT_THROW(blocked.placeAll(), std::runtime_error);
  fs::remove_all(dir);
}

// The one step of putting a group in place: a check that refuses, a place taken by a directory or a
// temporary removed by another program change nothing; otherwise every file is put in place.
TEST(StagedFiles, PutInPlaceChecksEverythingBeforeTheFirstRename) {
  const fs::path dir = freshDir();
  writeText(dir / "BIC", "earlier");
  struct Case {
    const char* what;
    std::function<void(Orvanta::StagedFiles&)> before;
    std::function<void()> lastCheck;
    const char* message;  // empty: put in place
  };
  const std::vector<Case> cases = {
      {"a check that refuses", [](Orvanta::StagedFiles&) {}, [] { throw std::runtime_error("refused"); }, "refused"},
      {"a directory in a place", [&](Orvanta::StagedFiles&) { fs::create_directories(dir / "AIC"); }, {},
       "something other than a file is there"},
      {"a temporary gone", [&](Orvanta::StagedFiles&) { fs::remove(dir / ("AIC" + Orvanta::temporaryPath(""))); }, {},
       "is gone"},
      {"everything there", [](Orvanta::StagedFiles&) {}, [] {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Orvanta::StagedFiles staged;
    stageTwo(staged, dir);
    c.before(staged);
    std::string error;
    try {
      Orvanta::putInPlace(staged, c.lastCheck);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    if (*c.message) {
      EXPECT_EQ(readText(dir / "BIC"), "earlier");
      EXPECT_EQ(staged.missingTemporary().empty(), std::string(c.what) != "a temporary gone");
    } else {
      EXPECT_EQ(readText(dir / "BIC"), "new BIC");
      EXPECT_EQ(readText(dir / "AIC"), "new AIC");
    }
    fs::remove_all(dir / "AIC");
  }
  fs::remove_all(dir);
}

TEST(StagedFiles, AnExitRemovesTheTemporaries) {
  const fs::path dir = freshDir();
  EXPECT_EXIT(
      {
        Orvanta::StagedFiles staged;
        stageTwo(staged, dir);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(names(dir).empty());
  fs::remove_all(dir);
}

// In a child with the stop signals taken: `body` runs, then the child waits to be ended.
int endOfChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    const Orvanta::StopSignals stops;
    body();
    for (int i = 0; i < 100; i++) usleep(50000);
    _exit(0);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFSIGNALED(raw) ? 1000 + WTERMSIG(raw) : WEXITSTATUS(raw);
}

TEST(StopSignals, AStopRemovesTheTemporariesAndEndsTheProcessBySignal) {
  const fs::path dir = freshDir();
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EQ(endOfChild([&] {
                static Orvanta::StagedFiles staged;
                stageTwo(staged, dir);
                kill(getpid(), sig);
              }),
              1000 + sig);
    EXPECT_TRUE(names(dir).empty()) << sig;
  }
  fs::remove_all(dir);
}

TEST(StopSignals, AStopWaitsForTheRenamesUnderWay) {
  const fs::path dir = freshDir();
  writeText(dir / "BIC", "earlier");
  EXPECT_EQ(endOfChild([&] {
              static Orvanta::StagedFiles staged;
              stageTwo(staged, dir);
              Orvanta::withoutStops([&] {
                kill(getpid(), SIGTERM);
                usleep(100000);
                staged.placeAll();
              });
            }),
            1000 + SIGTERM);
  EXPECT_EQ(names(dir), (std::set<std::string>{"AIC", "BIC"}));
  EXPECT_EQ(readText(dir / "BIC"), "new BIC");
  fs::remove_all(dir);
}

// Started under nohup (SIGHUP ignored) or as a script's `prog &` (SIGINT ignored), a program keeps
// those signals ignored; a write to a closed pipe fails with EPIPE instead of ending it.
TEST(StopSignals, SignalsIgnoredFromTheStartStayIgnoredAndAClosedPipeStopsNothing) {
  const fs::path dir = freshDir();
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    const Orvanta::StopSignals stops;
    static Orvanta::StagedFiles staged;
    stageTwo(staged, dir);
    kill(getpid(), SIGHUP);
    kill(getpid(), SIGINT);
    int ends[2];
    if (pipe(ends) != 0) _exit(2);
    close(ends[0]);
    const bool failed = write(ends[1], "x", 1) < 0 && errno == EPIPE;
    staged.placeAll();
    _exit(failed ? 0 : 1);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << (WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw));
  EXPECT_EQ(names(dir), (std::set<std::string>{"AIC", "BIC"}));
  fs::remove_all(dir);
}

}  // namespace
