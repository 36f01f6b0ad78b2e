#!/usr/bin/env bash
# Runs one command inside a throwaway qemu VM whose kernel has the binder driver (/dev/binder),
# streams the guest console to stdout and exits with the guest command's exit code.
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly SCRIPT_DIR
readonly QBOOT=/usr/share/qemu/qboot.rom
# The crypto self-tests cost the emulated guest most of a second at every boot.
readonly KERNEL_ARGS="console=ttyS0 panic=-1 quiet cryptomgr.notests"
readonly GUEST_PATH_DIRS=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# Exit codes of the runner itself, apart from the guest command's own.
readonly EXIT_USAGE=2
readonly EXIT_TIMEOUT=124
readonly EXIT_NO_RESULT=125

usage() {
  cat <<'EOF'
usage: run-in-vm.sh [options] -- GUEST_COMMAND [ARG]...

Boots Debian's kernel under qemu (TCG), loads binder_linux (devices=binder) and runs
GUEST_COMMAND in the guest. Exits with its exit code; 124 on timeout, 125 when the guest
gave no result (panic, crash, init failure).

options:
  --cache DIR                 kernel cache (default ${XDG_CACHE_HOME:-$HOME/.cache}/mesk-vm)
  --file HOST_PATH[:GUEST]    copy a file or directory into the guest, at GUEST or else at the
                              same absolute path; shared libraries of ELF files come along
  --env NAME=VALUE            set an environment variable for the guest command
  --timeout SECONDS           whole-run limit, boot included (default 1200)
  --memory MB                 guest memory (default 1024)
  --smp N                     guest CPUs (default 2)
  -h, --help                  this text
EOF
}

log() { printf 'run-in-vm: %s\n' "$*" >&2; }
die() {
  log "error: $*"
  exit "${2:-1}"
}

# ---------------------------------------------------------------------------------------------
# Host tools

have_static_busybox() {
  [[ -x /bin/busybox ]] && ! ldd /bin/busybox >/dev/null 2>&1
}

