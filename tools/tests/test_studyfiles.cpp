// The helpers shared by dicer and joiner: model lookup, division into parts, part files, cleanup.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "orvanta/stagedFiles.h"
#include "study_fixture.h"
#include "tools/outputsave.h"
#include "tools/partscleanup.h"
#include "tools/partslock.h"
#include "tools/studyparts.h"
#include "tools/studyprogram.h"

namespace {

using namespace studytest;

// A model name is whatever follows the prefix in the last path component, so "dicer_ball_stick"
// gives "ball_stick" with its inner underscore kept. The prefix has to open that component:
// "splitter" inside a dicer_study folder gives an empty name, and so do a bare "dicer_" and an
// empty path. A backslash ends a folder name just as a slash does.
TEST(StudyModelLookup, NameComesFromTheExecutablesOwnFileName) {
  struct Case {
    const char* exe;
    const char* prefix;
    const char* model;
  };
  const Case cases[] = {
      {"/opt/tools/bin/dicer_mymodel", "dicer_", "mymodel"},
      {"/opt/tools/bin/joiner_tensor", "joiner_", "tensor"},
      {"/home/u/dicer_study/bin/dicer_tensor", "dicer_", "tensor"},  // the folder name does not count
      {"/home/u/dicer_study/bin/splitter", "dicer_", ""},
      {"/home/u/joiner_x/dicer_ball_stick", "dicer_", "ball_stick"},
      {"/opt/bin/dicer_", "dicer_", ""},
      {"C:\\bin\\dicer_m", "dicer_", "m"},
      {"", "dicer_", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Tools::modelNameFromExecutable(c.exe, c.prefix), c.model) << c.exe;

  // The description is looked for beside the executable: the folder stays, and the file name
  // becomes the model name followed by "_priors".
  EXPECT_EQ(Tools::modelDescriptionPath("/opt/tools/bin/dicer_mymodel", "dicer_"), "/opt/tools/bin/mymodel_priors");
  try {
    Tools::modelDescriptionPath("/home/u/dicer_study/bin/splitter", "dicer_");
    FAIL() << "no model name in the file name must be an error";
  } catch (const Tools::StudyError& e) {
    // The caller is expected to turn this status into the exit code, and the text has to point at
    // --priors, the option that makes a model name in the file name unnecessary.
    EXPECT_EQ(e.status(), -1);
    EXPECT_NE(std::string(e.what()).find("--priors"), std::string::npos) << e.what();
  }
  // With --priors the executable's name is not needed.
  EXPECT_EQ(Tools::modelDescriptionFor("no_such_prefix_", "my_priors"), "my_priors");
}

// Each part but the last gets nvoxels / nParts rounded down, and the last takes what is left. For
// 11 voxels in 4 parts that is 2, 2, 2 and 11 - 3 * 2 = 5, so the last part can be more than twice
// the size of the others.
TEST(StudyPartDivision, IntegerDivisionWithTheRemainderInTheLastPart) {
  struct Case {
    // The voxel count is 64 bits wide while the part count is a plain int; the case of 6000000000
    // voxels would overflow if the range were computed in int.
    std::int64_t nvoxels;
    int nParts;
    std::vector<std::int64_t> counts;
  };
  const Case cases[] = {
      {10, 3, {3, 3, 4}},
      {10, 1, {10}},
      {11, 4, {2, 2, 2, 5}},
      {6, 5, {1, 1, 1, 1, 2}},
      {6000000000LL, 2, {3000000000LL, 3000000000LL}},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    // Carries the expected start of the next part. Comparing it with each range's first column
    // shows that the ranges leave no gap and do not overlap, and its final value shows that no
    // voxel is lost at the end.
    std::int64_t next = 0;
    for (int i = 0; i < c.nParts; i++) {
      const Tools::PartRange r = Tools::partColumns(c.nvoxels, c.nParts, i);
      EXPECT_EQ(r.first, next) << c.nvoxels << " in " << c.nParts << ", part " << i;
      EXPECT_EQ(r.count, c.counts[static_cast<std::size_t>(i)]) << c.nvoxels << " in " << c.nParts << ", part " << i;
      next += r.count;
    }
    EXPECT_EQ(next, c.nvoxels);
  }
  EXPECT_EQ(Tools::partFilePath("parts/part_", 10, "data"), "parts/part_10/data");
}

// Checks the layout on disk through a separate reader: a header with the dimensions and byte
// count, then the values as doubles, column after column.
TEST(StudySavePart, WritesTheColumnsOfOnePartAndReportsAFailedWrite) {
  const fs::path dir = scratchDir();
  fs::create_directories(dir / "part_1");
  Matrix m(3, 4);
  // The matrix counts rows and columns from 1, and each value spells its own position: 23 is
  // column 2, row 3. A transposed or shifted write therefore shows up in the values themselves.
  for (int c = 1; c <= 4; c++)
    for (int r = 1; r <= 3; r++) m(r, c) = 10 * c + r;
  // The range counts columns from 0, unlike the matrix, so first 1 and count 2 select matrix
  // columns 2 and 3, whose values are 21 to 23 and 31 to 33.
  Tools::save_part(m, Tools::PartRange{1, 2}, (dir / "part_").string(), "data", 1);
  const PartFile p = readPartFile(dir / "part_1" / "data");
  EXPECT_EQ(p.cols, 2);
  EXPECT_EQ(p.rows, 3);
  EXPECT_EQ(p.byteCount, 48);
  EXPECT_EQ(p.values, (std::vector<double>{21, 22, 23, 31, 32, 33}));
  // The 3 x 2 doubles take 48 bytes, the byte count stored in the header; the header itself
  // accounts for the other 16.
  EXPECT_EQ(fs::file_size(dir / "part_1" / "data"), 64u);

  Tools::save_constant_part(2.5, 3, (dir / "part_").string(), "ParamInit_0", 1);
  EXPECT_EQ(readPartFile(dir / "part_1" / "ParamInit_0").values, (std::vector<double>{2.5, 2.5, 2.5}));

  // A missing part directory, or a directory where the file should be, is an error naming the file.
  fs::create_directories(dir / "part_1" / "FixParam_0");
  // Each pair holds a part number and a file name. Part 7 has no directory, while in part 1 a
  // directory already occupies the name FixParam_0, so both writes fail although the matrix and
  // the range are valid.
  for (const auto& target : {std::make_pair(7, std::string("data")), std::make_pair(1, std::string("FixParam_0"))}) {
    try {
      Tools::save_part(m, Tools::PartRange{0, 4}, (dir / "part_").string(), target.second, target.first);
      FAIL() << "writing " << target.second << " must fail";
    } catch (const Tools::StudyError& e) {
      EXPECT_NE(e.status(), 0);
      EXPECT_NE(std::string(e.what()).find(Tools::partFilePath((dir / "part_").string(), target.first, target.second)),
                std::string::npos)
          << e.what();
    }
  }
}

// The parts' columns read whole, as one matrix.
Matrix joinPartFiles(const std::string& prefix, const std::string& name, int& nsamples, int nParts,
                     std::int64_t expectedColumns) {
  // Building the PartColumns checks the part files and throws StudyError on a bad one, so the
  // matrix below is sized only from accepted headers. nsamples goes in by reference: a value of -1
  // is replaced here by the row count found in part 0.
  const Tools::PartColumns parts(prefix, name, nsamples, nParts, expectedColumns);
  Matrix joined;
  joined.ReSize(parts.rows(), static_cast<int>(parts.columns()));
  Tools::PartColumns::Cursor cursor;
  // The matrix keeps its values column by column, the same order as the part files, so the whole
  // range can be read straight into its storage.
  parts.read(0, parts.columns(), joined.Store(), cursor);
  return joined;
}

// Three part directories with 1, 2 and 3 voxels, so six columns in all. The unequal sizes make a
// wrong column offset visible: part 0 supplies column 0, part 1 columns 1 and 2, part 2 columns 3
// to 5.
class StudyJoinParts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchDir();
    for (int i = 0; i < 3; i++) fs::create_directories(dir / ("part_" + std::to_string(i)));
    // Part i holds i + 1 voxels of 2 rows: values 100 i + 10 c + r.
    for (int i = 0; i < 3; i++) writePart(i, "Param_0_samples", 2, i + 1);
  }
  void writePart(int i, const std::string& name, int rows, int cols) {
    std::vector<double> v;
    // Columns run in the outer loop because the file stores one whole column after another. Both
    // indices start at 0: part 2, column 1, row 0 holds 200 + 10 + 0 = 210.
    for (int c = 0; c < cols; c++)
      for (int r = 0; r < rows; r++) v.push_back(100 * i + 10 * c + r);
    writePartFile(file(i, name), rows, cols, v);
  }
  fs::path file(int i, const std::string& name) const { return dir / ("part_" + std::to_string(i)) / name; }
  std::string prefix() const { return (dir / "part_").string(); }
  fs::path dir;
};

