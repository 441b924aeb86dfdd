#!/usr/bin/env bash
# Builds qel.exe, the session runner build/qel and its mail notifier (they need only the compiler
# and CMake), and runs qel.exe in this terminal, from its own directory, as it expects.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh qel_exe qel_runner qel_notify_mail
cd build
exec ./qel.exe
