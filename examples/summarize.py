#!/usr/bin/env python3
"""Prints fitted FA and MD per tissue against the phantom's truth."""
import argparse
import glob
import os

import nibabel as nib
import numpy as np


def load(path_stem):
    hits = sorted(glob.glob(path_stem + ".nii*") + glob.glob(path_stem + ".hdr*"))
    if not hits:
        raise SystemExit("summarize: no image %s.*" % path_stem)
    return np.asarray(nib.load(hits[0]).dataobj, dtype=np.float64)


def fa_md(p):
    """FA and MD of tensors given as (..., 7) arrays: S0, Dxx, Dxy, Dxz, Dyy, Dyz, Dzz."""
    d = np.empty(p.shape[:-1] + (3, 3))
    d[..., 0, 0], d[..., 0, 1], d[..., 0, 2] = p[..., 1], p[..., 2], p[..., 3]
    d[..., 1, 1], d[..., 1, 2], d[..., 2, 2] = p[..., 4], p[..., 5], p[..., 6]
    d[..., 1, 0], d[..., 2, 0], d[..., 2, 1] = p[..., 2], p[..., 3], p[..., 5]
    ev = np.linalg.eigvalsh(d)
    md = ev.mean(axis=-1)
    num = np.sqrt(((ev - md[..., None]) ** 2).sum(axis=-1))
    den = np.sqrt((ev ** 2).sum(axis=-1))
    fa = np.sqrt(1.5) * np.divide(num, den, out=np.zeros_like(num), where=den > 0)
    return fa, md


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("phantom")
    ap.add_argument("outputdir")
    a = ap.parse_args()
    truth = load(os.path.join(a.phantom, "truth"))
    tissue = load(os.path.join(a.phantom, "tissue")).astype(int)
    fitted = np.stack([load(os.path.join(a.outputdir, "Param_%d_samples" % k)) for k in range(7)], axis=-1)
    if fitted.ndim == 5:  # MCMC samples: use the posterior mean
        fitted = fitted.mean(axis=3)
    fa_t, md_t = fa_md(truth)
    fa_f, md_f = fa_md(fitted)
    names = {1: "CSF", 2: "GM", 3: "WM (fibres along y)", 4: "WM (fibres along x)"}
    print("%-20s %6s %14s %7s %7s %14s %7s %7s %7s" % ("tissue", "voxels", "FA fit (sd)", "FA true", "FA err",
                                                       "MD fit (sd)", "MD true", "MD err", "S0 fit"))
    for t, name in names.items():
        sel = tissue == t
        if not sel.any():
            continue
        fa, md = fa_f[sel].mean(), md_f[sel].mean()
        print("%-20s %6d %6.3f (%.3f) %7.3f %+7.3f %6.3f (%.3f) %7.3f %+6.1f%% %7.1f" % (
            name, sel.sum(), fa, fa_f[sel].std(), fa_t[sel].mean(), fa - fa_t[sel].mean(),
            md, md_f[sel].std(), md_t[sel].mean(), 100.0 * (md - md_t[sel].mean()) / md_t[sel].mean(),
            fitted[..., 0][sel].mean()))
    print("MD in um^2/ms; FA err = fit - true; MD err relative to the truth; S0 true 1000.")


if __name__ == "__main__":
    main()