TEST_F(StudyJoinParts, JoinsColumnsInPartOrder) {
  int nsamples = 2;
  const Matrix m = joinPartFiles(prefix(), "Param_0_samples", nsamples, 3, 6);
  ASSERT_EQ(m.Nrows(), 2);
  ASSERT_EQ(m.Ncols(), 6);
  // One value from part 0, two from part 1 and three from part 2. The hundreds digit tells the
  // part and the tens digit the column within it, and the second row is larger by 1 throughout.
  const double firstRow[] = {0, 100, 110, 200, 210, 220};
  for (int c = 0; c < 6; c++) {
    EXPECT_EQ(m(1, c + 1), firstRow[c]);
    EXPECT_EQ(m(2, c + 1), firstRow[c] + 1);
  }
  // -1 takes the row count of part 0.
  for (int i = 0; i < 3; i++) writePart(i, "PredictedSignal", 5, i + 1);
  nsamples = -1;
  EXPECT_EQ(joinPartFiles(prefix(), "PredictedSignal", nsamples, 3, 6).Nrows(), 5);
  EXPECT_EQ(nsamples, 5);
}

// Column ranges read from any thread, across part boundaries, are the joined matrix's columns; a
// file replaced or rewritten after the check is refused when read, as a part that changed.
TEST_F(StudyJoinParts, ReadsColumnRangesAcrossParts) {
  int nsamples = 2;
  const Matrix joined = joinPartFiles(prefix(), "Param_0_samples", nsamples, 3, 6);
  const Tools::PartColumns parts(prefix(), "Param_0_samples", nsamples, 3, 6);
  ASSERT_EQ(parts.rows(), 2);
  ASSERT_EQ(parts.columns(), 6);
  // Pairs of first column and column count. {1, 2} is exactly part 1, while {2, 4} starts at the
  // second column of part 1 and runs through all of part 2.
  const std::pair<int, int> ranges[] = {{0, 6}, {0, 1}, {1, 2}, {2, 4}, {5, 1}, {3, 3}};
  int wrong = 0;
#pragma omp parallel for reduction(+ : wrong)
  // All threads share the one const PartColumns, but each iteration has its own cursor, since a
  // cursor carries the open part file and changes during a read. Mismatches are summed by the
  // reduction and checked once after the loop.
  for (int r = 0; r < 6; r++) {
    Tools::PartColumns::Cursor cursor;
    // The second pass reuses the cursor from where the first one ended. After the range {0, 6} it
    // stands in part 2, so the repeated read has to find its way back to part 0.
    for (int repeat = 0; repeat < 2; repeat++) {
      std::vector<double> got(2 * ranges[r].second);
      parts.read(ranges[r].first, ranges[r].second, got.data(), cursor);
      // With two rows, column n starts at index 2 * n of the joined storage.
      for (int k = 0; k < 2 * ranges[r].second; k++) wrong += got[k] != joined.Store()[2 * ranges[r].first + k];
    }
  }
  EXPECT_EQ(wrong, 0);
  std::vector<double> got(12);
  Tools::PartColumns::Cursor cursor;
  // Columns 4 to 6 are asked for and the last one is 5. The refusal concerns the range alone, so
  // changedPart still reports nothing afterwards.
  EXPECT_THROW(parts.read(4, 3, got.data(), cursor), Tools::StudyError);  // past the last column
  EXPECT_EQ(parts.changedPart(), "");
  const std::string changed = "The part " + prefix() + "1 changed while joiner read it (split or fitted again): "
                              "nothing is written; run joiner again once the fits are done";
  // Part 1 replaced by a file of the same content (as a refit puts its results in place), or cut short.
  const auto replaceByCopy = [&] {
    // The copy has the same size and bytes and ends up under the same name, yet it is a different
    // file. Comparing contents or sizes would not notice it.
    fs::copy_file(file(1, "Param_0_samples"), file(1, "copy"));
    fs::rename(file(1, "copy"), file(1, "Param_0_samples"));
  };
  // An intact part 1 has 16 bytes of header and 2 x 2 doubles, 48 bytes in all; 40 cuts off its
  // last value.
  const auto cutShort = [&] { fs::resize_file(file(1, "Param_0_samples"), 40); };
  for (const auto& change : std::vector<std::function<void()>>{replaceByCopy, cutShort}) {
    // A new object for each change, because the state compared later is the one recorded when the
    // files were checked.
    const Tools::PartColumns checked(prefix(), "Param_0_samples", nsamples, 3, 6);
    Tools::PartColumns::Cursor fresh;
    std::vector<double> first(2);
    // Only part 0 is opened before the change, so the later read over all six columns goes from an
    // unchanged, already open file into the changed one.
    checked.read(0, 1, first.data(), fresh);  // part 0 open in the cursor
    change();
    EXPECT_EQ(checked.changedPart(), prefix() + "1");
    try {
      checked.read(0, 6, got.data(), fresh);
      ADD_FAILURE() << "a changed part file was read";
    } catch (const Tools::StudyError& e) {
      EXPECT_EQ(e.what(), changed);
      EXPECT_EQ(e.status(), -1);
    }
    // Puts an intact part 1 back, so that the next change, and the removal tested after the loop,
    // start from files that pass the check.
    writePart(1, "Param_0_samples", 2, 2);
  }
  const Tools::PartColumns checked(prefix(), "Param_0_samples", nsamples, 3, 6);
  // A file that has vanished counts as a changed part too, under the same name as a replaced one.
  fs::remove(file(1, "Param_0_samples"));
  EXPECT_EQ(checked.changedPart(), prefix() + "1");
}

