#!/usr/bin/env python3
"""Writes a small deterministic diffusion tensor phantom study.

Output folder contents:
  data.nii.gz          4D diffusion series (20 x 20 x 4 x 66, float32)
  mask.nii.gz          brain mask
  bscale.nii.gz        b-value scale per voxel (ones): the tensor model's fixed parameter
  bvals, bvecs         1 row and 3 rows of numbers, as diffusion users keep them
  cfp.txt              the --CFP list: bvecs then bvals
  fixp.txt             the --FixP list: the b-value scale volume
  truth.nii.gz         true parameters per voxel (S0, Dxx, Dxy, Dxz, Dyy, Dyz, Dzz)
  tissue.nii.gz        tissue label per voxel (0 outside the mask)
"""
import argparse
import os

import nibabel as nib
import numpy as np

TISSUES = {
    1: ("CSF", (3.0, 3.0, 3.0), None),
    2: ("GM", (0.8, 0.8, 0.8), None),
    3: ("WM (fibres along y)", (1.7, 0.3, 0.3), (0.0, 1.0, 0.0)),
    4: ("WM (fibres along x)", (1.7, 0.3, 0.3), (1.0, 0.0, 0.0)),
}
S0_TRUE = 1000.0
SHAPE = (20, 20, 4)


def directions(n):
    """n well-spread unit vectors on the half sphere (Fibonacci lattice)."""
    k = np.arange(n) + 0.5
    z = 1.0 - k / n
    phi = np.pi * (1.0 + 5.0 ** 0.5) * k
    r = np.sqrt(1.0 - z * z)
    return np.stack([r * np.cos(phi), r * np.sin(phi), z], axis=1)


def tensor(evals, e1):
    if e1 is None:
        return np.diag(evals)
    e1 = np.asarray(e1, float)
    e2 = np.cross(e1, [0.0, 0.0, 1.0])
    if np.linalg.norm(e2) < 1e-9:
        e2 = np.array([1.0, 0.0, 0.0])
    e2 /= np.linalg.norm(e2)
    e3 = np.cross(e1, e2)
    v = np.stack([e1, e2, e3], axis=1)
    return v @ np.diag(evals) @ v.T


def labels():
    lab = np.zeros(SHAPE, np.int16)
    cx, cy = 9.5, 9.5
    for x in range(SHAPE[0]):
        for y in range(SHAPE[1]):
            r = np.hypot(x - cx, y - cy)
            if r > 9.5:
                continue
            if r > 7.0:
                t = 1
            elif r < 3.0:
                t = 2
            elif x < 10:
                t = 3
            else:
                t = 4
            lab[x, y, :] = t
    return lab


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("outdir")
    ap.add_argument("--snr", type=float, default=30.0)
    ap.add_argument("--seed", type=int, default=1234)
    a = ap.parse_args()
    os.makedirs(a.outdir, exist_ok=True)

    bvecs = np.vstack([np.zeros((6, 3)), directions(60)])
    bvals = np.concatenate([np.zeros(6), np.full(60, 1000.0)])

    lab = labels()
    truth = np.zeros(SHAPE + (7,), np.float64)
    for t, (_, evals, e1) in TISSUES.items():
        d = tensor(evals, e1)
        truth[lab == t] = [S0_TRUE, d[0, 0], d[0, 1], d[0, 2], d[1, 1], d[1, 2], d[2, 2]]

    s0 = truth[..., 0]
    dxx, dxy, dxz, dyy, dyz, dzz = (truth[..., i] for i in range(1, 7))
    g = bvecs
    q = (g[:, 0] ** 2 * dxx[..., None] + g[:, 1] ** 2 * dyy[..., None] + g[:, 2] ** 2 * dzz[..., None]
         + 2 * g[:, 0] * g[:, 1] * dxy[..., None] + 2 * g[:, 0] * g[:, 2] * dxz[..., None]
         + 2 * g[:, 1] * g[:, 2] * dyz[..., None])
    signal = s0[..., None] * np.exp(-(bvals / 1000.0) * q)

    rng = np.random.default_rng(a.seed)
    sigma = S0_TRUE / a.snr
    n1 = rng.normal(0.0, sigma, signal.shape)
    n2 = rng.normal(0.0, sigma, signal.shape)
    noisy = np.sqrt((signal + n1) ** 2 + n2 ** 2)
    noisy[lab == 0] = np.abs(rng.normal(0.0, sigma, noisy[lab == 0].shape))

    affine = np.diag([2.0, 2.0, 2.0, 1.0])
    affine[:3, 3] = [-19.0, -19.0, -3.0]

    def save(arr, name, dtype):
        img = nib.Nifti1Image(arr.astype(dtype), affine)
        img.set_sform(affine, code=1)
        img.set_qform(affine, code=1)
        img.header.set_xyzt_units("mm", "sec")
        nib.save(img, os.path.join(a.outdir, name))

    save(noisy, "data.nii.gz", np.float32)
    save((lab > 0).astype(np.uint8), "mask.nii.gz", np.uint8)
    save(np.ones(SHAPE), "bscale.nii.gz", np.float32)
    save(truth, "truth.nii.gz", np.float64)
    save(lab, "tissue.nii.gz", np.int16)

    np.savetxt(os.path.join(a.outdir, "bvals"), bvals[None, :], fmt="%g", delimiter=" ")
    np.savetxt(os.path.join(a.outdir, "bvecs"), bvecs.T, fmt="%.6f", delimiter=" ")
    with open(os.path.join(a.outdir, "cfp.txt"), "w") as f:
        f.write(os.path.join(a.outdir, "bvecs") + "\n" + os.path.join(a.outdir, "bvals") + "\n")
    with open(os.path.join(a.outdir, "fixp.txt"), "w") as f:
        f.write(os.path.join(a.outdir, "bscale.nii.gz") + "\n")
    print("phantom: %d voxels in the mask, %d measurements, SNR %g, written to %s"
          % (int((lab > 0).sum()), len(bvals), a.snr, a.outdir))


if __name__ == "__main__":
    main()
