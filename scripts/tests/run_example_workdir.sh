#!/usr/bin/env bash
# scripts/run-example refuses a WORK_DIR that it did not make, before it builds or removes anything.
# Stubs of cmake and of the package tools stand in for the build: a run that passes the check stops
# at the first of them with status 97, so nothing is installed or built here.
#
#   run_example_workdir.sh SCRATCH_DIR     (the folder is emptied and used for the cases)
set -uo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/run-example
scratch=$1
rm -rf "$scratch"
mkdir -p "$scratch/stubs"
for tool in cmake dpkg-query apt-get sudo; do
  printf '#!/bin/sh\necho "stub %s reached" >&2\nexit 97\n' "$tool" >"$scratch/stubs/$tool"
  chmod +x "$scratch/stubs/$tool"
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Every file below a path with its contents, so that a change shows.
listing() { (cd "$1" && find . -print0 | sort -z | xargs -0 -r md5sum 2>/dev/null; find . | sort); }

# run CASE EXPECTED_STATUS EXPECTED_MESSAGE WORK_DIR
run() {
  local name=$1 expected=$2 message=$3 work=$4 status
  local before after
  before=$(listing "$scratch/$name")
  PATH="$scratch/stubs:$PATH" WORK_DIR=$work BUILD_DIR="$scratch/build" bash "$script" \
    >"$scratch/$name.out" 2>"$scratch/$name.err" </dev/null
  status=$?
  after=$(listing "$scratch/$name")
  [ "$status" -eq "$expected" ] || fail "$name: status $status, expected $expected ($(cat "$scratch/$name.err"))"
  grep -q -- "$message" "$scratch/$name.err" || fail "$name: no \"$message\" in: $(cat "$scratch/$name.err")"
  [ "$before" = "$after" ] || fail "$name: the files below WORK_DIR changed"
  [ ! -e "$scratch/build" ] || fail "$name: a build folder was made"
}

# A folder of the user's, with names the script itself writes: refused, left as it was.
mkdir -p "$scratch/unmarked/study/out" "$scratch/unmarked/out" "$scratch/unmarked/phantom"
echo "results" >"$scratch/unmarked/study/out/fa.nii"
echo "notes" >"$scratch/unmarked/notes.txt"
run unmarked 1 "was not made by this script.*nothing is removed" "$scratch/unmarked/study"
run unmarked 1 "was not made by this script.*nothing is removed" "$scratch/unmarked"
# A file in its place: refused.
mkdir -p "$scratch/file"
echo "data" >"$scratch/file/work"
run file 1 "exists and is not a folder" "$scratch/file/work"
# A marked folder, and an empty one, pass the check: the run goes on to the build (the stubs).
mkdir -p "$scratch/marked/work/out" "$scratch/empty/work"
touch "$scratch/marked/work/.made-by-run-example"
run marked 97 "stub .* reached" "$scratch/marked/work"
run empty 97 "stub .* reached" "$scratch/empty/work"

if [ "$failures" -ne 0 ]; then
  echo "run_example_workdir: $failures failed"
  exit 1
fi
rm -rf "$scratch"
echo "run_example_workdir: all cases passed"