// Only part 1 is damaged, between two good neighbours, and every kind of damage has to give the
// same message naming its file. The message belongs to a header that disagrees with itself, with
// the real file size or with the expected row count.
TEST_F(StudyJoinParts, RejectsEveryCorruptOrMismatchedFileBeforeAllocating) {
  struct Case {
    const char* what;
    std::int32_t rows, cols;
    std::int64_t byteCount;  // -1: correct
    std::size_t values;      // values actually stored
  };
  // A correct 2 x 2 file holds 32 bytes of values, so 64 is too large and 16 too small. The case
  // with 3 rows is consistent in itself and fails only against nsamples = 2. The last header
  // announces 2 * 2^30 * 8 bytes, or 16 GiB, over four stored values, and must be refused before a
  // matrix of that size is requested.
  const Case cases[] = {
      {"byte count larger than rows x cols x 8", 2, 2, 64, 4},
      {"byte count smaller", 2, 2, 16, 4},
      {"values end early", 2, 2, -1, 3},
      {"no columns", 2, 0, -1, 0},
      {"negative rows", -2, 2, -1, 4},
      {"rows other than expected", 3, 2, -1, 6},
      {"header announces 2^30 voxels", 2, 1 << 30, -1, 4},
  };
  for (const Case& c : cases) {
    writePartFile(file(1, "Param_0_samples"), c.rows, c.cols, std::vector<double>(c.values, 1.0), c.byteCount);
    // Set anew for each case, because the join can write to it through the reference.
    int nsamples = 2;
    try {
      joinPartFiles(prefix(), "Param_0_samples", nsamples, 3, 6);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Tools::StudyError& e) {
      EXPECT_EQ(e.status(), -1) << c.what;
      EXPECT_EQ(std::string(e.what()), "The amount of data in the intermediate output file: " +
                                           file(1, "Param_0_samples").string() + " is not correct.")
          << c.what;
    }
  }
  // A truncated header and a missing file give the same message.
  std::ofstream(file(1, "Param_0_samples").string(), std::ios::binary).write("\x02\0\0\0", 4);
  int nsamples = 2;
  EXPECT_THROW(joinPartFiles(prefix(), "Param_0_samples", nsamples, 3, 6), Tools::StudyError);
  fs::remove(file(1, "Param_0_samples"));
  EXPECT_THROW(joinPartFiles(prefix(), "Param_0_samples", nsamples, 3, 6), Tools::StudyError);
}

