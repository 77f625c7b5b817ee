#!/usr/bin/env python3
"""Two builds of the study programs side by side on the study-scale benchmark.

Runs study_scale.py on the baseline build and on the build under test in alternating rounds (baseline,
then candidate, --rounds times, one repeat each, so that both see the machine in the same states),
keeps each run's output in --out, and prints for every stage its best seconds and its peak memory over
the rounds at 1 and at --threads threads, with the candidate's ratio to the baseline.

  bench/study_scale/side_by_side.py --base-bin /data/base/bin --bin build/release/bin \\
      --study /data/study-scale --out /data/side_by_side [--rounds 3] [--threads 8]
                                    [--base-commit 1a2b3c4] [--commit 5d6e7f8] [--reuse]

--reuse compares the outputs already in --out (run_base_<round>.txt, run_new_<round>.txt) instead of
running.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROW = re.compile(r"^\s+(dicer_tensor|tensor|joiner_tensor|whole study)\s+([\d.]+)\s+([\d.]+)\s+(\d+)\s+(\d+)\s*$")


def stages(path):
    """{stage: (s @1, s @N, MB @1, MB @N)} of one study_scale.py output; the MCMC merge is its own stage."""
    found, section = {}, "LM"
    with open(path) as f:
        for line in f:
            if line.startswith("MCMC merge"):
                section = "MCMC"
            m = ROW.match(line)
            if m:
                name = m.group(1) + (" (MCMC merge)" if section == "MCMC" else "")
                found[name] = tuple(float(g) for g in m.groups()[1:])
    return found


def best(runs):
    """Per stage: the least seconds and the largest peak memory over the runs."""
    out = {}
    for run in runs:
        for name, (s1, sn, m1, mn) in run.items():
            b = out.setdefault(name, [s1, sn, m1, mn])
            b[0], b[1], b[2], b[3] = min(b[0], s1), min(b[1], sn), max(b[2], m1), max(b[3], mn)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--base-bin", required=True, help="programs of the baseline build")
    ap.add_argument("--bin", required=True, help="programs of the build under test")
    ap.add_argument("--study", required=True, help="study folder (made once by study_scale.py, then reused)")
    ap.add_argument("--out", required=True, help="folder for the outputs of every run")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--base-commit", help="the baseline's commit, for the record")
    ap.add_argument("--commit", help="the candidate's commit, for the record")
    ap.add_argument("--reuse", action="store_true", help="compare the outputs in --out without running")
    args = ap.parse_args()

    os.makedirs(args.out, exist_ok=True)
    if not args.reuse:
        for r in range(1, args.rounds + 1):
            for tag, bin_dir, commit in (("base", args.base_bin, args.base_commit), ("new", args.bin, args.commit)):
                cmd = [sys.executable, os.path.join(HERE, "study_scale.py"), "--bin", bin_dir, "--threads",
                       str(args.threads), "--repeat", "1", "--study", args.study]
                if commit:
                    cmd += ["--commit", commit]
                path = os.path.join(args.out, "run_%s_%d.txt" % (tag, r))
                with open(path, "w") as f:
                    subprocess.run(cmd, stdout=f, stderr=subprocess.STDOUT, check=True)
                print("round %d: %s done" % (r, tag), flush=True)

    base = best(stages(p) for p in sorted(glob.glob(os.path.join(args.out, "run_base_*.txt"))))
    new = best(stages(p) for p in sorted(glob.glob(os.path.join(args.out, "run_new_*.txt"))))
    rounds = len(glob.glob(os.path.join(args.out, "run_new_*.txt")))
    n = args.threads
    print("side by side: %d alternating rounds; least seconds and largest peak memory of each stage" % rounds)
    print("  %-30s %8s %8s %6s   %8s %8s %6s   %6s %6s %6s %6s" %
          ("stage", "base@1", "new@1", "ratio", "base@%d" % n, "new@%d" % n, "ratio", "MB b@1", "MB n@1",
           "MB b@%d" % n, "MB n@%d" % n))
    for name in base:
        if name not in new:
            continue
        b, c = base[name], new[name]
        print("  %-30s %8.3f %8.3f %6.3f   %8.3f %8.3f %6.3f   %6d %6d %6d %6d" %
              (name, b[0], c[0], c[0] / b[0], b[1], c[1], c[1] / b[1], b[2], c[2], b[3], c[3]))
    print("  (ratio: the candidate's seconds over the baseline's; below 1 is faster)")


if __name__ == "__main__":
    main()
