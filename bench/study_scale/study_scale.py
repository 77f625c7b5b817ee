#!/usr/bin/env python3
"""Study-scale benchmark: the study programs of the tensor model on a study of a real scan's size.

Makes (or, with --study, reuses) a 120 x 120 x 80 study with 585,648 voxels in an ellipsoidal,
brain-like mask, 96 measurements (6 at b=0, 90 at b=1000), the example's tissues and Rician noise at
SNR 30, the series written as float32 data.nii.gz at zlib's default level 6, as scanner converters
write it. It then times, as separate processes on one part, at 1 thread and at --threads threads
(OMP_NUM_THREADS), each stage run --repeat times with the fastest counted:

  - dicer_tensor, tensor (Levenberg-Marquardt) and joiner_tensor: seconds, peak resident memory, and
    the size of the joiner's .nii.gz images against zlib level 6 on the same decompressed bytes;
  - MRtrix3's dwi2tensor on the same data.nii.gz, when it is on PATH: the study's speed-up over it;
  - joiner_tensor merging an MCMC fit of 50 samples per parameter (--nj=50 --se=1 --bi=0, fitted once
    at --threads threads; the joiner reruns on the kept parts);

and prints each target as pass or fail.

  bench/study_scale/study_scale.py --bin build/release/bin [--threads 8] [--repeat 2]
                                   [--study /data/study-scale] [--work /data/scratch] [--skip-mcmc]
                                   [--keep] [--commit 1a2b3c4]
"""
import argparse
import gzip
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

import nibabel as nib
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples"))
import make_phantom  # noqa: E402  (the example's tissues, directions and tensors)

sys.path.insert(0, os.path.join(HERE, "..", "whole_program"))
from whole_program import run  # noqa: E402  (a program's seconds and peak memory at a thread count)

SHAPE = (120, 120, 80)
NVOX = 585648
NB0, NDIR = 6, 90
NMEAS = NB0 + NDIR
SNR = 30.0
SEED = 1234
MCMC = ["--runMCMC", "--nj=50", "--se=1"]
MCMC_FIT = MCMC + ["--bi=0"]
MCMC_SAMPLED = ("Param_0_samples", "Param_1_samples")  # the MCMC images recompressed for the size check

# Most seconds at N threads and at 1 thread, least speed-up over dwi2tensor, most size over zlib level 6's.
TARGETS_N = (("dicer_tensor", 1.0), ("joiner_tensor (LM)", 0.25), ("joiner_tensor (MCMC)", 3.0))
TARGETS_1 = (("dicer_tensor", 1.6), ("joiner_tensor (LM)", 0.5), ("joiner_tensor (MCMC)", 8.0))
SPEEDUP_N, SPEEDUP_1 = 1.8, 1.4
SIZE_RATIO = 1.05


def labels():
    """Tissue labels: the NVOX voxels nearest the centre in the ellipsoid's metric, CSF in the outer
    shell, a cortical band of GM, WM inside (fibres along y on one side, along x on the other) and
    deep GM in the core."""
    axes = [(np.arange(n, dtype=np.float32) - (n - 1) / 2.0) / (n / 2.0) for n in SHAPE]
    x, y, z = np.meshgrid(*axes, indexing="ij")
    r = np.sqrt(x * x + y * y + z * z).reshape(-1, order="F")
    inside = np.argsort(r, kind="stable")[:NVOX]
    rel = r[inside] / r[inside].max()
    tissue = np.where(rel > 0.9, 1, np.where(rel > 0.75, 2, np.where(rel < 0.25, 2, 0)))
    wm = tissue == 0
    tissue[wm] = np.where(x.reshape(-1, order="F")[inside][wm] < 0, 3, 4)
    flat = np.zeros(r.size, np.uint8)
    flat[inside] = tissue
    return flat.reshape(SHAPE, order="F")


