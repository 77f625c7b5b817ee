/*
 * Checks the binary matrix files of a part: a 16-byte header of column count, row count and byte
 * count, then the values as doubles, column after column. Files are written whole or in pieces and
 * read back whole, by columns or through the scan for non-finite values, mostly inside a folder
 * that the fixture makes for each test. Damaged files come from a raw writer that bypasses the
 * library, so the header can contradict the contents. The failure tests expect an error and, where
 * a regular file was being written, that no incomplete file remains. The last test covers only the
 * path names inside a part's folder.
 */
#include "orvanta/partMatrixFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "orvanta/partsDirectory.h"

namespace {

namespace fs = std::filesystem;

class PartMatrixFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's folders.
    dir = fs::temp_directory_path() / ("partmatrix_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // A file that cannot be opened gives an empty vector, so a size check has to come before the
  // bytes are trusted.
  static std::vector<unsigned char> bytesOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A file with the given header fields followed by `values`.
  std::string writeRaw(const std::string& name, std::int32_t cols, std::int32_t rows, std::int64_t byteCount,
                       const std::vector<double>& values) const {
    // Nothing here checks the fields against each other or against the values, which is what lets
    // the tests make inconsistent files. The column count comes before the row count, both as
    // arguments and in the file.
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&cols), 4);
    out.write(reinterpret_cast<const char*>(&rows), 4);
    out.write(reinterpret_cast<const char*>(&byteCount), 8);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
    return path(name);
  }

  fs::path dir;
};

TEST_F(PartMatrixFile, WritesTheHeaderThenTheColumns) {
  const std::vector<double> m = {1, 2, 3, 4, 5, 6};  // columns (1, 2, 3) and (4, 5, 6)
  Orvanta::writePartMatrix(path("m"), 3, 2, m.data());
  const std::vector<unsigned char> bytes = bytesOf(path("m"));
  ASSERT_EQ(bytes.size(), 64u);
  // Built by byte offset: columns at 0, rows at 4, byte count at 8 and values from 16, so 16 + 6 *
  // 8 = 64 bytes. A swap of rows and columns shows because 3 and 2 differ.
  std::vector<unsigned char> expected(64);
  const std::int32_t cols = 2, rows = 3;
  const std::int64_t count = 48;
  std::memcpy(&expected[0], &cols, 4);
  std::memcpy(&expected[4], &rows, 4);
  std::memcpy(&expected[8], &count, 8);
  std::memcpy(&expected[16], m.data(), 48);
  EXPECT_EQ(bytes, expected);

  // One value makes 16 + 8 = 24 bytes; anything left of the earlier 64 would show in the size.
  Orvanta::writePartMatrix(path("m"), 1, 1, m.data());  // an existing file is truncated
  EXPECT_EQ(bytesOf(path("m")).size(), 24u);
}

TEST_F(PartMatrixFile, RoundTripsOneRowAndLargeMatrices) {
  for (auto [rows, cols] : {std::pair<int, int>{1, 7}, {7, 1}, {300, 5000}}) {
    SCOPED_TRACE(testing::Message() << rows << " x " << cols);
    Orvanta::PartMatrix m;
    m.rows = rows;
    m.cols = cols;
    m.values.resize(static_cast<std::size_t>(rows) * cols);
    // Multiples of 0.25 are exact in binary, and no two values are equal, so a misplaced one
    // cannot pass.
    for (std::size_t i = 0; i < m.values.size(); ++i) m.values[i] = 0.25 * static_cast<double>(i) - 3.0;
    Orvanta::writePartMatrix(path("m"), m);
    EXPECT_EQ(fs::file_size(path("m")), 16u + 8u * m.values.size());
    const Orvanta::PartMatrix back = Orvanta::readPartMatrix(path("m"));
    EXPECT_EQ(back.rows, rows);
    EXPECT_EQ(back.cols, cols);
    EXPECT_EQ(back.values, m.values);
    EXPECT_EQ(back(rows - 1, cols - 1), m.values.back());
    // Column c starts at index c * rows; for 300 x 5000 the last column starts at 4999 * 300 =
    // 1499700.
    EXPECT_EQ(back.column(cols - 1)[0], m.values[static_cast<std::size_t>(cols - 1) * rows]);
  }
}