TEST_F(StudyJoinParts, LaterPartWithOtherRowCountAndVoxelTotalsAreChecked) {
  // Each of these files is valid by itself. With nsamples at -1, part 0 fixes the row count at 5,
  // and part 2 then fails with its 4 rows.
  writePart(0, "PredictedSignal", 5, 1);
  writePart(1, "PredictedSignal", 5, 2);
  writePart(2, "PredictedSignal", 4, 3);
  int nsamples = -1;
  EXPECT_THROW(joinPartFiles(prefix(), "PredictedSignal", nsamples, 3, 6), Tools::StudyError);

  nsamples = 2;
  try {
    joinPartFiles(prefix(), "Param_0_samples", nsamples, 3, 7);  // the mask has one voxel more
    FAIL();
  } catch (const Tools::StudyError& e) {
    // A wrong voxel total has status 1, apart from the -1 of a damaged file: here every part is
    // readable, but together they hold 6 columns where 7 are expected.
    EXPECT_EQ(e.status(), 1);
  }
  // Zero parts is an error as well, not an empty join.
  EXPECT_THROW(joinPartFiles(prefix(), "Param_0_samples", nsamples, 0, 6), Tools::StudyError);
}

TEST(StudyPartFileNames, OnlyTheProgramsOwnNames) {
  // A name has to match as a whole, with digits alone in the numbered place: "ParamInit_12"
  // passes, while "ParamInit_", "FixParam_-1" and "data.bak" do not.
  for (const char* name : {"data", "ParamInit_0", "ParamInit_12", "FixParam_3", "Param_0_samples", "Param_10_samples",
                           "Tau_samples", "PredictedSignal", "BIC", "AIC", "SplitId", "FittedSplitId"})
    EXPECT_TRUE(Tools::isPartFileName(name)) << name;
  for (const char* name : {"data.bak", "ParamInit_", "ParamInit_x", "Param__samples", "Param_1_samples.nii", "notes",
                           "BIC2", "FixParam_-1", "SplitId.txt", ""})
    EXPECT_FALSE(Tools::isPartFileName(name)) << name;
  // The split's identity belongs to the split, the one recorded beside the results to the results.
  EXPECT_FALSE(Tools::isResultFileName("SplitId"));
  EXPECT_TRUE(Tools::isResultFileName("FittedSplitId"));
}

// Two part directories with six program files each, and an output directory beside them. The
// contents are a plain "x", since cleanup goes by names and by the state of the files.
class StudyCleanup : public ::testing::Test {
 protected:
  // Some tests call this again by hand to rebuild the tree after a removal has taken it away. The
  // paths stay the same, so a lock path computed earlier remains valid.
  void SetUp() override {
    root = scratchDir();
    parts = root / "parts";
    for (int i = 0; i < 2; i++) {
      const fs::path d = parts / ("part_" + std::to_string(i));
      fs::create_directories(d);
      for (const char* name : {"data", "FixParam_0", "Param_0_samples", "Param_6_samples", "BIC", "AIC"})
        writeText(d / name, "x");
    }
    fs::create_directories(root / "out");
  }
  // The files of the programs in partsdir noted, then removed.
  static Tools::CleanupReport removeParts(const std::string& partsdir, const std::string& outputdir) {
    // The note is taken as an argument, just before the removal starts, so no file counts as
    // written since. Tests that need a change in between take the note themselves.
    return Tools::removePartsDirectory(partsdir, 2, outputdir, Tools::notePartFiles(partsdir, 2));
  }
  fs::path root, parts;
};