def save_gzip6(arr, path, affine):
    """A NIfTI-1 image as gzip at zlib's default level 6 (nibabel's own level differs)."""
    img = nib.Nifti1Image(arr, affine)
    img.set_sform(affine, code=1)
    img.set_qform(affine, code=1)
    img.header.set_xyzt_units("mm", "sec")
    raw = img.to_bytes()
    with open(path + ".tmp", "wb") as f, gzip.GzipFile(fileobj=f, mode="wb", compresslevel=6, mtime=0) as gz:
        gz.write(raw)
    os.replace(path + ".tmp", path)


def make_study(folder):
    """Writes data, mask, bscale, bvals/bvecs and the fitting program's --CFP and --FixP lists."""
    start = time.perf_counter()
    os.makedirs(folder, exist_ok=True)
    bvecs = np.vstack([np.zeros((NB0, 3)), make_phantom.directions(NDIR)])
    bvals = np.concatenate([np.zeros(NB0), np.full(NDIR, 1000.0)])
    lab = labels()
    flat = lab.reshape(-1, order="F")
    rng = np.random.default_rng(SEED)
    sigma = np.float32(make_phantom.S0_TRUE / SNR)
    # Voxels x measurements in Fortran voxel order: reshaped, it is the x, y, z, t series. The values are
    # whole numbers, as a scanner's magnitudes converted to float32 are.
    series = np.empty((flat.size, NMEAS), np.float32, order="F")
    for t, (_, evals, e1) in make_phantom.TISSUES.items():
        d = make_phantom.tensor(evals, e1)
        q = np.einsum("mi,ij,mj->m", bvecs, d, bvecs)
        signal = (make_phantom.S0_TRUE * np.exp(-(bvals / 1000.0) * q)).astype(np.float32)
        where = np.flatnonzero(flat == t)
        real = rng.standard_normal((where.size, NMEAS), dtype=np.float32)
        real *= sigma
        real += signal
        imag = rng.standard_normal((where.size, NMEAS), dtype=np.float32)
        imag *= sigma
        series[where] = np.rint(np.sqrt(real * real + imag * imag))
    outside = np.flatnonzero(flat == 0)
    noise = rng.standard_normal((outside.size, NMEAS), dtype=np.float32)
    series[outside] = np.rint(np.abs(noise) * sigma)
    del noise

    affine = np.diag([2.0, 2.0, 2.0, 1.0])
    affine[:3, 3] = [-(n - 1) for n in SHAPE]
    save_gzip6(series.reshape(SHAPE + (NMEAS,), order="F"), os.path.join(folder, "data.nii.gz"), affine)
    save_gzip6((lab > 0).astype(np.uint8), os.path.join(folder, "mask.nii.gz"), affine)
    save_gzip6(np.ones(SHAPE, np.float32), os.path.join(folder, "bscale.nii.gz"), affine)
    np.savetxt(os.path.join(folder, "bvals"), bvals[None, :], fmt="%g")
    np.savetxt(os.path.join(folder, "bvecs"), bvecs.T, fmt="%.6f")
    with open(os.path.join(folder, "cfp.txt"), "w") as f:
        f.write(os.path.join(folder, "bvecs") + "\n" + os.path.join(folder, "bvals") + "\n")
    with open(os.path.join(folder, "fixp.txt"), "w") as f:
        f.write(os.path.join(folder, "bscale.nii.gz") + "\n")
    with open(os.path.join(folder, "study_scale.done"), "w") as f:
        f.write("%d voxels, %d measurements, SNR %g, seed %d\n" % (NVOX, NMEAS, SNR, SEED))
    return time.perf_counter() - start


def study_ready(folder):
    names = ("data.nii.gz", "mask.nii.gz", "bscale.nii.gz", "bvals", "bvecs", "cfp.txt", "fixp.txt",
             "study_scale.done")
    return all(os.path.isfile(os.path.join(folder, n)) for n in names)


def fresh(*folders):
    for d in folders:
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)


