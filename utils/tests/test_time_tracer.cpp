// Call tracing and timing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "utils/tracer_plus.h"

using namespace Utilities;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The switches are process-wide: every test leaves them off.
class TracerTest : public testing::Test {
 protected:
  void TearDown() override {
    Time_Tracer::instantstack = false;
    Time_Tracer::runningstack = false;
    Time_Tracer::timingon = false;
  }
};

// Searches by name directly, as the set's own lookup would need a key record. Null means that the
// name has not been timed.
const TimingFunction* record_of(const std::string& name) {
  for (const TimingFunction* record : Time_Tracer::timingFunctions)
    if (record->str == name) return record;
  return nullptr;
}

// The tracer needs a variable name: an unnamed temporary would be destroyed, and so finished, at
// the end of its own statement.
void traced_leaf() { Tracer_Plus trace("leaf"); }

void traced_outer() {
  Tracer_Plus trace("outer");
  traced_leaf();
}

TEST_F(TracerTest, WithEverySwitchOffNothingIsWrittenOrRecorded) {
  // Records live as long as the process, so the test compares the count with its starting value
  // and not with zero.
  const auto records = Time_Tracer::timingFunctions.size();
  CaptureStdout();
  {
    Tracer_Plus trace("OrvantaOptions::parse_command_line");
    EXPECT_EQ(static_cast<const std::string&>(trace), "OrvantaOptions::parse_command_line");
    traced_outer();
  }
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(Time_Tracer::stk.empty());
  EXPECT_EQ(Time_Tracer::pad, 0u);
  EXPECT_EQ(Time_Tracer::timingFunctions.size(), records);
}

TEST_F(TracerTest, RunningStackPrintsIndentedStartAndFinishLines) {
  Time_Tracer::setrunningstackon();
  CaptureStdout();
  traced_outer();
  // The indent is two spaces per active call, so leaf at depth 2 has four; the finishing line
  // reuses the indent of its start.
  EXPECT_EQ(GetCapturedStdout(), "  outer\n    leaf\n    finished\n  finished\n");
  EXPECT_TRUE(Time_Tracer::stk.empty());
  EXPECT_EQ(Time_Tracer::pad, 0u);
}

TEST_F(TracerTest, InstantStackHoldsTheRunningNamesInnermostOnTop) {
  Time_Tracer::setinstantstackon();
  {
    Tracer_Plus outer("outer");
    {
      Time_Tracer inner("inner");
      EXPECT_EQ(Time_Tracer::stk.size(), 2u);
      EXPECT_EQ(Time_Tracer::stk.top(), "inner");
      CaptureStdout();
      Time_Tracer::dump_instant_stack();
      // Dumping must leave the stack as it was: the check after the inner scope still expects
      // "outer" on top.
      EXPECT_EQ(GetCapturedStdout(), "inner\nouter\n");
    }
    EXPECT_EQ(Time_Tracer::stk.top(), "outer");
  }
  EXPECT_TRUE(Time_Tracer::stk.empty());
  EXPECT_EQ(Time_Tracer::pad, 0u);
}

TEST_F(TracerTest, TimingSharesOneRecordPerNameAndKeepsItsOwnCopyOfTheName) {
  Time_Tracer::settimingon();
  traced_outer();
  traced_leaf();
  const TimingFunction* leaf = record_of("leaf");
  ASSERT_NE(leaf, nullptr);
  // One call comes from inside traced_outer and one is direct; both add to the same record.
  EXPECT_EQ(leaf->times_called, 2);
  EXPECT_EQ(record_of("outer")->times_called, 1);

  // A name built at run time may be freed while its record lives on.
  auto name = std::make_unique<std::string>("built at run time");
  { Tracer_Plus trace(&(*name)[0]); }
  { Time_Tracer trace(name->c_str()); }
  (*name)[0] = 'X';
  name.reset();
  const TimingFunction* built = record_of("built at run time");
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->times_called, 2);
  // The first letter was changed before the string was freed, so a record that borrowed the
  // caller's buffer could show up under this spelling.
  EXPECT_EQ(record_of("Xuilt at run time"), nullptr);

  std::string dir = (std::filesystem::temp_directory_path() / "utils_timings_XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  Time_Tracer::dump_times(dir);
  std::ifstream in(std::string(dir) + "/timings.txt");
  std::stringstream text;
  text << in.rdbuf();
  // The match stops after name and call count, as the times that follow differ from run to run.
  EXPECT_NE(text.str().find("leaf\t2\t"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("built at run time\t2\t"), std::string::npos) << text.str();
  std::filesystem::remove_all(dir);
}

}  // namespace