TEST_F(PartMatrixFile, FloatValuesAreStoredAsDoubles) {
  const std::vector<float> values = {0.1f, -2.5f, 3e7f};
  Orvanta::writePartMatrix(path("f"), 1, 3, values.data());
  Orvanta::PartMatrixReader doubles(path("f"));
  // The expected values are the floats widened to double, so the first is the double nearest to
  // nothing but 0.1f itself, not the double 0.1.
  EXPECT_EQ(doubles.readValues(), std::vector<double>(values.begin(), values.end()));
  Orvanta::PartMatrixReader floats(path("f"));
  std::vector<float> back(3);
  floats.readValues(back.data());
  EXPECT_EQ(back, values);
}

TEST_F(PartMatrixFile, AWriterInPiecesGivesTheFileOfOneWrite) {
  std::vector<double> m(7 * 900);
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = 1.0 / (1.0 + static_cast<double>(i));
  Orvanta::writePartMatrix(path("whole"), 7, 900, m.data());
  {
    Orvanta::PartMatrixWriter writer(path("pieces"), 7, 900);
    writer.append(m.data(), 3);  // pieces need not be whole columns
    // An append of no values must be accepted and leave the position unchanged.
    writer.append(m.data() + 3, 0);
    writer.append(m.data() + 3, m.size() - 3);
    writer.finish();
  }
  EXPECT_EQ(bytesOf(path("pieces")), bytesOf(path("whole")));
  const std::vector<float> f(6000, 0.1f);
  Orvanta::PartMatrixWriter floats(path("floats"), 1, 6000);
  floats.append(f.data(), f.size());  // more values than one conversion pass
  floats.finish();
  EXPECT_EQ(Orvanta::readPartMatrix(path("floats")).values, std::vector<double>(f.begin(), f.end()));
}