class Study:
    def __init__(self, bin_dir, study, work):
        self.bin_dir, self.study, self.work = bin_dir, study, work
        self.parts, self.out, self.logs = (os.path.join(work, d) for d in ("parts", "out", "logs"))

    def stage(self, program, threads, extra, tag):
        common = ["--data=" + os.path.join(self.study, "data"), "--maskfile=" + os.path.join(self.study, "mask"),
                  "--partsdir=" + self.parts, "--outputdir=" + self.out, "--nParts=1", "--idPart=0",
                  "--FixP=" + os.path.join(self.study, "fixp.txt"), "--CFP=" + os.path.join(self.study, "cfp.txt"),
                  "--forcedir", "--logdir=" + os.path.join(self.logs, tag)]
        return run([os.path.join(self.bin_dir, program)] + common + extra, threads,
                   os.path.join(self.work, tag + ".out"))

    def lm(self, threads, repeat):
        """Fastest of `repeat` runs of dicer, tensor and joiner, stage by stage."""
        best = {}
        for _ in range(repeat):
            fresh(self.parts, self.out)
            for program in ("dicer_tensor", "tensor", "joiner_tensor"):
                r = self.stage(program, threads, [], program)
                if program not in best or r[0] < best[program][0]:
                    best[program] = r
        return best

    def mcmc_fit(self, threads):
        fresh(self.parts, self.out)
        self.stage("dicer_tensor", threads, [], "mcmc_dicer")
        return self.stage("tensor", threads, MCMC_FIT, "mcmc_tensor")

    def mcmc_join(self, threads, repeat):
        best = None
        for _ in range(repeat):
            fresh(self.out)
            r = self.stage("joiner_tensor", threads, MCMC + ["--keepTmp"], "mcmc_joiner")
            best = r if best is None or r[0] < best[0] else best
        return best


def peer_seconds(peer, study, work, threads, repeat):
    """Fastest of `repeat` runs of dwi2tensor on the study (-nthreads 0: no threads of its own)."""
    out = os.path.join(work, "dt.nii")
    cmd = [peer, "-quiet", "-force", "-nthreads", str(0 if threads == 1 else threads), "-fslgrad",
           os.path.join(study, "bvecs"), os.path.join(study, "bvals"), "-mask", os.path.join(study, "mask.nii.gz"),
           os.path.join(study, "data.nii.gz"), out]
    best = min((run(cmd, threads, os.path.join(work, "dwi2tensor.out")) for _ in range(repeat)),
               key=lambda v: v[0])
    os.remove(out)
    return best


def expected_nifti_bytes(raw):
    """vox_offset plus the data's bytes, from a decompressed NIfTI-1 or NIfTI-2 image."""
    one = 348 in (int.from_bytes(raw[:4], "little"), int.from_bytes(raw[:4], "big"))
    hdr = (nib.Nifti1Header if one else nib.Nifti2Header).from_fileobj(io.BytesIO(raw[:540]))
    n = int(np.prod(hdr.get_data_shape(), dtype=np.int64))
    return int(hdr.get_data_offset()) + n * hdr.get_data_dtype().itemsize


def size_check(paths):
    """(our bytes, zlib level 6 bytes, all round-trip) over the gzip images in paths: each is
    decompressed (which checks its CRC and length), its size checked against its header, recompressed
    at level 6 as gzip and decompressed again to the same bytes."""
    ours = zlib6 = 0
    ok = True
    for p in paths:
        with open(p, "rb") as f:
            packed = f.read()
        raw = gzip.decompress(packed)
        del packed
        ours += os.path.getsize(p)
        c = zlib.compressobj(6, zlib.DEFLATED, 31)  # wbits 31: the gzip container
        again = c.compress(raw) + c.flush()
        zlib6 += len(again)
        ok = ok and len(raw) == expected_nifti_bytes(raw) and gzip.decompress(again) == raw
    return ours, zlib6, ok


def images(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".nii.gz"))


def mb(b):
    return "n/a" if b is None else "%.0f" % (b / 1e6)


