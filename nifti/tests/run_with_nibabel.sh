#!/bin/sh
# Runs a Python test script under the first python3 that has nibabel and numpy.
# Without one the test is skipped: it says why and succeeds.
script="$1"
shift
for py in /usr/bin/python3 python3; do
  if command -v "$py" >/dev/null 2>&1 && "$py" -c "import nibabel, numpy" >/dev/null 2>&1; then
    exec "$py" "$script" "$@"
  fi
done
if ! command -v python3 >/dev/null 2>&1 && [ ! -x /usr/bin/python3 ]; then
  echo "skipped: python3 not found"
else
  echo "skipped: python3 has no nibabel/numpy (install python3-nibabel)"
fi
exit 0