TEST_F(StudyCleanup, RemovesTheProgramsFilesAndThenTheEmptiedDirectories) {
  const Tools::CleanupReport report = removeParts(parts.string(), (root / "out").string());
  EXPECT_TRUE(report.skipped.empty());
  EXPECT_TRUE(report.kept.empty());
  EXPECT_TRUE(report.partsDirectoryRemoved);
  EXPECT_FALSE(fs::exists(parts));
  EXPECT_TRUE(fs::exists(root / "out"));
}

// The lock file of a killed dicer goes with the parts; one that another run holds keeps them; the
// merge's own goes, released, before the parts directory.
TEST_F(StudyCleanup, ALockLeftByAKilledDicerGoesAndAHeldOneStays) {
  const std::string lock = Tools::RunLock::partsLockPath(parts.string());
  // The file is there but no process holds it. Its existence alone therefore must not count as a
  // held lock.
  writeText(lock, "elsewhere 7\n");
  EXPECT_TRUE(removeParts(parts.string(), (root / "out").string()).partsDirectoryRemoved);
  EXPECT_FALSE(fs::exists(parts));

  SetUp();
  {
    // Held by this process but not handed to the cleanup, which must then treat it as another
    // run's. The inner block ends its life, and its destructor removes the lock file, as the check
    // after the block shows.
    const Tools::RunLock held = Tools::RunLock::partsDirectory(parts.string(), "dicer");
    const Tools::CleanupReport report = removeParts(parts.string(), (root / "out").string());
    EXPECT_FALSE(report.partsDirectoryRemoved);
    EXPECT_EQ(report.kept, std::vector<std::string>{lock});
    EXPECT_TRUE(fs::exists(lock));
  }
  EXPECT_FALSE(fs::exists(lock));

  SetUp();
  // Not const, because the cleanup releases it through the pointer passed last. That pointer marks
  // the lock as the caller's own; otherwise it would keep the parts directory in place, as in the
  // case above.
  Tools::RunLock own = Tools::RunLock::partsDirectory(parts.string(), "joiner");
  const Tools::CleanupReport report = Tools::removePartsDirectory(
      parts.string(), 2, (root / "out").string(), Tools::notePartFiles(parts.string(), 2), {}, &own);
  EXPECT_TRUE(report.partsDirectoryRemoved);
  EXPECT_FALSE(own.held());
  EXPECT_FALSE(fs::exists(parts));
}

// A parts directory's lock names its holder to the run it refuses, program and process; an output
// directory's likewise.
TEST_F(StudyCleanup, ALockHeldRefusesAtOnceNamingItsHolder) {
  const std::string self = "process " + std::to_string(getpid()) + " on this host";
  struct Case {
    const char* holder;
    const char* program;
    std::string message;
  };
  // The holder decides what is said to be going on (splitting or merging), and the refused program
  // decides the ending (changed or written, and which one to run again). The message opens with
  // "Another" when both are the same program and with "A" when they differ.
  const std::vector<Case> cases = {
      {"dicer", "dicer", "Another dicer (" + self + ") is splitting into the parts directory " + parts.string() +
                             ": nothing is changed; run dicer again once it has ended, or stop it first"},
      {"joiner", "dicer", "A joiner (" + self + ") is merging the parts directory " + parts.string() +
                              ": nothing is changed; run dicer again once it has ended, or stop it first"},
      {"dicer", "joiner", "A dicer (" + self + ") is splitting into the parts directory " + parts.string() +
                              ": nothing is written; run joiner again once it has ended, or stop it first"},
      {"joiner", "joiner", "Another joiner (" + self + ") is merging the parts directory " + parts.string() +
                               ": nothing is written; run joiner again once it has ended, or stop it first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " beside " + c.holder);
    // Released at the end of each pass, so the next case can take the same lock under another
    // name. Both attempts come from this one process, so the lock must also refuse a second holder
    // within a process.
    const Tools::RunLock held = Tools::RunLock::partsDirectory(parts.string(), c.holder);
    try {
      const Tools::RunLock second = Tools::RunLock::partsDirectory(parts.string(), c.program);
      ADD_FAILURE() << "taken twice";
    } catch (const Tools::StudyError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.status(), Tools::kInputErrorStatus);
    }
  }
  const std::string out = (root / "out").string();
  const Tools::RunLock merging = Tools::RunLock::outputDirectory(out);
  try {
    const Tools::RunLock second = Tools::RunLock::outputDirectory(out);
    ADD_FAILURE() << "taken twice";
  } catch (const Tools::StudyError& e) {
    EXPECT_EQ(std::string(e.what()), "Another joiner (" + self +
                                         ") is putting the images of its merge in place in the output directory " +
                                         out + ": nothing is written; run joiner again once it has ended, or stop "
                                         "it first");
  }
}

