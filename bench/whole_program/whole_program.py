#!/usr/bin/env python3
"""Whole-program benchmark: the study programs of the tensor model on a generated phantom.

Makes a phantom of --voxels masked voxels (66 measurements, SNR 30, the example's tissues) and runs
dicer_tensor, tensor and joiner_tensor as separate processes at 1 thread and at --threads threads
(OMP_NUM_THREADS), for Levenberg-Marquardt and for MCMC at the default schedule (Gaussian and Rician
noise, on --mcmc-voxels voxels). For every stage it prints the wall time, voxels/s per core, the
parallel efficiency (the 1-thread time over N times the N-thread time) and the peak resident memory as a
ratio of the part's data (voxels x measurements doubles). When MRtrix3's dwi2tensor is installed it
fits the same phantom at 1 thread, and the LM rates are printed as ratios to it.

Every LM stage (and the peer) runs --repeat times and its fastest run is reported, as machines shared
with other work give single runs that vary by tens of percent. With --reference-bin, the fitting
program of another build (an earlier commit, say) fits the same parts at 1 thread in the same run:
its rate is printed as a ratio (LM and both MCMC noise models), and for LM the share of voxels whose
FA and MD agree within 1e-6. The LM study is also split into --threads parts fitted side by side by
as many 1-thread processes, which share nothing: their efficiency is what the machine's cores allow
the threaded run.

  bench/whole_program/whole_program.py --bin build/release/bin [--voxels 100000] [--threads 8]
                                       [--repeat 3] [--reference-bin /tmp/earlier/build/bin]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import nibabel as nib
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
import make_phantom  # noqa: E402  (the example's tissues, directions and tensors)

NMEAS = 66


def tissue_labels(nvox):
    """Tiles of the example's 20 x 20 disk slice, with exactly nvox voxels inside the mask."""
    tile = make_phantom.labels()[:, :, 0]
    per_slice_tiles = 5
    plane = np.tile(tile, (per_slice_tiles, per_slice_tiles))
    per_slice = int((plane > 0).sum())
    nz = max(1, -(-nvox // per_slice))
    lab = np.repeat(plane[:, :, None], nz, axis=2)
    flat = lab.reshape(-1, order="F")
    inside = np.flatnonzero(flat > 0)
    flat[inside[nvox:]] = 0
    return flat.reshape(lab.shape, order="F")


def make_study(folder, nvox, snr, seed):
    """Writes data, mask, bvals/bvecs and the fitting program's --CFP and --FixP lists."""
    os.makedirs(folder, exist_ok=True)
    bvecs = np.vstack([np.zeros((6, 3)), make_phantom.directions(NMEAS - 6)])
    bvals = np.concatenate([np.zeros(6), np.full(NMEAS - 6, 1000.0)])
    lab = tissue_labels(nvox)
    rng = np.random.default_rng(seed)
    sigma = make_phantom.S0_TRUE / snr
    data = np.zeros(lab.shape + (NMEAS,), np.float32)
    for t, (_, evals, e1) in make_phantom.TISSUES.items():
        d = make_phantom.tensor(evals, e1)
        q = np.einsum("mi,ij,mj->m", bvecs, d, bvecs)
        signal = make_phantom.S0_TRUE * np.exp(-(bvals / 1000.0) * q)
        n = int((lab == t).sum())
        noisy = np.sqrt((signal + rng.normal(0.0, sigma, (n, NMEAS))) ** 2 + rng.normal(0.0, sigma, (n, NMEAS)) ** 2)
        data[lab == t] = noisy
    data[lab == 0] = np.abs(rng.normal(0.0, sigma, (int((lab == 0).sum()), NMEAS)))

    affine = np.diag([2.0, 2.0, 2.0, 1.0])

    def save(arr, name, dtype):
        img = nib.Nifti1Image(arr.astype(dtype), affine)
        img.set_sform(affine, code=1)
        img.set_qform(affine, code=1)
        nib.save(img, os.path.join(folder, name))

    save(data, "data.nii.gz", np.float32)
    save((lab > 0).astype(np.uint8), "mask.nii.gz", np.uint8)
    save(np.ones(lab.shape), "bscale.nii.gz", np.float32)
    np.savetxt(os.path.join(folder, "bvals"), bvals[None, :], fmt="%g")
    np.savetxt(os.path.join(folder, "bvecs"), bvecs.T, fmt="%.6f")
    with open(os.path.join(folder, "cfp.txt"), "w") as f:
        f.write(os.path.join(folder, "bvecs") + "\n" + os.path.join(folder, "bvals") + "\n")
    with open(os.path.join(folder, "fixp.txt"), "w") as f:
        f.write(os.path.join(folder, "bscale.nii.gz") + "\n")
    return int((lab > 0).sum())


def run(cmd, threads, log):
    """Runs cmd with `threads` OpenMP threads; returns (seconds, peak resident bytes or None)."""
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), OPENBLAS_NUM_THREADS="1", VYROUTPUTTYPE="NIFTI_GZ")
    # A child forked from this (large) interpreter would count its resident memory as the program's own
    # peak, so the peak comes from GNU time, which starts the program from a small process.
    memory = log + ".rss"
    timer = ["/usr/bin/time", "-f", "%M", "-o", memory] if os.access("/usr/bin/time", os.X_OK) else []
    with open(log, "w") as out:
        start = time.perf_counter()
        status = subprocess.call(timer + cmd, stdout=out, stderr=subprocess.STDOUT, env=env)
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("whole_program: %s failed (status %d), see %s" % (os.path.basename(cmd[0]), status, log))
    if not timer:
        return seconds, None
    with open(memory) as f:
        return seconds, int(f.read().split()[-1]) * 1024


