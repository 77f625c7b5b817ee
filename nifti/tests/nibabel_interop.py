#!/usr/bin/env python3
"""Interoperability with nibabel: files nibabel writes are read by this library with the same
values, and files this library writes load in nibabel with the same values.
Usage: nibabel_interop.py <nibabel_peer executable>"""
import os
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np

peer = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def dump(path):
    out = subprocess.run([peer, "dump", path], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError("peer could not read %s: %s" % (path, out.stderr.strip()))
    fields = {}
    for line in out.stdout.splitlines():
        key, _, rest = line.partition(" ")
        fields[key] = rest.split()
    return fields


def floats(fields, key):
    return np.array([float(v) for v in fields[key]])


def compare_read(path, img, name):
    """What this library reads from a nibabel-written file equals what nibabel reads."""
    got = dump(path)
    hdr = img.header
    shape = img.shape
    dims = [int(v) for v in got["dims"]]
    check(dims[0] == len(shape) and tuple(dims[1:1 + len(shape)]) == shape, name + ": shape %s vs %s" % (dims, shape))
    check(int(got["datatype"][0]) == int(hdr["datatype"]), name + ": datatype")
    check(int(got["bitpix"][0]) == int(hdr["bitpix"]), name + ": bitpix")
    check(np.allclose(floats(got, "pixdim")[1:1 + len(shape)], hdr.get_zooms()), name + ": voxel sizes")
    raw = np.asanyarray(img.dataobj.get_unscaled()).ravel(order="F").astype(np.float64)
    values = floats(got, "values")
    check(values.shape == raw.shape and np.array_equal(values, raw), name + ": voxel values")
    if isinstance(hdr, nib.Nifti1Header):  # Nifti2Header derives from it
        qaff, qcode = hdr.get_qform(coded=True)
        saff, scode = hdr.get_sform(coded=True)
        check(int(got["qform_code"][0]) == int(qcode), name + ": qform code")
        check(int(got["sform_code"][0]) == int(scode), name + ": sform code")
        if qcode:
            check(np.allclose(floats(got, "qform").reshape(4, 4), qaff, atol=1e-4), name + ": qform matrix")
        if scode:
            check(np.allclose(floats(got, "sform").reshape(4, 4), saff, atol=1e-4), name + ": sform matrix")
        slope, inter = img.dataobj.slope, img.dataobj.inter  # a loaded header hands its scaling to dataobj
        ours = values * float(got["scl_slope"][0]) + float(got["scl_inter"][0])
        check(np.allclose(ours, img.get_fdata().ravel(order="F"), rtol=1e-6, atol=1e-6), name + ": scaled values")
        check(np.isclose(float(got["scl_slope"][0]), slope) and np.isclose(float(got["scl_inter"][0]), inter),
              name + ": scaling")
    big = hdr.endianness == ">"
    check(got["order"][0] == ("MSB_FIRST" if big else "LSB_FIRST"), name + ": byte order")


def nibabel_files(tmp):
    rng = np.random.default_rng(5)
    shape = (5, 4, 3, 2)
    qaff = np.array([[-2.0, 0, 0, 40], [0, 2.5, 0, -30], [0, 0, 3, -20], [0, 0, 0, 1]])
    c, s = np.cos(0.3), np.sin(0.3)
    saff = np.array([[2 * c, -2.5 * s, 0, 10], [2 * s, 2.5 * c, 0, 20], [0, 0, 3, 30], [0, 0, 0, 1]])
    cases = [
        ("n1.nii", nib.Nifti1Image, np.int16, "<"),
        ("n1.nii.gz", nib.Nifti1Image, np.float32, "<"),
        ("n1pair.hdr", nib.Nifti1Pair, np.uint8, "<"),
        ("n1pairgz.hdr.gz", nib.Nifti1Pair, np.int32, "<"),
        ("n2.nii", nib.Nifti2Image, np.float64, "<"),
        ("n2.nii.gz", nib.Nifti2Image, np.int16, "<"),
        ("n2pair.hdr", nib.Nifti2Pair, np.uint16, "<"),
        ("n1be.nii", nib.Nifti1Image, np.int16, ">"),
        ("n2be.nii.gz", nib.Nifti2Image, np.float32, ">"),
        ("n1bepair.hdr", nib.Nifti1Pair, np.int8, ">"),
        ("scaled.nii", nib.Nifti1Image, "scaled", "<"),
        ("analyze.hdr", nib.AnalyzeImage, np.int16, "<"),
        ("analyzebe.hdr", nib.AnalyzeImage, np.float32, ">"),
    ]
    for name, cls, dtype, endian in cases:
        if dtype == "scaled":
            data = rng.normal(100, 30, shape)  # stored as int16 with a slope and an intercept
            store = np.int16
        else:
            store = np.dtype(dtype)
            info = np.iinfo(store) if store.kind in "iu" else None
            data = rng.integers(max(info.min, -1000), min(info.max, 1000), shape) if info else rng.normal(0, 10, shape)
            data = data.astype(store)
        header = cls.header_class(endianness=endian)
        img = cls(data, qaff, header=header)
        img.set_data_dtype(store)
        if isinstance(img.header, nib.Nifti1Header):
            img.set_qform(qaff, code=1)
            img.set_sform(saff, code=4)
        path = os.path.join(tmp, name)
        nib.save(img, path)
        yield path, nib.load(path), name


def our_files(tmp):
    forms = [(1, 1, "nii"), (1, 0, "hdr"), (2, 1, "nii"), (2, 0, "hdr"), (0, 0, "hdr")]
    for version, single, ext in forms:
        for gz in (0, 1):
            # ANALYZE 7.5 knows no INT8 or UINT16
            for datatype in (2, 4, 8, 16, 64) if version == 0 else (2, 4, 8, 16, 64, 256, 512):
                name = "ours_v%d_%s%s_%d.%s%s" % (version, "single" if single else "pair", "_gz" if gz else "",
                                                 datatype, ext, ".gz" if gz else "")
                path = os.path.join(tmp, name)
                subprocess.run([peer, "write", path, str(version), str(single), str(gz), str(datatype)], check=True)
                yield path, version, datatype, name


def expected_values(datatype):
    v = np.array([(i * 7) % 23 for i in range(24)], dtype=np.float64)
    if datatype not in (2, 512):
        v -= 5
    if datatype in (16, 64):
        v *= 0.5
    return v


def compare_written(path, version, datatype, name):
    """A file this library writes loads in nibabel with the values it was given."""
    img = nib.load(path)
    hdr = img.header
    check(img.shape == (4, 3, 2), name + ": shape %s" % (img.shape,))
    check(int(hdr["datatype"]) == datatype, name + ": datatype")
    check(np.allclose(hdr.get_zooms(), (1.5, 2, 2.5)), name + ": voxel sizes %s" % (hdr.get_zooms(),))
    raw = np.asanyarray(img.dataobj.get_unscaled()).ravel(order="F").astype(np.float64)
    check(np.array_equal(raw, expected_values(datatype)), name + ": voxel values")
    form = 2 if isinstance(hdr, nib.Nifti2Header) else 1 if isinstance(hdr, nib.Nifti1Header) else 0
    check(form == version, name + ": nibabel sees %s" % type(hdr).__name__)
    if version == 0:
        return
    # the same image through this library, for the matrices
    ours = dump(path)
    qaff, qcode = hdr.get_qform(coded=True)
    saff, scode = hdr.get_sform(coded=True)
    check(int(qcode) == 1 and int(scode) == 2, name + ": form codes %s %s" % (qcode, scode))
    check(np.allclose(qaff, floats(ours, "qform").reshape(4, 4), atol=1e-4), name + ": qform")
    check(np.allclose(saff, floats(ours, "sform").reshape(4, 4), atol=1e-5), name + ": sform")
    check(np.allclose(saff[:3], [[-1.5, 0.1, 0, 30], [0, 2, -0.2, -40], [0.05, 0, 2.5, 50]], atol=1e-6),
          name + ": sform rows")
    slope, inter = img.dataobj.slope, img.dataobj.inter
    check(slope == 2 and inter == -1, name + ": scaling %s %s" % (slope, inter))
    check(np.allclose(img.get_fdata().ravel(order="F"), expected_values(datatype) * 2 - 1), name + ": scaled")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        count = 0
        for path, img, name in nibabel_files(tmp):
            try:
                compare_read(path, img, name)
            except RuntimeError as e:
                check(False, str(e))
            count += 1
        for path, version, datatype, name in our_files(tmp):
            try:
                compare_written(path, version, datatype, name)
            except Exception as e:  # nibabel refusing a file is a failure too
                check(False, "%s: %s" % (name, e))
            count += 1
    print("%d files compared with nibabel %s, %d failures" % (count, nib.__version__, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
