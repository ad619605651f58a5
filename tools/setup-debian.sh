#!/bin/bash
# Installs the packages corvanel needs on Debian (run as root, or with sudo
# available), without recommended extras (qemu-system-arm would otherwise pull
# in a desktop stack). Safe to run again: it only installs what is missing.
set -euo pipefail
packages=(
  build-essential cmake googletest libgtest-dev
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  qemu-system-arm libunicorn-dev pkg-config
  dosfstools mtools
  lrzsz picocom tio
  clang libclang-rt-14-dev
  python3 bc
  python3-numpy python3-matplotlib python3-netcdf4 python3-pytest netcdf-bin
  python3-xarray python3-yaml libudunits2-0
  openocd lm4flash
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
