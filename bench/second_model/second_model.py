#!/usr/bin/env python3
"""Fit speed of the test model biexp (models/tests/biexp), which runs on the engines' scalar path,
beside the tensor model on its SIMD packs, in the same run.

Makes two phantoms of --voxels masked voxels with 66 measurements each: the tensor study of
bench/whole_program (the example's tissues, SNR 30) and a bi-exponential one (S0 1000, f 0.7,
d1 2.5, d2 0.5 um^2/ms, 6 b=0 and 60 b-values from 100 to 3000, Rician noise at SNR 30). Splits each
into one part, then times each model's fitting program alone at 1 and --threads threads
(OMP_NUM_THREADS): Levenberg-Marquardt on every voxel, MCMC (Gaussian and Rician noise, the default
schedule) on the first --mcmc-voxels voxels of a study of their own. Each fit runs --repeat times,
the two models one after the other, and the fastest run counts. Prints seconds, voxels/s and the
ratio biexp / tensor of the time per voxel.

  bench/second_model/second_model.py --bin build/release/bin [--voxels 100000] [--mcmc-voxels 2000]
                                     [--threads 8] [--repeat 3]

The programs come from a build with the test model: -DORVANTA_TEST_MODELS=ON (on with the tests).
"""
import argparse
import os
import shutil
import sys
import tempfile

import nibabel as nib
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "whole_program"))
import whole_program  # noqa: E402  (the tensor phantom and the timed runs)

NMEAS = whole_program.NMEAS
BIEXP_TRUTH = (1000.0, 0.7, 2.5, 0.5)


def make_biexp_study(folder, nvox, snr, seed):
    """Writes data, mask, bvals and the --CFP list of a bi-exponential phantom."""
    os.makedirs(folder, exist_ok=True)
    bvals = np.concatenate([np.zeros(6), np.linspace(100.0, 3000.0, NMEAS - 6)])
    lab = whole_program.tissue_labels(nvox)
    s0, f, d1, d2 = BIEXP_TRUTH
    b = bvals / 1000.0
    signal = s0 * (f * np.exp(-b * d1) + (1 - f) * np.exp(-b * d2))
    rng = np.random.default_rng(seed)
    sigma = s0 / snr
    n = int((lab > 0).sum())
    data = np.zeros(lab.shape + (NMEAS,), np.float32)
    data[lab > 0] = np.sqrt((signal + rng.normal(0.0, sigma, (n, NMEAS))) ** 2 + rng.normal(0.0, sigma, (n, NMEAS)) ** 2)
    affine = np.diag([2.0, 2.0, 2.0, 1.0])
    for arr, name in ((data, "data.nii.gz"), ((lab > 0).astype(np.uint8), "mask.nii.gz")):
        img = nib.Nifti1Image(arr, affine)
        img.set_sform(affine, code=1)
        nib.save(img, os.path.join(folder, name))
    np.savetxt(os.path.join(folder, "bvals"), bvals[None, :], fmt="%g")
    with open(os.path.join(folder, "cfp.txt"), "w") as out:
        out.write(os.path.join(folder, "bvals") + "\n")
    return n


def options(study, work, model):
    opts = ["--data=" + os.path.join(study, "data"), "--maskfile=" + os.path.join(study, "mask"),
            "--partsdir=" + os.path.join(work, "parts"), "--outputdir=" + os.path.join(work, "out"),
            "--nParts=1", "--idPart=0", "--CFP=" + os.path.join(study, "cfp.txt"), "--forcedir"]
    if model == "tensor":
        opts.append("--FixP=" + os.path.join(study, "fixp.txt"))
    return opts


def split(bin_dir, study, work, model):
    for d in ("parts", "out"):
        shutil.rmtree(os.path.join(work, d), ignore_errors=True)
        os.makedirs(os.path.join(work, d))
    whole_program.run([os.path.join(bin_dir, "dicer_" + model)] + options(study, work, model) +
                      ["--logdir=" + os.path.join(work, "logs", "dicer")], 1, os.path.join(work, "dicer.out"))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/release/bin", help="folder of the built programs")
    ap.add_argument("--voxels", type=int, default=100000, help="voxels of the LM phantoms")
    ap.add_argument("--mcmc-voxels", type=int, default=2000, help="voxels of the MCMC phantoms")
    ap.add_argument("--threads", type=int, default=8, help="threads of the parallel runs")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each fit; the fastest is reported")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    args = ap.parse_args()
    for name in ("dicer_tensor", "tensor", "dicer_biexp", "biexp"):
        if not os.access(os.path.join(args.bin, name), os.X_OK):
            sys.exit("second_model: no %s in %s (build with -DORVANTA_TEST_MODELS=ON)" % (name, args.bin))

    top = tempfile.mkdtemp(prefix="second_model-")
    try:
        cases = [("LM", args.voxels, []),
                 ("MCMC Gaussian", args.mcmc_voxels, ["--runMCMC"]),
                 ("MCMC Rician", args.mcmc_voxels, ["--runMCMC", "--rician"])]
        print("second_model: %d measurements per voxel; fastest of %d runs; time per voxel biexp / tensor"
              % (NMEAS, args.repeat))
        print("  %-14s %8s %8s %12s %12s %12s %8s" % ("fit", "voxels", "threads", "tensor s", "biexp s",
                                                     "biexp vox/s", "ratio"))
        studies = {}
        for title, nvox, extra in cases:
            if nvox not in studies:
                studies[nvox] = {}
                folder = os.path.join(top, "study_%d" % nvox)
                studies[nvox]["tensor"] = (os.path.join(folder, "tensor"),
                                           whole_program.make_study(os.path.join(folder, "tensor"), nvox, 30, 1))
                studies[nvox]["biexp"] = (os.path.join(folder, "biexp"),
                                          make_biexp_study(os.path.join(folder, "biexp"), nvox, 30, 2))
            works = {}
            for model in ("tensor", "biexp"):
                works[model] = os.path.join(top, "work_%d_%s" % (nvox, model))
                split(args.bin, studies[nvox][model][0], works[model], model)
            for threads in (1, args.threads):
                best = {}
                for _ in range(args.repeat):
                    for model in ("tensor", "biexp"):
                        study, _count = studies[nvox][model]
                        seconds, _ = whole_program.run(
                            [os.path.join(args.bin, model)] + options(study, works[model], model) + extra +
                            ["--logdir=" + os.path.join(works[model], "logs", "fit")], threads,
                            os.path.join(works[model], "fit.out"))
                        best[model] = min(best.get(model, seconds), seconds)
                nt, nb = studies[nvox]["tensor"][1], studies[nvox]["biexp"][1]
                print("  %-14s %8d %8d %12.3f %12.3f %12.0f %7.2fx" % (
                    title, nb, threads, best["tensor"], best["biexp"], nb / best["biexp"],
                    (best["biexp"] / nb) / (best["tensor"] / nt)))
    finally:
        if args.keep:
            print("work folder: " + top)
        else:
            shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