// Only the files noted go: one replaced since (a new fit's result), one rewritten in place and one
// that appeared since stay, named in the warning, with their directories; two notes tell the part
// that changed between them.
TEST_F(StudyCleanup, FilesWrittenSinceTheyWereNotedStay) {
  // Two parts of six files make 12 entries. This early note stands for the state that was merged;
  // everything done to part_1 below comes after it.
  const Tools::NotedPartFiles merged = Tools::notePartFiles(parts.string(), 2);
  EXPECT_EQ(merged.size(), 12u);
  const fs::path part1 = parts / "part_1";
  // Writing under another name and renaming puts a new file in the old one's place, the append to
  // data changes the same file, and FittedSplitId has no entry in the note at all. Each has to be
  // recognised in its own way.
  writeText(part1 / "Param_0_samples.new", "a new fit");
  fs::rename(part1 / "Param_0_samples.new", part1 / "Param_0_samples");
  writeText(part1 / "FittedSplitId", "a new fit");
  std::ofstream(part1 / "data", std::ios::app) << "rewritten in place";
  EXPECT_EQ(Tools::changedPartDirectory(merged, merged), "");
  EXPECT_EQ(Tools::changedPartDirectory(merged, Tools::notePartFiles(parts.string(), 2)), part1.string());
  // An entry missing from either note counts as a change, so the comparison gives part_0 in both
  // directions.
  Tools::NotedPartFiles fewer = merged;
  fewer.erase((parts / "part_0" / "BIC").string());
  EXPECT_EQ(Tools::changedPartDirectory(merged, fewer), (parts / "part_0").string());
  EXPECT_EQ(Tools::changedPartDirectory(fewer, merged), (parts / "part_0").string());

  const Tools::CleanupReport report = Tools::removePartsDirectory(parts.string(), 2, (root / "out").string(), merged);
  EXPECT_FALSE(fs::exists(parts / "part_0"));
  EXPECT_FALSE(fs::exists(part1 / "BIC"));
  EXPECT_FALSE(report.partsDirectoryRemoved);
  EXPECT_TRUE(report.kept.empty());
  std::vector<std::string> newer = report.newer;
  // Sorted because the report promises no order here. Capitals come before small letters, which
  // puts "data" last.
  std::sort(newer.begin(), newer.end());
  EXPECT_EQ(newer, (std::vector<std::string>{(part1 / "FittedSplitId").string(), (part1 / "Param_0_samples").string(),
                                             (part1 / "data").string()}));
  for (const char* name : {"Param_0_samples", "FittedSplitId", "data"}) EXPECT_TRUE(fs::exists(part1 / name)) << name;
  // Searching backwards from position 0 can match only at the start, so this tests how the warning
  // begins and leaves the list of files after it open.
  EXPECT_EQ(Tools::newerWarning(report, parts.string()).rfind("Left in the parts directory, written by another run "
                                                             "while joiner ran (a new split or fit, not merged): ", 0),
            0u);
}

TEST_F(StudyCleanup, KeepsForeignFilesAndNeverFollowsLinks) {
  writeText(root / "precious", "keep me");
  fs::create_directories(root / "elsewhere");
  writeText(root / "elsewhere" / "data", "keep me too");
  writeText(parts / "part_0" / "notes.txt", "mine");
  writeText(parts / "part_0" / "notes.txt.partial-12", "mine too");        // not a temporary of a part file
  // Gives a process number that really belonged to a process and is no longer running. The child
  // leaves through _exit so that it does not run the test program's exit handlers, and waitpid
  // reaps it, since an unreaped child would still exist as a process.
  const pid_t killed = fork();  // a process that has ended, as a killed fit has
  if (killed == 0) _exit(0);
  waitpid(killed, nullptr, 0);
  const std::string leftBehind = "Param_0_samples.partial-" + std::to_string(killed);
  writeText(parts / "part_0" / leftBehind, "left by a killed fit");
  fs::create_symlink(root / "precious", parts / "part_0" / "Param_1_samples");  // a link named like a result
  // The real part_1 has to go first, because the link to the outside directory takes its name.
  fs::remove_all(parts / "part_1");
  fs::create_directory_symlink(root / "elsewhere", parts / "part_1");  // a part directory that is a link
  fs::create_directories(parts / "part_5");                             // beyond --nParts
  writeText(parts / "part_5" / "data", "x");

  const Tools::CleanupReport report = removeParts(parts.string(), (root / "out").string());
  EXPECT_FALSE(report.partsDirectoryRemoved);
  EXPECT_EQ(readText(root / "precious"), "keep me");
  EXPECT_EQ(readText(root / "elsewhere" / "data"), "keep me too");
  EXPECT_TRUE(fs::exists(parts / "part_0" / "notes.txt"));
  EXPECT_FALSE(fs::exists(parts / "part_0" / leftBehind));
  EXPECT_TRUE(fs::is_symlink(parts / "part_0" / "Param_1_samples"));
  EXPECT_FALSE(fs::exists(parts / "part_0" / "data"));
  EXPECT_FALSE(fs::exists(parts / "part_0" / "BIC"));
  EXPECT_TRUE(fs::exists(parts / "part_5" / "data"));
  // The linked part_1 and the surplus part_5 are reported as directories, without their contents.
  // Together with the equal sizes checked below, finding each entry shows that nothing else was
  // kept, whatever the order.
  const std::vector<std::string> expected = {(parts / "part_0" / "notes.txt").string(),
                                             (parts / "part_0" / "notes.txt.partial-12").string(),
                                             (parts / "part_0" / "Param_1_samples").string(),
                                             (parts / "part_1").string(), (parts / "part_5").string()};
  for (const std::string& e : expected)
    EXPECT_NE(std::find(report.kept.begin(), report.kept.end(), e), report.kept.end()) << e;
  EXPECT_EQ(report.kept.size(), expected.size());
}

