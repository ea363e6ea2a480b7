#!/usr/bin/env bash
# Runs the tree-deletion test on folder links. Wine cannot create links
# itself but shows Unix symbolic links as reparse points, so the links are
# made here: "outside" with keep.txt, tree1..3\sub\mine.txt with
# tree<i>\sub\link -> outside, and link -> outside.
# Usage: folder-links.sh <wine-run> <brix_gen_tests.exe>
set -euo pipefail
wine_run=$1
tests=$2
fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT  # rm does not follow the links
mkdir "$fixture/outside"
printf keep > "$fixture/outside/keep.txt"
for i in 1 2 3; do
  mkdir -p "$fixture/tree$i/sub"
  printf mine > "$fixture/tree$i/sub/mine.txt"
  ln -s "$fixture/outside" "$fixture/tree$i/sub/link"
done
ln -s "$fixture/outside" "$fixture/link"
KESTROVA_LINK_FIXTURE="Z:${fixture//\//\\}" "$wine_run" "$tests" \
  --gtest_filter='LPath.TreeDeletionNeverFollowsFolderLinks' --gtest_brief=1 2>&1 | tee "$fixture/test.log"
# A skipped test would hide a broken fixture.
grep -q '\[  PASSED  \] 1 test' "$fixture/test.log" && ! grep -q SKIPPED "$fixture/test.log"
