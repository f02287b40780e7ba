#!/usr/bin/env bash
# Installs, as root on Debian 12, everything needed to build quillrun, run its tests and show the
# demonstration: compiler and CMake, GoogleTest, unixODBC with its headers, MariaDB server,
# client and Connector/ODBC, clang for fuzzing, dpkg-dev and file, with which cpack reads the
# run-time dependencies of the Debian package from the programs (dpkg-shlibdeps), lintian,
# which checks the package, and systemd, whose systemd-analyze checks the example units. Safe to run
# again: when every package is installed already it does nothing. The MariaDB package's own
# service is kept from starting; tests and demonstration start a private server of their own
# (scripts/testbed.sh). For the Windows build (scripts/build-windows.sh) and its tests under Wine
# (scripts/wine.sh): MinGW-w64's C++ cross compiler in its -posix flavour, the only one with
# std::thread, and Wine's 64-bit loader (wine64 alone: the programs are 64-bit, so neither
# wine32 nor the i386 architecture is needed, and the package wine holds only launchers); for
# the check of the Windows package (scripts/package-windows.sh) unzip, xmllint and Node.js.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential g++ make cmake
  libgtest-dev googletest
  unixodbc unixodbc-dev
  odbcinst                   # odbcinst -j: quillrun-config check names the files the driver manager read
  mariadb-server mariadb-client odbc-mariadb
  procps ca-certificates
  clang libclang-rt-14-dev   # the sanitizer and libFuzzer runtimes: only recommended by clang
  dpkg-dev file
  groff-base                 # lets the packaging test check that the man pages render
  lintian                    # the packaging test fails on any error or warning of it
  g++-mingw-w64-x86-64-posix # the Windows cross build
  wine64                     # runs the Windows build's tests; its ODBC32 calls the host's unixODBC
  systemd                    # systemd-analyze verifies the example units
  passwd                     # useradd and userdel: the service-user test makes a user of its own
  unzip libxml2-utils        # the Windows package's check unpacks it and reads its task file
)
# Node.js and npm, with which the Windows package's check can parse its PowerShell wrapper, are
# not installed here: the grammar comes from the npm registry over TLS, which a brand-new
# machine behind an intercepting proxy cannot verify, so the check would only ever be skipped
# there after some 400 packages. Where node and npm are at hand, the check runs.

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages are installed"
  exit 0
fi

[ "$(id -u)" = 0 ] || { echo "install-deps: missing ${missing[*]}; run as root to install" >&2; exit 1; }

# While installing, no package may start its service (policy-rc.d answers "not allowed").
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  trap 'rm -f "$policy"' EXIT
fi

echo "install-deps: installing ${missing[*]}"
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
