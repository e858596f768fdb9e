#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh Debian
# machine. Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  cmake make g++ git python3 clang-format
  clang libclang-rt-14-dev
  wine wine64 g++-mingw-w64-x86-64 mingw-w64-tools
  xvfb x11-utils
  libtomlplusplus-dev googletest zlib1g-dev libz-mingw-w64-dev
  openjdk-17-jdk-headless junit5
  maven libmaven-plugin-tools-java libmaven-compiler-plugin-java libmaven-resources-plugin-java
  libmaven-jar-plugin-java libmaven-install-plugin-java libsurefire-java libcommons-lang3-java
  osslsigncode openssl
  wixl msitools
  libh2-java libderby-java libderbyclient-java libhsqldb-java
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
