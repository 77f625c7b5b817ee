#!/usr/bin/env python3
"""Writes the small seed corpus of the NIfTI reader fuzz harness into corpus/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)


def nifti1(endian="<", single=True, dims=(3, 2, 2, 2), datatype=4, bitpix=16, ext=b""):
    d = list(dims) + [1] * (8 - len(dims))
    h = bytearray(348)
    struct.pack_into(endian + "i", h, 0, 348)
    struct.pack_into(endian + "8h", h, 40, *d)
    struct.pack_into(endian + "hh", h, 70, datatype, bitpix)
    struct.pack_into(endian + "8f", h, 76, 1, 2, 2, 2, 1, 1, 1, 1)
    struct.pack_into(endian + "f", h, 108, 352 + len(ext) if single else 0)
    struct.pack_into(endian + "f", h, 112, 1.0)
    struct.pack_into(endian + "hh", h, 252, 1, 1)
    struct.pack_into(endian + "4f", h, 280, 2, 0, 0, -1)
    h[344:348] = b"n+1\0" if single else b"ni1\0"
    extender = b"\1\0\0\0" if ext else b"\0\0\0\0"
    return bytes(h) + extender + ext


def nifti2(single=True, ext=b""):
    h = bytearray(540)
    struct.pack_into("<i", h, 0, 540)
    h[4:12] = (b"n+2\0" if single else b"ni2\0") + b"\r\n\x1a\n"
    struct.pack_into("<hh", h, 12, 16, 32)
    struct.pack_into("<8q", h, 16, 4, 2, 2, 1, 2, 1, 1, 1)
    struct.pack_into("<8d", h, 104, 1, 1, 1, 1, 1, 1, 1, 1)
    struct.pack_into("<q", h, 168, 544 + len(ext) if single else 0)
    struct.pack_into("<d", h, 176, 1.0)
    extender = b"\1\0\0\0" if ext else b"\0\0\0\0"
    return bytes(h) + extender + ext


def analyze():
    h = bytearray(348)
    struct.pack_into("<i", h, 0, 348)
    struct.pack_into("<8h", h, 40, 3, 2, 2, 2, 1, 1, 1, 1)
    struct.pack_into("<hh", h, 70, 2, 8)
    struct.pack_into("<8f", h, 76, 0, 2, 2, 3, 1, 1, 1, 1)
    struct.pack_into("<5h", h, 253, 1, 1, 1, 0, 0)
    return bytes(h)


def seed(name, flags, header, data):
    split = len(header)
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([flags, split & 0xFF, split >> 8]) + header + data)


extension = struct.pack("<ii", 32, 6) + b"x" * 24
seed("nifti1_single", 0, nifti1(), bytes(range(16)))
seed("nifti1_single_gz_region", 1 | 4, nifti1(ext=extension), bytes(range(16)))
seed("nifti1_bigendian", 0, nifti1(endian=">"), bytes(range(16)))
seed("nifti1_pair", 2 | 8, nifti1(single=False), bytes(range(16)))
seed("nifti2_single_ext", 12, nifti2(ext=extension), bytes(range(32)))
seed("nifti2_pair_gz", 3, nifti2(single=False), bytes(range(32)))
seed("analyze_pair", 2, analyze(), bytes(range(8)))

# Whole small images with several extensions, plain and gzipped (the harness's limit is 32 KiB).
comment = b"fuzz seed image".ljust(24, b"\0")
two_extensions = extension + struct.pack("<ii", 48, 4) + comment + b"\0" * 16
seed("nifti1_4d_two_ext_gz", 1, nifti1(dims=(4, 8, 8, 4, 2), ext=two_extensions),
     bytes(i % 251 for i in range(8 * 8 * 4 * 2 * 2)))
seed("nifti1_pair_4d_ext", 2 | 4, nifti1(single=False, dims=(4, 6, 6, 3, 3), ext=two_extensions),
     bytes(i % 253 for i in range(6 * 6 * 3 * 3 * 2)))
seed("nifti2_3d_ext_gz", 1 | 8, nifti2(ext=two_extensions), bytes(range(32)))

# Raw gzip (flag bit 4): the bytes reach the decoder as they are, so mutations break members,
# trailers and what follows them.
import gzip


def gz(data, name=None):
    if name is None:
        return gzip.compress(data, compresslevel=6, mtime=0)
    import io
    buf = io.BytesIO()
    with gzip.GzipFile(filename=name, mode="wb", fileobj=buf, mtime=0) as f:  # header with a file name
        f.write(data)
    return buf.getvalue()


def raw_seed(name, flags, files):
    """files: one (single file) or two (header, image) contents, each gzipped as given."""
    split = len(files[0]) if len(files) == 2 else 0
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([16 | flags, split & 0xFF, split >> 8]) + b"".join(files))


small = nifti1(ext=extension) + bytes(range(16))
image4d = nifti1(dims=(4, 8, 8, 4, 2), ext=two_extensions) + bytes(i % 251 for i in range(8 * 8 * 4 * 2 * 2))
raw_seed("raw_gz_nifti1_single", 0, [gz(small)])
raw_seed("raw_gz_nifti1_named_region", 4, [gz(small, "dwi.nii")])
# two members: one ends inside the header, the other holds the rest
raw_seed("raw_gz_two_members_split_in_header", 0, [gz(image4d[:200]) + gz(image4d[200:])])
raw_seed("raw_gz_two_members_split_in_data", 8, [gz(image4d[:1000]) + gz(image4d[1000:])])
raw_seed("raw_gz_nifti2_pair", 2, [gz(nifti2(single=False)), gz(bytes(range(32)))])
raw_seed("raw_gz_empty_member_then_image", 12, [gz(b"") + gz(image4d)])
