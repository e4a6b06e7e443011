# Shared set-up of scripts/test and scripts/demo: installs what is missing and
# configures the build trees. Sourced, not run.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Debian packages the code uses: compiler, build tools and the C++ libraries.
APT_PACKAGES=(g++ cmake ninja-build ccache pkg-config libabsl-dev libeigen3-dev libgtest-dev libgmock-dev
              libbenchmark-dev)

say() { printf '== %s\n' "$*"; }

install_missing_packages() {
    local missing=()
    for pkg in "${APT_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    # cmake and ninja from pip count as present.
    if [[ " ${missing[*]} " == *" cmake "* ]] && command -v cmake >/dev/null && cmake --version >/dev/null 2>&1; then
        missing=("${missing[@]/cmake/}")
    fi
    if [[ " ${missing[*]} " == *" ninja-build "* ]] && command -v ninja >/dev/null && ninja --version >/dev/null 2>&1; then
        missing=("${missing[@]/ninja-build/}")
    fi
    local wanted=()
    for pkg in "${missing[@]}"; do [[ -n "$pkg" ]] && wanted+=("$pkg"); done
    if ((${#wanted[@]})); then
        say "installing ${wanted[*]}"
        local sudo=()
        [[ $(id -u) -eq 0 ]] || sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${wanted[@]}"
    fi
}

# Configures (once) and builds one tree: configure_and_build DIR [cmake args...]
configure_and_build() {
    local dir="$1"
    shift
    if [[ ! -f "$dir/CMakeCache.txt" ]]; then
        cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
    fi
    cmake --build "$dir" -j "$JOBS"
}

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
