# Set-up shared by ./check, ./run and .ci/run; sourced, not run. Works from the repository's top.

# Installs the packages of packages.txt that are missing, through sudo when not root. The package
# lists are refreshed only when something has to be installed.
pn_install_packages() {
    local missing=() pkg
    while read -r pkg; do
        pkg=${pkg%%#*}
        pkg=${pkg//[[:space:]]/}
        [[ -z $pkg ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
            missing+=("$pkg")
        fi
    done <packages.txt
    ((${#missing[@]} == 0)) && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [[ $(id -u) != 0 ]]; then sudo=(sudo); fi
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" </dev/null
}

# Configures the given preset when its build folder has no build files yet, then builds everything.
pn_build() {
    local preset=$1 dir=$2
    if [[ ! -f $dir/build.ninja || ! -f $dir/CMakeCache.txt ]]; then
        cmake --preset "$preset"
    fi
    cmake --build "$dir" -j"$(nproc)"
}
