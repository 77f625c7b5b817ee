#!/usr/bin/env python3
"""Gzip files against peers: every compressed image this library writes reads through Python's gzip
module and nibabel as its plain twin and passes `gzip -t`; gzip files nibabel and Python write (also
with several members) read in this library as their plain twins.
Usage: gzip_interop.py <nifti_gzip test executable>"""
import gzip
import io
import os
import shutil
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


def run_peer(test, variable, folder):
    env = dict(os.environ, **{variable: folder})
    out = subprocess.run([peer, "--gtest_filter=GzipInterop." + test], env=env, capture_output=True, text=True)
    ok = out.returncode == 0 and "[  PASSED  ] 1 test" in out.stdout and "SKIPPED" not in out.stdout
    check(ok, "peer %s:\n%s%s" % (test, out.stdout[-3000:], out.stderr[-2000:]))
    return out.stdout


def twin(path):
    return path[:-3]


def check_written(folder):
    """What the library wrote compressed reads as what it wrote plain."""
    names = sorted(n for n in os.listdir(folder) if n.endswith(".gz"))
    check(len(names) >= 8, "written files: %s" % names)
    gzip_tool = shutil.which("gzip")
    extensions_seen = [0]
    for name in names:
        path = os.path.join(folder, name)
        with open(twin(path), "rb") as f:
            plain = f.read()
        with open(path, "rb") as f:
            packed = f.read()
        check(gzip.decompress(packed) == plain, name + ": gzip.decompress")
        with gzip.open(path, "rb") as f:  # streamed in pieces
            pieces = []
            while True:
                piece = f.read(100003)
                if not piece:
                    break
                pieces.append(piece)
        check(b"".join(pieces) == plain, name + ": gzip.open")
        if gzip_tool:
            test = subprocess.run([gzip_tool, "-t", path], capture_output=True, text=True)
            check(test.returncode == 0 and not test.stderr, name + ": gzip -t: " + test.stderr)
            out = subprocess.run([gzip_tool, "-dc", path], capture_output=True)
            check(out.returncode == 0 and out.stdout == plain, name + ": gzip -dc")
        if name.endswith(".img.gz"):
            continue
        ours, theirs = nib.load(path), nib.load(twin(path))
        check(ours.header.binaryblock == theirs.header.binaryblock, name + ": nibabel header")
        a, b = np.asanyarray(ours.dataobj.get_unscaled()), np.asanyarray(theirs.dataobj.get_unscaled())
        # compared as bytes: voxels made of arbitrary bytes include NaNs
        check(a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes(), name + ": nibabel voxels")
        if hasattr(ours.header, "extensions"):
            got = [(e.get_code(), e.get_content()) for e in ours.header.extensions]
            want = [(e.get_code(), e.get_content()) for e in theirs.header.extensions]
            check(got == want, name + ": nibabel extensions")
            extensions_seen[0] += len(got)
    check(extensions_seen[0] > 0, "no written file had extensions")


def gzip_bytes(data, level=6, filename=""):
    buf = io.BytesIO()
    with gzip.GzipFile(filename=filename, mode="wb", compresslevel=level, fileobj=buf, mtime=0) as f:
        f.write(data)
    return buf.getvalue()


def peer_files(folder):
    """Images nibabel writes compressed (its default level) and plain, and variants made with Python's gzip."""
    rng = np.random.default_rng(11)
    affine = np.diag([2.0, 2.5, 3.0, 1.0])
    small = rng.integers(-300, 300, size=(7, 6, 5, 3)).astype(np.int16)
    # several MiB, quantised noise over a smooth signal
    big = (np.round(500 + 40 * rng.standard_normal((96, 96, 48, 4)))).astype(np.float32)
    cases = [
        ("n1", nib.Nifti1Image(small, affine), ".nii"),
        ("n1big", nib.Nifti1Image(big, affine), ".nii"),
        ("n1pair", nib.Nifti1Pair(small, affine), ".hdr"),
        ("n2", nib.Nifti2Image(big[:, :, :20], affine), ".nii"),
    ]
    ext = nib.nifti1.Nifti1Extension("comment", b"written by nibabel for the gzip test\0")
    img = nib.Nifti1Image(small, affine)
    img.header.extensions.append(ext)
    cases.append(("n1ext", img, ".nii"))
    for stem, image, suffix in cases:
        nib.save(image, os.path.join(folder, stem + suffix + ".gz"))
        nib.save(image, os.path.join(folder, stem + suffix))
    # made from nibabel's plain files by Python's gzip: level 9 with the file name in the gzip header,
    # and two or three members split inside the header and inside the data
    for stem, source in [("n1big", "n1big.nii"), ("n1ext", "n1ext.nii")]:
        with open(os.path.join(folder, source), "rb") as f:
            plain = f.read()
        variants = {
            "py9": gzip_bytes(plain, 9, filename=source),
            "two_in_header": gzip_bytes(plain[:123]) + gzip_bytes(plain[123:], 1),
            "two_in_data": gzip_bytes(plain[:len(plain) // 2]) + gzip_bytes(plain[len(plain) // 2:]),
            "three": gzip_bytes(plain[:400]) + gzip_bytes(b"") + gzip_bytes(plain[400:]),
        }
        for tag, packed in variants.items():
            name = "%s_%s.nii" % (stem, tag)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(plain)
            with open(os.path.join(folder, name + ".gz"), "wb") as f:
                f.write(packed)
    # nibabel's compressed files are what Python's gzip reads as the plain ones
    for name in os.listdir(folder):
        if name.endswith(".gz"):
            with open(os.path.join(folder, name), "rb") as f, open(os.path.join(folder, twin(name)), "rb") as g:
                check(gzip.decompress(f.read()) == g.read(), name + ": nibabel's file and its twin")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        written = os.path.join(tmp, "written")
        os.mkdir(written)
        run_peer("WriteCases", "GZIP_INTEROP_WRITE", written)
        check_written(written)
        others = os.path.join(tmp, "others")
        os.mkdir(others)
        peer_files(others)
        images = [n for n in os.listdir(others) if n.endswith((".nii.gz", ".hdr.gz"))]
        shown = run_peer("ReadPeerFiles", "GZIP_INTEROP_READ", others)
        check("checked %d files" % len(images) in shown, "peer read %d files" % len(images))
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("gzip interoperability: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
