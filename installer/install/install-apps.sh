#!/bin/bash
# Puts app bundles into the install root. This is the only program the installer runs with
# administrator rights (through pkexec); it builds no command text from its input:
#
#   install-apps.sh <install root>/<name>.app... < bundles.tar.gz
#
# The bundles come as one tar.gz archive on standard input, holding a single top folder with one
# "<name>.app" folder per destination. The installer's side reads its own files with its own rights
# and streams them: this script never walks a folder the caller can change. The archive is unpacked
# into a private folder inside the install root and checked there (only plain files, folders and
# symbolic links that stay inside their bundle; no hard links); the bundles are made readable by
# everyone and writable only by their owner, and each then replaces its destination by rename. The
# previous copy is removed once the new one is in place (what of it this script may not remove is
# left in its folder, said once on standard output, and removed by a later run once it may be);
# when that move fails, or the script is ended before it is done, the previous copy goes back, and a
# run that ended without that chance is mended by the next one (from a folder this script made, and
# only the whole bundle of the program its name is for, reached without a link through folders no
# other user may change and holding nothing another user could have changed; anything else is left
# where it is).
#
# Run as root for another user (through pkexec, which names that user in PKEXEC_UID), the bundles
# belong to root and the install root is not the caller's to choose: it is the first line of the file
# "install-root" beside this script when that file and every folder above it belong to root and no
# one else may change them, otherwise the install root this script was built with. Run with the
# caller's own rights (an install root the user may write, or root installing for itself), the
# bundles belong to the caller and the install root is the destinations' folder. Either way no part of
# the install root may be a symbolic link, and each destination is a plain name directly inside it;
# run as root, for whomever, no part of it may belong to anyone but root or be writable by others, so
# that no other user can move or swap what root works on by its path.
set -eu
set -o pipefail
umask 022
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH

builtin_install_root='@KORVI_INSTALL_ROOT@'
# The most the unpacked archive may hold.
max_unpacked_bytes=$((8 * 1024 * 1024 * 1024))

fail() {
    echo "install-apps: $*" >&2
    exit 1
}

euid=$(id -u)
is_root() { [ "$euid" -eq 0 ]; }
# Who asked: pkexec and sudo name the user they run a program for.
caller=${PKEXEC_UID:-${SUDO_UID:-$(id -ru)}}
for_another_user() { is_root && [ "$caller" != 0 ]; }

# Whether the path is absolute and has no empty, "." or ".." part.
is_clean_absolute_path() {
    case "$1" in
        /*) ;;
        *) return 1 ;;
    esac
    case "$1/" in
        *//* | */./* | */../*) return 1 ;;
    esac
    return 0
}

# The leading parts of the absolute path $1 that exist, into the array `parts`: /a, /a/b, /a/b/c.
existing_parts() {
    local rest=${1#/} prefix='' part
    parts=()
    while [ -n "$rest" ]; do
        part=${rest%%/*}
        prefix="$prefix/$part"
        if [ "$part" = "$rest" ]; then rest=''; else rest=${rest#*/}; fi
        [ -e "$prefix" ] || [ -L "$prefix" ] || break
        parts+=("$prefix")
    done
}

# For each existing leading part of $1 a line "<owner uid> <octal mode> <kind>|<path>", kinds as
# stat names them ("directory", "regular file", "symbolic link", ...).
describe_parts() {
    existing_parts "$1"
    [ "${#parts[@]}" -eq 0 ] || stat -c '%u %a %F|%n' -- "${parts[@]}"
}

