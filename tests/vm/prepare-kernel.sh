#!/usr/bin/env bash
# Fetches and caches a Debian kernel that has the binder driver as a module, ready for qemu.
#
# Usage: prepare-kernel.sh CACHE_DIR
#
# Prints the directory holding the prepared kernel on stdout (everything else goes to stderr).
# That directory holds:
#   vmlinux       the ELF kernel, booted through qemu's PVH entry (absent if it could not be had)
#   vmlinuz       the compressed kernel, the fallback
#   modules/      plain .ko files
#   modules.load  the .ko file names in insmod order, dependencies first
#   release       the kernel release string
# A prepared kernel is reused as it is: delete CACHE_DIR/current to fetch the newest one again.
set -euo pipefail

readonly META_PACKAGE=linux-image-amd64
readonly WANTED_MODULES=(binder_linux)

log() { printf 'prepare-kernel: %s\n' "$*" >&2; }
die() {
  log "error: $*"
  exit 1
}

# The flavoured image package (linux-image-X.Y.Z-N-amd64) that the meta package points at.
kernel_package_name() {
  apt-cache depends "$META_PACKAGE" 2>/dev/null |
    sed -n 's/^ *Depends: *\(linux-image-[^ ]*\).*/\1/p' | grep -v '^linux-image-amd64$' | head -n1
}

find_kernel_package() {
  local name
  name=$(kernel_package_name || true)
  if [[ -z $name ]]; then
    [[ $EUID -eq 0 ]] || die "apt-cache knows no $META_PACKAGE; run 'apt-get update' as root first"
    log "apt-get update"
    apt-get update -qq >&2 || die "apt-get update failed"
    name=$(kernel_package_name || true)
  fi
  [[ -n $name ]] || die "cannot find the package that $META_PACKAGE depends on"
  printf '%s\n' "$name"
}

download_package() {
  local package=$1 dir=$2
  local -a opts=()
  # apt's sandbox user cannot write into root's home; the download is a plain file fetch anyway.
  [[ $EUID -eq 0 ]] && opts+=(-o APT::Sandbox::User=root)
  log "downloading $package"
  (cd "$dir" && apt-get download -q "${opts[@]}" "$package" >&2) || die "apt-get download $package failed"
  compgen -G "$dir/${package}_*.deb" | head -n1
}

# Writes a plain .ko, whatever compression the package used.
decompress_module() {
  local src=$1 dst=$2
  case $src in
    *.ko) cp "$src" "$dst" ;;
    *.ko.xz) xz -dc "$src" >"$dst" ;;
    *.ko.zst) zstd -q -dc "$src" >"$dst" ;;
    *.ko.gz) gzip -dc "$src" >"$dst" ;;
    *) die "unknown module format: $src" ;;
  esac
}

module_depends() {
  local ko=$1
  if command -v modinfo >/dev/null 2>&1; then
    modinfo -F depends "$ko"
  else
    # Without kmod the answer is in the module's own .modinfo section.
    objcopy -O binary -j .modinfo "$ko" /dev/stdout 2>/dev/null | tr '\0' '\n' |
      sed -n 's/^depends=//p'
  fi
}

