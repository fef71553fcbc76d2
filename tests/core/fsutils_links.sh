#!/bin/sh
# Makes the folder-link tree of the fsutils test in $1/fs_links (see
# FolderLinks in fsutils_test.cpp); the links are symbolic links of the host,
# which Wine shows as folder links.
set -e
base="$1/fs_links"
rm -rf "$base"
mkdir -p "$base/outside" "$base/outside_empty" "$base/tree/plain" "$base/tree/sub"
printf keep > "$base/outside/keep.txt"
printf p > "$base/tree/plain.txt"
printf i > "$base/tree/plain/inner.txt"
printf f > "$base/tree/sub/file.txt"
ln -s ../outside "$base/tree/link"
ln -s ../../outside_empty "$base/tree/sub/emptylink"
ln -s ../../gone "$base/tree/sub/dangling"
ln -s outside "$base/rootlink"
