#!/usr/bin/env bash
# Fetches and unpacks a Debian source package for the build, outside the
# repository: fetch-debian-source.sh PACKAGE DEST_DIR
# Prints the unpacked source folder. Uses a private deb-src list made from
# the machine's own Debian sources, so the system's apt state is untouched.
# Skips the download when DEST_DIR already holds an unpacked tree.
set -euo pipefail
pkg=$1
# Absolute: apt-get runs inside DEST_DIR with the private lists under it.
mkdir -p "$2"
dest=$(cd "$2" && pwd)
existing=$(find "$dest" -mindepth 1 -maxdepth 1 -type d -name "${pkg}*" -print -quit)
if [ -n "$existing" ]; then
  echo "$existing"
  exit 0
fi
command -v dpkg-source >/dev/null || {
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q dpkg-dev >/dev/null
}
state="$dest/.apt"
mkdir -p "$state/lists/partial"
src="$state/sources.sources"
: >"$src"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # Only Debian's own archives; every stanza turned into its deb-src twin.
  awk 'BEGIN{RS=""; ORS="\n\n"} /debian/ {gsub(/Types: deb/, "Types: deb-src"); print}' "$f" >>"$src"
done
opts=(-o "Dir::Etc::sourcelist=$src" -o "Dir::Etc::sourceparts=-"
      -o "Dir::State::Lists=$state/lists" -o "APT::Sandbox::User=root")
apt-get "${opts[@]}" update -q >/dev/null
(cd "$dest" && apt-get "${opts[@]}" source --download-only -q "$pkg" >/dev/null)
dsc=$(ls "$dest"/*.dsc | head -n 1)
(cd "$dest" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null)
find "$dest" -mindepth 1 -maxdepth 1 -type d -name "${pkg}*" -print -quit
