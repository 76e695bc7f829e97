#!/usr/bin/env bash
# The kernel-input stage: boots Debian's kernel in QEMU (software emulation) with the host's
# file system shared read-only, and runs vm-scenario.sh there: udevd, seatd, sway on the
# headless and libinput backends as an unprivileged user, the logging client, uinput devices
# playing the user's hands, and the real program in kernel mode.
# Usage: vm-stage.sh BUILD_DIR. PULSEWRIGHT_WAYLAND=0 skips it, and so does a machine without
# one of the tools or Debian's kernel package (said on the closing line). Anything else that
# goes wrong, a VM that did not come up included, fails the stage.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: vm-stage.sh BUILD_DIR}" && pwd)

skip() { echo "wayland VM stage: SKIPPED: $*"; exit 0; }
broken() { echo "wayland VM stage: FAILED: $*"; exit 1; }
[[ ${PULSEWRIGHT_WAYLAND:-1} == 0 ]] && skip "PULSEWRIGHT_WAYLAND=0"
for tool in qemu-system-x86_64 busybox sway seatd udevadm cpio dbus-daemon; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[[ -x /lib/systemd/systemd-udevd ]] || skip "systemd-udevd is not installed"
[[ -x $build/pulsewright && -x $build/tests/e2e/wayland/vm_input && -x $build/tests/e2e/wayland/wl_logger ]] ||
  broken "the program or the stage's helpers are not built in $build"

# Debian's current kernel package, downloaded once into the build folder.
cache=$build/vm-cache
mkdir -p "$cache"
if ! ls "$cache"/linux-image-*.deb >/dev/null 2>&1; then
  newest() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/{print $2; exit}'; }
  package=$(newest)
  if [[ -z $package && $(id -u) == 0 ]]; then
    apt-get update -qq >/dev/null 2>&1 || true
    package=$(newest)
  fi
  [[ -n $package ]] || skip "no linux-image-amd64 package is known to apt (run apt-get update)"
  (cd "$cache" && apt-get download "$package" >/dev/null 2>&1) || skip "apt-get download $package failed"
fi
deb=$(ls "$cache"/linux-image-*.deb | head -1)
if [[ ! -d $cache/kernel/boot || $cache/kernel/.from != "$(basename "$deb")" ]]; then
  rm -rf "$cache/kernel"
  mkdir -p "$cache/kernel"
  dpkg-deb -x "$deb" "$cache/kernel"
  basename "$deb" >"$cache/kernel/.from"
fi
vmlinuz=$(ls "$cache"/kernel/boot/vmlinuz-* | head -1)
moddir=$(ls -d "$cache"/kernel/lib/modules/* | head -1)

# The initramfs: busybox, the modules in load order, and the init script.
initrd=$cache/initramfs.cpio.gz
work=$(mktemp -d "$cache/initramfs.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{bin,proc,sys,dev,modules}
cp /usr/bin/busybox "$work/bin/busybox"
cp "$here/vm-init.sh" "$work/init"
modules=(virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci netfs fscache
         9pnet 9pnet_virtio 9p evdev uinput)
for m in "${modules[@]}"; do
  file=$(find "$moddir" -name "$m.ko" | head -1)
  [[ -n $file ]] || broken "the kernel package has no module $m"
  cp "$file" "$work/modules/"
done
printf '%s\n' "${modules[@]}" >"$work/modules.list"
(cd "$work" && find . | cpio -o -H newc --quiet | gzip -1 >"$initrd")

log=$build/wayland-vm.log
echo "wayland VM stage: booting $(basename "$vmlinuz") under emulation (log: $log)"
start=$(date +%s)
set +e
timeout 420 qemu-system-x86_64 -accel tcg -m 3072 -smp 2 -nographic -no-reboot \
  -kernel "$vmlinuz" -initrd "$initrd" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 pw.scenario=$here/vm-scenario.sh pw.build=$build" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap,id=hostroot \
  -nic none </dev/null >"$log" 2>&1
status=$?
set -e
echo "wayland VM stage: VM ran $(( $(date +%s) - start )) s (exit $status)"
grep -E '^(vm|figures|check|FAIL|ok|VM-STAGE)' "$log" | sed 's/\r$//' || true
if grep -q '^VM-STAGE: PASS' "$log"; then
  echo "wayland VM stage: PASS ($(grep -c '^ok' "$log") checks)"
  exit 0
fi
if ! grep -aq '^vm: up after' "$log"; then
  tail -20 "$log"
  broken "the VM did not come up (exit $status, see $log)"
fi
(( status == 124 )) && echo "wayland VM stage: the VM was stopped after 420 s"
tail -30 "$log" | grep -vE '^(vm|figures|check|FAIL|ok|VM-STAGE)' | sed 's/\r$//; s/^/vm log: /'
broken "$(grep -c '^FAIL' "$log") failed checks, or the scenario did not finish (see $log)"