# Whether others than its owner may change a part with this mode; a folder anyone may write is safe
# only when it is sticky (as /tmp is), so no one can move what is not theirs.
others_may_change() {
    local mode=$1 kind=$2
    [ $((8#$mode & 8#022)) -ne 0 ] || return 1
    [ "$kind" = directory ] && [ $((8#$mode & 8#1000)) -ne 0 ] && return 1
    return 0
}

# The install root's parts that exist: real folders, no links; run as root, root's and safe from
# others.
check_install_root() {
    local owner mode kind path line
    while IFS='|' read -r line path; do
        read -r owner mode kind <<<"$line"
        [ "$kind" != "symbolic link" ] || fail "a part of the install root is a symbolic link: $path"
        [ "$kind" = directory ] || fail "a part of the install root is not a folder: $path"
        if is_root; then
            [ "$owner" -eq 0 ] || fail "a part of the install root does not belong to root: $path"
            ! others_may_change "$mode" "$kind" || fail "others may change a part of the install root: $path"
        fi
    done < <(describe_parts "$1")
}

# Whether the file exists and it and each folder above it belong to root, are no links and only
# root may change them.
in_root_owned_place() {
    local owner mode kind path line count=0
    [ -f "$1" ] && [ ! -L "$1" ] || return 1
    while IFS='|' read -r line path; do
        read -r owner mode kind <<<"$line"
        [ "$kind" != "symbolic link" ] && [ "$owner" -eq 0 ] || return 1
        ! others_may_change "$mode" "$kind" || return 1
        count=$((count + 1))
    done < <(describe_parts "$1")
    [ "$count" -gt 0 ]
}

# The identifier ("CFBundleIdentifier") the program of a bundle name carries, as the installer
# carries them; nothing for any other name.
expected_identifier() {
    case "$1" in
        'Cindral.app') echo com.dravik.Cindral ;;
        'Korvi Agent.app') echo com.dravik.KvAgent ;;
        *) return 1 ;;
    esac
}

# The programs a whole copy of that bundle holds besides the one its Info.plist names, one a line.
other_programs() {
    case "$1" in
        'Korvi Agent.app') echo 'Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host' ;;
    esac
}

# The string value of the key $2 of the top-level dictionary of the Info.plist $1 (the last one, as
# the programs read it); nothing when that key holds no string, or when the file is not read as
# surely as the programs read it. Only a plain form of the format is read, every byte of it checked,
# and anything else reads as nothing: the file holds at most 1 MiB of printable ASCII, tabs and line
# breaks (no NUL, no character reference, no CDATA, no processing instruction but the XML
# declaration at the very start); at most a document type "plist" without declarations, whose
# literals hold only the characters every reader takes; comments only between elements; every tag
# well formed and closed by its own end tag, with at most 64 attributes, in double quotes, none
# twice, none with a name longer than 4096 characters and no "xmlns" naming a namespace reserved for
# the markup itself; no element deeper than 64 (<plist> at 1); one <plist> holding one <dict> and,
# after it, only comments; every dictionary of keys each followed by one value, and every value a
# string, integer, real, data, date, true, false, array or dictionary (integers and reals as plain
# numbers; only a string is text); no text but blanks outside keys and values, and no ">" in any
# text. The value is one line without tabs.
plist_string() {
    # One record for awk: line breaks become CRs, and every byte it does not read becomes \001.
    head -c 1048577 -- "$1" | LC_ALL=C tr '\n\000-\010\013\014\016-\037\177-\377' '\r\001' |
        LC_ALL=C awk -v wanted="$2" '
        function blank(s) { return s ~ /^[ \t\r]*$/ }
        # Piece i starts a comment ("!--"): moves i to the piece where it ends and sets `data` to
        # what follows it there; 0 when it has no end, or holds "--" or starts with "-".
        function comment(    rest, j) {
            rest = substr(piece[i], 4)
            if (substr(rest, 1, 1) == "-") return 0
            for (;;) {
                j = index(rest, "--")
                if (j) {
                    if (substr(rest, j + 2, 1) != ">") return 0
                    data = substr(rest, j + 3)
                    return 1
                }
                if (++i > n) return 0
                rest = piece[i]
            }
        }
        # The start tag `m` (without "<", ">" or a closing "/"): sets `name`; 0 when it is not one.
        # Its attributes are at most `maxattributes`, with plain names, none twice, none longer than
        # 4096 characters, and none binds the default namespace to a name reserved for the markup
        # itself.
        function starttag(m,    seen, a, v, count) {
            if (!match(m, /^[A-Za-z_][A-Za-z0-9._-]*/)) return 0
            name = substr(m, 1, RLENGTH)
            m = substr(m, RLENGTH + 1)
            split("", seen)
            while (match(m, /^[ \t\r]+[A-Za-z_][A-Za-z0-9._-]*[ \t\r]*=[ \t\r]*"[^"<>&]*"/)) {
                if (++count > maxattributes) return 0
                a = substr(m, 1, RLENGTH)
                m = substr(m, RLENGTH + 1)
                sub(/^[ \t\r]+/, "", a)
                v = a
                sub(/[ \t\r]*=.*$/, "", a)
                sub(/^[^"]*"/, "", v)
                v = substr(v, 1, length(v) - 1)
                if (a in seen || length(a) > 4096) return 0
                if (a == "xmlns" && (v == "http://www.w3.org/2000/xmlns/" ||
                                     v == "http://www.w3.org/XML/1998/namespace")) return 0
                seen[a] = 1
            }
            return blank(m)
        }
        # Opens an element of this kind ("plist", "dict", "array" or "text").
        function push(k) {
            if (++depth > maxdepth) exit 1
            kind[depth] = k; ename[depth] = name; haskey[depth] = 0; content[depth] = data
        }
        { text = text $0 }
        END {
            if (NR == 0 || length(text) > 1048576 || index(text, "\001") || index(text, "&")) exit 1
            # Each piece after the first is what follows one "<".
            n = split(text, piece, "<")
            if (!blank(piece[1])) exit 1
            # `state`: 0 before the root element, 1 inside it, 2 after it; `top` and `typed`: whether the
            # top dictionary and a document type were met.
            state = 0; top = 0; depth = 0; typed = 0; found = 0
            # How deep an element may lie, <plist> at 1, empty ones too, and how many attributes it
            # may carry.
            maxdepth = 64
            maxattributes = 64
            # The XML declaration, and the document type with the literals every reader takes.
            ws = "[ \t\r]"
            lit = "\"[-A-Za-z0-9 ()+,./:=?;!*#@$_%]*\""
            declaration = "^\\?xml" ws "+version" ws "*=" ws "*\"1\\.0\"" \
                "(" ws "+encoding" ws "*=" ws "*\"(UTF|utf)-8\")?" ws "*\\?$"
            doctype = "^!DOCTYPE" ws "+plist" \
                "(" ws "+(SYSTEM" ws "+" lit "|PUBLIC" ws "+" lit ws "+" lit "))?" ws "*$"
            for (i = 2; i <= n; i++) {
                if (substr(piece[i], 1, 3) == "!--") {
                    if (depth && kind[depth] == "text") exit 1
                    if (!comment() || !blank(data)) exit 1
                    continue
                }
                j = index(piece[i], ">")
                if (!j) exit 1
                m = substr(piece[i], 1, j - 1)
                data = substr(piece[i], j + 1)
                if (index(data, ">")) exit 1
                c = substr(m, 1, 1)
                if (c == "?") {
                    if (i != 2 || piece[1] != "" || !blank(data) || m !~ declaration) exit 1
                    continue
                }
                if (c == "!") {
                    if (state || typed || !blank(data) || m !~ doctype) exit 1
                    typed = 1
                    continue
                }
                if (c == "/") {
                    if (!depth || m !~ /^\/[A-Za-z_][A-Za-z0-9._-]*[ \t\r]*$/) exit 1
                    name = substr(m, 2)
                    sub(/[ \t\r]+$/, "", name)
                    if (name != ename[depth] || !blank(data)) exit 1
                    if (kind[depth] == "text") {
                        t = content[depth]
                        if (name == "key") { key[depth - 1] = t; haskey[depth - 1] = 1 }
                        else if (name == "string") { if (wanted_here[depth]) { value = t; found = 1 } }
                        else if (name == "integer") { if (t !~ /^-?[0-9]+$/ || length(t) > 18) exit 1 }
                        else if (name == "real") {
                            if (t !~ /^-?[0-9]+(\.[0-9]+)?$/ || length(t) > 20) exit 1
                        }
                        else if (name == "true" || name == "false") { if (t != "") exit 1 }
                    } else if (kind[depth] == "dict" && haskey[depth]) exit 1
                    if (--depth == 0) state = 2
                    continue
                }
                # A start tag.
                empty = substr(m, length(m)) == "/"
                if (empty) m = substr(m, 1, length(m) - 1)
                if (!starttag(m) || state == 2 || depth >= maxdepth) exit 1
                if (!depth) {
                    if (name != "plist" || empty || !blank(data)) exit 1
                    state = 1
                    push("plist")
                    continue
                }
                k = kind[depth]
                if (k == "text") exit 1
                if (k == "plist") {
                    if (top || name != "dict" || !blank(data)) exit 1
                    top = 1
                    if (!empty) push("dict")
                    continue
                }
                if (k == "dict" && name == "key") {
                    if (!empty) push("text")
                    else if (!blank(data)) exit 1
                    else { key[depth] = ""; haskey[depth] = 1 }
                    continue
                }
                # A value: of the key before it, in a dictionary.
                here = 0
                if (k == "dict") {
                    if (!haskey[depth]) exit 1
                    haskey[depth] = 0
                    here = depth == 2 && key[depth] == wanted
                }
                if (here) found = 0
                if (name == "dict" || name == "array") {
                    if (!blank(data)) exit 1
                    if (!empty) push(name)
                } else if (name ~ /^(string|integer|real|data|date|true|false)$/) {
                    if (empty) {
                        if (name == "integer" || name == "real") exit 1
                        if (here && name == "string") { value = ""; found = 1 }
                        if (!blank(data)) exit 1
                    } else {
                        push("text")
                        wanted_here[depth] = here
                    }
                } else exit 1
            }
            if (state != 2 || !found || value ~ /[\t\r]/) exit 1
            print value
        }'
}

# Whether the path $2 inside the folder $1 leads through real folders, none of them a link, to a
# file that is no link and may be run.
program_inside() {
    local at=$1 rest=$2 part
    while :; do
        part=${rest%%/*}
        case "$part" in '' | . | ..) return 1 ;; esac
        at="$at/$part"
        [ ! -L "$at" ] || return 1
        [ "$part" != "$rest" ] || break
        [ -d "$at" ] || return 1
        rest=${rest#*/}
    done
    [ -f "$at" ] && [ -x "$at" ]
}

# Whether $1 is a whole bundle of the program the name $2 is for, reached without a link: its
# Info.plist names that program's identifier and a program, and that program and the others a whole
# copy holds are there and may be run.
whole_bundle() {
    local bundle=$1 name=$2 identifier executable other
    identifier=$(expected_identifier "$name") || return 1
    [ -d "$bundle" ] && [ ! -L "$bundle" ] || return 1
    [ -d "$bundle/Contents" ] && [ ! -L "$bundle/Contents" ] || return 1
    [ -f "$bundle/Contents/Info.plist" ] && [ ! -L "$bundle/Contents/Info.plist" ] || return 1
    [ "$(plist_string "$bundle/Contents/Info.plist" CFBundleIdentifier | tail -n 1)" = "$identifier" ] || return 1
    executable=$(plist_string "$bundle/Contents/Info.plist" CFBundleExecutable | tail -n 1) || return 1
    case "$executable" in '' | */*) return 1 ;; esac
    program_inside "$bundle" "Contents/MacOS/$executable" || return 1
    while IFS= read -r other; do
        [ -z "$other" ] || program_inside "$bundle" "$other" || return 1
    done < <(other_programs "$name")
}

# Whether the folder $1 is no link, no one but its owner may write it, and its owner is one of the
# user ids that follow.
folder_changed_only_by() {
    local folder=$1 owner mode id
    shift
    [ -d "$folder" ] && [ ! -L "$folder" ] || return 1
    read -r owner mode < <(stat -c '%u %a' -- "$folder") || return 1
    [ $((8#$mode & 8#022)) -eq 0 ] || return 1
    for id in "$@"; do [ "$owner" -eq "$id" ] && return 0; done
    return 1
}

# Whether the folder $1 belongs to whoever runs this script and no one else may write it: only then
# did a run of this script make it.
own_folder() { folder_changed_only_by "$1" "$euid"; }

# Whether the folder $1 belongs to whoever runs this script or to root and no one else may write it:
# no other user can have put anything in it.
kept_folder() { folder_changed_only_by "$1" "$euid" 0; }

# Whether no one but the owner of the folder $1 (and root) may even enter it: no other user can have
# reached anything in it.
closed_folder() {
    local mode
    [ -d "$1" ] && [ ! -L "$1" ] || return 1
    mode=$(stat -c '%a' -- "$1") || return 1
    [ $((8#$mode & 8#077)) -eq 0 ]
}

# Whether everything inside the folder $1, at any depth, belongs to whoever runs this script or to
# root and, links aside, no one else may write it (looked at without following a link).
kept_inside() {
    local found
    found=$(find "$1" -mindepth 1 \( ! -uid "$euid" ! -uid 0 -o ! -type l -perm /022 \) \
        -print -quit 2>/dev/null) || return 1
    [ -z "$found" ]
}

# Puts each previous copy kept in <incoming>/previous back where its destination is missing, and
# drops those whose destination holds the new copy (as much of them as this script may remove);
# then removes <incoming>, unless a previous copy did not go back (that one is left where it is,
# never deleted) or was not removed whole. This run's own folder ($2 is "own")
# gives back whatever it moved aside a moment ago; from a folder an earlier run left, only the whole
# bundle of the program its name is for, reached without a link through folders no other user may
# change ("previous", unless no other user may enter <incoming> at all, and the bundle itself), with
# nothing inside it that another user could have changed, goes back, and a folder this script did
# not make is left alone.
restore_from() {
    local folder=$1 whose=${2:-} kept name
    [ "$whose" = own ] || own_folder "$folder" || return 0
    if [ -e "$folder/previous" ] || [ -L "$folder/previous" ]; then
        [ -d "$folder/previous" ] && [ ! -L "$folder/previous" ] || return 0
        while IFS= read -r -d '' kept; do
            name=${kept##*/}
            if [ -e "$install_root/$name" ] || [ -L "$install_root/$name" ]; then
                # What this script may not remove was said by the run that left it.
                rm -rf -- "$kept" 2>/dev/null
            elif [ "$whose" = own ] || { { closed_folder "$folder" || kept_folder "$folder/previous"; } &&
                kept_folder "$kept" && kept_inside "$kept" && whole_bundle "$kept" "$name"; }; then
                mv -T -- "$kept" "$install_root/$name" || true
            fi
        done < <(find "$folder/previous" -mindepth 1 -maxdepth 1 -print0)
        rmdir -- "$folder/previous" 2>/dev/null || return 0
    fi
    rm -rf -- "$folder"
}

# The end of every run, with the status it ends with ($1, or that of the exit that ran it): gives
# back what this run moved aside and removes its folder. Nothing cuts it short: no command that
# fails in it ends the script, and a further TERM, INT or HUP is ignored from its first line on (one
# that comes before that runs it again from the start, when nothing is done yet).
incoming=
cleanup() {
    local status=${1:-$?}
    trap '' TERM INT HUP
    trap - EXIT
    set +e
    if [ -n "$incoming" ] && [ -d "$incoming" ]; then
        restore_from "$incoming" own || true
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'cleanup 143' TERM
trap 'cleanup 130' INT
trap 'cleanup 129' HUP

[ "$#" -ge 1 ] || fail "usage: install-apps.sh <install root>/<name>.app... < bundles.tar.gz"

if for_another_user; then
    install_root=$builtin_install_root
    here=$(cd -P -- "$(dirname -- "$0")" && pwd -P)
    if in_root_owned_place "$here/install-root"; then
        install_root=$(head -n 1 -- "$here/install-root")
    fi
else
    install_root=$(dirname -- "$1")
fi
is_clean_absolute_path "$install_root" && [ "$install_root" != / ] || fail "not an install root: $install_root"

names=()
for destination in "$@"; do
    [ "$(dirname -- "$destination")" = "$install_root" ] ||
        fail "the destination is not inside the install root $install_root: $destination"
    name=${destination##*/}
    case "$name" in
        '' | .* | -* | *[!A-Za-z0-9\ ._-]*) fail "not a bundle name: $name" ;;
        ?*.app) ;;
        *) fail "the destination must end in .app: $destination" ;;
    esac
    for seen in "${names[@]}"; do
        [ "$seen" != "$name" ] || fail "the destination is named twice: $destination"
    done
    names+=("$name")
done

check_install_root "$install_root"
mkdir -p -- "$install_root"
check_install_root "$install_root"

# One run at a time; what a run that ended early left behind is mended first.
exec 9<"$install_root"
flock -w 600 9 || fail "another installation into $install_root is still running"
while IFS= read -r -d '' leftover; do
    restore_from "$leftover" || true
done < <(find "$install_root" -mindepth 1 -maxdepth 1 -name '.incoming.*' -type d -print0)

incoming=$(mktemp -d -- "$install_root/.incoming.XXXXXX")
unpacked="$incoming/unpacked"
# Its folders get the modes asked of them here, whatever a default ACL of the install root gives.
mkdir -m 0700 -- "$unpacked"

# Unpacked with this script's rights into its own private folder, so nothing in it changes while it
# is checked. Owners are not taken from the archive, nor set-id, sticky or others' write bits. The
# pipeline runs in a shell of its own, which this one waits for as one command: the end a signal
# brings never comes between the starts of its parts, with one part running and nothing reading
# what it writes.
(
    gzip -dc | head -c "$max_unpacked_bytes" | {
        status=0
        tar -x -f - -C "$unpacked" --strip-components=1 --no-same-owner --no-same-permissions || status=$?
        cat >/dev/null
        exit "$status"
    }
) 2>"$incoming/errors" || fail "the bundles could not be unpacked: $(head -c 2000 -- "$incoming/errors")"

# One pass over what was unpacked: anything but files, folders and links, files with more than one
# name, and each link with its target.
while IFS= read -r -d '' kind && IFS= read -r -d '' path; do
    case "$kind" in
        special) fail "the archive holds what is no file, folder or link: $path" ;;
        hardlink) fail "the archive holds a hard link: $path" ;;
        link)
            IFS= read -r -d '' target
            case "/$target/" in
                // | //* | */../*) fail "the archive holds a link that leaves its bundle: $path -> $target" ;;
            esac
            ;;
    esac