find_module_file() {
  local tree=$1 name=$2 alt
  # Module names use '_' where file names may use '-'.
  alt=${name//_/-}
  find "$tree" \( -name "$name.ko*" -o -name "$alt.ko*" \) -print | head -n1
}

# Adds a module and, before it, everything it depends on to modules/ and modules.load.
add_module() {
  local tree=$1 out=$2 name=$3 src ko dep
  grep -qxF "$name.ko" "$out/modules.load" 2>/dev/null && return 0
  src=$(find_module_file "$tree" "$name")
  [[ -n $src ]] || die "module $name is not in the package"
  ko="$out/modules/$name.ko"
  decompress_module "$src" "$ko"
  local deps
  deps=$(module_depends "$ko")
  for dep in ${deps//,/ }; do
    add_module "$tree" "$out" "$dep"
  done
  printf '%s.ko\n' "$name" >>"$out/modules.load"
}

byte_offsets() {
  local file=$1 pattern=$2
  LC_ALL=C grep -obUaP "$pattern" "$file" 2>/dev/null | cut -d: -f1 || true
}

is_elf() { [[ -s $1 && $(head -c4 "$1" | od -An -c | tr -d ' ') == '177ELF' ]]; }

has_pvh_note() {
  local elf=$1
  command -v readelf >/dev/null 2>&1 || return 0
  # XEN_ELFNOTE_PHYS32_ENTRY (18) is the entry point qemu's PVH loader needs.
  readelf -n "$elf" 2>/dev/null | grep -q 'Xen.*(0x00000012)'
}

# The bzImage carries the ELF vmlinux as a compressed payload: find it by its magic and unpack it.
extract_vmlinux() {
  local vmlinuz=$1 out=$2 off
  local -a formats=('\xfd\x37\x7a\x58\x5a\x00:xz -dc --single-stream'
    '\x28\xb5\x2f\xfd:zstd -q -dc' '\x1f\x8b\x08:gzip -dc')
  local entry pattern tool
  for entry in "${formats[@]}"; do
    pattern=${entry%%:*}
    tool=${entry#*:}
    for off in $(byte_offsets "$vmlinuz" "$pattern"); do
      # Trailing bytes after the payload make the tools complain; only the result counts.
      # shellcheck disable=SC2086
      tail -c +$((off + 1)) "$vmlinuz" | $tool >"$out" 2>/dev/null || true
      if is_elf "$out" && has_pvh_note "$out"; then
        return 0
      fi
    done
  done
  rm -f "$out"
  return 1
}

prepare_into() {
  local package=$1 out=$2 work=$3 deb tree vmlinuz name
  deb=$(download_package "$package" "$work")
  [[ -n $deb ]] || die "apt-get download left no .deb for $package"
  tree="$work/tree"
  log "extracting $(basename "$deb")"
  dpkg-deb -x "$deb" "$tree"
  rm -f "$deb"

  vmlinuz=$(compgen -G "$tree/boot/vmlinuz-*" | head -n1)
  [[ -n $vmlinuz ]] || die "no boot/vmlinuz-* in $package"
  mkdir -p "$out/modules"
  cp "$vmlinuz" "$out/vmlinuz"
  basename "$vmlinuz" | sed 's/^vmlinuz-//' >"$out/release"

  : >"$out/modules.load"
  for name in "${WANTED_MODULES[@]}"; do
    add_module "$tree/lib/modules" "$out" "$name"
  done

  if extract_vmlinux "$out/vmlinuz" "$out/vmlinux"; then
    log "extracted ELF vmlinux for a PVH boot"
  else
    log "warning: no bootable ELF vmlinux inside vmlinuz; the VM boots the slower vmlinuz"
  fi
  rm -rf "$tree"
}

main() {
  [[ $# -eq 1 ]] || die "usage: prepare-kernel.sh CACHE_DIR"
  local cache=$1
  mkdir -p "$cache"
  cache=$(cd "$cache" && pwd)

  if [[ -f $cache/current/READY ]]; then
    printf '%s\n' "$cache/current"
    return 0
  fi

  # Several runners may start at once on one cache; one prepares, the others wait and reuse.
  exec 9>"$cache/.lock"
  flock 9
  if [[ -f $cache/current/READY ]]; then
    printf '%s\n' "$cache/current"
    return 0
  fi

  for tool in apt-get apt-cache dpkg-deb xz zstd gzip; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is missing"
  done

  local package out work
  package=$(find_kernel_package)
  out="$cache/$package"
  if [[ ! -f $out/READY ]]; then
    work=$(mktemp -d "$cache/work.XXXXXX")
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" EXIT
    rm -rf "$out"
    prepare_into "$package" "$work/out" "$work"
    touch "$work/out/READY"
    mv "$work/out" "$out"
  fi
  ln -sfn "$package" "$cache/current"
  log "kernel $(cat "$out/release") ready in $out"
  printf '%s\n' "$cache/current"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then main "$@"; fi
