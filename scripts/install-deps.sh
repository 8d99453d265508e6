#!/usr/bin/env bash
# Installs the Debian packages Kestrani needs. Idempotent: quick when all are present.
#   scripts/install-deps.sh          build and test dependencies
#   scripts/install-deps.sh --media  also the tools that regenerate tests/media
#   scripts/install-deps.sh --fuzz   also clang and libFuzzer for `make fuzz`
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache ninja-build lld
  googletest libgtest-dev libgmock-dev
  libavcodec-dev libavutil-dev libavformat-dev
  libasio-dev
  libssl-dev
  libfreeimage-dev
  libbluray-dev
  qt6-base-dev libsqlite3-dev sqlite3
  qt6-qpa-plugins libxcb-cursor0 fonts-dejavu-core xvfb xauth
  libudev-dev libgphoto2-dev
  qt6-image-formats-plugins
  desktop-file-utils
)
MEDIA_PACKAGES=(ffmpeg mediainfo atomicparsley libbluray-bin)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

want=("${PACKAGES[@]}")
if [[ "${1:-}" == "--media" ]]; then want+=("${MEDIA_PACKAGES[@]}"); fi
if [[ "${1:-}" == "--fuzz" ]]; then want+=("${FUZZ_PACKAGES[@]}"); fi

# One query for all: each make target that builds runs this first.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${want[@]}" 2>/dev/null | awk '/install ok installed/ {print $1}' || true)
missing=()
for p in "${want[@]}"; do
  if ! grep -qx -- "${p}" <<<"${installed//:amd64/}"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null; then SUDO="sudo"; else
    echo "Missing packages (${missing[*]}); run this script as root." >&2; exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
