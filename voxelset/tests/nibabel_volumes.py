#!/usr/bin/env python3
"""nibabel side of the volume interoperability test.
  make <dir>:  writes nibabel images of both left-right orders (one scaled int16, one float32)
               and, for each, its voxel values as nibabel scales them (<name>.values, float64, x fastest).
  check <dir>: loads the images saved by the image library (<name>_out) and compares their affine
               and voxel values with the nibabel originals."""
import os
import sys

import nibabel as nib
import numpy as np

CASES = {
    # name: (affine x direction, stored dtype)
    "neuro": (1.0, np.int16),
    "radio": (-1.0, np.float32),
}
SHAPE = (6, 5, 4, 3)


def affine(sign):
    c, s = np.cos(0.2), np.sin(0.2)
    return np.array([[sign * 2.0 * c, -2.5 * s, 0, -sign * 10], [sign * 2.0 * s, 2.5 * c, 0, 20],
                     [0, 0, 3.0, -30], [0, 0, 0, 1]])


def make(directory):
    rng = np.random.default_rng(11)
    for name, (sign, store) in CASES.items():
        data = rng.normal(500, 200, SHAPE)
        img = nib.Nifti1Image(data, affine(sign))
        img.set_data_dtype(store)  # int16 storage makes nibabel choose a slope and an intercept
        img.set_qform(affine(sign), code=1)
        img.set_sform(affine(sign), code=2)
        path = os.path.join(directory, name + ".nii.gz")
        nib.save(img, path)
        loaded = nib.load(path)
        values = loaded.get_fdata().ravel(order="F").astype("<f8")
        values.tofile(os.path.join(directory, name + ".values"))
        if store == np.int16:
            assert loaded.dataobj.slope != 1 or loaded.dataobj.inter != 0, "expected a scaled file"


def check(directory):
    failures = []
    for name, (sign, _) in CASES.items():
        original = nib.load(os.path.join(directory, name + ".nii.gz"))
        out = nib.load(os.path.join(directory, name + "_out.nii.gz"))
        if out.shape != original.shape:
            failures.append("%s: shape %s vs %s" % (name, out.shape, original.shape))
            continue
        if not np.allclose(out.affine, original.affine, atol=1e-5):
            failures.append("%s: affine\n%s\nvs\n%s" % (name, out.affine, original.affine))
        for form in ("qform", "sform"):
            mine, code = getattr(out.header, "get_" + form)(coded=True)
            theirs, theirs_code = getattr(original.header, "get_" + form)(coded=True)
            if code != theirs_code or not np.allclose(mine, theirs, atol=1e-5):
                failures.append("%s: %s differs (code %s vs %s)" % (name, form, code, theirs_code))
        if not np.allclose(out.get_fdata(), original.get_fdata(), rtol=1e-6, atol=1e-4):
            failures.append("%s: voxel values differ" % name)
        if out.header["datatype"] != 64:
            failures.append("%s: saved datatype %s" % (name, out.header["datatype"]))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
        sys.exit(0)
    sys.exit(check(sys.argv[2]))
