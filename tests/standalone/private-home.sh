#!/usr/bin/env bash
# Runs a command with a home folder of its own, made by mktemp (so that tests running side by side
# never share one) and removed once the command and everything it started have ended.
#   private-home.sh <path prefix of the folder> <command> [arguments...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../private-folder.sh"
prefix="$1"
shift
mkdir -p "$(dirname "$prefix")"
home="$(mktemp -d "$prefix.XXXXXX")"
trap 'remove_once_unused "$home"' EXIT
# VORNEL_PRIVATE_HOME: the test programs keep this home rather than make one of their own.
HOME="$home" XDG_CONFIG_HOME="$home/.config" VORNEL_PRIVATE_HOME="$home" "$@"