// Before a part's data is rewritten its results go, links among them (not what they point to);
// the inputs and the user's files stay.
TEST_F(StudyCleanup, ResultsOfAnEarlierFitGoBeforeThePartsDataIsRewritten) {
  const fs::path part = parts / "part_0";
  writeText(root / "precious", "keep me");
  fs::create_symlink(root / "precious", part / "PredictedSignal");
  for (const char* name : {"Tau_samples", "ParamInit_0", "Param_1_samples.nii", "notes"}) writeText(part / name, "x");
  fs::create_directories(part / "Param_2_samples");  // not a file: left for the join to reject

  // The returned names are those removed, in sorted order. The link counts as a result and is
  // removed itself, whereas "Param_1_samples.nii" is no result name and the directory
  // Param_2_samples is passed over.
  EXPECT_EQ(Tools::removeFitResults(part.string()),
            (std::vector<std::string>{"AIC", "BIC", "Param_0_samples", "Param_6_samples", "PredictedSignal",
                                      "Tau_samples"}));
  std::set<std::string> left;
  for (fs::directory_iterator it(part), end; it != end; ++it) left.insert(it->path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"data", "FixParam_0", "ParamInit_0", "Param_1_samples.nii", "notes",
                                         "Param_2_samples"}));
  EXPECT_EQ(readText(root / "precious"), "keep me");
  // A second call finds nothing to remove and that is no error, but a part directory that does not
  // exist is.
  EXPECT_TRUE(Tools::removeFitResults(part.string()).empty());
  EXPECT_THROW(Tools::removeFitResults((parts / "part_9").string()), Tools::StudyError);
}

// A dicer removes the temporaries that runs which have ended left, and names those of runs under way
// (on this host, or recent ones of another host), which stay; so does a part directory of an earlier
// split into more parts that holds one.
TEST_F(StudyCleanup, TemporariesOfRunsUnderWayStayAndThoseOfEndedRunsGo) {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string own = Orvanta::temporaryPath("");  // ".partial-<this host>-<this process>"
  // ".partial-" is 9 characters long, and the process number follows the last hyphen. Searching
  // from the end keeps a host name that contains hyphens whole.
  const std::string host = own.substr(9, own.rfind('-') - 9);
  const std::string running = ".partial-" + host + "-" + std::to_string(getppid());  // the test's parent runs
  const fs::path part = parts / "part_0";
  // One name for each decision: an ended process goes, with or without a host in the name; a
  // running one and a recent one from another host stay and are reported. This process's own
  // temporary stays without being reported, and "notes.partial-1" stays because notes is no part
  // file.
  for (const std::string& name : std::vector<std::string>{"data.partial-" + host + "-" + std::to_string(ended),
                                                          "BIC.partial-" + std::to_string(ended),
                                                          "Param_0_samples" + running, "data" + own,
                                                          "AIC.partial-elsewhere-7", "notes.partial-1",
                                                          "FixParam_0.partial-elsewhere-8"})
    writeText(part / name, "x");
  // another host's, two days old: of a run killed or suspended there, neither removed nor in use
  fs::last_write_time(part / "FixParam_0.partial-elsewhere-8", std::time(nullptr) - 48 * 3600);
  const std::vector<Tools::TemporaryInUse> inUse = Tools::removeTemporaryPartFiles(part.string());
  // An assertion that stops the test, since the entries are indexed next. They come in name order,
  // AIC before Param_0_samples.
  ASSERT_EQ(inUse.size(), 2u);
  EXPECT_EQ(inUse[0].path, (part / "AIC.partial-elsewhere-7").string());
  EXPECT_EQ(inUse[0].writer.describe(), "process 7 on host elsewhere");
  EXPECT_EQ(inUse[1].path, (part / ("Param_0_samples" + running)).string());
  EXPECT_EQ(inUse[1].writer.describe(), "process " + std::to_string(getppid()) + " on this host");
  for (const std::string& name : std::vector<std::string>{"Param_0_samples" + running, "data" + own,
                                                          "AIC.partial-elsewhere-7", "notes.partial-1",
                                                          "FixParam_0.partial-elsewhere-8"})
    EXPECT_TRUE(fs::exists(part / name)) << name;
  EXPECT_FALSE(fs::exists(part / ("data.partial-" + host + "-" + std::to_string(ended))));
  EXPECT_FALSE(fs::exists(part / ("BIC.partial-" + std::to_string(ended))));

  // Earlier part directories beyond --nParts=1: part_1 holds a temporary of a run under way and stays.
  writeText(parts / "part_1" / ("BIC" + running), "x");
  // With one part wanted, part_1 is left over from a larger split. A single temporary that may be
  // in use keeps the whole directory, and the result pairs that directory with the reasons; once
  // the temporary is gone, the same call removes it.
  const Tools::EarlierParts earlier = Tools::removeEarlierParts(parts.string(), 1);
  EXPECT_TRUE(earlier.removed.empty());
  ASSERT_EQ(earlier.kept.size(), 1u);
  EXPECT_EQ(earlier.kept[0].second, std::vector<std::string>{"BIC" + running + " (of a run that may still be under way)"});
  fs::remove(parts / "part_1" / ("BIC" + running));
  EXPECT_EQ(Tools::removeEarlierParts(parts.string(), 1).removed, std::vector<std::string>{(parts / "part_1").string()});
}

