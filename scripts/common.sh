# Shared by the scripts of this folder, which all run from the root of the checkout.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=${JOBS:-$(nproc)}

install_missing_packages() {
  local package missing=() as_root=()
  for package in $(sed 's/#.*//' scripts/packages.txt); do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0

  echo "Installing ${missing[*]}"
  ((EUID == 0)) || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -qq -y --no-install-recommends "${missing[@]}"
}

# build PRESET [TARGET...]
build() {
  local preset=$1
  shift
  install_missing_packages
  cmake --preset "$preset" --log-level=WARNING >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target "${@:-all}"
}

# use_build PRESET: lets the programs and Python modules started from here on find that build.
use_build() {
  export ADMINTOOL_SOURCE=$PWD ADMINTOOL_BUILD=$PWD/build/$1 VQDIR16=$PWD/build/$1/stage
  export PYTHONPATH=$PWD/tests PYTHONDONTWRITEBYTECODE=1
}

# Prints the C and C++ files of the checkout, each followed by a NUL.
source_files() {
  local file
  git ls-files -z --cached --others --exclude-standard '*.c' '*.cpp' '*.h' |
    while IFS= read -r -d '' file; do [[ ! -f $file ]] || printf '%s\0' "$file"; done
}
