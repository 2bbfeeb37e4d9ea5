#!/usr/bin/env bash
# The manual pages format without a warning and name every command of the tool.
set -u
cli=$1
shift
failures=0
for page in "$@"; do
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    if [[ -n $warnings ]]; then
        echo "$page: $warnings"
        failures=$((failures + 1))
    fi
done
text=$(MANWIDTH=100 man -l "$@" 2>/dev/null)
for command in $("$cli" --help | awk '/^commands:/ { on = 1; next } on && NF { print $1 }'); do
    if ! grep -q "^ *$command\b" <<<"$text"; then
        echo "the manual page does not describe '$command'"
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