TEST_F(StudyCleanup, APartsDirectoryGivenAsALinkIsEmptiedButTheLinkStays) {
  fs::create_directory_symlink(parts, root / "link");
  const Tools::CleanupReport report = removeParts((root / "link").string(), (root / "out").string());
  EXPECT_FALSE(report.partsDirectoryRemoved);
  // The link is reported as kept in place of the directory it leads to. That directory remains
  // too, but its part directories are gone.
  EXPECT_EQ(report.kept, std::vector<std::string>{(root / "link").string()});
  EXPECT_TRUE(fs::is_symlink(root / "link"));
  EXPECT_TRUE(fs::is_directory(parts));
  EXPECT_FALSE(fs::exists(parts / "part_0"));
}

TEST_F(StudyCleanup, NothingIsRemovedWhenTheOutputLiesInsideTheParts) {
  // An output inside a part, the parts directory itself, and a path that leaves through ".." and
  // comes back in. The last one shows that the location counts and not the spelling. In each case
  // the whole removal is skipped, not just the part concerned.
  for (const fs::path& out : {parts / "part_0" / "out", parts, parts / ".." / "parts" / "results"}) {
    fs::create_directories(out);
    const Tools::CleanupReport report = removeParts(parts.string(), out.string());
    EXPECT_FALSE(report.skipped.empty()) << out;
    EXPECT_TRUE(fs::exists(parts / "part_0" / "data")) << out;
    EXPECT_TRUE(fs::exists(parts / "part_1" / "data")) << out;
  }
  // A sibling whose name merely starts like the parts directory is outside it.
  fs::create_directories(root / "parts2");
  EXPECT_TRUE(removeParts(parts.string(), (root / "parts2").string()).skipped.empty());
  EXPECT_FALSE(fs::exists(parts / "part_1"));
  // The directory made in the first pass is not one of the programs' files, so it survives this
  // real cleanup and keeps part_0 with it, while part_1 goes completely.
  EXPECT_TRUE(fs::exists(parts / "part_0" / "out"));
}

// The files one save creates: a pair's image file follows its header's name.
TEST(StudyOutputFiles, NamesOfTheFilesOfEachOutputType) {
  struct Case {
    const char* name;
    int filetype;
    const char* header;
    const char* image;
  };
  // An empty image name means that one file holds everything. An image extension already in the
  // name is replaced, not doubled: "out/BIC.nii" becomes "out/BIC.nii.gz". An ending such as
  // ".partial-7" is no image extension and stays in front of the new one.
  const Case cases[] = {
      {"out/BIC", 1, "out/BIC.nii", ""},
      {"out/BIC.nii", 101, "out/BIC.nii.gz", ""},
      {"out/BIC", 11, "out/BIC.hdr", "out/BIC.img"},
      {"out/BIC.partial-7", 111, "out/BIC.partial-7.hdr.gz", "out/BIC.partial-7.img.gz"},
      {"run.hdr.d/BIC", 12, "run.hdr.d/BIC.hdr", "run.hdr.d/BIC.img"},  // only the extension changes
  };
  for (const Case& c : cases) {
    const Tools::ImageFiles files = Tools::imageFilesFor(c.name, c.filetype);
    EXPECT_EQ(files.header, c.header) << c.name << " " << c.filetype;
    EXPECT_EQ(files.image, c.image) << c.name << " " << c.filetype;
  }
}

}  // namespace
