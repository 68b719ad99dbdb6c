#!/usr/bin/env bash
# Runs a command with a home folder of its own, made by mktemp (so that tests running side by side
# never share one) and removed afterwards.
#   private-home.sh <path prefix of the folder> <command> [arguments...]
set -euo pipefail
prefix="$1"
shift
mkdir -p "$(dirname "$prefix")"
home="$(mktemp -d "$prefix.XXXXXX")"
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" "$@"