// A file that does not get its values is not left behind for a reader to take as a result.
TEST_F(PartMatrixFile, AWriterLeavesNoIncompleteFile) {
  const std::vector<double> m = {1, 2, 3, 4, 5, 6, 7};
  {
    // Destroyed with 4 of its 6 values and without finish(), so the destructor has to remove the
    // file.
    Orvanta::PartMatrixWriter abandoned(path("abandoned"), 2, 3);
    abandoned.append(m.data(), 4);
  }
  EXPECT_FALSE(fs::exists(path("abandoned")));
  Orvanta::PartMatrixWriter tooMany(path("many"), 2, 3);
  EXPECT_THROW(tooMany.append(m.data(), 7), Orvanta::PartMatrixError);
  // Checked while the writer is still alive: the failed append itself has removed the file, not
  // the destructor. The same holds for finish() below.
  EXPECT_FALSE(fs::exists(path("many")));
  Orvanta::PartMatrixWriter tooFew(path("few"), 2, 3);
  tooFew.append(m.data(), 5);
  try {
    tooFew.finish();
    ADD_FAILURE() << "no error";
  } catch (const Orvanta::PartMatrixError& e) {
    EXPECT_NE(std::string(e.what()).find("received 5 of its 6 values"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(path("few")));
}

TEST_F(PartMatrixFile, ColumnsAreReadInAnyOrder) {
  std::vector<double> m(3 * 10);
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<double>(i);
  Orvanta::writePartMatrix(path("m"), 3, 10, m.data());
  Orvanta::PartMatrixReader reader(path("m"));
  std::vector<double> two(6, -1);
  // Goes to the end, back to the start and then to the middle, so a reader that relied on its last
  // position would fail. With 3 rows, column 8 starts at value 24.
  for (int first : {8, 0, 4}) {
    reader.readColumns(first, 2, two.data());
    EXPECT_EQ(two, std::vector<double>(m.begin() + 3 * first, m.begin() + 3 * first + 6)) << first;
  }
  // Columns 9 and 10 are asked for, but the last one is 9.
  EXPECT_THROW(reader.readColumns(9, 2, two.data()), Orvanta::PartMatrixError);
  EXPECT_THROW(reader.readColumns(-1, 1, two.data()), Orvanta::PartMatrixError);
  // A file whose header promises more than it holds is refused before any column is read.
  Orvanta::PartMatrixReader cut(writeRaw("cut", 2, 3, 48, {1, 2, 3, 4, 5}));
  // Column 0 is wholly present, yet it is refused: the header calls for 48 bytes of values and the
  // file has 40.
  EXPECT_THROW(cut.readColumns(0, 1, two.data()), Orvanta::PartMatrixError);
}

TEST_F(PartMatrixFile, ManyColumnsAreReadAndScannedInPieces) {
  // Enough columns for several pieces, so that the pool's threads share the reads.
  const int rows = 3, cols = 5000;
  std::vector<double> m(static_cast<std::size_t>(rows) * cols);
  // Apart from the values planted below, two columns are equal only when their numbers differ by a
  // multiple of 977, so a piece stored at the wrong place is noticed.
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<double>(i % 977) + 0.5;
  // Index 3 * c + r is row r of column c. The planted values lie in different rows, and the one in
  // column 4999 is the very last of the file.
  m[3 * 5 + 1] = std::nan("");
  m[3 * 2048] = -HUGE_VAL;
  m[3 * 4999 + 2] = HUGE_VAL;
  m[3 * 1500] = 1e300;  // finite as a double, infinite as a float
  Orvanta::writePartMatrix(path("m"), rows, cols, m.data());
  Orvanta::PartMatrixReader reader(path("m"));
  std::vector<double> back(m.size(), -1);
  reader.readColumns(0, cols, back.data());
  for (std::size_t i = 0; i < m.size(); ++i) {
    // A NaN is unequal even to itself, so its place is left out.
    if (!std::isnan(m[i])) {
      ASSERT_EQ(back[i], m[i]) << i;
    }
  }
  std::vector<double> tail(static_cast<std::size_t>(rows) * 2100, -1);
  reader.readColumns(2900, 2100, tail.data());
  // The final 3 values, the column with the planted infinity, are not compared here.
  EXPECT_TRUE(std::equal(tail.begin(), tail.end() - 3, m.begin() + 3 * 2900));
  EXPECT_EQ(reader.nonFiniteColumns<double>(), (std::vector<std::int64_t>{5, 2048, 4999}));
  // The scan judges values as the type they will be converted to: 1e300 exceeds the largest float,
  // about 3.4e38, so column 1500 joins the list. Columns are listed in ascending order, each once.
  EXPECT_EQ(reader.nonFiniteColumns<float>(), (std::vector<std::int64_t>{5, 1500, 2048, 4999}));
  // A file cut short is refused before any piece is read.
  Orvanta::PartMatrixReader cut(writeRaw("cut", 3000, 1, 24000, std::vector<double>(2999, 1.0)));
  // The file holds 2999 of its 3000 values, so only the last column is missing.
  EXPECT_THROW(cut.nonFiniteColumns<double>(), Orvanta::PartMatrixError);
}

TEST_F(PartMatrixFile, AnUnreadableFileHasZeroCounts) {
  Orvanta::PartMatrixReader missing(path("none"));
  EXPECT_FALSE(missing.opened());
  EXPECT_EQ(missing.rows(), 0);
  EXPECT_EQ(missing.cols(), 0);
  // The temporary stream closes at the end of the statement, so the 10 bytes are on file before
  // the reader opens it. They are fewer than the 16 of a header.
  std::ofstream(path("short"), std::ios::binary) << "0123456789";
  Orvanta::PartMatrixReader shortFile(path("short"));
  EXPECT_TRUE(shortFile.opened());
  EXPECT_FALSE(shortFile.hasHeader());
  EXPECT_EQ(shortFile.rows(), 0);
  EXPECT_EQ(shortFile.cols(), 0);
}

// Bad files give an error naming the file, never a huge allocation or a short read.
TEST_F(PartMatrixFile, RejectsBadFilesNamingThem) {
  std::ofstream(path("short"), std::ios::binary) << "0123456789";
  struct Case {
    const char* what;
    std::string file;
    const char* message;
  };
  // Each case is meant to break one rule only. For "huge", 32768 x 65536 is exactly 2^31 and the
  // byte count agrees, so just the limit on values can refuse it. For "hugeshort", 40000 x 50000 =
  // 2e9 stays below 2^31 with a matching byte count, so the short file has to be noticed before 16
  // GB are allocated. In "cut", 16 + 48 = 64 bytes are due and 56 are there.
  const Case cases[] = {
      {"missing", path("none"), "cannot be opened"},
      {"shorter than the header", path("short"), "shorter than its 16-byte header"},
      {"zero rows", writeRaw("zero", 2, 0, 0, {}), "is not positive"},
      {"negative columns", writeRaw("neg", -2, 3, -48, {}), "is not positive"},
      {"2^31 values", writeRaw("huge", 32768, 65536, 8LL << 31, {}), "2^31 or more"},
      {"byte count differs", writeRaw("count", 2, 3, 40, {1, 2, 3, 4, 5, 6}), "byte count 40 is not 8 x 3 x 2 = 48"},
      {"values cut short", writeRaw("cut", 2, 3, 48, {1, 2, 3, 4, 5}), "fewer than the 64"},
      {"huge but short", writeRaw("hugeshort", 40000, 50000, 8LL * 40000 * 50000, {1}), "fewer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Orvanta::readPartMatrix(c.file);
      ADD_FAILURE() << "no error";
    } catch (const Orvanta::PartMatrixError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("\"" + c.file + "\""), std::string::npos) << text;
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
  }
}

// A read that the system fails names the system's reason: here a pipe, which has a header to give but
// cannot be read at a position.
TEST_F(PartMatrixFile, AFailedReadNamesItsCause) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  // Opening a pipe for reading waits for a writer and the reverse, so the two ends have to be
  // opened from different threads.
  std::thread writer([&] {
    const std::int32_t counts[2] = {2, 3};
    const std::int64_t bytes = 48;
    std::ofstream out(path("pipe"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(counts), 8);
    out.write(reinterpret_cast<const char*>(&bytes), 8);
  });
  Orvanta::PartMatrixReader reader(path("pipe"));
  // Only after the reader has been made: joining earlier would wait forever for a thread whose
  // open waits for the reader.
  writer.join();
  ASSERT_TRUE(reader.hasHeader());
  std::vector<double> values(6);
  try {
    reader.readColumns(0, 2, values.data());
    ADD_FAILURE() << "no error";
  } catch (const Orvanta::PartMatrixReadError& e) {
    // The header was taken by reading in sequence, but a read at a given position fails on a pipe
    // with ESPIPE.
    EXPECT_EQ(e.errorNumber(), ESPIPE);
    EXPECT_NE(std::string(e.what()).find(std::strerror(ESPIPE)), std::string::npos) << e.what();
  }
}

TEST_F(PartMatrixFile, AFailedWriteIsReportedNamingTheFile) {
  const std::vector<double> m = {1, 2};
  // The folder does not exist, so the file cannot even be opened.
  const std::string unopenable = path("no_such_dir/data");
  try {
    Orvanta::writePartMatrix(unopenable, 1, 2, m.data());
    ADD_FAILURE() << "no error";
  } catch (const Orvanta::PartMatrixError& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + unopenable + "\""), std::string::npos) << e.what();
  }
  // Linux offers this device; where it is absent the check is skipped.
  if (fs::exists("/dev/full")) {  // every write fails with "no space left"
    std::vector<double> big(100000, 1.0);
    EXPECT_THROW(Orvanta::writePartMatrix("/dev/full", 1, static_cast<int>(big.size()), big.data()),
                 Orvanta::PartMatrixError);
  }
  EXPECT_THROW(Orvanta::writePartMatrix(path("neg"), -1, 2, m.data()), Orvanta::PartMatrixError);
  // 65536 x 32768 is 2^31 values while m holds two, so the size has to be refused before any value
  // is read.
  EXPECT_THROW(Orvanta::writePartMatrix(path("huge"), 65536, 32768, m.data()), Orvanta::PartMatrixError);
  EXPECT_FALSE(fs::exists(path("huge")));
}

