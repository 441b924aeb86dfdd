#!/usr/bin/env bash
# Installs what building and testing qel needs, where it is missing (Debian packages).
set -euo pipefail

missing=()
need() { # need PACKAGE CHECK-COMMAND...
  local package=$1; shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
need g++ command -v g++
need cmake command -v cmake
need make command -v make
need libgtest-dev test -e /usr/include/gtest/gtest.h
need tmux command -v tmux
need screen command -v screen  # the terminal matrix runs inside GNU screen too
need clang command -v clang++
need libclang-rt-14-dev dpkg -s libclang-rt-14-dev  # the fuzzer runtime (CI)
need openssh-server test -x /usr/sbin/sshd  # the SSH door's tests run a private sshd
need openssh-client command -v ssh
need chromium command -v chromium  # the web door's browser tests
need fonts-dejavu-core test -e /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf  # the web door's font
need nodejs command -v node  # the web door; node-pty is compiled against node's headers
need npm command -v npm
need libnode-dev test -e /usr/include/node/node.h
need python3 command -v python3  # node-gyp, building node-pty

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "qel needs these Debian packages: ${missing[*]} (install them as root)" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

"$(dirname "$0")/../door/web/setup"  # the web door's npm packages, as its package-lock.json pins them
