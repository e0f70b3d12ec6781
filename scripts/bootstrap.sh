#!/usr/bin/env bash
# Installs the Debian packages that the build, the programs and the tests need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-image-formats-plugin-pdf libqt6svg6
  libcairo2-dev libpango1.0-dev libglib2.0-dev
  libexpat1-dev libpcre3-dev libicu-dev libx11-dev libxcb1-dev libxcb-xtest0-dev libxcb-shape0-dev libxcb-xfixes0-dev
  libxcb-screensaver0-dev libxcb-randr0-dev
  libxcb-xinput-dev libcanberra-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libzip-dev unzip zlib1g-dev libdbus-1-dev
  xvfb xauth dbus dbus-x11 zip fonts-dejavu-core openbox xcompmgr locales
  libglib2.0-bin gsettings-desktop-schemas
  adwaita-icon-theme
  dosfstools
  gdb
)

# The tests run the property-list and archive suites under a locale that
# writes numbers with a decimal comma (they make one of their own otherwise).
comma_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE.utf8' && return 0
  [ "$(id -u)" -eq 0 ] || return 0
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  comma_locale
  exit 0
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
comma_locale