def fastest(runs):
    """The fastest of several {stage: (seconds, peak bytes)} results, stage by stage."""
    return {stage: min((r[stage] for r in runs), key=lambda v: v[0]) for stage in runs[0]}


def read_part_matrix(path):
    """Values of a part matrix file (int32 cols, int32 rows, int64 bytes, doubles) as rows x cols."""
    with open(path, "rb") as f:
        cols, rows = np.frombuffer(f.read(8), np.int32)
        f.read(8)
        return np.frombuffer(f.read(), np.float64).reshape(cols, rows).T


def fa_md(part_dir):
    """FA and MD per voxel from the tensor parameters a fit left in part_dir."""
    p = [read_part_matrix(os.path.join(part_dir, "Param_%d_samples" % i))[0] for i in range(7)]
    md = (p[1] + p[4] + p[6]) / 3.0
    dev = (p[1] - md) ** 2 + (p[4] - md) ** 2 + (p[6] - md) ** 2 + 2.0 * (p[2] ** 2 + p[3] ** 2 + p[5] ** 2)
    norm = p[1] ** 2 + p[4] ** 2 + p[6] ** 2 + 2.0 * (p[2] ** 2 + p[3] ** 2 + p[5] ** 2)
    return np.sqrt(1.5 * dev / norm), md


def alternating_seconds(bin_dir, reference_bin, study, work, extra, repeat):
    """Fastest of `repeat` runs each of this build's and the reference build's fitting program at 1
    thread on the part in work, one after the other, so that both see the machine in the same state."""
    common = ["--data=" + os.path.join(study, "data"), "--maskfile=" + os.path.join(study, "mask"),
              "--partsdir=" + os.path.join(work, "parts"), "--outputdir=" + os.path.join(work, "out"),
              "--nParts=1", "--idPart=0", "--FixP=" + os.path.join(study, "fixp.txt"),
              "--CFP=" + os.path.join(study, "cfp.txt"), "--forcedir",
              "--logdir=" + os.path.join(work, "logs", "alternating")] + extra
    ours, reference = [], []
    for _ in range(repeat):
        ours.append(run([os.path.join(bin_dir, "tensor")] + common, 1, os.path.join(work, "ours.out"))[0])
        reference.append(run([os.path.join(reference_bin, "tensor")] + common, 1,
                             os.path.join(work, "reference.out"))[0])
    return min(ours), min(reference)


def compare_with_reference(bin_dir, reference_bin, study, work, repeat):
    """Seconds of this build's and the reference build's LM fits at 1 thread (alternating runs), and the
    share of voxels whose FA and MD from the two agree within 1e-6."""
    pipeline(bin_dir, study, work, 1, [], stages=("dicer_tensor", "tensor"))
    part = os.path.join(work, "parts", "part_0")
    fa, md = fa_md(part)
    ours, reference = alternating_seconds(bin_dir, reference_bin, study, work, [], repeat)
    fa_ref, md_ref = fa_md(part)  # the last run was the reference build's
    agree = (np.abs(fa - fa_ref) <= 1e-6) & (np.abs(md - md_ref) <= 1e-6)
    return ours, reference, 100.0 * agree.mean(), fa.size


