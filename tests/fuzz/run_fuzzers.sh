#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target for a bounded time, seeded from the committed corpus, the test data and
# the shipped resources. Exits non-zero when a target finds a crash or a broken invariant; the
# input that did it is left in <build>/fuzz/artifacts/.
#
#   tests/fuzz/run_fuzzers.sh <build dir> [seconds per target] [target ...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:?usage: run_fuzzers.sh <build dir> [seconds] [target ...]}" && pwd)"
seconds="${2:-7}"
shift $(( $# >= 2 ? 2 : 1 ))

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_show_file fuzz_format_named fuzz_key_value fuzz_settings fuzz_blockstamp_lang
           fuzz_find_cue_list fuzz_blockstamp_apply fuzz_timewright_cues fuzz_slotshuffle_mapping
           fuzz_cue_selection fuzz_preset_file fuzz_recent_list fuzz_backup_name)
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"

# Seeds that live elsewhere in the tree, staged per kind.
mkdir -p "$work/lang_files" "$work/cfg_files" "$work/show_files"
cp "$root"/resources/lang/*.json "$work/lang_files/" 2>/dev/null || true
cp "$root"/resources/*.cfg "$work/cfg_files/" 2>/dev/null || true
cp "$root"/resources/alle_patterns.json "$work/show_files/" 2>/dev/null || true

data="$root/tests/data"
status=0
for target in "${targets[@]}"; do
  exe="$build/fuzz/$target"
  [ -x "$exe" ] || { echo "missing fuzz target: $exe" >&2; status=1; continue; }
  seeds=("$here/corpus/$target")
  dict=()
  case "$target" in
    fuzz_show_file|fuzz_blockstamp_lang|fuzz_find_cue_list|fuzz_blockstamp_apply|\
    fuzz_timewright_cues|fuzz_slotshuffle_mapping)
      seeds+=("$data" "$here/corpus/shows" "$work/show_files")
      dict=(-dict="$here/json.dict") ;;
  esac
  case "$target" in
    fuzz_blockstamp_lang) seeds+=("$work/lang_files") ;;
    fuzz_key_value|fuzz_settings) seeds+=("$work/cfg_files") ;;
    fuzz_format_named) seeds+=("$work/cfg_files" "$work/lang_files") ;;
  esac
  # config.cfg is a line or two: longer inputs only slow each run of the settings target (which
  # writes and reads back through the real save path on tmpfs) without reaching new code.
  limits=()
  case "$target" in
    fuzz_settings) limits=(-max_len=256) ;;
  esac
  existing=()
  for s in "${seeds[@]}"; do [ -d "$s" ] && existing+=("$s"); done
  mkdir -p "$work/corpus/$target"
  echo "== $target: ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" "${dict[@]}" "${limits[@]}" \
        "$work/corpus/$target" "${existing[@]}" >"$work/$target.log" 2>&1; then
    status=1
    echo "!! $target failed; its log:" >&2
    tail -n 60 "$work/$target.log" >&2
  else
    grep -E "^stat::number_of_executed_units|^stat::new_units_added|INITED|DONE" "$work/$target.log" \
      | tr '\n' ' ' | sed 's/$/\n/'
  fi
done
exit $status
