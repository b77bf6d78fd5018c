#!/usr/bin/env bash
# velmora-tag throughput against cat writing the same number of bytes to /dev/null, and its
# peak memory for a small and a large input; then 1 MiB in the terminal formats against lolcat
# when it is installed, and against the C port of lolcat given as LOLCAT_C; --fit beside the chat
# formats without it. With
# BEFORE=path/to/older/velmora-tag, that build is timed beside this one in each format it knows,
# and with --fit where it has it.
# Usage: [BEFORE=TOOL] [LOLCAT_C=TOOL] bench/cli-throughput.sh [BUILD_DIR] [MIB]
set -euo pipefail
build=${1:-build}
mib=${2:-64}
before=${BEFORE:-}
cd "$(dirname "$0")/.."
cmake --build "$build" --target velmora-tag >/dev/null
tool=$build/cli/velmora-tag
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mixed lines: plain chat text, accents, CJK, emoji with modifiers, markup, CR LF, empty lines.
{
    for k in $(seq 1 40); do
        printf 'hello there, this is line %d of some ordinary chat text <b>&amp;</b>\n' "$k"
        printf 'caf\xc3\xa9 na\xc3\xafve \xc3\xbcber Stra\xc3\x9fe\r\n'
        printf '\xe4\xb8\x96\xe7\x95\x8c\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa ok\n'
        printf '\n'
    done
} >"$work/block"
cp "$work/block" "$work/input"
while [ "$(stat -c %s "$work/input")" -lt $((mib * 1024 * 1024)) ]; do
    cat "$work/input" "$work/input" >"$work/next" && mv "$work/next" "$work/input"
done
head -c $((mib * 1024 * 1024)) "$work/input" >"$work/in" && rm "$work/input"
head -c $((8 * 1024 * 1024)) "$work/in" >"$work/small"

