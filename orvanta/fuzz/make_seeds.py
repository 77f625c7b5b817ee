#!/usr/bin/env python3
"""Writes the seed corpora of the part matrix, model description and grid-search harnesses."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def seeds(folder, items):
    out = os.path.join(here, folder)
    os.makedirs(out, exist_ok=True)
    for name, mode, body in items:
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([mode]) + body)


def part(rows, cols, values, byte_count=None):
    if byte_count is None:
        byte_count = 8 * rows * cols
    return struct.pack("<iiq", cols, rows, byte_count) + struct.pack("<%dd" % len(values), *values)


def columns(first, count):
    return 2 | (first << 2) | (count << 5)


seeds("corpus_part_matrix", [
    ("doubles_3x2", 1, part(3, 2, [1, 2, 3, 4, 5, 6])),
    ("floats_1x4", 0, part(1, 4, [1e300, -1.5, float("nan"), 0.25])),
    ("wrong_byte_count", 1, part(2, 2, [1, 2, 3, 4], byte_count=24)),
    ("short_values", 0, part(4, 4, [1, 2, 3])),
    ("header_only", 1, struct.pack("<iiq", 5, 7, 280)),
    # Mode bit 1: columns first .. first + count - 1 through readColumns, then the columns that are
    # not finite.
    ("columns_1_2_of_4", columns(1, 2), part(3, 4, list(range(12)))),
    ("columns_non_finite", columns(0, 3), part(2, 3, [1, float("nan"), 2, 3, 1e300, float("-inf")])),
    ("columns_outside", columns(3, 2), part(2, 4, list(range(8)))),
    ("columns_short_file", columns(0, 1), part(4, 4, [1, 2, 3])),
])

tensor = (b"// Diffusion tensor model\n"
          b"P_init[1000,1,0,0,1,0,1]\n"
          b"bounds[0]=(0,)\n"
          b"bounds[1]=(0,5)\n"
          b"bounds[2]=(-5,5)\n"
          b"bounds[3]=(,5)\n"
          b"prior[2]=Gaussian(0,10)\n"
          b"prior[3]=Gamma(1,2)\n"
          b"prior[4]=ARD(0.5)\n"
          b"prior[5]=sin\n"
          b"prior[6]=custom\n")

seeds("corpus_model_description", [
    ("tensor_double", 0, tensor),
    ("tensor_float_crlf", 1, tensor.replace(b"\n", b"\r\n")),
    ("fixed_list", 2, b"2,4\n" + tensor),
    ("fixed_words", 3, b"1,,x\nP_init[1,2,3,4,5,6,7]\nbounds[6]=(3,1)\n"),
    ("bad_ids", 0, b"bounds[9]=(0,1)\nprior[x]=Gaussian(1,2)\n"),
    ("bad_priors", 0, b"prior[1]=Gaussian(,2)\nprior[2]=ARD()\nprior[3]=Laplace(1,2)\n"),
])

seeds("corpus_grid_search", [
    ("two_params", 0, b"search[1]=(0.1,0.5,1)\nsearch[4]=(0.2,0.8)\n"),
    ("float_repeated", 1, b"// grid\nsearch[0]=(500,1000)\nsearch[0]=(2000)\r\nsearch[6]=(1,2,3)\n"),
    ("unclosed", 0, b"search[1]=(0.1,0.2\nsearch[2]=0.3,0.4)\n"),
    ("bad_ids", 0, b"search[7]=(1,2)\nsearch[]=(1)\nsearch[-1]=(3)\n"),
    ("empty_values", 1, b"search[3]=()\nsearch[5]=(,,)\n"),
    ("three_by_ten", 0, b"".join(b"search[%d]=(%s)\n" % (i, b",".join(b"%d" % v for v in range(10)))
                                 for i in (1, 4, 6))),
])
