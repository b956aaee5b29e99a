#!/usr/bin/env bash
# Installs what building and testing the Linux programs needs on Debian 12.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
install_missing cmake g++ make ninja-build libgtest-dev libgmock-dev libjpeg62-turbo-dev
