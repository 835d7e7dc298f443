#!/usr/bin/env bash
# cli-docs.sh CLI SUMMARY INCLUDE OUTDIR: the manual page of tarvelin-wifi-cli and its bash
# completion, made at build time from what the built program prints for --help and for each
# "COMMAND --help", so that both follow its commands and options without a second list:
#   OUTDIR/tarvelin-wifi-cli.1   help2man over --help (the description, the exit status, every
#                                option), INCLUDE (sections written by hand), and a synopsis and
#                                a COMMANDS section made from each command's own help
#   OUTDIR/tarvelin-wifi-cli     the bash completion: the commands, each command's options, the
#                                options that take a value (files for those of a <file>)
# SOURCE_DATE_EPOCH, when set, dates the page (help2man reads it), so the build is reproducible.
set -euo pipefail
(($# == 4)) || { echo "usage: $0 CLI SUMMARY INCLUDE OUTDIR" >&2; exit 2; }
cli=$1 summary=$2 include=$3 out=$4
program=tarvelin-wifi-cli
# Only --help and --version run here, which touch no port; in a sanitised build what the
# toolkit leaves allocated at exit is not this script's concern.
export ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8

die() {
    echo "$0: $*" >&2
    exit 1
}

# The command names: the first word of each line of the "Commands:" block of --help.
top_help=$("$cli" --help) || die "$cli --help failed"
mapfile -t commands < <(awk '/^Commands:$/ { on = 1; next } on && /^$/ { exit } on && /^  [a-z]/ { print $1 }' <<<"$top_help")
((${#commands[@]} > 0)) || die "no \"Commands:\" block in $program --help"

# options HELP: one line per option of a help text, "NAMES|ARGUMENT" ("-h --help|",
# "--port|<name>"); the options every command has (help, version) left out.
options() {
    awk '/^Options:$/ { on = 1; next } on && /^$/ { exit }
        on && /^  -/ {
            sub(/^  /, ""); sub(/  .*/, ""); gsub(/,/, "")
            names = ""; argument = ""
            for (i = 1; i <= NF; ++i)
                if ($i ~ /^-/) names = names (names == "" ? "" : " ") $i; else argument = $i
            if (names !~ /(^| )--(help|help-all|version)( |$)/) print names "|" argument
        }' <<<"$1"
}

# description HELP: the text between the usage line and the options, without the line that
# sends the reader to the exit status of --help (the page has it).
description() {
    awk 'NR == 1 { next } /^Options:$/ { exit } !/^Exit status: see / { print }' <<<"$1" |
        sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

# roff TEXT...: the words as roff text: backslashes and hyphens escaped, no leading control
# character.
roff() {
    sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\&&/" <<<"$*"
}

synopsis='' commands_section='' completion_cases='' valued='' files=''
for command in "${commands[@]}"; do
    help=$("$cli" "$command" --help) || die "$program $command --help failed"
    # .SY and .OP (groff's synopsis macros) hang and bracket the options without a line that
    # starts with "[", which would open a section of the include.
    line=".SY $(roff "$program")"$'\n'".B $(roff "$command")"
    names=''
    while IFS='|' read -r option_names argument; do
        long=${option_names##* }
        names+=" $long"
        if [[ -n $argument ]]; then
            line+=$'\n'".OP $(roff "$long") $(roff "${argument//[<>]/}")"
            [[ " $valued " == *" $long "* ]] || valued+=" $long"
            [[ $argument != '<file>' || " $files " == *" $long "* ]] || files+=" $long"
        else
            line+=$'\n'".OP $(roff "$long")"
        fi
    done < <(options "$help")
    synopsis+="$line"$'\n.YS\n'
    commands_section+=$'.TP\n'".B $(roff "$command")"$'\n'"$(description "$help" | sed -e 's/^$/.IP/' |
        while IFS= read -r text; do if [[ $text == .IP ]]; then echo "$text"; else roff "$text"; fi; done)"$'\n'
    completion_cases+="        $command) options='--help${names}' ;;"$'\n'
done
synopsis+=".SY $(roff "$program")"$'\n'".I COMMAND"$'\n'".B \\-\\-help"$'\n.YS\n'
synopsis+=".SY $(roff "$program")"$'\n'".BR \\-\\-help \" | \" \\-\\-version"$'\n.YS'

{
    cat -- "$include" # first: its comment lines, before any section, are left out
    printf '\n[SYNOPSIS]\n%s\n\n[COMMANDS]\n%s\n' "$synopsis" "$commands_section"
} >"$out/$program.h2m"
help2man --no-info --name="$summary" --include="$out/$program.h2m" --output="$out/$program.1" "$cli" ||
    die "help2man failed"

top_options=$(awk '/^Options:$/ { on = 1; next } on && /^$/ { exit }
    on && /^  -/ { sub(/^  /, ""); sub(/  .*/, ""); gsub(/,/, ""); for (i = 1; i <= NF; ++i) if ($i ~ /^--/) print $i }' \
    <<<"$top_help" | paste -sd ' ')
cat >"$out/$program" <<EOF
# bash completion for $program: its commands and options, made from its --help when it was
# built.
_tarvelin_wifi_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local commands='${commands[*]}'
    local valued='${valued# }'
    local files='${files# }'
EOF
cat >>"$out/$program" <<'EOF'
    local command='' i
    for ((i = 1; i < cword; i++)); do
        if [[ " $valued " == *" ${words[i]} "* ]]; then
            ((i++))
        elif [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done

    if [[ " $valued " == *" $prev "* ]]; then
        if [[ " $files " == *" $prev "* ]]; then
            _filedir
        elif [[ $prev == --port ]]; then
            # The serial ports' names as /dev shows them; nothing is opened.
            local port names=()
            for port in /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA* /dev/ttyS*; do
                [[ -c $port ]] && names+=("${port#/dev/}")
            done
            COMPREPLY=($(compgen -W "${names[*]}" -- "$cur"))
        fi
        return
    fi
    $split && return

    local options
    case $command in
        '')
            if [[ $cur == -* ]]; then
EOF
cat >>"$out/$program" <<EOF
                COMPREPLY=(\$(compgen -W '$top_options' -- "\$cur"))
            else
                COMPREPLY=(\$(compgen -W "\$commands" -- "\$cur"))
            fi
            return
            ;;
${completion_cases}        *) return ;;
    esac
    if [[ \$cur == -* ]]; then
        COMPREPLY=(\$(compgen -W "\$options" -- "\$cur"))
    fi
}
complete -F _tarvelin_wifi_cli $program
EOF