// Writes a file larger than a file-size limit allows; ends 0 when that was reported and the file removed.
[[noreturn]] void writePastTheSizeLimit(const std::string& file, const fs::path& folder) {
  // By default this signal ends a process that writes past its limit. Ignored, the write fails
  // with an error that the library can report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  // The values need 800016 bytes against a limit of 4096. Lowering the hard limit too cannot be
  // undone by an ordinary process, which is one reason to do this in a child.
  limit.rlim_cur = limit.rlim_max = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::vector<double> values(100000, 2.0);
  try {
    Orvanta::writePartMatrix(file, 1, static_cast<int>(values.size()), values.data());
  } catch (const Orvanta::PartMatrixError& e) {
    // EXPECT_EXIT matches its pattern against what the child prints on stderr.
    std::fprintf(stderr, "%s\n", e.what());
    // Looked up before the folder goes, since that would delete the file as well. Status 3 means
    // the file was left behind; 4, below, means no error was raised.
    const int status = fs::exists(file) ? 3 : 0;
    fs::remove_all(folder);
    std::exit(status);
  }
  fs::remove_all(folder);
  std::exit(4);
}

// A regular file cut short by a full disk (here a file-size limit) is reported and removed. The
// child runs SetUp again but not TearDown, so it removes its own folder.
TEST_F(PartMatrixFile, AFileCutShortIsRemoved) {
  // In this style the child starts the test program anew and runs this test up to the statement,
  // so its process id, and with it its folder, differ from the parent's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(writePastTheSizeLimit(path("cut"), dir), ::testing::ExitedWithCode(0),
              "Cannot write the part matrix file .*cut.*: writing failed");
}