def independent_parts_seconds(bin_dir, study, work, nparts, repeat):
    """Wall time of nparts fitting processes at 1 thread each, run at once on the nparts parts of the
    study (as a cluster runs them): what the machine's cores deliver side by side, with nothing shared."""
    parts = os.path.join(work, "parts")
    shutil.rmtree(parts, ignore_errors=True)
    os.makedirs(parts)
    common = ["--data=" + os.path.join(study, "data"), "--maskfile=" + os.path.join(study, "mask"),
              "--partsdir=" + parts, "--outputdir=" + os.path.join(work, "out"), "--nParts=%d" % nparts,
              "--FixP=" + os.path.join(study, "fixp.txt"), "--CFP=" + os.path.join(study, "cfp.txt"), "--forcedir"]
    run([os.path.join(bin_dir, "dicer_tensor"), "--idPart=0", "--logdir=" + os.path.join(work, "logs", "dicer_parts")]
        + common, 1, os.path.join(work, "dicer_parts.out"))
    env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")
    best = None
    for _ in range(repeat):
        logs = [open(os.path.join(work, "part_%d.out" % i), "w") for i in range(nparts)]
        start = time.perf_counter()
        procs = [subprocess.Popen([os.path.join(bin_dir, "tensor"), "--idPart=%d" % i,
                                   "--logdir=" + os.path.join(work, "logs", "part_%d" % i)] + common,
                                  stdout=logs[i], stderr=subprocess.STDOUT, env=env) for i in range(nparts)]
        statuses = [p.wait() for p in procs]
        seconds = time.perf_counter() - start
        for f in logs:
            f.close()
        if any(statuses):
            sys.exit("whole_program: a part's tensor failed, see %s" % os.path.join(work, "part_*.out"))
        best = seconds if best is None else min(best, seconds)
    return best


def pipeline(bin_dir, study, work, threads, extra, stages=("dicer_tensor", "tensor", "joiner_tensor")):
    """dicer, tensor and joiner on one part; returns {stage: (seconds, peak bytes)}."""
    parts, out, logs = (os.path.join(work, d) for d in ("parts", "out", "logs"))
    for d in (parts, out):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    common = ["--data=" + os.path.join(study, "data"), "--maskfile=" + os.path.join(study, "mask"),
              "--partsdir=" + parts, "--outputdir=" + out, "--nParts=1", "--idPart=0",
              "--FixP=" + os.path.join(study, "fixp.txt"), "--CFP=" + os.path.join(study, "cfp.txt"),
              "--forcedir"] + extra
    result = {}
    for stage in stages:
        result[stage] = run([os.path.join(bin_dir, stage)] + common + ["--logdir=" + os.path.join(logs, stage)],
                            threads, os.path.join(work, stage + ".out"))
    return result


def peak(results):
    values = [r[1] for r in results]
    return None if None in values else max(values)


def ratio(memory, data_bytes):
    return "n/a" if memory is None else "%.2fx" % (memory / data_bytes)


