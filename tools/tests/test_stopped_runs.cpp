// Runs that fail or are stopped (SIGTERM, as a scheduler sends at a time limit, and SIGKILL) leave a
// study's files as they were or complete: a split again into a parts directory that holds a split and
// its fit, a fit writing its results, and splits into more parts than a process may open files.
// Signals ignored from the start, closed pipes, fits that overlap a new split, splits into fewer parts,
// merges that overlap a new split or a refit, and merges stopped half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>

#include "process_control.h"
#include "study_fixture.h"

namespace {

using namespace studytest;

const std::string kModel = TOOLS_MODEL;

// Writes the NIfTI-1 file of `image` with another datatype code in its header (the values stay).
void writeWithDatatype(const fs::path& path, const Image& image, short datatype) {
  writeNifti(path, image);
  std::fstream file(path.string(), std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(70);
  file.write(reinterpret_cast<const char*>(&datatype), 2);
}

void gzipFile(const fs::path& from, const fs::path& to) {
  const std::string bytes = readText(from);
  gzFile out = gzopen(to.string().c_str(), "wb1");
  gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(out);
}

std::string statusText(int status) {
  return status >= 1000 ? "signal " + std::to_string(status - 1000) : "status " + std::to_string(status);
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A tensor study whose series is much larger than its mask, so that reading it takes a while and
// fitting it does not: two versions of every input (a and b), so that files of two splits differ.
class StoppedStudy : public ::testing::Test {
 protected:
  static constexpr int kNx = 40, kNy = 40, kNz = 24, kParts = 4;
  static constexpr int kB0 = 4, kDirections = 26, kMeasurements = kB0 + kDirections;

  void SetUp() override {
    if (kModel != "tensor") GTEST_SKIP() << "the study is a tensor study";
    dir = scratchDir();
    Image mask(kNx, kNy, kNz);
    for (int z = 8; z < 16; z++)
      for (int y = 15; y < 25; y++)
        for (int x = 15; x < 25; x++) mask.at(x, y, z) = 1;
    writeNifti(dir / "mask.nii", mask);
    writeGradients();
    for (const auto& [split, scale] : {std::pair<std::string, double>{"a", 1.0}, {"b", 1.25}}) {
      writeData("data_" + split + ".nii", scale);
      Image fixed(kNx, kNy, kNz), starts(kNx, kNy, kNz);
      std::fill(fixed.values.begin(), fixed.values.end(), split == "a" ? 1.0 : 1.02);
      std::fill(starts.values.begin(), starts.values.end(), 800 * scale);
      writeNifti(dir / ("ones_" + split + ".nii"), fixed);
      writeNifti(dir / ("s0_" + split + ".nii"), starts);
      writeText(dir / ("fixp_" + split + ".txt"), "ones_" + split + ".nii\n");
      writeText(dir / ("init_" + split + ".txt"), "s0_" + split + ".nii\n\n\n\n\n\n\n");
    }
    writeText(dir / "cfp.txt", "bvecs\nbvals\n");
    fs::create_directories(dir / "parts");
    fs::create_directories(dir / "out");
  }

  // b = 0 first, then directions spread over a hemisphere.
  void writeGradients() const {
    std::ostringstream vecs[3], vals;
    for (int t = 0; t < kMeasurements; t++) {
      double g[3] = {0, 0, 0};
      if (t >= kB0) {
        const double k = t - kB0 + 0.5, z = 1 - k / kDirections, r = std::sqrt(1 - z * z), phi = 2.399963 * k;
        g[0] = r * std::cos(phi);
        g[1] = r * std::sin(phi);
        g[2] = z;
      }
      for (int i = 0; i < 3; i++) vecs[i] << (t ? " " : "") << g[i];
      vals << (t ? " " : "") << (t >= kB0 ? 1000 : 0);
    }
    writeText(dir / "bvecs", vecs[0].str() + "\n" + vecs[1].str() + "\n" + vecs[2].str() + "\n");
    writeText(dir / "bvals", vals.str() + "\n");
  }

  void writeData(const std::string& name, double scale) const {
    Image data(kNx, kNy, kNz, kMeasurements);
    const std::string vecs = readText(dir / "bvecs");
    std::istringstream in(vecs);
    std::vector<double> g(3 * kMeasurements);
    for (double& v : g) in >> v;
    for (int t = 0; t < kMeasurements; t++)
      for (int z = 0; z < kNz; z++)
        for (int y = 0; y < kNy; y++)
          for (int x = 0; x < kNx; x++) {
            const double gx = g[t], gy = g[kMeasurements + t], gz = g[2 * kMeasurements + t];
            const double q = (1.2 + 0.02 * x) * gx * gx + (0.5 + 0.02 * y) * gy * gy + (0.4 + 0.02 * z) * gz * gz +
                             0.2 * gx * gy;
            data.at(x, y, z, t) = scale * (900 + 5 * x + 3 * y + 2 * z) * std::exp(-(t >= kB0 ? 1.0 : 0.0) * q);
          }
    writeNifti(dir / name, data);
  }

  std::string args(const std::string& split, int idPart, const std::string& extra, int nParts = kParts) const {
    return " --data=data_" + split + ".nii --maskfile=mask.nii --partsdir=parts --outputdir=out --nParts=" +
           std::to_string(nParts) + " --idPart=" + std::to_string(idPart) + " --FixP=fixp_" + split +
           ".txt --init_params=init_" + split + ".txt --CFP=cfp.txt --forcedir --logdir=log " + extra;
  }
  std::string dicerCommand(const std::string& split, const std::string& extra = "", int nParts = kParts) const {
    return program("dicer_" + kModel) + args(split, 0, extra, nParts);
  }
  std::string fitCommand(const std::string& split, int idPart, const std::string& extra = "") const {
    return program(kModel) + args(split, idPart, extra);
  }
  std::string joinerCommand(const std::string& split, const std::string& extra = "", int nParts = kParts) const {
    return "env VYROUTPUTTYPE=NIFTI " + program("joiner_" + kModel) + args(split, 0, extra, nParts);
  }
  fs::path part(int i) const { return dir / "parts" / ("part_" + std::to_string(i)); }

  // Three fitted states with the MCMC options `mcmc`: split a, fitted, in parts and copied to
  // fitted_a; the same with part 0 fitted again (another seed) in refit_a; split b, fitted, in split_b.
  void fitThreeStates(const std::string& mcmc) {
    const auto fitAll = [&](const std::string& split, const std::string& extra) {
      for (int i = 0; i < kParts; i++) {
        const RunResult r = run(dir, fitCommand(split, i, mcmc + "--seed=1 " + extra));
        ASSERT_EQ(r.status, 0) << r.err;
      }
    };
    ASSERT_EQ(run(dir, dicerCommand("a", mcmc)).status, 0);
    fitAll("a", "");
    ASSERT_EQ(run(dir, "cp -a parts fitted_a && cp -a parts refit_a && mkdir split_b").status, 0);
    ASSERT_EQ(run(dir, fitCommand("a", 0, mcmc + "--seed=2 --partsdir=refit_a")).status, 0);
    ASSERT_EQ(run(dir, dicerCommand("b", mcmc + "--partsdir=split_b")).status, 0);
    fitAll("b", "--partsdir=split_b");
  }

  // The earlier split, every part fitted: what a failed or stopped rerun must leave as it was.
  FileDigests splitAndFit() const {
    RunResult r = run(dir, dicerCommand("a"));
    EXPECT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < kParts; i++) {
      r = run(dir, fitCommand("a", i));
      EXPECT_EQ(r.status, 0) << r.err;
    }
    const FileDigests files = digestFiles(dir / "parts");
    EXPECT_TRUE(files.count("part_3/Param_6_samples"));
    return files;
  }

  fs::path dir;
};

// A rerun that fails, wherever it fails, leaves every file of the earlier split and its results as it
// was: no file is changed or removed, no temporary and no new part directory stays behind.
TEST_F(StoppedStudy, AFailedSplitLeavesTheEarlierSplitAndItsResults) {
  const FileDigests before = splitAndFit();
  ASSERT_FALSE(HasFailure());
  gzipFile(dir / "data_b.nii", dir / "whole_b.nii.gz");
  fs::copy_file(dir / "whole_b.nii.gz", dir / "cut_b.nii.gz");
  fs::resize_file(dir / "cut_b.nii.gz", fs::file_size(dir / "whole_b.nii.gz") / 2);
  writeText(dir / "fixp_missing.txt", "gone.nii\n");
  writeText(dir / "init_4d.txt", "data_b.nii\n\n\n\n\n\n\n");
  writeWithDatatype(dir / "rgb_b.nii", readNifti(dir / "data_b.nii"), 128);

  struct Case {
    const char* what;
    std::string command;
    int status;
    std::string message;
  };
  const std::string b = args("b", 0, "", 6);  // six parts: two part directories that did not exist
  const std::string dicer = program("dicer_" + kModel);
  const std::vector<Case> cases = {
      {"a truncated series", dicer + b + " --data=cut_b.nii.gz", 255, "the file ends inside a gzip member"},
      {"a missing --FixP volume", dicer + b + " --FixP=fixp_missing.txt", 255, "Failed to read volume \"gone.nii\""},
      {"a 4D --init_params volume", dicer + b + " --init_params=init_4d.txt", 1, "must be a 3D volume"},
      {"an unsupported data type", dicer + b + " --data=rgb_b.nii", 255, "ORVANTA Error: "},
      {"a model description that cannot be read", dicer + b + " --priors=nothing_priors", 255, "ORVANTA Error: "},
      {"the file size limit", "sh -c \"trap '' XFSZ; ulimit -f 40; exec " + dicer + b + "\"", 255,
       "Cannot write the part matrix file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run(dir, c.command);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(joinedLines(differences(before, digestFiles(dir / "parts"))), "");
  }

  // A full disk, where a file system of our own can be mounted: the parts on a small tmpfs that
  // holds the earlier split, but not the new data beside it.
  std::uintmax_t bytes = 0;
  for (const auto& [path, digest] : before)
    if (digest != "/") bytes += (fs::file_size(dir / "parts" / path) + 4095) / 4096 * 4096;
  fs::create_directories(dir / "full");
  fs::create_directories(dir / "full_after");
  const std::string script = "mount -t tmpfs -o size=" + std::to_string(bytes + 32768) +
                             " tmpfs full 2>/dev/null || exit 77; cp -a parts/. full/ && " + dicer +
                             args("b", 0, "--partsdir=full") + " 2>full.err; echo $? >full.status; "
                             "cp -a full/. full_after/";
  const RunResult mounted = run(dir, "unshare -m sh -c '" + script + "' 2>/dev/null");
  if (mounted.status != 0) {
    std::cout << "(no tmpfs could be mounted here: the full-disk case is left out)\n";
    return;
  }
  SCOPED_TRACE("a full disk");
  EXPECT_EQ(readText(dir / "full.status"), "255\n") << readText(dir / "full.err");
  EXPECT_NE(readText(dir / "full.err").find("full/part_"), std::string::npos) << readText(dir / "full.err");
  EXPECT_NE(readText(dir / "full.err").find("No space left on device"), std::string::npos) << readText(dir / "full.err");
  EXPECT_EQ(joinedLines(differences(before, digestFiles(dir / "full_after"))), "");
}

// A rerun stopped while it reads the series, while it reads the starting values or the fixed
// parameters leaves the earlier split as it was (with SIGKILL, temporaries beside it), and the fitting
// program fits it exactly as before; the next split removes the temporaries.
TEST_F(StoppedStudy, AStoppedSplitLeavesTheEarlierSplitToBeFittedAsBefore) {
  const FileDigests before = splitAndFit();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(run(dir, "cp -a parts earlier").status, 0);
  ASSERT_EQ(mkfifo((dir / "list.fifo").c_str(), 0600), 0);

  enum class Moment { Series, StartingValues, FixedParameters };
  struct Case {
    const char* what;
    Moment moment;
    int sig;
  };
  const std::vector<Case> cases = {
      {"SIGTERM while reading the series", Moment::Series, SIGTERM},
      {"SIGKILL while reading the series", Moment::Series, SIGKILL},
      {"SIGTERM while splitting the starting values", Moment::StartingValues, SIGTERM},
      {"SIGKILL while splitting the starting values", Moment::StartingValues, SIGKILL},
      {"SIGTERM while splitting the fixed parameters", Moment::FixedParameters, SIGTERM},
      {"SIGKILL while splitting the fixed parameters", Moment::FixedParameters, SIGKILL},
  };
  int caseNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string extra = c.moment == Moment::StartingValues    ? "--init_params=list.fifo"
                              : c.moment == Moment::FixedParameters ? "--FixP=list.fifo"
                                                                    : "";
    // Stopped once the last part's data is written, or blocked on the list it reads.
    const std::string stopAt = "created:part_" + std::to_string(kParts - 1) + "/data";
    Started dicer(dir, (c.moment == Moment::Series ? "env ORVANTA_TEST_STOP=" + stopAt + " " : std::string()) +
                           dicerCommand("b", extra));
    int fifo = -1;
    if (c.moment == Moment::Series) {
      ASSERT_TRUE(stoppedItself(dicer)) << readText(dir / "run.err");
    } else {
      fifo = openFifoForWriting(dir / "list.fifo", dicer);
      ASSERT_GE(fifo, 0) << readText(dir / "run.err");
      if (c.moment == Moment::StartingValues) {
        const std::string lines = "s0_b.nii\n\n\n";  // three of the seven lines
        ASSERT_EQ(write(fifo, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        usleep(100000);
      }
    }
    dicer.signal(c.sig);
    dicer.signal(SIGCONT);
    const int status = dicer.wait();
    if (fifo >= 0) close(fifo);
    EXPECT_EQ(statusText(status), statusText(1000 + c.sig)) << readText(dir / "run.err");
    FileDigests now = digestFiles(dir / "parts");
    EXPECT_EQ(now.erase("dicer.lock"), c.sig == SIGKILL ? 1u : 0u) << "the lock is left only by a SIGKILL";
    EXPECT_EQ(joinedLines(differences(before, now, c.sig == SIGKILL)), "");

    const int i = caseNumber++ % kParts;
    const RunResult fit = run(dir, fitCommand("a", i));
    EXPECT_EQ(fit.status, 0) << fit.err;
    now = digestFiles(dir / "parts");
    now.erase("dicer.lock");
    EXPECT_EQ(joinedLines(differences(before, now, true)), "") << "refitted part " << i;
  }

  // The next split removes what the killed ones left and writes the new split; its parts fit.
  const RunResult r = run(dir, dicerCommand("b"));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [path, digest] : digestFiles(dir / "parts")) EXPECT_FALSE(isTemporaryPath(path)) << path;
  EXPECT_FALSE(fs::exists(part(0) / "Param_0_samples"));
  const RunResult fit = run(dir, fitCommand("b", 2));
  EXPECT_EQ(fit.status, 0) << fit.err;
}

// A fit stopped while it writes its results leaves the earlier results, one stopped while it puts
// them in place the new ones, each whole; a fit whose writes fail leaves the earlier ones.
TEST_F(StoppedStudy, AStoppedOrFailedFitLeavesWholeResults) {
  const std::string mcmc = "--runMCMC --bi=0 --nj=400 --se=1 ";
  ASSERT_EQ(run(dir, dicerCommand("a", mcmc)).status, 0);
  ASSERT_EQ(run(dir, fitCommand("a", 1, mcmc + "--seed=1")).status, 0);
  const auto results = [&](const fs::path& partDir) {
    FileDigests found;
    for (const auto& [path, digest] : digestFiles(partDir))
      if (path.rfind("Param_", 0) == 0) found[path] = digest;
    return found;
  };
  const FileDigests earlier = results(part(1));
  ASSERT_EQ(earlier.size(), 7u);
  // The new results, from a copy of the parts.
  fs::create_directories(dir / "copy");
  ASSERT_EQ(run(dir, "cp -a parts copy/").status, 0);
  const RunResult copied = run(dir, fitCommand("a", 1, mcmc + "--seed=2 --partsdir=copy/parts"));
  ASSERT_EQ(copied.status, 0) << copied.err;
  const FileDigests later = results(dir / "copy" / "parts" / "part_1");
  ASSERT_NE(later, earlier);

  struct Case {
    const char* what;
    std::string stopAt;  // ORVANTA_TEST_STOP
    int sig;
    bool placed;  // the stop came once the results were being put in place
  };
  // Opened, a result file is far from being put in place; the results are put in place in one step.
  const std::vector<Case> cases = {
      {"SIGTERM once the first result file is opened", "created:part_1/Param_0_samples", SIGTERM, false},
      {"SIGKILL once the first result file is opened", "created:part_1/Param_0_samples", SIGKILL, false},
      {"SIGTERM once the first result is in place", "placed:part_1/Param_0_samples", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int sig = c.sig;
    Started fit(dir, "env ORVANTA_TEST_STOP=" + c.stopAt + " " + fitCommand("a", 1, mcmc + "--seed=2"));
    ASSERT_TRUE(stoppedItself(fit)) << readText(dir / "run.err");
    fit.signal(sig);
    fit.signal(SIGCONT);
    EXPECT_EQ(statusText(fit.wait()), statusText(1000 + sig)) << readText(dir / "run.err");
    const FileDigests now = results(part(1));
    FileDigests whole;
    for (const auto& [path, digest] : now)
      if (!isTemporaryPath(path)) whole[path] = digest;
    if (sig == SIGTERM) {
      EXPECT_EQ(whole, now) << "temporaries left";
    }
    EXPECT_EQ(joinedLines(differences(c.placed ? later : earlier, whole)), "");
    // Put the earlier results back for the next case.
    for (const auto& [path, digest] : now) fs::remove(part(1) / path);
    ASSERT_EQ(run(dir, fitCommand("a", 1, mcmc + "--seed=1")).status, 0);
  }

  const RunResult failed =
      run(dir, "sh -c \"trap '' XFSZ; ulimit -f 100; exec " + fitCommand("a", 1, mcmc + "--seed=2") + "\"");
  EXPECT_EQ(failed.status, 255) << failed.err;
  EXPECT_NE(failed.err.find("ORVANTA Error: Unable to write the result file parts/part_1/Param_"), std::string::npos)
      << failed.err;
  EXPECT_EQ(results(part(1)), earlier);

  // Results of an earlier fit that this one does not write go with the earlier ones, named.
  writeText(part(1) / "BIC", "an earlier fit with --BIC_AIC");
  const RunResult refit = run(dir, fitCommand("a", 1, mcmc + "--seed=1"));
  EXPECT_EQ(refit.status, 0) << refit.err;
  EXPECT_NE(refit.err.find("ORVANTA Warning: The directory parts/part_1 held results of an earlier fit that this one "
                           "does not write, removed with the earlier results: BIC\n"),
            std::string::npos)
      << refit.err;
  EXPECT_FALSE(fs::exists(part(1) / "BIC"));
  EXPECT_EQ(results(part(1)), earlier);
}

// Started with SIGHUP and SIGINT ignored (under nohup, or as a script's `prog &`), every program runs
// through both signals and writes what an undisturbed run writes.
TEST_F(StoppedStudy, ProgramsStartedWithHangUpAndInterruptIgnoredRunThroughThem) {
  struct Case {
    const char* what;
    std::string command;
    std::vector<int> fittedBefore;  // parts fitted before the program runs
    fs::path watched;               // where the program's first temporary appears, that of <name> + <suffix>
    std::string name, suffix;
    fs::path written;               // what it writes
  };
  const std::vector<Case> cases = {
      {"dicer", dicerCommand("b"), {}, part(kParts - 1), "data", "", dir / "parts"},
      {"the fitting program", fitCommand("b", 1), {}, part(1), "Param_0_samples", "", part(1)},
      {"joiner", joinerCommand("b", "--keepTmp"), {0, 2, 3}, dir / "out", "Param_0_samples", ".nii",
       dir / "out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int i : c.fittedBefore) ASSERT_EQ(run(dir, fitCommand("b", i)).status, 0);
    const RunResult undisturbed = run(dir, c.command);
    ASSERT_EQ(undisturbed.status, 0) << undisturbed.err;
    const FileDigests expected = withIdentitiesAlike(digestFiles(c.written));

    FolderEvents events(c.watched, IN_CREATE);
    Started started(dir, c.command, hangUpAndInterruptIgnored);
    ASSERT_TRUE(events.waitFor(temporaryName(c.name, started.pid()) + c.suffix)) << readText(dir / "run.err");
    started.signal(SIGHUP);
    started.signal(SIGINT);
    EXPECT_EQ(statusText(started.wait()), statusText(0)) << readText(dir / "run.err");
    EXPECT_EQ(joinedLines(differences(expected, withIdentitiesAlike(digestFiles(c.written)))), "");
  }
}

// A fit that overlaps a new split of its parts directory is never merged: the fit refuses to put its
// results in place when the part was split again while it ran, and joiner refuses results that were
// put in place just after a new split (a race that passes the fit's check).
TEST_F(StoppedStudy, AFitOverlappingANewSplitIsNeverMerged) {
  splitAndFit();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(run(dir, "cp -a parts/part_1 fitted_a").status, 0);  // part 1 of split a with its results
  ASSERT_EQ(mkfifo((dir / "cfp.fifo").c_str(), 0600), 0);

  // The fit has read the part's identity and opened its data when it waits for its list of common
  // fixed parameters; meanwhile split b is put in place.
  Started fit(dir, fitCommand("a", 1, "--CFP=cfp.fifo"), [] {}, ">fit.out 2>fit.err");
  const int fifo = openFifoForWriting(dir / "cfp.fifo", fit);
  ASSERT_GE(fifo, 0) << readText(dir / "fit.err");
  const RunResult split = run(dir, dicerCommand("b"));
  ASSERT_EQ(split.status, 0) << split.err;
  const FileDigests splitB = digestFiles(part(1));
  const std::string list = "bvecs\nbvals\n";
  EXPECT_EQ(write(fifo, list.data(), list.size()), static_cast<ssize_t>(list.size()));
  close(fifo);
  EXPECT_EQ(statusText(fit.wait()), statusText(255)) << readText(dir / "fit.err");
  EXPECT_NE(readText(dir / "fit.err")
                .find("ORVANTA Error: The part parts/part_1 was split again while this fit ran: its results are not "
                      "written; fit it again\n"),
            std::string::npos)
      << readText(dir / "fit.err");
  EXPECT_EQ(joinedLines(differences(splitB, digestFiles(part(1)))), "") << "no results and no temporaries";

  // The results of split a put in place after split b, with the identity of the split they were
  // fitted to, or without it (removed by the split meanwhile, as results of an earlier version of the
  // fitting program hold none).
  for (const int i : {0, 2, 3}) ASSERT_EQ(run(dir, fitCommand("b", i)).status, 0);
  for (const bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "with the identity of split a" : "without an identity");
    std::vector<fs::path> placed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "fitted_a")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("Param_", 0) != 0 && !(recorded && name == "FittedSplitId")) continue;
      fs::copy_file(entry.path(), part(1) / name);
      placed.push_back(part(1) / name);
    }
    ASSERT_GE(placed.size(), 7u);
    const RunResult r = run(dir, joinerCommand("b"));
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find(recorded ? "ORVANTA Error: The results of parts/part_1 were fitted to another split than "
                                    "the one the part now holds"
                                  : "ORVANTA Error: The results of parts/part_1 were fitted by an earlier version of "
                                    "the fitting program, which recorded no split identity (or by a fit killed while it put "
                                    "them in place): fit these parts again\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    for (const fs::path& file : placed) fs::remove(file);
  }
  ASSERT_EQ(run(dir, fitCommand("b", 1)).status, 0);
  const RunResult r = run(dir, joinerCommand("b"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Runs that overlap on one parts directory never remove each other's work, each timing made exact by
// pausing a program (SIGSTOP, as Ctrl-Z or a scheduler's suspend) at the moment that matters: a refit
// paused with its first temporary written while a dicer starts there, and two dicers at once.
TEST_F(StoppedStudy, OverlappingRunsNeverRemoveEachOthersWork) {
  const std::string mcmc = "--runMCMC --bi=0 --nj=400 --se=1 ";
  ASSERT_EQ(run(dir, dicerCommand("a", mcmc)).status, 0);
  for (int i = 0; i < kParts; i++) ASSERT_EQ(run(dir, fitCommand("a", i, mcmc + "--seed=1")).status, 0);
  ASSERT_EQ(run(dir, "cp -a parts earlier").status, 0);
  const FileDigests before = digestFiles(dir / "parts");
  // The results of part 0 refitted with another seed, from a copy: what the refit puts in place.
  ASSERT_EQ(run(dir, "cp -a parts copy").status, 0);
  ASSERT_EQ(run(dir, fitCommand("a", 0, mcmc + "--seed=2 --partsdir=copy")).status, 0);
  FileDigests refitted = before;
  for (const auto& [path, digest] : digestFiles(dir / "copy"))
    if (path.rfind("part_0/", 0) == 0) refitted[path] = digest;
  ASSERT_NE(refitted, before);
  // Split b, in a folder of its own: what a whole split b holds.
  fs::create_directories(dir / "split_b");
  ASSERT_EQ(run(dir, dicerCommand("b", mcmc + "--partsdir=split_b")).status, 0);
  const FileDigests splitB = withIdentitiesAlike(digestFiles(dir / "split_b"));
  const auto restore = [&] {
    fs::remove_all(dir / "parts");
    ASSERT_EQ(run(dir, "cp -a earlier parts").status, 0);
  };

  // A refit paused with its first temporary written; a dicer started beside it, stopped at once or
  // left to its end, fails or is stopped and changes nothing; the refit then puts its results in place.
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "the dicer stopped at once" : "the dicer left to its end");
    restore();
    Started fit(dir, "env ORVANTA_TEST_STOP=created:part_0/Param_0_samples " + fitCommand("a", 0, mcmc + "--seed=2"),
                [] {}, ">fit.out 2>fit.err");
    ASSERT_TRUE(stoppedItself(fit)) << readText(dir / "fit.err");
    Started dicer(dir, dicerCommand("b", mcmc));
    if (stopped) dicer.signal(SIGTERM);
    const int status = dicer.wait();
    if (stopped) {
      EXPECT_TRUE(status == 1000 + SIGTERM || status == 255) << statusText(status) << readText(dir / "run.err");
    } else {
      EXPECT_EQ(statusText(status), statusText(255)) << readText(dir / "run.err");
    }
    if (status == 255) {
      EXPECT_NE(readText(dir / "run.err")
                    .find("ORVANTA Error: The part directory parts/part_0 holds files that another run (process " +
                          std::to_string(fit.pid()) + " on this host) is writing: "),
                std::string::npos)
          << readText(dir / "run.err");
    }
    fit.signal(SIGCONT);
    EXPECT_EQ(statusText(fit.wait()), statusText(0)) << readText(dir / "fit.err");
    EXPECT_EQ(joinedLines(differences(refitted, digestFiles(dir / "parts"))), "");
  }

  // Two dicers at once (a double submission): the first paused while it writes the split, the second
  // fails at once naming it; then the first is stopped, resumes to its end, or is killed (its lock
  // and temporaries left behind, for the next dicer to take over).
  enum class First { Stopped, Resumed, Killed };
  for (const First first : {First::Stopped, First::Resumed, First::Killed}) {
    SCOPED_TRACE(first == First::Stopped ? "the first stopped" : first == First::Resumed ? "the first resumed" : "the first killed");
    restore();
    Started dicer(dir, "env ORVANTA_TEST_STOP=created:part_" + std::to_string(kParts - 1) + "/data " +
                           dicerCommand("b", mcmc));
    ASSERT_TRUE(stoppedItself(dicer)) << readText(dir / "run.err");
    const RunResult second = run(dir, dicerCommand("b", mcmc));
    EXPECT_EQ(second.status, 255) << second.err;
    EXPECT_EQ(second.err, "ORVANTA Error: Another dicer (process " + std::to_string(dicer.pid()) +
                              " on this host) is splitting into the parts directory parts: nothing is changed; run "
                              "dicer again once it has ended, or stop it first\n");
    FileDigests meanwhile = digestFiles(dir / "parts");
    EXPECT_EQ(meanwhile.erase("dicer.lock"), 1u) << "the first one's lock";
    EXPECT_EQ(joinedLines(differences(before, meanwhile, true)), "");
    dicer.signal(first == First::Stopped ? SIGTERM : first == First::Killed ? SIGKILL : SIGCONT);
    dicer.signal(SIGCONT);
    const int status = dicer.wait();
    if (first == First::Resumed) {
      EXPECT_EQ(statusText(status), statusText(0)) << readText(dir / "run.err");
      EXPECT_EQ(joinedLines(differences(splitB, withIdentitiesAlike(digestFiles(dir / "parts")))), "");
      continue;
    }
    EXPECT_EQ(statusText(status), statusText(1000 + (first == First::Stopped ? SIGTERM : SIGKILL)));
    FileDigests now = digestFiles(dir / "parts");
    EXPECT_EQ(now.erase("dicer.lock"), first == First::Killed ? 1u : 0u);
    EXPECT_EQ(joinedLines(differences(before, now, first == First::Killed)), "");
    if (first == First::Killed) {
      const RunResult next = run(dir, dicerCommand("b", mcmc));
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(joinedLines(differences(splitB, withIdentitiesAlike(digestFiles(dir / "parts")))), "");
    }
  }
}

// A fit whose part's data is replaced while it runs (by the data of another split, its SplitId left as
// it was: a copy by hand, or a program that knows no identities) puts no results in place.
TEST_F(StoppedStudy, AFitWhosePartsDataIsReplacedPutsNoResultsInPlace) {
  ASSERT_EQ(run(dir, dicerCommand("a")).status, 0);
  fs::create_directories(dir / "split_b");
  ASSERT_EQ(run(dir, dicerCommand("b", "--partsdir=split_b")).status, 0);
  ASSERT_EQ(mkfifo((dir / "cfp.fifo").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string replace;  // run in dir while the fit waits, its data open
  };
  const std::vector<Case> cases = {
      {"another file renamed into its place", "cp split_b/part_1/data parts/part_1/data.new && mv parts/part_1/data.new "
                                              "parts/part_1/data"},
      {"rewritten in place", "cp split_b/part_1/data parts/part_1/data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(dir, "cp parts/part_1/data earlier_data").status, 0);
    // The fit has read the part's identity and opened its data when it waits for its list of common
    // fixed parameters.
    Started fit(dir, fitCommand("a", 1, "--CFP=cfp.fifo"), [] {}, ">fit.out 2>fit.err");
    const int fifo = openFifoForWriting(dir / "cfp.fifo", fit);
    ASSERT_GE(fifo, 0) << readText(dir / "fit.err");
    fit.pause();
    ASSERT_EQ(run(dir, c.replace).status, 0);
    fit.signal(SIGCONT);
    const std::string list = "bvecs\nbvals\n";
    EXPECT_EQ(write(fifo, list.data(), list.size()), static_cast<ssize_t>(list.size()));
    close(fifo);
    EXPECT_EQ(statusText(fit.wait()), statusText(255)) << readText(dir / "fit.err");
    EXPECT_NE(readText(dir / "fit.err")
                  .find("ORVANTA Error: The part parts/part_1 was split again while this fit ran (its data is not the "
                        "file this fit read): its results are not written; fit it again\n"),
              std::string::npos)
        << readText(dir / "fit.err");
    for (const auto& [path, digest] : digestFiles(part(1)))
      EXPECT_TRUE(path == "data" || path == "SplitId" || path.rfind("ParamInit_", 0) == 0 ||
                  path.rfind("FixParam_", 0) == 0)
          << path;
    ASSERT_EQ(run(dir, "mv earlier_data parts/part_1/data").status, 0);
  }
  // With its own data the part fits.
  const RunResult fit = run(dir, fitCommand("a", 1));
  EXPECT_EQ(fit.status, 0) << fit.err;
}

// A split into fewer parts than the earlier one removes the earlier split's further part directories,
// one warning for all of them; the fit and the merge of the new parts then leave no parts directory.
TEST_F(StoppedStudy, ASplitIntoFewerPartsRemovesTheEarlierOnesBeyondIt) {
  constexpr int kEarlier = 12;
  ASSERT_EQ(run(dir, dicerCommand("a", "", kEarlier)).status, 0);
  for (int i = 0; i < kEarlier; i++) {  // fitted, as far as dicer can tell
    writeText(part(i) / "BIC", "an earlier fit");
    fs::copy_file(part(i) / "SplitId", part(i) / "FittedSplitId");
  }
  RunResult r = run(dir, dicerCommand("b", "", 2));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Warning: 10 part directories, parts/part_2 ..., belonged to an earlier split into "
                       "more parts and are removed: this split has 2 parts (--nParts)\n"),
            std::string::npos)
      << r.err;
  EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  for (int i = 2; i < kEarlier; i++) EXPECT_FALSE(fs::exists(part(i))) << i;

  for (const int i : {0, 1}) ASSERT_EQ(run(dir, fitCommand("b", i, "--nParts=2")).status, 0);
  r = run(dir, joinerCommand("b", "", 2));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(dir / "parts"));
}

// Parts of two splits are never merged: a rerun into fewer parts leaves an earlier part that holds
// files of the user's as it is, and with the earlier --nParts joiner refuses the parts.
TEST_F(StoppedStudy, PartsOfTwoSplitsAreNeverMerged) {
  splitAndFit();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(run(dir, "cp -a parts parts_a").status, 0);
  writeText(part(3) / "notes", "mine");
  RunResult r = run(dir, dicerCommand("b", "", 2));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Warning: The directory parts/part_2 belonged to an earlier split into more parts and "
                       "is removed: this split has 2 parts (--nParts)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ORVANTA Warning: The directory parts/part_3 belongs to an earlier split into more parts, but "
                       "also holds files that the study programs do not write: it is left as it is: notes\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(part(3) / "Param_0_samples"));
  for (const int i : {0, 1}) ASSERT_EQ(run(dir, fitCommand("b", i, "--nParts=2")).status, 0);

  // Merged with the earlier --nParts, part 2 of the earlier split brought back beside part 3.
  ASSERT_EQ(run(dir, "cp -a parts_a/part_2 parts/").status, 0);
  r = run(dir, joinerCommand("b"));
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Error: The parts come from different splits: parts/part_2, parts/part_3 of the 4 "
                       "parts come from another split than parts/part_0"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  // With its own --nParts the split merges; the earlier parts stay, named in one line.
  r = run(dir, joinerCommand("b", "", 2));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Warning: Left in the parts directory (not written by the study programs, or not "
                       "removable): "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(fs::exists(part(3) / "notes"));
}

// The files of `after` that are new or changed against `before`.
FileDigests writtenBetween(const FileDigests& before, const FileDigests& after) {
  FileDigests written;
  for (const auto& [path, digest] : after) {
    const auto it = before.find(path);
    if (it == before.end() || it->second != digest) written[path] = digest;
  }
  return written;
}

// joiner stopped (ORVANTA_TEST_STOP) once an image of its merge is written while another run tries to
// change the parts (a new split, which is refused: the merge goes on) or changes them (a part fitted
// again: the merge fails and writes nothing); what the other run wrote stays, and merges afterwards.
TEST_F(StoppedStudy, AMergeOverlappingANewSplitOrARefitMergesOneStateOrNothing) {
  const std::string mcmc = "--runMCMC --bi=0 --nj=4 --se=1 ";
  const auto merged = [&](const std::string& split, const std::string& partsdir) {
    fs::remove_all(dir / "merged");
    fs::create_directories(dir / "merged");
    const RunResult r = run(dir, joinerCommand(split, mcmc + "--keepTmp --outputdir=merged --partsdir=" + partsdir));
    EXPECT_EQ(r.status, 0) << r.err;
    return digestFiles(dir / "merged");
  };
  // Split a fitted; part 0 of it fitted again with another seed; split b fitted: each merged.
  fitThreeStates(mcmc);
  ASSERT_FALSE(HasFailure());
  const FileDigests mergedA = merged("a", "parts"), refitA = merged("a", "refit_a"), mergedB = merged("b", "split_b");
  ASSERT_EQ(mergedA.size(), 7u);
  EXPECT_EQ(differences(mergedA, refitA).size(), 6u) << "every parameter but the one held";

  enum class Meanwhile { NewSplit, Refit };
  struct Case {
    const char* what;
    std::string stopAt;  // ORVANTA_TEST_STOP
    Meanwhile meanwhile;
  };
  const std::vector<Case> cases = {
      {"a new split tried after the first image", "staged:Param_0_samples.nii", Meanwhile::NewSplit},
      {"part 0 fitted again after the first image", "staged:Param_0_samples.nii", Meanwhile::Refit},
      {"a new split tried once the last image is written", "staged:Param_6_samples.nii", Meanwhile::NewSplit},
      {"part 0 fitted again once the last image is written", "staged:Param_6_samples.nii", Meanwhile::Refit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileDigests& afterwards = c.meanwhile == Meanwhile::NewSplit ? mergedB : refitA;
    ASSERT_EQ(run(dir, "rm -rf parts out && cp -a fitted_a parts && mkdir out").status, 0);
    Started joiner(dir, "env ORVANTA_TEST_STOP=" + c.stopAt + " " + joinerCommand("a", mcmc), [] {},
                   ">joiner.out 2>joiner.err");
    ASSERT_TRUE(stoppedItself(joiner)) << readText(dir / "joiner.err");
    const FileDigests before = digestFiles(dir / "parts");
    if (c.meanwhile == Meanwhile::NewSplit) {  // refused: the merge holds the parts directory
      const RunResult r = run(dir, dicerCommand("b", mcmc));
      EXPECT_EQ(r.status, 255) << r.err;
      EXPECT_EQ(r.err, "ORVANTA Error: A joiner (process " + std::to_string(joiner.pid()) +
                           " on this host) is merging the parts directory parts: nothing is changed; run dicer "
                           "again once it has ended, or stop it first\n");
    } else {
      const RunResult r = run(dir, fitCommand("a", 0, mcmc + "--seed=2"));
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const FileDigests written = writtenBetween(before, digestFiles(dir / "parts"));
    joiner.signal(SIGCONT);
    const int status = joiner.wait();
    const std::string err = readText(dir / "joiner.err");
    // The refused split changes nothing; the refit changes a part that the merge read.
    EXPECT_EQ(statusText(status), statusText(c.meanwhile == Meanwhile::NewSplit ? 0 : 255)) << err;
    if (status == 0) {  // it merged the parts before they changed
      EXPECT_EQ(joinedLines(differences(mergedA, digestFiles(dir / "out"))), "");
    } else {
      EXPECT_EQ(statusText(status), statusText(255));
      // A refit changes part 0 only; a new split changes every part, and the first one joiner meets
      // (the check at the end, or a part opened after the pause) is named.
      const std::string named = "ORVANTA Error: The part parts/part_";
      const std::string rest =
          " changed while joiner read it (split or fitted again): nothing is written; run joiner again once the fits are "
          "done";
      const std::vector<std::string> lines = linesStarting(err, named);
      const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        const std::string tail = line.substr(named.size());
        const std::size_t digits = tail.find_first_not_of("0123456789");
        const std::string part = tail.substr(0, digits);
        return !part.empty() && digits != std::string::npos && tail.substr(digits) == rest &&
               (c.meanwhile != Meanwhile::Refit || part == "0");
      });
      EXPECT_TRUE(found) << err;
      EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    // What the other run wrote stays, and merges.
    const FileDigests now = fs::exists(dir / "parts") ? digestFiles(dir / "parts") : FileDigests();
    for (const auto& [path, digest] : written) EXPECT_EQ(now.count(path) ? now.at(path) : "gone", digest) << path;
    if (status != 0) {
      const RunResult r = run(dir, joinerCommand("a", mcmc));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(joinedLines(differences(afterwards, digestFiles(dir / "out"))), "");
      EXPECT_FALSE(fs::exists(dir / "parts"));
    }
  }
}

// joiner stopped (SIGTERM) after its third image, or failing at its last one (the file size limit),
// over an output directory that holds an earlier merge: the directory is as before, byte for byte,
// and the parts stay as they were.
TEST_F(StoppedStudy, AStoppedOrFailedMergeLeavesTheOutputAsItWas) {
  const std::string predicted = "--getPredictedSignal ";  // 30 frames: the last image is the largest
  ASSERT_EQ(run(dir, dicerCommand("a")).status, 0);
  ASSERT_EQ(run(dir, "mkdir split_b").status, 0);
  ASSERT_EQ(run(dir, dicerCommand("b", "--partsdir=split_b")).status, 0);
  for (int i = 0; i < kParts; i++) {
    ASSERT_EQ(run(dir, fitCommand("a", i, predicted)).status, 0);
    ASSERT_EQ(run(dir, fitCommand("b", i, predicted + "--partsdir=split_b")).status, 0);
  }
  const FileDigests parts = digestFiles(dir / "parts");
  const auto joiner = [&](const std::string& type, const std::string& split, const std::string& extra) {
    return "env VYROUTPUTTYPE=" + type + " " + program("joiner_" + kModel) + args(split, 0, predicted + extra);
  };

  struct Case {
    const char* what;
    std::string type;
    bool stopped;  // else the last image cannot be written
  };
  const std::vector<Case> cases = {
      {"stopped after the third image", "NIFTI", true},
      {"stopped after the third image, two files per image", "NIFTI_PAIR", true},
      {"the last image too large to write", "NIFTI", false},
      {"the last image too large to write, two files per image", "NIFTI_PAIR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The merge of split a whole, and that of split b as the earlier merge in the output directory.
    ASSERT_EQ(run(dir, "rm -rf merged out && mkdir merged out").status, 0);
    ASSERT_EQ(run(dir, joiner(c.type, "a", "--keepTmp --outputdir=merged")).status, 0);
    ASSERT_EQ(run(dir, joiner(c.type, "b", "--keepTmp --partsdir=split_b")).status, 0);
    const FileDigests mergedA = digestFiles(dir / "merged"), before = digestFiles(dir / "out");
    ASSERT_EQ(before.size(), c.type == "NIFTI" ? 8u : 16u);
    ASSERT_NE(mergedA, before) << "a merge that changed the folder would show";

    int status = 0;
    if (c.stopped) {
      const std::string third = std::string("Param_2_samples.") + (c.type == "NIFTI" ? "nii" : "hdr");
      Started started(dir, "env ORVANTA_TEST_STOP=staged:" + third + " " + joiner(c.type, "a", "--keepTmp"));
      ASSERT_TRUE(stoppedItself(started)) << readText(dir / "run.err");
      started.signal(SIGTERM);
      started.signal(SIGCONT);
      status = started.wait();
    } else {  // 2 to 4 MB at most (the shell's blocks): every Param image fits, PredictedSignal does not
      status = run(dir, "sh -c \"trap '' XFSZ; ulimit -f 4000; exec " + joiner(c.type, "a", "--keepTmp") + "\"").status;
      EXPECT_NE(readText(dir / "run.err").find("ORVANTA Error: "), std::string::npos) << readText(dir / "run.err");
    }
    EXPECT_EQ(statusText(status), statusText(c.stopped ? 1000 + SIGTERM : 255)) << readText(dir / "run.err");
    EXPECT_EQ(joinedLines(differences(before, digestFiles(dir / "out"))), "");
    EXPECT_EQ(joinedLines(differences(parts, digestFiles(dir / "parts"))), "");
  }
}

// One merge at a time, and nothing that another run puts in place is lost, each timing exact: joiner
// stops itself (ORVANTA_TEST_STOP) in its last step, after its first image is in place, or in the
// removal of the parts, at one file, while another run works on the study (a new split, a refit, a
// second merge of the study or of another study into the same output, a file put in place by hand);
// or it is stopped (SIGTERM) in the removal, or killed (SIGKILL) in its last step and run again.
TEST_F(StoppedStudy, OneMergeAtATimeAndNothingAnotherRunPutsInPlaceIsLost) {
  const std::string mcmc = "--runMCMC --bi=0 --nj=4 --se=1 ";
  fitThreeStates(mcmc);
  ASSERT_FALSE(HasFailure());
  fs::create_directories(dir / "merged");
  ASSERT_EQ(run(dir, joinerCommand("a", mcmc + "--keepTmp --outputdir=merged")).status, 0);
  const FileDigests mergedA = digestFiles(dir / "merged");
  ASSERT_EQ(mergedA.size(), 7u);

  enum class Meanwhile { NewSplit, Refit, SecondMerge, OtherStudyMerge, PlacedByHand, Stop, Kill };
  struct Case {
    const char* what;
    std::string stopAt;  // ORVANTA_TEST_STOP
    Meanwhile meanwhile;
  };
  const std::vector<Case> cases = {
      {"a new split in the last step", "placed:Param_0_samples.nii", Meanwhile::NewSplit},
      {"a refit of part 0 in the last step", "placed:Param_0_samples.nii", Meanwhile::Refit},
      {"a second merge of the study in the last step", "placed:Param_0_samples.nii", Meanwhile::SecondMerge},
      {"a merge of another study into the output in the last step", "placed:Param_0_samples.nii",
       Meanwhile::OtherStudyMerge},
      {"a new split while part 0's data is removed", "remove:part_0/data", Meanwhile::NewSplit},
      {"a refit of part 0 while its first file is removed", "remove:part_0/FittedSplitId", Meanwhile::Refit},
      {"a file put in place while the one merged is moved aside", "aside:part_0/Param_1_samples",
       Meanwhile::PlacedByHand},
      {"stopped while part 1 is removed", "remove:part_1/data", Meanwhile::Stop},
      {"killed in the last step, then merged again", "placed:Param_2_samples.nii", Meanwhile::Kill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The output holds the merge of split b: an earlier merge, whose images must all be replaced.
    ASSERT_EQ(run(dir, "rm -rf parts out && cp -a fitted_a parts && mkdir out").status, 0);
    ASSERT_EQ(run(dir, joinerCommand("b", mcmc + "--keepTmp --partsdir=split_b")).status, 0);
    Started joiner(dir, "env ORVANTA_TEST_STOP=" + c.stopAt + " " + joinerCommand("a", mcmc), [] {},
                   ">joiner.out 2>joiner.err");
    ASSERT_TRUE(stoppedItself(joiner)) << readText(dir / "joiner.err");
    const std::string holder = "(process " + std::to_string(joiner.pid()) + " on this host)";
    const FileDigests partsBefore = digestFiles(dir / "parts"), outBefore = digestFiles(dir / "out");
    FileDigests kept;  // what the other run put in place, which must stay
    switch (c.meanwhile) {
      case Meanwhile::NewSplit: {
        const RunResult r = run(dir, dicerCommand("b", mcmc));
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_EQ(r.err, "ORVANTA Error: A joiner " + holder + " is merging the parts directory parts: nothing is "
                         "changed; run dicer again once it has ended, or stop it first\n");
        EXPECT_EQ(joinedLines(differences(partsBefore, digestFiles(dir / "parts"))), "");
        break;
      }
      case Meanwhile::Refit: {
        const RunResult r = run(dir, fitCommand("a", 0, mcmc + "--seed=2"));
        EXPECT_EQ(r.status, 0) << r.err;
        for (const auto& [path, digest] : digestFiles(dir / "parts"))  // new files, some of the same content
          if (path == "part_0/FittedSplitId" || (path.rfind("part_0/Param_", 0) == 0 && !isTemporaryPath(path) &&
                                                  path.rfind("part_0/ParamInit_", 0) != 0))
            kept[path] = digest;
        EXPECT_EQ(kept.size(), 8u) << "every result of the refit";
        break;
      }
      case Meanwhile::SecondMerge:
      case Meanwhile::OtherStudyMerge: {
        const bool other = c.meanwhile == Meanwhile::OtherStudyMerge;
        const RunResult r = run(dir, joinerCommand(other ? "b" : "a", mcmc + (other ? "--keepTmp --partsdir=split_b" : "")));
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_EQ(r.err, other ? "ORVANTA Error: Another joiner " + holder + " is putting the images of its merge in "
                                 "place in the output directory out: nothing is written; run joiner again once it "
                                 "has ended, or stop it first\n"
                               : "ORVANTA Error: Another joiner " + holder + " is merging the parts directory parts: "
                                 "nothing is written; run joiner again once it has ended, or stop it first\n");
        EXPECT_EQ(joinedLines(differences(outBefore, digestFiles(dir / "out"))), "");
        break;
      }
      case Meanwhile::PlacedByHand:
        ASSERT_EQ(run(dir, "cp refit_a/part_0/Param_1_samples parts/part_0/new && mv parts/part_0/new "
                           "parts/part_0/Param_1_samples").status, 0);
        kept = writtenBetween(partsBefore, digestFiles(dir / "parts"));
        ASSERT_EQ(kept.size(), 1u);
        break;
      case Meanwhile::Stop:
        joiner.signal(SIGTERM);
        break;
      case Meanwhile::Kill:
        joiner.signal(SIGKILL);
        break;
    }
    joiner.signal(SIGCONT);
    const int status = joiner.wait();
    const std::string err = readText(dir / "joiner.err");
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    if (c.meanwhile == Meanwhile::Kill) {
      EXPECT_EQ(statusText(status), statusText(1000 + SIGKILL));
      const FileDigests left = digestFiles(dir / "out");
      EXPECT_GT(std::count_if(left.begin(), left.end(), [](const auto& f) { return isTemporaryPath(f.first); }), 0);
      const RunResult again = run(dir, joinerCommand("a", mcmc));
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(again.err, "");
    } else {
      EXPECT_EQ(statusText(status), statusText(c.meanwhile == Meanwhile::Stop ? 1000 + SIGTERM : 0)) << err;
    }
    // One study's images, whole, and nothing else in the output.
    EXPECT_EQ(joinedLines(differences(mergedA, digestFiles(dir / "out"))), "");
    // What the other run put in place stays; nothing else of the parts does.
    const FileDigests now = fs::exists(dir / "parts") ? digestFiles(dir / "parts") : FileDigests();
    for (const auto& [path, digest] : kept) EXPECT_EQ(now.count(path) ? now.at(path) : "gone", digest) << path;
    for (const auto& [path, digest] : now)
      EXPECT_TRUE(kept.count(path) || digest == "/") << "left in the parts directory: " << path;
    if (!kept.empty()) {
      EXPECT_NE(err.find("ORVANTA Warning: Left in the parts directory, written by another run while joiner ran (a "
                         "new split or fit, not merged): parts/part_0/"),
                std::string::npos)
          << err;
    } else {
      EXPECT_FALSE(fs::exists(dir / "parts")) << "whole or gone";
      EXPECT_EQ(err, "");
    }
  }
}

// A merge names, once, the images of outputs it does not write that stand in its output directory
// (of an earlier merge with other options), and leaves them as they are.
TEST_F(StoppedStudy, AMergeNamesTheImagesOfOtherOptionsBesideIt) {
  ASSERT_EQ(run(dir, dicerCommand("a")).status, 0);
  for (int i = 0; i < kParts; i++) ASSERT_EQ(run(dir, fitCommand("a", i, "--BIC_AIC")).status, 0);
  RunResult r = run(dir, joinerCommand("a", "--BIC_AIC --keepTmp"));
  ASSERT_EQ(r.status, 0) << r.err;
  writeText(dir / "out" / "Param_7_samples.nii", "beyond the model's parameters");
  writeText(dir / "out" / "notes.nii", "not an output");
  const FileDigests before = digestFiles(dir / "out");
  r = run(dir, joinerCommand("a"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "ORVANTA Warning: The output directory out also holds images of outputs that this merge does not "
                   "write (of a merge with other options), left as they are: out/AIC.nii, out/BIC.nii, "
                   "out/Param_7_samples.nii\n");
  for (const char* name : {"AIC.nii", "BIC.nii", "Param_7_samples.nii", "notes.nii"})
    EXPECT_EQ(digestFiles(dir / "out").at(name), before.at(name)) << name;
}

// Temporaries whose process id a later process took are left behind: removed like those of ended
// runs. One of a run that may be under way is refused by dicer and by the fit, naming the file and
// that it can be removed by hand; one there before joiner started is named as such.
TEST_F(StoppedStudy, TemporariesOfReusedProcessIdsAreLeftBehind) {
  ASSERT_EQ(run(dir, dicerCommand("a")).status, 0);
  Started later(dir, "sleep 600", [] {}, ">/dev/null 2>&1");  // a process that starts after the temporaries
  const auto aged = [&](const fs::path& path, long long seconds) {
    writeText(path, "left by a killed run");
    fs::last_write_time(path, std::time(nullptr) - seconds);
  };
  const fs::path reused = part(0) / temporaryName("Param_0_samples", later.pid());
  const fs::path first = part(1) / temporaryName("data", 1);
  std::ifstream uptime("/proc/uptime");
  double sinceBoot = 0;
  uptime >> sinceBoot;
  aged(reused, 3600);
  aged(first, static_cast<long long>(sinceBoot) + 86400);  // older than process 1
  RunResult r = run(dir, dicerCommand("a"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(reused));
  EXPECT_FALSE(fs::exists(first));

  // Written since that process started: it may be its own, under way.
  writeText(reused, "under way");
  r = run(dir, dicerCommand("a"));
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_EQ(r.err, "ORVANTA Error: The part directory parts/part_0 holds files that another run (process " +
                       std::to_string(later.pid()) + " on this host) is writing: " + "parts/part_0/" +
                       reused.filename().string() +
                       ". Nothing is changed; run dicer again once that run has ended (if no such run is under way, "
                       "the file can be removed by hand)\n");
  r = run(dir, fitCommand("a", 0));
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Error: Another run (process " + std::to_string(later.pid()) +
                       " on this host) is writing results into parts/part_0: parts/part_0/" +
                       reused.filename().string() +
                       ". The results of this fit are not written; fit it again once that run has ended (if no such "
                       "run is under way, the file can be removed by hand)\n"),
            std::string::npos)
      << r.err;
  fs::remove(reused);

  // A temporary of another host, two days old, there before joiner started.
  for (int i = 0; i < kParts; i++) ASSERT_EQ(run(dir, fitCommand("a", i)).status, 0);
  const fs::path elsewhere = part(2) / "BIC.partial-elsewhere-77";
  aged(elsewhere, 48 * 3600);
  r = run(dir, joinerCommand("a"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "ORVANTA Warning: Left in the parts directory, temporaries that were there before joiner started "
                   "(of a run still under way, suspended, or killed on another host; they can be removed by hand if "
                   "no such run is under way): parts/part_2/BIC.partial-elsewhere-77\n");
  EXPECT_TRUE(fs::exists(elsewhere));
}

// Splits into many parts: 1,500 under the usual limit of 1,024 open files, a split stopped while it
// puts its files in place, and more parts than a process may map at once.
class ManyParts : public ::testing::Test {
 protected:
  static constexpr int kNx = 20, kNy = 20, kNz = 10, kFrames = 2, kParts = 1500;

  void SetUp() override {
    dir = scratchDir();
    // Radiological files, so that the voxels under the mask come in the file's order.
    Image mask(kNx, kNy, kNz), fixed(kNx, kNy, kNz);
    for (Image* im : {&mask, &fixed}) {
      im->setDiagonalForm(-1, 1, 1, 0, 0, 0);
      std::fill(im->values.begin(), im->values.end(), 1.0);
    }
    writeNifti(dir / "mask.nii", mask);
    writeNifti(dir / "ones.nii", fixed);
    writeText(dir / "fixp.txt", "ones.nii\n");
    for (const int split : {1, 2}) {
      Image data(kNx, kNy, kNz, kFrames);
      data.setDiagonalForm(-1, 1, 1, 0, 0, 0);
      for (std::size_t v = 0; v < data.values.size(); v++) data.values[v] = split * 100000.0 + static_cast<double>(v);
      writeNifti(dir / ("data_" + std::to_string(split) + ".nii"), data);
    }
  }

  std::string dicer(int split, const std::string& partsdir, int nParts = kParts) const {
    return program("dicer_" + kModel) + " --data=data_" + std::to_string(split) +
           ".nii --maskfile=mask.nii --partsdir=" + partsdir + " --outputdir=out --idPart=0 --nParts=" +
           std::to_string(nParts) + " --FixP=fixp.txt --forcedir --logdir=log";
  }
  // A complete split into `partsdir`, under the open-file limit that a user's shell has by default.
  void split(int split, const std::string& partsdir, int nParts = kParts) const {
    fs::create_directories(dir / partsdir);
    Started dicer(dir, this->dicer(split, partsdir, nParts), [] {
      const rlimit files{1024, 1024};
      setrlimit(RLIMIT_NOFILE, &files);
    });
    EXPECT_EQ(dicer.wait(), 0) << readText(dir / "run.err");
  }

  fs::path dir;
};

TEST_F(ManyParts, FifteenHundredPartsUnderTheOpenFileLimit) {
  split(1, "parts");
  ASSERT_FALSE(HasFailure());
  const std::int64_t nvox = kNx * kNy * kNz, size = nvox / kParts;
  for (int i = 0; i < kParts; i++) {
    const fs::path partDir = dir / "parts" / ("part_" + std::to_string(i));
    const PartFile data = readPartFile(partDir / "data");
    const std::int64_t first = i * size, count = i == kParts - 1 ? nvox - first : size;
    ASSERT_EQ(data.cols, count) << i;
    ASSERT_EQ(data.rows, kFrames);
    ASSERT_EQ(data.byteCount, 8 * count * kFrames);
    ASSERT_EQ(fs::file_size(partDir / "data"), static_cast<std::uintmax_t>(16 + 8 * count * kFrames));
    for (std::int64_t c = 0; c < count; c++)
      for (int t = 0; t < kFrames; t++)
        ASSERT_EQ(data.values[static_cast<std::size_t>(c * kFrames + t)], 100000.0 + (first + c) + t * nvox)
            << "part " << i << " column " << c;
    ASSERT_EQ(readPartFile(partDir / "FixParam_0").values, std::vector<double>(static_cast<std::size_t>(count), 1.0));
  }
}

// A merge of 1,500 parts of seven results each, under a limit of 64 open files: joiner notes every
// part file, keeps few of them open, and puts every voxel in place.
TEST_F(ManyParts, AMergeOfFifteenHundredPartsKeepsFewFilesOpen) {
  split(1, "parts");
  ASSERT_FALSE(HasFailure());
  const std::int64_t nvox = kNx * kNy * kNz, size = nvox / kParts;
  for (int i = 0; i < kParts; i++) {
    const fs::path partDir = dir / "parts" / ("part_" + std::to_string(i));
    const std::int64_t first = i * size, count = i == kParts - 1 ? nvox - first : size;
    for (int p = 0; p < 7; p++) {
      std::vector<double> values;
      for (std::int64_t c = 0; c < count; c++) values.push_back(p * 1e6 + static_cast<double>(first + c));
      writePartFile(partDir / ("Param_" + std::to_string(p) + "_samples"), 1, static_cast<std::int32_t>(count), values);
    }
    fs::copy_file(partDir / "SplitId", partDir / "FittedSplitId");
  }
  fs::create_directories(dir / "out");
  Started joiner(dir,
                 "env VYROUTPUTTYPE=NIFTI " + program("joiner_" + kModel) +
                     " --data=data_1.nii --maskfile=mask.nii --partsdir=parts --outputdir=out --idPart=0 --nParts=" +
                     std::to_string(kParts) + " --logdir=log --forcedir",
                 [] {
                   const rlimit files{64, 64};
                   setrlimit(RLIMIT_NOFILE, &files);
                 });
  EXPECT_EQ(joiner.wait(), 0) << readText(dir / "run.err");
  EXPECT_EQ(readText(dir / "run.err"), "");
  EXPECT_FALSE(fs::exists(dir / "parts"));
  const Image image = readNifti(dir / "out" / "Param_3_samples.nii");
  ASSERT_EQ(image.values.size(), static_cast<std::size_t>(nvox));
  for (std::int64_t v = 0; v < nvox; v++) ASSERT_EQ(image.values[static_cast<std::size_t>(v)], 3e6 + v) << v;
}

// Stopped while it puts the split in place: with SIGTERM the step completes; with SIGKILL every part
// is the earlier one (with or without its results), the new one, or without data and results (refused
// by the fitting program and by joiner), never a part of two splits.
TEST_F(ManyParts, AStopWhileTheSplitIsPutInPlaceNeverMixesTwoSplits) {
  split(1, "earlier");
  split(2, "later");
  ASSERT_FALSE(HasFailure());
  for (int i = 0; i < kParts; i++) writeText(dir / "earlier" / ("part_" + std::to_string(i)) / "BIC", "an earlier fit");
  const FileDigests earlier = digestFiles(dir / "earlier"), later = digestFiles(dir / "later");

  struct Case {
    const char* what;
    int sig;
    int watchedPart;
    std::uint32_t event;  // on the watched part's "data"
  };
  const std::vector<Case> cases = {
      {"SIGTERM as the first data goes", SIGTERM, 0, IN_DELETE},
      {"SIGKILL while the earlier data goes", SIGKILL, kParts / 2, IN_DELETE},
      {"SIGKILL while the new data comes", SIGKILL, kParts / 2, IN_MOVED_TO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "parts");
    ASSERT_EQ(run(dir, "cp -a earlier parts").status, 0);
    FolderEvents events(dir / "parts" / ("part_" + std::to_string(c.watchedPart)), c.event);
    Started dicer(dir, this->dicer(2, "parts"));
    ASSERT_TRUE(events.waitFor("data")) << readText(dir / "run.err");
    dicer.signal(c.sig);
    // (A split that got to its end before the signal came, on a busy machine, ends with status 0.)
    const int status = dicer.wait();
    EXPECT_TRUE(status == 0 || status == 1000 + c.sig) << statusText(status);
    // This run's identity stands for that of the later split, each run having its own.
    FileDigests now = digestFiles(dir / "parts");
    for (auto& [path, digest] : now)
      if (fs::path(path).filename() == "SplitId" && digest != earlier.at("part_0/SplitId"))
        digest = later.at("part_0/SplitId");
    if (c.sig == SIGTERM || status == 0) {
      EXPECT_EQ(joinedLines(differences(later, now)), "");
      continue;
    }
    int old = 0, fitted = 0, whole = 0, refused = 0;
    for (int i = 0; i < kParts; i++) {
      const std::string name = "part_" + std::to_string(i);
      FileDigests files[3];  // the part's files now, in the earlier split, in the new one
      for (const auto& [from, to] : {std::pair<const FileDigests*, FileDigests*>{&now, &files[0]},
                                     {&earlier, &files[1]}, {&later, &files[2]}})
        for (const auto& [path, digest] : *from)
          if (path.rfind(name + "/", 0) == 0 && !isTemporaryPath(path)) (*to)[path] = digest;
      if (files[0] == files[1]) {
        fitted++;
        continue;
      }
      files[1].erase(name + "/BIC");
      if (files[0] == files[1]) {
        old++;
      } else if (files[0] == files[2]) {
        whole++;
      } else {
        EXPECT_FALSE(files[0].count(name + "/data")) << name << " holds data beside files of another split";
        EXPECT_FALSE(files[0].count(name + "/BIC")) << name << " keeps results without their data";
        refused++;
      }
    }
    std::cout << "(" << c.what << ": " << fitted << " earlier parts with their results, " << old << " without, "
              << whole << " new, " << refused << " without data)\n";
    for (int i = 0; i < kParts; i++) {
      if (now.count("part_" + std::to_string(i) + "/data")) continue;
      // The fitting program refuses such a part before reading anything.
      const RunResult fit = run(dir, program(kModel) +
                                         " --data=d --maskfile=m --partsdir=parts --outputdir=o --nParts=1500 "
                                         "--logdir=log --forcedir --idPart=" + std::to_string(i));
      EXPECT_EQ(fit.status, 255);
      EXPECT_NE(fit.err.find("there is no file parts/part_" + std::to_string(i) + "/data"), std::string::npos)
          << fit.err;
      break;
    }
  }
  // The next split completes and leaves no temporaries.
  ASSERT_EQ(run(dir, dicer(2, "parts")).status, 0);
  EXPECT_EQ(joinedLines(differences(withIdentitiesAlike(later), withIdentitiesAlike(digestFiles(dir / "parts")))), "");
}

// A rerun over a few hundred fitted parts prints a line of each kind, not one per part; with its
// standard error a closed pipe (`dicer 2>&1 | head -c1`) it completes, and so does its last step when
// SIGINT stops it there (Ctrl-C on `dicer 2>&1 | tee log`): no temporaries, every part complete.
TEST_F(ManyParts, ARerunOfHundredsOfPartsWarnsOnceAndAClosedPipeNeverBreaksIt) {
  constexpr int kMany = 300;
  split(1, "earlier", kMany);
  split(2, "later", kMany);
  ASSERT_FALSE(HasFailure());
  for (int i = 0; i < kMany; i++) writeText(dir / "earlier" / ("part_" + std::to_string(i)) / "BIC", "an earlier fit");
  const FileDigests later = withIdentitiesAlike(digestFiles(dir / "later"));

  ASSERT_EQ(run(dir, "cp -a earlier parts").status, 0);
  const RunResult r = run(dir, dicer(2, "parts", kMany));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "ORVANTA Warning: 300 part directories, parts/part_0 ..., held the results of an earlier fit, removed now "
            "that their data is rewritten: BIC (in parts/part_0; ... in the others)\n"
            "ORVANTA Warning: 300 part directories, parts/part_0 ..., already hold files of an earlier split: they are "
            "replaced\n");

  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "SIGINT during the last step" : "to the end");
    fs::remove_all(dir / "parts");
    ASSERT_EQ(run(dir, "cp -a earlier parts").status, 0);
    FolderEvents events(dir / "parts" / "part_0", IN_DELETE);
    Started dicer(dir, this->dicer(2, "parts", kMany), closedStderrPipe, ">run.out");
    if (interrupted) {
      ASSERT_TRUE(events.waitFor("data"));
      dicer.signal(SIGINT);
    }
    const int status = dicer.wait();
    if (interrupted)
      EXPECT_TRUE(status == 0 || status == 1000 + SIGINT) << statusText(status);
    else
      EXPECT_EQ(statusText(status), statusText(0));
    EXPECT_EQ(joinedLines(differences(later, withIdentitiesAlike(digestFiles(dir / "parts")))), "");
  }
}

TEST_F(ManyParts, MorePartsThanAProcessMayMapAreRefusedBeforeAnythingIsWritten) {
  std::ifstream limitFile("/proc/sys/vm/max_map_count");
  std::int64_t limit = 0;
  limitFile >> limit;
  constexpr int kVoxels = 60 * 60 * 25;
  if (limit <= 0 || limit + 1 >= kVoxels) GTEST_SKIP() << "this machine maps " << limit << " files at once";
  Image mask(60, 60, 25), data(60, 60, 25);
  std::fill(mask.values.begin(), mask.values.end(), 1.0);
  writeNifti(dir / "mask.nii", mask);
  writeNifti(dir / "data_1.nii", data);
  fs::create_directories(dir / "parts");
  const RunResult r = run(dir, dicer(1, "parts", static_cast<int>(limit + 1)));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Error: The number of parts/jobs (" + std::to_string(limit + 1) +
                       ") is more than this machine can write at once"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(dir / "parts"));
}

}  // namespace