// Numbers appear without leading zeros or padding, so part 10 is part_10 and part 0 is part_0.
TEST(PartsDirectory, NamesArePlainDecimal) {
  const std::string part = Orvanta::partDirectory("study/parts", 10);
  EXPECT_EQ(part, "study/parts/part_10");
  EXPECT_EQ(Orvanta::partDirectory("p", 0), "p/part_0");
  EXPECT_EQ(Orvanta::partDataPath(part), "study/parts/part_10/data");
  EXPECT_EQ(Orvanta::paramInitPath(part, 6), "study/parts/part_10/ParamInit_6");
  EXPECT_EQ(Orvanta::fixParamPath(part, 0), "study/parts/part_10/FixParam_0");
  EXPECT_EQ(Orvanta::paramSamplesPath(part, 12), "study/parts/part_10/Param_12_samples");
  EXPECT_EQ(Orvanta::tauSamplesPath(part), "study/parts/part_10/Tau_samples");
  EXPECT_EQ(Orvanta::predictedSignalPath(part), "study/parts/part_10/PredictedSignal");
  EXPECT_EQ(Orvanta::bicPath(part), "study/parts/part_10/BIC");
  EXPECT_EQ(Orvanta::aicPath(part), "study/parts/part_10/AIC");
}

}  // namespace
