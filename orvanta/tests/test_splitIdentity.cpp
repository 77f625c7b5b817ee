// The identity of a split: new ones are random and distinct, stored and read back, and a file that
// does not hold one is refused naming it.
#include "orvanta/splitIdentity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "orvanta/partMatrixFile.h"

namespace {

namespace fs = std::filesystem;

// 32 hex digits carry 128 bits, so a repeat among 1000 random identities is practically impossible
// and would point to a generator that is not random.
TEST(SplitIdentity, NewIdentitiesAreThirtyTwoHexDigitsAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; i++) {
    const std::string id = Orvanta::newSplitIdentity();
    ASSERT_EQ(id.size(), 32u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // The set drops duplicates, so it reaches 1000 entries only if all are distinct.
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(SplitIdentity, StoredAndReadBackAndAMissingFileHoldsNone) {
  const fs::path dir = fs::temp_directory_path() / ("orvanta_split_identity_" + std::to_string(::getpid()));
  // Clears what an ended run with the same process id may have left.
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EQ(Orvanta::splitIdentityPath(dir.string()), (dir / "SplitId").string());
  EXPECT_EQ(Orvanta::fittedSplitIdentityPath(dir.string()), (dir / "FittedSplitId").string());

  const std::string file = Orvanta::splitIdentityPath(dir.string());
  // A missing file is an ordinary answer, no value; a file with wrong contents throws, as checked
  // below.
  EXPECT_FALSE(Orvanta::readSplitIdentity(file).has_value());
  const std::string id = Orvanta::newSplitIdentity();
  Orvanta::writeSplitIdentity(file, id);
  EXPECT_EQ(Orvanta::readSplitIdentity(file), std::optional<std::string>(id));

  // Among these are 31 and 33 characters, and a text of exactly 32, so the length alone cannot
  // decide.
  for (const std::string& damaged :
       std::vector<std::string>{"", id.substr(1), id + "0", "not an identity at all, but text"}) {
    std::ofstream(file) << damaged;
    try {
      Orvanta::readSplitIdentity(file);
      ADD_FAILURE() << "accepted \"" << damaged << "\"";
    } catch (const Orvanta::PartMatrixError& e) {
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(Orvanta::writeSplitIdentity((dir / "missing" / "SplitId").string(), id), Orvanta::PartMatrixError);
  fs::remove_all(dir);
}

}  // namespace