def commit(given):
    """The programs' commit: `given`, or the bench's own repository's HEAD and whether the tree has
    uncommitted changes now (a build made earlier may predate them)."""
    if given:
        return given
    try:
        head = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "n/a (not a git checkout)"
    dirty = subprocess.run(["git", "-C", HERE, "diff", "--quiet", "HEAD"]).returncode != 0
    return head + (" (the tree has uncommitted changes)" if dirty else "")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/release/bin", help="folder of the built programs")
    ap.add_argument("--threads", type=int, default=8, help="threads of the parallel runs")
    ap.add_argument("--repeat", type=int, default=2, help="runs of each stage; the fastest counts")
    ap.add_argument("--study", help="folder of the study: reused when made there before, made otherwise")
    ap.add_argument("--work", help="folder for the parts, outputs and logs (default: a temporary one)")
    ap.add_argument("--skip-mcmc", action="store_true", help="no MCMC merge")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("--commit", help="the commit the programs were built from, for the record "
                                     "(default: this repository's HEAD)")
    a = ap.parse_args()
    bin_dir = os.path.abspath(a.bin)
    for p in ("dicer_tensor", "tensor", "joiner_tensor"):
        if not os.access(os.path.join(bin_dir, p), os.X_OK):
            sys.exit("study_scale: %s not found in %s (build with -DCMAKE_BUILD_TYPE=Release)" % (p, bin_dir))
    n, repeat = a.threads, max(1, a.repeat)
    began = time.perf_counter()

    if a.work:
        os.makedirs(a.work, exist_ok=True)
        work = tempfile.mkdtemp(prefix="study_scale_", dir=os.path.abspath(a.work))
    else:
        work = tempfile.mkdtemp(prefix="study_scale_")
    study = os.path.abspath(a.study) if a.study else os.path.join(work, "study")
    try:
        print("study_scale: programs of commit %s in %s" % (commit(a.commit), bin_dir))
        if study_ready(study):
            print("study: reused from %s" % study)
        else:
            print("study: made in %s (%.1f s)" % (study, make_study(study)))
        print("study: %d x %d x %d, %d voxels in the mask, %d measurements (%d at b=0, %d at b=1000), SNR %g; "
              "data.nii.gz %.1f MB (float32, gzip level 6)" % (SHAPE + (NVOX, NMEAS, NB0, NDIR, SNR,
                                                                      os.path.getsize(os.path.join(study, "data.nii.gz")) / 1e6)))
        print("runs: VYROUTPUTTYPE=NIFTI_GZ, one part, 1 and %d threads (OMP_NUM_THREADS), fastest of %d; "
              "work folder %s" % (n, repeat, work))

        s = Study(bin_dir, study, work)
        lm = {1: s.lm(1, repeat), n: s.lm(n, repeat)}
        ours, zlib6, ok = size_check(images(s.out))
        whole = {t: sum(v[0] for v in lm[t].values()) for t in lm}

        print("\nLevenberg-Marquardt study, %d voxels, %d measurements" % (NVOX, NMEAS))
        print("  %-16s %9s %9s %11s %11s" % ("stage", "s @1", "s @%d" % n, "MB @1", "MB @%d" % n))
        for stage in ("dicer_tensor", "tensor", "joiner_tensor"):
            (t1, m1), (tn, mn) = lm[1][stage], lm[n][stage]
            print("  %-16s %9.3f %9.3f %11s %11s" % (stage, t1, tn, mb(m1), mb(mn)))
        peaks = {t: [v[1] for v in lm[t].values()] for t in lm}
        print("  %-16s %9.3f %9.3f %11s %11s" % ("whole study", whole[1], whole[n],
                                                  mb(None if None in peaks[1] else max(peaks[1])),
                                                  mb(None if None in peaks[n] else max(peaks[n]))))
        print("  joiner's images: %d .nii.gz, %.2f MB against %.2f MB at zlib level 6, ours/zlib6 %.3f; "
              "decompressed bytes round-trip: %s" % (len(images(s.out)), ours / 1e6, zlib6 / 1e6, ours / zlib6,
                                                     "yes" if ok else "NO"))
        size_ratios = [("LM images", ours / zlib6, ok)]

        peer = shutil.which("dwi2tensor")
        speedup = {}
        if peer:
            for t in (1, n):
                seconds, memory = peer_seconds(peer, study, work, t, repeat)
                speedup[t] = seconds / whole[t]
                print("  peer dwi2tensor (MRtrix3, linear fit), %2d thread%s: %.3f s, %s MB; "
                      "study/dwi2tensor speed-up %.2fx" % (t, "" if t == 1 else "s", seconds, mb(memory), speedup[t]))
        else:
            print("  peer dwi2tensor not on PATH: no side-by-side run")

        mcmc = {}
        if not a.skip_mcmc:
            fit_seconds, _ = s.mcmc_fit(n)
            print("\nMCMC merge, 50 samples per parameter (--nj=50 --se=1, fitted once with --bi=0 at %d threads "
                  "in %.1f s)" % (n, fit_seconds))
            for t in (1, n):
                mcmc[t] = s.mcmc_join(t, repeat)
            print("  %-16s %9s %9s %11s %11s" % ("stage", "s @1", "s @%d" % n, "MB @1", "MB @%d" % n))
            print("  %-16s %9.3f %9.3f %11s %11s" % ("joiner_tensor", mcmc[1][0], mcmc[n][0], mb(mcmc[1][1]),
                                                      mb(mcmc[n][1])))
            outs = images(s.out)
            sampled = [p for p in outs if os.path.basename(p)[:-7] in MCMC_SAMPLED]
            m_ours, m_zlib6, m_ok = size_check(sampled)
            print("  joiner's images: %d .nii.gz, %.1f MB in all; sampled %s: %.1f MB against %.1f MB at zlib "
                  "level 6, ours/zlib6 %.3f; decompressed bytes round-trip: %s" % (
                      len(outs), sum(os.path.getsize(p) for p in outs) / 1e6,
                      " and ".join(os.path.basename(p) for p in sampled), m_ours / 1e6, m_zlib6 / 1e6,
                      m_ours / m_zlib6, "yes" if m_ok else "NO"))
            size_ratios.append(("MCMC images (sampled)", m_ours / m_zlib6, m_ok))
            fresh(s.parts, s.out)

        print("\nTargets")
        results = []

        def check(label, value, target, most, unit):
            good = value <= target if most else value >= target
            results.append(good)
            print("  %-4s %-44s %8.3f%s  (target %s %g%s)" % ("pass" if good else "FAIL", label, value, unit,
                                                            "<=" if most else ">=", target, unit))

        measured = {t: {"dicer_tensor": lm[t]["dicer_tensor"][0], "joiner_tensor (LM)": lm[t]["joiner_tensor"][0]}
                    for t in lm}
        for t in mcmc:
            measured[t]["joiner_tensor (MCMC)"] = mcmc[t][0]
        for t, targets, least in ((n, TARGETS_N, SPEEDUP_N), (1, TARGETS_1, SPEEDUP_1)):
            where = "@%d" % t
            for stage, target in targets:
                if stage in measured[t]:
                    check("%s %s" % (stage, where), measured[t][stage], target, True, " s")
            if t in speedup:
                check("whole LM study vs dwi2tensor %s (speed-up)" % where, speedup[t], least, False, "x")
        for label, value, good in size_ratios:
            check("%s, ours/zlib6" % label, value, SIZE_RATIO, True, "x")
            if not good:
                results.append(False)
                print("  FAIL %s: decompressed bytes do not round-trip" % label)
        print("  %d of %d targets met" % (sum(results), len(results)))
        print("\nstudy_scale: %.0f s in all" % (time.perf_counter() - began))
    finally:
        if a.keep:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