seconds() { local s e; s=$(date +%s.%N); "$@"; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
best() { # the best of three timings of a command
    local b=999999 t
    for _ in 1 2 3; do
        t=$(seconds "$@")
        b=$(echo "if ($t < $b) $t else $b" | bc -l)
    done
    echo "$b"
}
tag_to_null() { "$tool" --format "$1" <"$work/in" >/dev/null; }

before_to_null() { "$before" --format "$1" <"$work/in" >/dev/null; }

for format in html bbcode ansi ansi256 ansi16 irc css matrix discord minecraft minecraft-section \
    minimessage minecraft-json; do
    "$tool" --format "$format" <"$work/in" >"$work/out"
    bytes=$(stat -c %s "$work/out")
    t_tool=$(best tag_to_null "$format")
    t_cat=$(best sh -c "cat '$work/out' >/dev/null")
    printf '%s: input %d MiB, output %d MiB, velmora-tag %.2f s (%.0f MiB/s out), cat %.2f s, ratio %.2f of cat\n' \
        "$format" "$mib" $((bytes / 1048576)) "$t_tool" "$(echo "$bytes / $t_tool / 1048576" | bc -l)" \
        "$t_cat" "$(echo "$t_cat / $t_tool" | bc -l)"
    if [ -n "$before" ] && "$before" --format "$format" </dev/null >/dev/null 2>&1; then
        t_before=$(best before_to_null "$format")
        printf '%s: before %.2f s, ratio %.2f of cat; this build %.2f s\n' "$format" "$t_before" \
            "$(echo "$t_cat / $t_before" | bc -l)" "$t_tool"
    fi
    rm -f "$work/out"
done

# A gradient mixed in Oklab and the rainbow convert every character's colour back to sRGB:
# against the plain fade, side by side, in html.
oklab_to_null() { "$tool" -g ff0000,00ff00,0000ff --blend oklab <"$work/in" >/dev/null; }
srgb_to_null() { "$tool" -g ff0000,00ff00,0000ff <"$work/in" >/dev/null; }
rainbow_to_null() { "$tool" --scheme rainbow <"$work/in" >/dev/null; }
t_fade=$(best tag_to_null html)
t_oklab=$(best oklab_to_null)
t_srgb=$(best srgb_to_null)
t_rainbow=$(best rainbow_to_null)
printf 'html, %d MiB: plain fade %.2f s, gradient srgb %.2f s (%.2fx), oklab %.2f s (%.2fx), ' \
    "$mib" "$t_fade" "$t_srgb" "$(echo "$t_srgb / $t_fade" | bc -l)" "$t_oklab" \
    "$(echo "$t_oklab / $t_fade" | bc -l)"
printf 'rainbow %.2f s (%.2fx)\n' "$t_rainbow" "$(echo "$t_rainbow / $t_fade" | bc -l)"

# lolcat's own figure: 1 MiB in its 256-colour and its 24-bit mode, forced on a pipe.
head -c $((1024 * 1024)) "$work/in" >"$work/mib1"
PATH=$PATH:/usr/games # where Debian puts lolcat
if command -v lolcat >/dev/null; then
    one() { "$tool" --format "$1" <"$work/mib1" >/dev/null; }
    lol256() { env -u COLORTERM TERM=xterm-256color lolcat -f <"$work/mib1" >/dev/null; }
    lol24() { env -u COLORTERM TERM=xterm-256color lolcat -f -t <"$work/mib1" >/dev/null; }
    t_lol256=$(best lol256)
    t_lol24=$(best lol24)
    t_256=$(best one ansi256)
    t_24=$(best one ansi)
    echo "lolcat: $(dpkg-query -W -f='${Package} ${Version}' lolcat 2>/dev/null || echo unpackaged)"
    printf '1 MiB, 256 colours: velmora-tag ansi256 %.3f s, lolcat -f %.3f s, %.0fx faster\n' \
        "$t_256" "$t_lol256" "$(echo "$t_lol256 / $t_256" | bc -l)"
    printf '1 MiB, 24-bit: velmora-tag ansi %.3f s, lolcat -f -t %.3f s, %.0fx faster\n' \
        "$t_24" "$t_lol24" "$(echo "$t_lol24 / $t_24" | bc -l)"
fi

# The C port of lolcat (jaseg's, not packaged in Debian) when LOLCAT_C names a build of it:
# its 256-colour mode and its 24-bit mode (-b), forced on a pipe.
if [ -n "${LOLCAT_C:-}" ]; then
    one() { "$tool" --format "$1" <"$work/mib1" >/dev/null; }
    c256() { LANG=C.UTF-8 "$LOLCAT_C" -f <"$work/mib1" >/dev/null; }
    c24() { LANG=C.UTF-8 "$LOLCAT_C" -f -b <"$work/mib1" >/dev/null; }
    t_c256=$(best c256)
    t_c24=$(best c24)
    t_256=$(best one ansi256)
    t_24=$(best one ansi)
    echo "C lolcat: $("$LOLCAT_C" --version)"
    printf '1 MiB, 256 colours: velmora-tag ansi256 %.3f s, C lolcat -f %.3f s, %.0fx faster\n' \
        "$t_256" "$t_c256" "$(echo "$t_c256 / $t_256" | bc -l)"
    printf '1 MiB, 24-bit: velmora-tag ansi %.3f s, C lolcat -f -b %.3f s, %.0fx faster\n' \
        "$t_24" "$t_c24" "$(echo "$t_c24 / $t_24" | bc -l)"
fi

# --fit over 1 MiB of chat lines of many scripts, side by side with the same format without it,
# in the default fade and in random colours: for minecraft and irc a short and a long message
# (the long one passes both limits with a code a character), for discord also a very long one
# (which random colours take past Discord's 2000 characters).
short='hi all, caf\xc3\xa9 at 8? \xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd'
long='so the plan for tonight: meet at the na\xc3\xafve caf\xc3\xa9 on the corner, then the \xe4\xb8\x96\xe7\x95\x8c expo & the \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d stand, bring the \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 tickets'
mib_of() { # MiB of the lines printf makes of the format $1, into $2
    : >"$2"
    while [ "$(stat -c %s "$2")" -lt $((1024 * 1024)) ]; do
        for k in $(seq 1 20); do printf "$1" "$k" "$k"; done >>"$2"
    done
    truncate -s $((1024 * 1024)) "$2"
}
mib_of "$short %d\n$long %d\n" "$work/chat1"
mib_of "$short %d\n$long\n$long, $long, and $long %d\n" "$work/discordchat1"
# Each is timed over FIT_MIB copies of its MiB, and given per MiB: a run of 1 MiB takes a few
# hundredths of a second, of which starting the program is too much to compare.
fit_mib=${FIT_MIB:-8}
for name in chat discordchat; do
    for _ in $(seq "$fit_mib"); do cat "$work/${name}1"; done >"$work/$name"
done
per_mib() { echo "$1 / $fit_mib" | bc -l; }
plain_chat() { "$tool" --format "$1" -s "$2" <"$3" >/dev/null; }
fit_chat() { "$tool" --format "$1" -s "$2" --fit <"$3" >/dev/null; }
before_fit() { "$before" --format "$1" -s "$2" --fit <"$3" >/dev/null; }
for format in minecraft irc discord; do
    input=$work/chat
    [ "$format" = discord ] && input=$work/discordchat
    for scheme in red-blue random; do
        t_plain=$(per_mib "$(best plain_chat "$format" "$scheme" "$input")")
        t_fit=$(per_mib "$(best fit_chat "$format" "$scheme" "$input")")
        fitted=$("$tool" --format "$format" -s "$scheme" --fit --check <"${input}1" 2>&1 >/dev/null |
            grep -c ' runs\? (' || true)
        printf '%s, %s, 1 MiB of chat lines (%d of %d lines fitted): %.3f s, with --fit %.3f s (%.2fx)\n' \
            "$format" "$scheme" "$fitted" "$(wc -l <"${input}1")" "$t_plain" "$t_fit" \
            "$(echo "$t_fit / $t_plain" | bc -l)"
        if [ -n "$before" ] && "$before" --format "$format" --fit </dev/null >/dev/null 2>&1; then
            t_before=$(per_mib "$(best before_fit "$format" "$scheme" "$input")")
            printf '%s, %s: before, with --fit %.3f s (%.2fx)\n' "$format" "$scheme" "$t_before" \
                "$(echo "$t_before / $t_plain" | bc -l)"
        fi
    done
done

small_kib=$(/usr/bin/time -f %M "$tool" <"$work/small" 2>&1 >/dev/null)
large_kib=$(/usr/bin/time -f %M "$tool" <"$work/in" 2>&1 >/dev/null)
echo "peak memory: 8 MiB input ${small_kib} KiB, ${mib} MiB input ${large_kib} KiB"
