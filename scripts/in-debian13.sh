#!/usr/bin/env bash
# Runs one command inside the Debian 13 root (scripts/debian13-root.sh makes it
# when it is missing), as its unprivileged user "tester", in /src:
#
#   bash scripts/in-debian13.sh bash scripts/debian13-lane.sh
#   bash scripts/in-debian13.sh --as-root COMMAND...   (as the root's root, for
#                                                       installing packages)
#
# Inside, /src is this source tree, read-only, except build/debian13, which is
# writable (the debian13 preset builds there). The root is unpacked afresh into
# a folder under /tmp for each call and removed afterwards.
#
# Nothing outlives the command: everything runs in namespaces of its own (mount,
# process, network, IPC), so every mount vanishes and every process is killed by
# the kernel when the command ends, fails or is interrupted. The network has only
# its own loopback, which X servers and test servers inside cannot clash with.
# Needs root (to unpack the root and make the namespaces).
set -euo pipefail
cd "$(dirname "$0")/.."
user=tester
if [ "${1:-}" = --as-root ]; then
  user=root
  shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--as-root] COMMAND [ARG...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0 needs root (namespaces, chroot)" >&2; exit 1; }

src=$PWD
tar=$(bash scripts/debian13-root.sh)
tester=1000   # the uid and gid of the root's "tester"
mkdir -p build/debian13
chown "$tester:$tester" build/debian13

root=$(mktemp -d /tmp/debian13-root.XXXXXX)
remove_root() {
  # The mounts live in the command's own mount namespace, gone with it; a
  # mount still seen here would make removing the folder reach into it.
  if findmnt -rn -o TARGET | grep -q "^$root"; then
    echo "in-debian13: something is still mounted under $root; left in place" >&2
    return
  fi
  rm -rf --one-file-system "$root"
}
trap remove_root EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
started=$(date +%s)
tar --zstd -xpf "$tar" -C "$root" --numeric-owner
echo "in-debian13: root unpacked in $(( $(date +%s) - started )) s" >&2

# Runs as process 1 of the new process namespace: when it ends the kernel kills
# whatever is left inside, and its mounts go with the namespace.
inside='
set -euo pipefail
root=$1 src=$2 tester=$3 user=$4; shift 4
mount -t proc proc "$root/proc"
for dev in null zero full random urandom tty; do
  [ -e "$root/dev/$dev" ] || touch "$root/dev/$dev"
  mount --bind "/dev/$dev" "$root/dev/$dev"
done
mkdir -p -m 1777 "$root/dev/shm"
mkdir -p "$root/src"
mount --bind -o ro "$src" "$root/src"
mount --bind "$src/build/debian13" "$root/src/build/debian13"
ip link set lo up
if [ "$user" = root ]; then ids=0:0 home=/root; else ids=$tester:$tester home=/home/tester; fi
install -d -m 0700 -o "${ids%:*}" -g "${ids#*:}" "$root/tmp/runtime-$user"
# Process 1 ignores signals it has no handler for: pass them on.
trap "kill -TERM \$child 2>/dev/null" INT TERM HUP
cd "$root/src"
chroot --userspec="$ids" "$root" /usr/bin/env -i -C /src \
  HOME=$home USER=$user LOGNAME=$user SHELL=/bin/bash LANG=C.UTF-8 \
  PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR=/tmp/runtime-$user \
  ${TERM:+TERM=$TERM} "$@" &
child=$!
status=0
wait $child || status=$?
# wait returns early when a signal arrives; the command may still be ending.
while kill -0 $child 2>/dev/null; do wait $child || status=$?; done
exit $status
'
status=0
unshare --mount --propagation private --pid --fork --kill-child --net --ipc --uts \
  bash -c "$inside" in-debian13 "$root" "$src" "$tester" "$user" "$@" || status=$?
exit $status
