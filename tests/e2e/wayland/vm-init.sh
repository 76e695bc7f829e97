#!/bin/busybox sh
# The VM's first process (in its initramfs): loads the modules, mounts the host's file system
# read-only over 9p and runs the scenario there; then powers the VM off.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $(cat /modules.list); do insmod "/modules/$m.ko" || echo "vm: insmod $m failed"; done
scenario= build=
for word in $(cat /proc/cmdline); do
  case "$word" in
    pw.scenario=*) scenario=${word#pw.scenario=} ;;
    pw.build=*) build=${word#pw.build=} ;;
  esac
done
mkdir -p /host
if mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot /host; then
  # The VM gets a /tmp of its own; a checkout that lives under the host's /tmp is bound back
  # into it, read-only like the rest.
  mkdir -p /hosttmp
  mount -o bind /host/tmp /hosttmp
  mount -t tmpfs -o mode=1777 tmp /host/tmp
  for path in "$scenario" "$build"; do
    case "$path" in
      /tmp/?*)
        top=${path#/tmp/}
        top=${top%%/*}
        if [ ! -d "/host/tmp/$top" ]; then
          mkdir -p "/host/tmp/$top"
          mount -o bind "/hosttmp/$top" "/host/tmp/$top"
        fi
        ;;
    esac
  done
  mount -t tmpfs -o mode=0755 run /host/run
  mount -t devtmpfs dev /host/dev
  mkdir -p /host/dev/shm /host/dev/pts
  mount -t tmpfs -o mode=1777 shm /host/dev/shm
  mount -t devpts devpts /host/dev/pts
  mount -t proc proc /host/proc
  mount -t sysfs sys /host/sys
  grep ' /host' /proc/mounts | cut -d' ' -f2,3 | tr '\n' ' ' | sed 's/^/vm: mounts: /'; echo
  chroot /host /bin/bash "$scenario" "$build"
  echo "vm: scenario ended with $?"
else
  echo "VM-STAGE: FAIL the host file system could not be mounted"
fi
sync
poweroff -f
