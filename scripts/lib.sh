# shellcheck shell=sh
# What the scripts share; sourced (". scripts/lib.sh"), never run. POSIX sh.
#
#   as_root CMD...             runs CMD as root: directly when we are root,
#                              else through sudo; fails when neither works
#   missing_packages PKG...    prints the Debian packages of the list that
#                              are not installed, blank-separated
#   install_missing [--no-recommends] PKG...
#                              installs the packages of the list that are not
#                              installed (apt-get update first), as root;
#                              prints what it installs on stderr, nothing
#                              when all are there

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "$(basename "$0" .sh): needs root for: $*" >&2
    exit 1
  fi
}

missing_packages() {
  _missing=""
  for _p in "$@"; do
    dpkg-query -W -f='${Status}' "$_p" 2>/dev/null | grep -q 'install ok installed' ||
      _missing="$_missing $_p"
  done
  echo "${_missing# }"
}

install_missing() {
  _recommends=""
  if [ "${1:-}" = --no-recommends ]; then
    _recommends=--no-install-recommends
    shift
  fi
  _missing=$(missing_packages "$@")
  [ -n "$_missing" ] || return 0
  echo "installing: $_missing" >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # shellcheck disable=SC2086  # one word per package; the option or nothing
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $_recommends $_missing \
    >/dev/null
}
