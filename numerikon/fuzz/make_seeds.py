#!/usr/bin/env python3
"""Writes the seed corpora of the matrix file reader harnesses into corpus_ascii/ and corpus_qarn_binary/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def seeds(folder, items):
    out = os.path.join(here, folder)
    os.makedirs(out, exist_ok=True)
    for name, mode, body in items:
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([mode]) + body)


def sized(rows, cols):
    return 1 | ((rows - 1) << 1) | (cols << 3)


seeds("corpus_ascii", [
    ("header_crlf", 0, b"# header\r\n1 2 3\r\n4 5 6\r\n"),
    ("skipped_line", 0, b"1 2\nfoo bar\n3 4"),
    ("gradients", 0, b"0 1 0 0.7071\n0 0 1 0.7071\n0 0 0 0\n0 1000 1000 2000\n"),
    ("odd_tokens", 0, b"\xef\xbb\xbf1 2 x\n.5 7. -2.5e-3\nnan inf 0x1p3\n2.5x 1e 3\n"),
    ("ragged", 0, b"1 2 3\n4 5\n"),
    ("sized_2x3", sized(2, 3), b"/Matrix\n1 2 3 4\n\t5\v6\f7\n8 9 10\n"),
    ("sized_short", sized(4, 2), b"1 2\n3\n"),
    # Mode 2: values and unread tokens at once, as the fitting program reads its --CFP tables.
    ("cfp_bvecs_header", 2, b"# bvecs\n0 1 0 0.7071\n0 0 1 0.7071\n0 0 0 0\n"),
    ("cfp_comma_word_row", 2, b"0 1000, 1000\nbvals 0 1000 1000\nl000 1 2\n"),
    ("cfp_out_of_range", 2, b"0 1e400 -2e308 1000\n"),
    ("cfp_bom_crlf_nan", 2, b"\xef\xbb\xbfnan 1 0\r\nINF -infinity info\r\n"),
    ("cfp_ragged_word", 2, b"1 2 3\n1 x\n"),
    ("cfp_cr_only", 2, b"0 1 0\r0 0 1\r0 0 0\r"),
])

qarn = (b"! QARN-Waveform File\n/NumWaves\t3\n/NumPoints\t2\n/Skip\n\n/Matrix\n"
        b"1  0.5  -2  \n1e-20  3  4  \n")


def binary(rows, cols, values, endian="<"):
    return struct.pack(endian + "4i", 42, 0, rows, cols) + struct.pack(endian + "%dd" % len(values), *values)


seeds("corpus_qarn_binary", [
    ("qarn_written", 0, qarn),
    ("qarn_contrasts", 0, b"/NumContrasts 2 /NumWaves 2 /PPheights 1 2 /Matrix 1 2\n3 x\n"),
    ("qarn_short", 0, b"/NumWaves 3.5 /NumPoints 2 /Matrix 1 2 3 4"),
    ("binary_little", 1, binary(2, 3, [1, 2, 3, 4, float("nan"), -0.0])),
    ("binary_big_into_3x4", 1 | 4, binary(2, 2, [1, 2, 3, 4], ">")),
    ("binary_short_into_1x4", 1 | 2, binary(3, 3, [1, 2])),
    ("binary_empty", 1, binary(0, 0, [])),
])