def report(title, nvox, data_bytes, one, many, threads):
    print("\n%s, %d voxels, %d measurements (part data %.1f MB)" % (title, nvox, NMEAS, data_bytes / 1e6))
    print("  %-14s %9s %9s %14s %14s %10s %9s %9s" % ("stage", "s @1", "s @%d" % threads, "vox/s/core @1",
                                                     "vox/s/core @%d" % threads, "efficiency", "mem @1",
                                                     "mem @%d" % threads))
    stages = list(one) + ["pipeline"]
    for stage in stages:
        if stage == "pipeline":
            t1, tn = sum(v[0] for v in one.values()), sum(v[0] for v in many.values())
            m1, mn = peak(one.values()), peak(many.values())
        else:
            (t1, m1), (tn, mn) = one[stage], many[stage]
        print("  %-14s %9.3f %9.3f %14.0f %14.0f %9.1f%% %9s %9s" % (
            stage, t1, tn, nvox / t1, nvox / tn / threads, 100.0 * t1 / (threads * tn), ratio(m1, data_bytes),
            ratio(mn, data_bytes)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/release/bin", help="folder of the built programs")
    ap.add_argument("--voxels", type=int, default=100000, help="voxels of the LM phantom")
    ap.add_argument("--mcmc-voxels", type=int, default=1000, help="voxels of the MCMC phantom")
    ap.add_argument("--threads", type=int, default=os.cpu_count(), help="threads of the parallel runs")
    ap.add_argument("--skip-mcmc", action="store_true", help="LM only")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each LM stage; the fastest is reported")
    ap.add_argument("--reference-bin", help="folder of another build's programs to compare FA and MD with")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    a = ap.parse_args()
    bin_dir = os.path.abspath(a.bin)
    for p in ("dicer_tensor", "tensor", "joiner_tensor"):
        if not os.access(os.path.join(bin_dir, p), os.X_OK):
            sys.exit("whole_program: %s not found in %s (build with -DCMAKE_BUILD_TYPE=Release)" % (p, bin_dir))

    work = tempfile.mkdtemp(prefix="whole_program_")
    try:
        study = os.path.join(work, "study")
        nvox = make_study(study, a.voxels, 30.0, 1234)
        data_bytes = nvox * NMEAS * 8
        print("whole_program: %d threads for the parallel runs; phantom of %d voxels in %s" % (a.threads, nvox, work))

        repeat = max(1, a.repeat)
        lm1 = fastest([pipeline(bin_dir, study, work, 1, []) for _ in range(repeat)])
        lmn = fastest([pipeline(bin_dir, study, work, a.threads, []) for _ in range(repeat)])
        report("Levenberg-Marquardt", nvox, data_bytes, lm1, lmn, a.threads)

        side_by_side = independent_parts_seconds(bin_dir, study, work, a.threads, repeat)
        print("  %d parts side by side, one 1-thread tensor process each: %.3f s, efficiency %.1f%% "
              "(the cores' own limit for the threaded run)" % (a.threads, side_by_side,
                                                                 100.0 * lm1["tensor"][0] / (a.threads * side_by_side)))

        peer = shutil.which("dwi2tensor")
        if peer:
            seconds = min(run([peer, "-quiet", "-force", "-nthreads", "0", "-fslgrad", os.path.join(study, "bvecs"),
                              os.path.join(study, "bvals"), "-mask", os.path.join(study, "mask.nii.gz"),
                              os.path.join(study, "data.nii.gz"), os.path.join(work, "dt.nii")],
                             1, os.path.join(work, "dwi2tensor.out"))[0] for _ in range(repeat))
            ours = nvox / lm1["tensor"][0]
            whole = nvox / sum(v[0] for v in lm1.values())
            print("  peer dwi2tensor (MRtrix3, linear fit), 1 thread: %.3f s, %.0f vox/s; "
                  "tensor/peer %.2fx, pipeline/peer %.2fx" % (seconds, nvox / seconds, ours / (nvox / seconds),
                                                              whole / (nvox / seconds)))
        else:
            print("  peer dwi2tensor not installed: no side-by-side run")

        reference_bin = os.path.abspath(a.reference_bin) if a.reference_bin else None
        if reference_bin:
            ours, seconds, share, count = compare_with_reference(bin_dir, reference_bin, study, work, repeat)
            print("  reference build, 1 thread, runs alternating with this build's: tensor %.3f s against %.3f s, "
                  "%.0f against %.0f vox/s; tensor/reference %.2fx" % (seconds, ours, nvox / seconds, nvox / ours,
                                                                       seconds / ours))
            print("  FA and MD within 1e-6 of the reference build's: %.3f %% of %d voxels" % (share, count))

        if not a.skip_mcmc:
            mstudy = os.path.join(work, "mcmc_study")
            mvox = make_study(mstudy, a.mcmc_voxels, 30.0, 1234)
            for title, extra in (("MCMC Gaussian (1250/1000/25)", ["--runMCMC"]),
                                 ("MCMC Rician (1250/1000/25)", ["--runMCMC", "--rician"])):
                one = pipeline(bin_dir, mstudy, work, 1, extra)
                many = pipeline(bin_dir, mstudy, work, a.threads, extra)
                report(title, mvox, mvox * NMEAS * 8, one, many, a.threads)
                if reference_bin:
                    pipeline(bin_dir, mstudy, work, 1, extra, stages=("dicer_tensor",))  # joiner removed the parts
                    ours, seconds = alternating_seconds(bin_dir, reference_bin, mstudy, work, extra, 1)
                    print("  reference build, 1 thread, run after this build's: tensor %.3f s against %.3f s, "
                          "%.0f against %.0f vox/s; tensor/reference %.2fx" % (seconds, ours, mvox / seconds,
                                                                               mvox / ours, seconds / ours))
    finally:
        if a.keep:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