ensure_host_tools() {
  local -a missing=()
  command -v qemu-system-x86_64 >/dev/null 2>&1 || missing+=(qemu-system-x86)
  have_static_busybox || missing+=(busybox-static)
  command -v cpio >/dev/null 2>&1 || missing+=(cpio)
  command -v xz >/dev/null 2>&1 || missing+=(xz-utils)
  command -v zstd >/dev/null 2>&1 || missing+=(zstd)
  [[ ${#missing[@]} -eq 0 ]] && return 0

  [[ $EUID -eq 0 ]] || die "missing packages: ${missing[*]} (install them, or run as root)"
  log "installing ${missing[*]}"
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2; then
    apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >&2 || die "apt-get install ${missing[*]} failed"
  fi
  have_static_busybox || die "/bin/busybox is not a static busybox"
}

# ---------------------------------------------------------------------------------------------
# Guest root

# A builtin read keeps scanning a large build tree free of a fork per file.
is_elf() {
  local magic=''
  [[ -f $1 ]] || return 1
  LC_ALL=C IFS= read -r -n 4 magic <"$1" 2>/dev/null || true
  [[ $magic == $'\x7fELF' ]]
}

# Shared libraries and the dynamic loader an ELF file needs, as absolute host paths.
elf_libraries() {
  local elf=$1 out
  out=$(ldd "$elf" 2>/dev/null) || return 0
  if grep -q 'not found' <<<"$out"; then
    log "warning: $elf: $(grep 'not found' <<<"$out" | tr -s ' \t' ' ' | paste -sd, -)"
  fi
  awk '$2 == "=>" && $3 ~ /^\// { print $3; next } $1 ~ /^\// { print $1 }' <<<"$out"
}

# Copies a host file to the same path in the guest root, replacing whatever stands there (a
# busybox applet link included).
copy_to_same_path() {
  local root=$1 path=$2
  [[ -e $root$path ]] && [[ ! -L $root$path ]] && return 0
  mkdir -p "$root$(dirname "$path")"
  cp -L --remove-destination "$path" "$root$path"
}

check_guest_path() {
  case $1 in
    /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) die "guest path $1 is hidden by a mount" ;;
    /) die "the guest root cannot be replaced" ;;
    /*) ;;
    *) die "guest path $1 is not absolute" ;;
  esac
}

# Copies one --file argument into the guest root and records the ELF files it brought.
add_file() {
  local root=$1 entry=$2 elfs=$3 host guest
  if [[ $entry == *:* ]]; then
    host=${entry%%:*}
    guest=${entry#*:}
  else
    host=$entry
    guest=
  fi
  [[ -e $host ]] || die "no such file: $host"
  host=$(realpath -s "$host")
  [[ -n $guest ]] || guest=$host
  check_guest_path "$guest"

  mkdir -p "$root$(dirname "$guest")"
  rm -rf "${root:?}$guest"
  cp -a "$host" "$root$guest"
  if [[ -d $host ]]; then
    # Executables and shared objects only: object files and archives need no libraries.
    find -L "$host" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print |
      while IFS= read -r f; do
        if is_elf "$f"; then printf '%s\n' "$f"; fi
      done >>"$elfs"
  else
    if is_elf "$host"; then printf '%s\n' "$host" >>"$elfs"; fi
  fi
}

add_libraries() {
  local root=$1 elfs=$2 lib
  sort -u "$elfs" | while IFS= read -r elf; do
    elf_libraries "$elf"
  done | sort -u | while IFS= read -r lib; do
    copy_to_same_path "$root" "$lib"
  done
}

# The applet links are made by the guest itself (busybox --install), which is much quicker than
# hundreds of ln calls here and leaves files copied in with --file alone.
add_busybox() {
  cp /bin/busybox "$1/bin/busybox"
}

add_modules() {
  local root=$1 kdir=$2
  mkdir -p "$root/lib/vm-modules"
  cp "$kdir"/modules/*.ko "$root/lib/vm-modules/"
  cp "$kdir/modules.load" "$root/etc/vm/modules.load"
}

# Single-quotes a word for the guest's sh.
sh_quote() {
  local s=${1//\'/\'\\\'\'}
  printf "'%s'" "$s"
}

write_command() {
  local file=$1 word
  shift
  {
    printf 'set --'
    for word in "$@"; do printf ' %s' "$(sh_quote "$word")"; done
    printf '\n'
  } >"$file"
}

write_env() {
  local file=$1 pair
  shift
  {
    printf 'export PATH=%s\n' "$(sh_quote "$GUEST_PATH_DIRS")"
    # Libraries were found through the host's LD_LIBRARY_PATH and copied to the same paths.
    printf 'export LD_LIBRARY_PATH=%s\n' "$(sh_quote "${LD_LIBRARY_PATH:-}")"
    # A console is a tty, but colour codes only clutter a captured log.
    printf 'export HOME=/root TMPDIR=/tmp TERM=dumb\n'
    for pair in "$@"; do
      printf 'export %s=%s\n' "${pair%%=*}" "$(sh_quote "${pair#*=}")"
    done
  } >"$file"
}

# The guest command starts in the host's working directory, so relative paths mean the same there
# as here.
write_workdir() {
  local root=$1 dir
  dir=$(pwd)
  case $dir in
    /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) dir=/ ;;
  esac
  mkdir -p "$root$dir"
  printf '%s\n' "$dir" >"$root/etc/vm/workdir"
}

write_init() {
  local file=$1 start_marker=$2 result_marker=$3
  cat >"$file" <<EOF
#!/bin/busybox sh
# PID 1 of the test VM: sets up the system, loads the binder driver, runs one command, powers off.
START_MARKER='$start_marker'
RESULT_MARKER='$result_marker'
EOF
  cat >>"$file" <<'EOF'
/bin/busybox --install -s
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1

finish() {
  echo "$RESULT_MARKER=$1"
  # Lets the serial line drain before the machine goes away.
  sleep 0.2
  poweroff -f
  sleep 3600
}

# No result line: the runner reports a guest that could not run the command at all.
fail() {
  echo "vm-init: $*"
  sleep 0.2
  poweroff -f
  sleep 3600
}

mount -t proc proc /proc || fail "cannot mount /proc"
mount -t sysfs sysfs /sys || fail "cannot mount /sys"
# Files copied into /tmp would be hidden by a fresh tmpfs; the initramfs root is writable anyway.
if [ -z "$(ls -A /tmp)" ]; then mount -t tmpfs -o mode=1777 tmpfs /tmp || fail "cannot mount /tmp"; fi
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
[ -e /dev/stdin ] || ln -s /proc/self/fd/0 /dev/stdin
[ -e /dev/stdout ] || ln -s /proc/self/fd/1 /dev/stdout
[ -e /dev/stderr ] || ln -s /proc/self/fd/2 /dev/stderr
hostname vm

while read -r module; do
  [ -n "$module" ] || continue
  params=
  [ "$module" = binder_linux.ko ] && params=devices=binder
  insmod "/lib/vm-modules/$module" $params || fail "insmod $module failed"
done </etc/vm/modules.load

if [ ! -c /dev/binder ]; then
  [ -r /sys/class/misc/binder/dev ] || fail "the binder driver registered no device"
  devnum=$(cat /sys/class/misc/binder/dev)
  mknod /dev/binder c "${devnum%%:*}" "${devnum##*:}" || fail "mknod /dev/binder failed"
fi
chmod 0666 /dev/binder

. /etc/vm/env
. /etc/vm/command
cd "$(cat /etc/vm/workdir)" || fail "no working directory"
echo "$START_MARKER uptime=$(cut -d' ' -f1 /proc/uptime)s"
"$@" </dev/null
finish $?
EOF
  chmod 0755 "$file"
}

build_root() {
  local root=$1 kdir=$2 start_marker=$3 result_marker=$4 entry
  mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,lib,lib64,proc,sys,dev,tmp,etc/vm,root,run,var/tmp}
  chmod 1777 "$root/tmp" "$root/var/tmp"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
  printf 'root:x:0:\n' >"$root/etc/group"
  add_busybox "$root"
  add_modules "$root" "$kdir"

  local elfs="$root.elfs"
  : >"$elfs"
  for entry in "${FILES[@]}"; do
    add_file "$root" "$entry" "$elfs"
  done
  add_libraries "$root" "$elfs"
  rm -f "$elfs"

  write_env "$root/etc/vm/env" "${ENVS[@]}"
  write_command "$root/etc/vm/command" "${COMMAND[@]}"
  write_workdir "$root"
  write_init "$root/init" "$start_marker" "$result_marker"
}

# Uncompressed: the guest would otherwise spend its emulated CPU time on decompression.
pack_initramfs() {
  local root=$1 out=$2
  (cd "$root" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc -R 0:0 --quiet) >"$out"
}

# ---------------------------------------------------------------------------------------------
# Running the VM

QEMU_PID=
WORK=

# shellcheck disable=SC2317 # called from the EXIT trap
cleanup() {
  local pid=''
  if [[ -n $WORK ]]; then pid=$(cat "$WORK/qemu.pid" 2>/dev/null) || pid=''; fi
  if [[ -n $QEMU_PID ]]; then
    # The timeout wrapper passes the signal on to qemu, and kills it if it lingers.
    kill -TERM "$QEMU_PID" 2>/dev/null || true
    wait "$QEMU_PID" 2>/dev/null || true
  fi
  # qemu itself, in case the wrapper was gone before it.
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [[ -n $WORK ]]; then rm -rf "$WORK"; fi
  return 0
}

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

boot_image() {
  local kdir=$1
  if [[ -f $kdir/vmlinux ]]; then
    printf '%s\n' "$kdir/vmlinux"
  else
    printf '%s\n' "$kdir/vmlinuz"
  fi
}

run_vm() {
  local kernel=$1 initrd=$2 start_marker=$3 result_marker=$4
  local console="$WORK/console" line rc='' panicked='' t_start t_cmd='' t_end='' status=0
  local wait_s='' read_status

  local -a firmware=()
  # qboot starts the kernel a few tenths of a second sooner than the default SeaBIOS.
  [[ -f $QBOOT ]] && firmware=(-bios "$QBOOT")

  mkfifo "$console"
  t_start=$EPOCHREALTIME
  timeout -k 5 "$TIMEOUT" qemu-system-x86_64 -accel tcg -cpu max -smp "$SMP" -m "$MEMORY" \
    -nographic -no-reboot -nic none -pidfile "$WORK/qemu.pid" "${firmware[@]}" \
    -kernel "$kernel" -initrd "$initrd" -append "$KERNEL_ARGS" \
    </dev/null >"$console" 2>&1 &
  QEMU_PID=$!

  exec 8<"$console"
  while true; do
    read_status=0
    IFS= read -r ${wait_s:+-t "$wait_s"} line <&8 || read_status=$?
    if [[ $read_status -gt 128 ]]; then
      log "the guest did not power off after its result; stopping qemu"
      kill -TERM "$QEMU_PID" 2>/dev/null || true
      break
    fi
    if [[ $read_status -ne 0 ]]; then
      [[ -n $line ]] && printf '%s\n' "${line%$'\r'}"
      break
    fi
    line=${line%$'\r'}
    if [[ -z $t_cmd ]]; then
      # SeaBIOS's banner, with its screen-clearing escapes, is noise here.
      [[ $line == *"SeaBIOS (version"* ]] && continue
      line=${line#Booting from ROM..}
    fi
    case $line in
      *"$start_marker"*)
        t_cmd=$EPOCHREALTIME
        log "guest booted in $(elapsed "$t_start" "$t_cmd") s (${line##*"$start_marker" }), running the command"
        continue
        ;;
      *"$result_marker="*)
        t_end=$EPOCHREALTIME
        rc=${line##*"$result_marker="}
        # Output that ended without a newline shares the marker's line.
        [[ -n ${line%%"$result_marker="*} ]] && printf '%s\n' "${line%%"$result_marker="*}"
        wait_s=10
        continue
        ;;
      *"Kernel panic"*) panicked=1 ;;
    esac
    printf '%s\n' "$line"
  done
  exec 8<&-
  wait "$QEMU_PID" || status=$?
  QEMU_PID=

  if [[ -n $rc ]]; then
    log "boot $(elapsed "$t_start" "$t_cmd") s, command $(elapsed "$t_cmd" "$t_end") s," \
      "total $(elapsed "$t_start" "$EPOCHREALTIME") s, exit code $rc"
    return "$rc"
  fi
  if [[ $status -eq 124 || $status -eq 137 ]]; then
    log "timed out after $TIMEOUT s; qemu killed"
    return "$EXIT_TIMEOUT"
  fi
  if [[ -n $panicked ]]; then
    log "the guest kernel panicked"
  else
    log "the guest gave no result (qemu exit status $status)"
  fi
  return "$EXIT_NO_RESULT"
}

# ---------------------------------------------------------------------------------------------

CACHE=${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/mesk-vm
TIMEOUT=1200
MEMORY=1024
SMP=2
FILES=()
ENVS=()
COMMAND=()

parse_args() {
  while [[ $# -gt 0 ]]; do
    case $1 in
      --cache) CACHE=${2:?--cache needs a directory}; shift 2 ;;
      --file) FILES+=("${2:?--file needs a path}"); shift 2 ;;
      --env)
        [[ ${2:-} == [A-Za-z_]*=* ]] || die "--env needs NAME=VALUE" "$EXIT_USAGE"
        ENVS+=("$2")
        shift 2
        ;;
      --timeout) TIMEOUT=${2:?--timeout needs seconds}; shift 2 ;;
      --memory) MEMORY=${2:?--memory needs megabytes}; shift 2 ;;
      --smp) SMP=${2:?--smp needs a count}; shift 2 ;;
      -h | --help) usage; exit 0 ;;
      --) shift; COMMAND=("$@"); break ;;
      *) usage >&2; exit "$EXIT_USAGE" ;;
    esac
  done
  [[ ${#COMMAND[@]} -gt 0 ]] || { usage >&2; exit "$EXIT_USAGE"; }
  [[ $TIMEOUT =~ ^[0-9]+$ && $TIMEOUT -gt 0 ]] || die "--timeout needs whole seconds" "$EXIT_USAGE"
}

main() {
  parse_args "$@"
  ensure_host_tools

  local kdir
  kdir=$("$SCRIPT_DIR/prepare-kernel.sh" "$CACHE") || die "cannot prepare the kernel"

  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/run-in-vm.XXXXXX")

  local nonce start_marker result_marker
  nonce=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
  start_marker="MESK_VM_START_$nonce"
  result_marker="MESK_VM_RESULT_$nonce"

  build_root "$WORK/root" "$kdir" "$start_marker" "$result_marker"
  pack_initramfs "$WORK/root" "$WORK/initrd.cpio"
  rm -rf "$WORK/root"

  local rc=0
  run_vm "$(boot_image "$kdir")" "$WORK/initrd.cpio" "$start_marker" "$result_marker" || rc=$?
  exit "$rc"
}

main "$@"
