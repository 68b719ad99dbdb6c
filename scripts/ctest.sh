#!/usr/bin/env bash
# Runs every Linux test of a build folder in parallel; the window and standalone tests need an X
# display, so they get a virtual one when there is none. After CTest's summary it names each test
# that skipped, with the reason the test gave.
#   ctest.sh <build folder>
set -euo pipefail
cd "$1"
results=Testing/Temporary/LastTestResults.xml
rm -f "$results"
run=(ctest --output-on-failure --timeout 600 -j "$(nproc)" --output-junit "$results")
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1600x1200x24" "${run[@]}")
fi
status=0
"${run[@]}" || status=$?

# A GoogleTest case gives its reason in the lines after "Skipped"; any other test in its last line.
if [ -f "$results" ]; then
    LC_ALL=C awk '
        function text(s) {
            gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
            gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
            return s
        }
        /<testcase / {
            name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
            skipped = 0; out = 0; mark = 0; reason = ""; last = ""
        }
        /<skipped / { skipped = 1 }
        /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
        out {
            line = $0
            if (sub(/<\/system-out>.*/, "", line)) out = 0
            line = text(line)
            if (line ~ /^\[  SKIPPED \]/ || (mark == 1 && line == "" && reason != "")) mark = 2
            else if (mark == 1 && line != "") reason = reason (reason == "" ? "" : " ") line
            if (line ~ /: Skipped$/) mark = 1
            if (line != "" && line !~ /^\[/) last = line
        }
        /<\/testcase>/ && skipped {
            if (!count++) print "\nSkipped tests, and why:"
            print "  " text(name) ": " (reason != "" ? reason : last)
        }
    ' "$results"
fi
exit "$status"
