#!/usr/bin/env bash
# Installs what building and testing the driver needs on a Debian 12 machine, once.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

PACKAGES=(cmake make g++ libgtest-dev python3
          g++-mingw-w64-i686 wine wine32:i386
          clang-14 libclang-rt-14-dev clang-tidy clang-format
          msitools wixl faketime osslsigncode openssl zip unzip
          black flake8
          xvfb xauth x11-apps x11-utils xdotool netpbm fonts-wine)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
