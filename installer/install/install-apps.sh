#!/bin/sh
# Installs unpacked app bundles into their place. This is the only program the installer runs with
# administrator rights (through pkexec); it takes everything as arguments and builds no command
# text from them:
#
#   install-apps.sh <user> <unpacked bundle> <destination> [<unpacked bundle> <destination>]...
#
# For each pair the unpacked bundle is copied next to the destination, given to <user> and made
# readable and executable by everyone, and only then moved into place by rename; the previous copy
# is removed after the new one is in place (and put back if that move fails).
set -eu
umask 022
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH

fail() {
    echo "install-apps: $*" >&2
    exit 1
}

# On any failure the previous copy goes back into place if it was moved away, and the half-made
# copy is removed; a previous copy that cannot be put back is left where it is, never deleted.
incoming=
destination=
cleanup() {
    status=$?
    if [ -n "$incoming" ] && [ -d "$incoming" ]; then
        if [ -e "$incoming/previous" ] && [ ! -e "$destination" ]; then
            mv -T -- "$incoming/previous" "$destination" || exit "$status"
        fi
        [ -e "$incoming/previous" ] || rm -rf -- "$incoming"
    fi
    exit "$status"
}
trap cleanup EXIT

[ "$#" -ge 3 ] || fail "usage: install-apps.sh <user> <unpacked bundle> <destination>..."
[ $(( ($# - 1) % 2 )) -eq 0 ] || fail "every unpacked bundle needs a destination"

user=$1
shift
case "$user" in
    '' | -* | *[!A-Za-z0-9._-]*) fail "not a user name: $user" ;;
esac
getent passwd "$user" >/dev/null || fail "no such user: $user"

while [ "$#" -gt 0 ]; do
    source=$1
    destination=$2
    shift 2
    case "$destination" in
        /*.app) ;;
        *) fail "the destination must be an absolute path ending in .app: $destination" ;;
    esac
    [ -d "$source" ] && [ ! -L "$source" ] || fail "not an unpacked bundle: $source"

    parent=$(dirname -- "$destination")
    mkdir -p -- "$parent"
    incoming=$(mktemp -d -- "$parent/.incoming.XXXXXX")
    cp -R -P -- "$source" "$incoming/bundle"
    chown -R -h -- "$user" "$incoming/bundle"
    chmod -R 755 -- "$incoming/bundle"

    if [ -e "$destination" ] || [ -L "$destination" ]; then
        mv -T -- "$destination" "$incoming/previous"
    fi
    mv -T -- "$incoming/bundle" "$destination" || fail "could not move the new bundle into place: $destination"
    rm -rf -- "$incoming"
    incoming=
done
