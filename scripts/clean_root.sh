#!/usr/bin/env bash
# Runs a command in a clone of the commit checked out here, inside a brand-new Debian root
# made with debootstrap, as root with nothing set but HOME, PATH and TERM: a freshly
# installed machine, as Debian's own builders build each package in a clean chroot.
#
#   bash scripts/clean_root.sh [--suite bookworm|trixie] [--cpus LIST] [--keep] [-- COMMAND...]
#
# The suite is Debian 13 "trixie" unless told; the command is `bash scripts/test.sh`
# unless given. --cpus runs it on those CPUs only (taskset); --keep leaves the root in
# place and prints where. Needs root, and installs debootstrap where it is missing. The
# root's packages come from the mirror this machine's apt uses, and it trusts this
# machine's local certificate authorities (/usr/local/share/ca-certificates), which its
# network may need. The base root is made once a suite and kept as a tarball under
# $VT_CLEAN_ROOT_CACHE (default /var/tmp/vellumtide-roots); each run unpacks a new copy
# and removes it afterwards, with every mount it made. Exits with the command's status.
set -euo pipefail
usage="usage: bash scripts/clean_root.sh [--suite bookworm|trixie] [--cpus LIST] [--keep] [-- COMMAND...]"
suite=trixie
cpus=
keep=false
while [ $# -gt 0 ]; do
  case "$1" in
    --suite) suite=${2:?$usage}; shift 2 ;;
    --cpus) cpus=${2:?$usage}; shift 2 ;;
    --keep) keep=true; shift ;;
    --) shift; break ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || set -- bash scripts/test.sh
case "$suite" in bookworm | trixie) ;; *) echo "$usage" >&2; exit 2 ;; esac
[ "$(id -u)" -eq 0 ] || { echo "scripts/clean_root.sh: needs root (debootstrap, chroot, mount)" >&2; exit 2; }

repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
cache=${VT_CLEAN_ROOT_CACHE:-/var/tmp/vellumtide-roots}
mkdir -p "$cache"
log() { echo "clean_root: $*" >&2; }

# This machine's package sources name its own release; the root's name the suite.
own_suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(awk '$1 == "URIs:" { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || { echo "scripts/clean_root.sh: no Debian mirror in this machine's apt sources" >&2; exit 2; }

# The base root, made once a suite; runs that start together wait for the one making it.
base=$cache/$suite-base.tar
exec 9> "$cache/$suite.lock"
flock 9
if [ ! -s "$base" ]; then
  if ! command -v debootstrap >/dev/null; then
    log "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
  fi
  for attempt in 1 2 3; do
    log "making the $suite base root (attempt $attempt)"
    rm -rf "$cache/$suite-make"
    debootstrap "$suite" "$cache/$suite-make" "$mirror" > "$cache/debootstrap-$suite.log" 2>&1 && break
    [ "$attempt" -lt 3 ] || { echo "scripts/clean_root.sh: debootstrap failed; see $cache/debootstrap-$suite.log" >&2; exit 2; }
  done
  tar -C "$cache/$suite-make" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$cache/$suite-make"
fi
flock -u 9

root=$(mktemp -d "$cache/$suite-root.XXXXXX")
mounts=()
cleanup() {
  # Whatever the command left running in the root (a display server, say) ends first, so
  # that nothing holds its mounts.
  local proc
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ]; then kill -KILL "${proc#/proc/}" 2>/dev/null || true; fi
  done
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" || true; done
  if $keep; then
    log "root kept at $root"
  elif grep -q " $root/" /proc/mounts; then
    log "$root still has mounts; left in place"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
tar -C "$root" -xf "$base"

# What a machine has from its installer: name resolution, its package sources and the
# certificate authorities its network needs.
cp /etc/resolv.conf "$root/etc/resolv.conf"
rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
[ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$root/etc/apt/sources.list"
find /etc/apt/sources.list.d -maxdepth 1 \( -name '*.list' -o -name '*.sources' \) \
  -exec cp {} "$root/etc/apt/sources.list.d/" \;
if [ -n "$own_suite" ] && [ "$own_suite" != "$suite" ]; then
  find "$root/etc/apt" -maxdepth 2 \( -name '*.list' -o -name '*.sources' \) \
    -exec sed -i -e "s/\b$own_suite\b/$suite/g" {} +
fi
echo 'Acquire::Retries "3";' > "$root/etc/apt/apt.conf.d/80retries"
if [ -d /usr/local/share/ca-certificates ]; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi

for m in proc sys dev dev/pts dev/shm; do
  mount --bind "/$m" "$root/$m"
  mounts+=("$root/$m")
done
for m in run tmp; do
  mount -t tmpfs tmpfs "$root/$m"
  mounts+=("$root/$m")
done

git clone -q --no-checkout "$repo" "$root/root/project"
git -C "$root/root/project" checkout -q --detach "$commit"
log "running '$*' on $commit in a new $suite root"

pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
status=0
"${pin[@]}" chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/sh -c 'cd /root/project && exec "$@"' clean_root "$@" < /dev/null || status=$?
exit "$status"
