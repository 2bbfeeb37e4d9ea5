#!/usr/bin/env bash
# The bash completion of cantorix-cli, driven as bash drives it on a Tab press.
set -u
completion=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder/a.mid" "$folder/b.MID" "$folder/c.wav" "$folder/d.flac" "$folder/e.txt" \
      "$folder/font.sf2"
cd "$folder" || exit 1

source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1

failures=0
# Completes the words of $1 (the last one possibly empty) and compares with $2.
expect() {
    local line=$1 want=$2
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _cantorix_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    got=${got# }
    if [[ $got != "$want" ]]; then
        echo "'$line': expected '$want', got '$got'"
        failures=$((failures + 1))
    fi
}

expect "cantorix-cli re" "record render"
expect "cantorix-cli --v" "--version"
expect "cantorix-cli info " "a.mid b.MID"
expect "cantorix-cli render " "a.mid b.MID"
expect "cantorix-cli render a.mid " "c.wav d.flac"
expect "cantorix-cli render a.mid c.wav --" "--metronome --soundfont"
expect "cantorix-cli render a.mid c.wav --soundfont " "font.sf2"
expect "cantorix-cli play a.mid --" "--device --from --loop --metronome"
expect "cantorix-cli dump a.mid " ""
exit $((failures > 0))
