#!/usr/bin/env bash
# The desktop program as a desktop and a terminal meet it: its command line, its desktop entry
# and its AppStream metainfo.
set -u
cantorix=$1 desktop=$2 metainfo=$3 version=$4
failures=0
fail() {
    echo "$*"
    failures=$((failures + 1))
}

# --help and --version answer without a display; a wrong option is named.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$cantorix" --version 2>&1) || fail "--version failed"
[[ $out == "Cantorix $version" ]] || fail "--version printed '$out'"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$cantorix" --help 2>&1) || fail "--help failed"
[[ $out == *"[FILE]"* && $out == *"--version"* ]] || fail "--help printed '$out'"
out=$(QT_QPA_PLATFORM=offscreen "$cantorix" --frobnicate 2>&1) && fail "a wrong option was accepted"
[[ $out == *"Unknown option 'frobnicate'"* ]] || fail "a wrong option gave '$out'"
# Qt's own options are still Qt's: here the platform, with a second file named as wrong.
out=$(env -u DISPLAY QT_QPA_PLATFORM=xcb "$cantorix" -platform offscreen a.mid b.mid 2>&1)
[[ $? == 2 && $out == *"unexpected argument 'b.mid'"* ]] || fail "-platform gave '$out'"

for tool in desktop-file-validate appstreamcli; do
    command -v $tool >/dev/null || fail "$tool is missing: run scripts/bootstrap"
done
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $(basename "$desktop")"
exit $((failures > 0))
