// Files written under temporary names and put in place together; what exits and stops undo.
#include "orvanta/stagedFiles.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

TEST(StagedFileNames, TemporariesAreTheFinalNameWithTheProcessId) {
  const std::string own = ".partial-" + std::to_string(::getpid());
  EXPECT_EQ(Orvanta::temporaryPath("parts/part_0/data"), "parts/part_0/data" + own);
  struct Case {
    const char* name;
    bool temporary;
    const char* finalName;
  };
  const Case cases[] = {{"data.partial-12", true, "data"},
                        {"Param_3_samples.partial-9", true, "Param_3_samples"},
                        {"x.partial-1.partial-2", true, "x.partial-1"},
                        {"data.partial-", false, ""},
                        {".partial-12", false, ""},
                        {"data.partial-1x", false, ""},
                        {"data", false, ""}};
  for (const Case& c : cases) {
    std::string finalName;
    EXPECT_EQ(Orvanta::isTemporaryName(c.name, &finalName), c.temporary) << c.name;
    if (c.temporary) {
      EXPECT_EQ(finalName, c.finalName) << c.name;
    }
  }
  EXPECT_TRUE(Orvanta::isOwnTemporaryName("BIC" + own));
  EXPECT_FALSE(Orvanta::isOwnTemporaryName("BIC.partial-0"));
  EXPECT_FALSE(Orvanta::isOwnTemporaryName(own));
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
