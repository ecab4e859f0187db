#!/usr/bin/env bash
# scripts/check-format passes a formatted file and fails a misformatted one.
set -u
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'int main() { return 0; }\n' > "$dir/good.cpp"
printf 'int  main( ){return 0;}\n' > "$dir/bad.cpp"
if ! "$TOP/scripts/check-format" "$dir/good.cpp"; then
  echo "FAIL: a formatted file was refused"; exit 1
fi
if "$TOP/scripts/check-format" "$dir/bad.cpp" 2>/dev/null; then
  echo "FAIL: a misformatted file passed"; exit 1
fi
echo "check-format: passes good.cpp, fails bad.cpp"
