#!/usr/bin/env bash
# scripts/test_summary.awk on a small JUnit file as ctest writes it: a pass, a failure, a gtest
# skip (its reason on the line after "Skipped") and a script's skip by its exit status (its last
# line), each named in the summary.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
xml=$(mktemp)
trap 'rm -f "$xml"' EXIT
cat >"$xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="Linux-c++" tests="4" failures="1" disabled="0" skipped="2">
	<testcase name="Codec.Decodes" classname="Codec.Decodes" time="0.01" status="run">
		<system-out>[       OK ] Codec.Decodes (0 ms)
</system-out>
	</testcase>
	<testcase name="Form.Types &amp; Keeps" classname="Form" time="0.02" status="fail">
		<failure message="Failed"/>
		<system-out>x.cpp:3: Failure
</system-out>
	</testcase>
	<testcase name="KeyWatch.EveryRead" classname="KeyWatch.EveryRead" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] KeyWatch.EveryRead
/work/tests/runner/key_watch_test.cpp:48: Skipped
no inotify instance can be had &lt;max_user_instances&gt;
[  SKIPPED ] KeyWatch.EveryRead (1 ms)
</system-out>
	</testcase>
	<testcase name="door_hosts" classname="door_hosts" time="0.1" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>door hosts: not root, so no network namespaces
</system-out>
	</testcase>
</testsuite>
XML
got=$(awk -v part=native -f "$here/../../scripts/test_summary.awk" "$xml")
want="native: 1 passed, 1 failed, 2 skipped
  failed:  Form.Types & Keeps
  skipped: KeyWatch.EveryRead (no inotify instance can be had <max_user_instances>)
  skipped: door_hosts (door hosts: not root, so no network namespaces)"
if [ "$got" != "$want" ]; then
  printf 'summary differs:\n%s\n--- expected:\n%s\n' "$got" "$want" >&2
  exit 1
fi
echo "the summary names each failure and each skip with its reason"
