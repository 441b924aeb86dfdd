#!/usr/bin/env bash
# Installs the Debian packages (and npm packages) a task needs, where they are missing.
#   scripts/deps.sh run      building and running qel.exe: the compiler and CMake
#   scripts/deps.sh package  building the Debian package as well (node, npm, dpkg-dev)
#   scripts/deps.sh test     everything the tests and the CI need as well (the default)
set -euo pipefail

group=${1:-test}
case "$group" in
  run | package | test) ;;
  *)
    echo "usage: scripts/deps.sh [run|package|test]" >&2
    exit 2
    ;;
esac

missing=()
need() { # need GROUP PACKAGE CHECK-COMMAND...: one line per package
  local in=$1 package=$2
  shift 2
  [ "$in" = run ] || [ "$group" = test ] || [ "$in" = "$group" ] || return 0
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
need run g++ command -v g++
need run cmake command -v cmake
need run make command -v make
need run zlib1g-dev test -e /usr/include/zlib.h  # the web door sends its page gzipped
need test libgtest-dev test -e /usr/include/gtest/gtest.h
need test tmux command -v tmux
need test screen command -v screen  # the terminal matrix runs inside GNU screen too
need test clang command -v clang++  # the fuzzers (CI)
need test clang-format command -v clang-format  # the format check (CI)
need test shellcheck command -v shellcheck  # the shell scripts' lint (CI)
need test ninja-build command -v ninja  # the build with the Ninja generator (CI)
need test libclang-rt-14-dev dpkg -s libclang-rt-14-dev  # the fuzzer runtime (CI)
need test openssh-server test -x /usr/sbin/sshd  # the SSH door's tests run a private sshd
need test openssh-client command -v ssh
need test strace command -v strace  # the runner's tests kill it at each system call
need test postfix test -x /usr/sbin/postfix  # the mail notifier's tests run a private Postfix
need test chromium command -v chromium  # the web door's browser tests
need test firefox-esr command -v firefox-esr  # the web page's tests in Firefox too
need test webkit2gtk-driver command -v WebKitWebDriver  # and in WebKit (on xvfb)
need test fonts-dejavu-core test -e /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf  # the web door's font
need package nodejs command -v node  # the web door
need package npm command -v npm
# The Debian package (dpkg-shlibdeps) and its install test: systemd-analyze, PAM's answers for
# the door's account, at and cron, pgrep.
need package dpkg-dev command -v dpkg-shlibdeps
need test systemd command -v systemd-analyze
need test pamtester command -v pamtester
need test at command -v atd  # the account's at and cron jobs must be refused
need test cron command -v cron
need test procps command -v pgrep
need test haproxy command -v haproxy  # the door hosts' test balances three hosts with it
# The package booted under systemd: a Debian root made by mmdebstrap, booted by systemd-nspawn.
need test mmdebstrap command -v mmdebstrap
need test systemd-container command -v systemd-nspawn
# The reverse-proxy sites' test puts each proxy with TLS before the web door (never started as
# the machine's own service: see below).
need test nginx-light command -v nginx
need test caddy command -v caddy
need test iproute2 command -v ip  # and puts them in network namespaces
need test ncurses-bin command -v infocmp  # the terminfo reader is checked against ncurses' own
# The tests in real terminals: each under a virtual X display, its keys typed by xdotool.
need test xvfb command -v Xvfb
need test xdotool command -v xdotool
need test xterm command -v xterm
need test rxvt-unicode command -v urxvt
need test kitty command -v kitty
need test alacritty command -v alacritty
need test pterm command -v pterm
need test ansilove command -v ansilove  # the art corpus is compared with its renderings
need test libpng-dev test -e /usr/include/png.h  # reading those renderings
# The Windows build: the cross compiler, wine to test it, googletest's sources to build for it.
need test g++-mingw-w64-x86-64-posix command -v x86_64-w64-mingw32-g++-posix
need test wine command -v wine
need test wine64 test -x /usr/lib/wine/wine64
need test googletest test -e /usr/src/googletest/CMakeLists.txt

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "qel needs these Debian packages: ${missing[*]} (install them as root)" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  # Postfix unconfigured: no main.cf, so the machine's own mail system neither starts nor
  # changes; the tests run an instance of their own.
  echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  # No service a package brings is started on this machine (nginx would take port 80): the
  # tests run instances of their own.
  policy=
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 0755 "$policy"
  fi
  status=0
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" || status=$?
  [ -z "$policy" ] || rm -f "$policy"
  [ "$status" = 0 ] || exit "$status"
fi

if [ "$group" = test ]; then
  "$(dirname "$0")/../door/web/setup"  # the web door's npm packages, as its package-lock.json pins them
fi
