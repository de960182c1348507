# Shared by the play, package and test commands: install what is missing, then build.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the game needs to build and run.
game_packages=(cmake g++ make pkg-config qt6-base-dev libsdl2-dev libxcb1-dev libfontconfig-dev
               libsqlite3-dev
               fonts-ipafont-gothic fonts-noto-cjk fonts-noto-cjk-extra)
# Further packages for the Debian package.
package_packages=(dpkg-dev file)
# Further packages for the test tiers and benchmarks.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool imagemagick
               x11-utils libxcb1-dev desktop-file-utils appstream lintian
               openbox wmctrl pulseaudio pulseaudio-utils weston xwayland qt6-wayland
               iproute2 locales xfwm4 dbus-daemon xclip
               pipewire pipewire-bin wireplumber pipewire-pulse sqlite3)

install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# has_locale NAME: whether the system has the locale (locale -a spells
# "UTF-8" as "utf8").
has_locale() {
    locale -a 2>/dev/null | grep -qix "${1/UTF-8/utf8}"
}

# ensure_locale NAME [SUDO_OPTION...]: generates a locale (such as ja_JP.UTF-8,
# the one a Japanese player's desktop runs) unless the system has it already;
# through sudo, with the options given, when not root.
ensure_locale() {
    local name=$1 sudo=()
    shift
    has_locale "$name" && return 0
    [ "$(id -u)" -ne 0 ] && sudo=(sudo "$@")
    "${sudo[@]}" sed -i "s/^# *\(${name} \)/\1/" /etc/locale.gen
    grep -q "^${name} " /etc/locale.gen || echo "${name} ${name#*.}" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen >/dev/null
}

build() {
    local dir=$1
    shift
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# configure_package DIR: configures DIR to build the Debian package as Debian
# builds its packages: with the flags dpkg-buildflags gives (every hardening
# flag on, as with DEB_BUILD_MAINT_OPTIONS=hardening=+all in debian/rules) and
# none of a build type's own. The preprocessor's flags go with the compiler's,
# as debhelper passes them to CMake.
configure_package() {
    local dir=$1
    debian_flags() { (cd "$top" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=None \
        -DCMAKE_CXX_FLAGS="$(debian_flags CPPFLAGS) $(debian_flags CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(debian_flags LDFLAGS)" >/dev/null
}
