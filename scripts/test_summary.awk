# Reads the JUnit files ctest writes (--output-junit) and prints, for each part, what passed,
# what failed and what was skipped, with the reason each skip gave (the line after gtest's
# "Skipped", else the test's last line of output).
#   awk -v part=NAME -f scripts/test_summary.awk FILE.xml
function unescape(s) {
  gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'", s)
  gsub(/&amp;/, "\\&", s)
  return s
}
function finish() {
  if (name == "") return
  if (status == "fail") failed[++failures] = name
  else if (status == "notrun" || status == "disabled") {
    skipped[++skips] = name " (" (reason != "" ? reason : (last != "" ? last : "no reason given")) ")"
  } else if (status == "run") ++passes
  name = ""
}
/<testcase / {
  finish()
  match($0, /name="[^"]*"/); name = unescape(substr($0, RSTART + 6, RLENGTH - 7))
  match($0, /status="[^"]*"/); status = substr($0, RSTART + 8, RLENGTH - 9)
  reason = ""; last = ""; after_skip = 0; in_out = 0
}
/<system-out>/ { in_out = 1; sub(/.*<system-out>/, "") }
in_out {
  line = $0
  if (line ~ /<\/system-out>/) { sub(/<\/system-out>.*/, "", line); in_out = 0 }
  if (after_skip && reason == "" && line != "") reason = unescape(line)
  if (line ~ /: Skipped$/) after_skip = 1
  if (line != "" && line !~ /^\[/) last = unescape(line)
}
END {
  finish()
  printf "%s: %d passed, %d failed, %d skipped\n", part, passes, failures, skips
  for (i = 1; i <= failures; ++i) printf "  failed:  %s\n", failed[i]
  for (i = 1; i <= skips; ++i) printf "  skipped: %s\n", skipped[i]
}
