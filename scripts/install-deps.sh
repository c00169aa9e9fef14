#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need (as root).
# Packages already present are left alone, so a second run costs nothing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libxcb1-dev
    libsqlite3-dev sqlite3
    libmariadb-dev mariadb-server openssl libssl-dev
    libcurl4-openssl-dev ca-certificates
    libicu-dev libxlsxwriter-dev libsodium-dev zlib1g-dev
    fonts-ipafont
    libcanberra-dev libasound2-dev sound-theme-freedesktop
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    unzip xdg-utils
    dpkg-dev
    file
    desktop-file-utils
    appstream
    lintian
    python3 xvfb openbox xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-eng tesseract-ocr-jpn
    poppler-utils
    fcitx5 fcitx5-mozc fcitx5-frontend-qt6 dbus-daemon dbus-bin
    at-spi2-core python3-pyatspi
    libcpp-httplib-dev libqrencode-dev chromium chromium-driver zbar-tools
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}; run this script as root." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tablet page's barcode decoder is installed with npm at build time. A Node.js of its own
# (with its npm) is kept; otherwise Debian's.
if ! command -v npm > /dev/null; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing npm; run this script as root." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends nodejs npm
fi