done < <(find "$unpacked" -mindepth 1 \( -type l -printf 'link\0%P\0%l\0' \) -o \
    \( -type f -links +1 -printf 'hardlink\0%P\0' \) -o \( ! -type f ! -type d -printf 'special\0%P\0' \))
for name in "${names[@]}"; do
    [ -d "$unpacked/$name" ] && [ ! -L "$unpacked/$name" ] || fail "the archive holds no bundle $name"
done

if is_root; then
    chown -R -h 0:0 -- "$unpacked"
fi
chmod -R u=rwX,go=rX -- "$unpacked"

mkdir -m 0700 -- "$incoming/previous"
left_over=
for name in "${names[@]}"; do
    destination="$install_root/$name"
    if [ -e "$destination" ] || [ -L "$destination" ]; then
        mv -T -- "$destination" "$incoming/previous/$name"
    fi
    mv -T -- "$unpacked/$name" "$destination" || fail "could not move the new bundle into place: $destination"
    # The new copy is in place. What of the old one this script may not remove (a folder of another
    # user's in it) stays in this run's folder, said here once; the next runs remove it once they can.
    if ! refusal=$(rm -rf -- "${incoming:?}/previous/$name" 2>&1); then
        left_over=1
        echo "The previous copy of $name could not be removed: what is left of it stays in" \
            "$incoming/previous/$name (${refusal%%$'\n'*})."
    fi
done
finished=$incoming
incoming=
if [ -n "$left_over" ]; then
    rm -rf -- "$finished" 2>/dev/null || true
else
    rm -rf -- "$finished"
fi
