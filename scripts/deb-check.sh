#!/usr/bin/env bash
# Installs the .deb on a clean Debian 12 system (a minimal bookworm made by debootstrap in
# <build>/debian12-base, copied fresh for every run), starts the installed program offscreen
# and asks it over the network whether it runs, as root, as a desktop user and as the bell
# service; checks that nothing under /opt/qcring changes; that the commands run by name;
# that beside the service's running system a desktop user's start says where it runs and
# starts nothing, and a command without --folder names the service's folder; that an upgrade
# restarts a running service; installs the same package again over an older install's stores
# kept in /opt/qcring and checks they moved to their owner's data folder; that the system
# unit is the package's own file and a removal reloads systemd; purges. Needs root (chroot,
# mount).
# Usage: scripts/deb-check.sh [build-dir]   (default: build/ of the checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
base=$build/debian12-base
sysroot=$build/debian12
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

[ "$(id -u)" = 0 ] || { echo "deb-check: run as root (chroot and mount)"; exit 2; }
"$root/scripts/deps.sh"
command -v debootstrap >/dev/null || apt-get install -y -q debootstrap >/dev/null
cmake -S "$root" -B "$build" -G Ninja >/dev/null
# What the package holds, then the package (the tests are not needed for it).
cmake --build "$build" --target qcring qcring-remote stage >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
# The newest: every commit's build has a version, and so a package, of its own.
deb=$(ls -t "$build"/qcring_*_amd64.deb | head -1)

if [ ! -e "$base/etc/debian_version" ]; then
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >/dev/null
fi
# A run that was killed may have left its mounts: never remove through a bound /dev.
umount -l "$sysroot/proc" "$sysroot/dev/pts" "$sysroot/dev" 2>/dev/null || true
rm -rf --one-file-system "$sysroot"
cp -a "$base" "$sysroot"

# The installed program runs in a PID namespace of its own, as its first process: killing
# that process ends everything it started, and nothing outside the namespace (a bell system
# running on this machine) is ever touched.
started=""
stop_started() {
  [ -n "$started" ] && kill -KILL "$started" 2>/dev/null || true
  [ -n "$started" ] && wait "$started" 2>/dev/null || true
  started=""
  # A program started under another user lost the parent-death signal with its change of
  # user: end whatever still runs inside the chroot.
  local p left
  for _ in $(seq 1 50); do
    left=""
    for p in /proc/[0-9]*; do
      if [ "$(readlink "$p/root" 2>/dev/null)" = "$sysroot" ]; then
        left=1
        kill -KILL "${p#/proc/}" 2>/dev/null || true
      fi
    done
    [ -z "$left" ] && break
    sleep 0.1
  done
}
cleanup() {
  stop_started
  umount -l "$sysroot/proc" "$sysroot/dev/pts" "$sysroot/dev" 2>/dev/null || true
}
trap cleanup EXIT
if ! mount -t proc proc "$sysroot/proc"; then
  echo "deb-check: skipped: this machine does not allow mounting /proc in a chroot"
  exit 0
fi
mount --bind /dev "$sysroot/dev"
mount --bind /dev/pts "$sysroot/dev/pts"
cp /etc/resolv.conf "$sysroot/etc/resolv.conf"
cp "$deb" "$sysroot/tmp/qcring.deb"
in_root() { chroot "$sysroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "deb-check: $(basename "$deb") on Debian $(cat "$sysroot/etc/debian_version")"
# Earlier packages linked the system unit into /opt (made by their postinst, owned by no
# package); the package's own unit replaces that link.
in_root install -d /usr/lib/systemd/system
in_root ln -s /opt/qcring/share/qcring-system.service /usr/lib/systemd/system/qcring.service
in_root apt-get update -q >/dev/null
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/qcring.deb >"$build/deb-check-apt.log"
echo "deb-check: installed with $(grep -c '^Setting up' "$build/deb-check-apt.log") packages set up"
for f in /opt/qcring/share/starter/sys.mdb /opt/qcring/share/starter/铃声/上课.mp3 \
  /opt/qcring/share/starter/应急/防空警报.mp3 /opt/qcring/share/starter/升旗音乐.mp3 /opt/qcring/帮助/images/main.png /usr/share/applications/qcring.desktop \
  /usr/lib/systemd/user/qcring.service /lib/systemd/system/qcring.service /usr/lib/tmpfiles.d/qcring.conf \
  /usr/share/polkit-1/rules.d/50-qcring.rules /usr/bin/qcring /usr/bin/qcring-remote \
  /opt/qcring/share/monitoring/qcring-alerts.yml /opt/qcring/share/monitoring/prometheus-scrape.yml; do
  in_root test -e "$f" || { echo "deb-check: $f is missing after the install"; exit 1; }
done
# The system unit is a file of the package (no link into /opt, which systemctl called an
# alias), with a runtime folder of the service's alone.
in_root test -f /lib/systemd/system/qcring.service -a ! -L /lib/systemd/system/qcring.service &&
  in_root dpkg -S /lib/systemd/system/qcring.service | grep -q "^qcring:" &&
  grep -qx "RuntimeDirectoryMode=0700" "$sysroot/lib/systemd/system/qcring.service" ||
  { echo "deb-check: /lib/systemd/system/qcring.service is not the package's own unit"; exit 1; }
echo "deb-check: the system unit is the package's file /lib/systemd/system/qcring.service"
# The package's version is the build's, as the program says it.
version=$(in_root dpkg-query -W -f='${Version}' qcring)
[ "$(in_root qcring --version)" = "qcring $version" ] ||
  { echo "deb-check: qcring --version says \"$(in_root qcring --version)\", the package is $version"; exit 1; }
echo "deb-check: the package and qcring --version say $version"
# No bell folder in sight under /opt/qcring: a teacher would copy bells there, never read.
in_root test ! -e /opt/qcring/铃声 || { echo "deb-check: /opt/qcring/铃声 is installed"; exit 1; }

in_root test ! -e /opt/qcring/sys.mdb || { echo "deb-check: the install put stores under /opt/qcring"; exit 1; }

in_root qcring --help | grep -q "^退出码" || { echo "deb-check: qcring --help does not run by name"; exit 1; }
in_root qcring-remote --help | grep -q "send <message>" || { echo "deb-check: qcring-remote does not run by name"; exit 1; }
echo "deb-check: qcring --help and qcring-remote --help run by name"

# Starts the installed program (as root, or as the user named in $1; on the program folder
# named in $2, as the system service does), waits until it answers command 1 and leaves it
# running.
start_system() {
  local user=${1:-root} folder=${2:-} home=/root
  local runas=() args=()
  if [ "$user" != root ]; then
    home=$(in_root getent passwd "$user" | cut -d: -f6)
    runas=(setpriv --reuid="$user" --regid="$user" --init-groups)
  fi
  [ -n "$folder" ] && args=(--folder "$folder")
  unshare --pid --fork --kill-child=SIGKILL \
    chroot "$sysroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME="$home" \
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home" "${runas[@]}" /opt/qcring/qcring "${args[@]}" \
    >"$build/deb-check-run.log" 2>&1 &
  started=$!
  answer=""
  for _ in $(seq 1 30); do
    sleep 1
    answer=$(in_root qcring-remote send 1 2>/dev/null || true)
    [ -n "$answer" ] && break
  done
  [ -n "$answer" ] || { echo "deb-check: the installed program did not answer"; cat "$build/deb-check-run.log"; exit 1; }
}
# The same, then stops it.
start_and_ask() {
  start_system "$@"
  stop_started
  echo "deb-check: the installed program answered \"$answer\" to command 1 (as ${1:-root})"
}
# Running copies of the installed program inside the chroot.
running_copies() {
  local p n=0
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$sysroot" ] || continue
    case "$(readlink "$p/exe" 2>/dev/null)" in */opt/qcring/qcring) n=$((n + 1)) ;; esac
  done
  echo "$n"
}
installed() { (cd "$sysroot/opt/qcring" && find . -print0 | sort -z | xargs -0 stat -c '%U %a %n' &&
  find . -type f -print0 | sort -z | xargs -0 sha256sum); }
pristine=$(installed)
start_and_ask
in_root test -f /root/.local/share/qcring/sys.mdb || { echo "deb-check: root got no program folder"; exit 1; }

# A desktop user: the stores appear in the user's data folder, nothing under the prefix changes.
in_root useradd -m teacher
start_and_ask teacher
in_root test -f /home/teacher/.local/share/qcring/sys.mdb ||
  { echo "deb-check: no program folder in the user's data folder"; exit 1; }
[ "$pristine" = "$(installed)" ] || { echo "deb-check: running as root or a user changed files under /opt/qcring"; exit 1; }
echo "deb-check: as a desktop user the stores are in ~/.local/share/qcring; /opt/qcring unchanged"

# The system service's command line: user qcring (dialout, audio) on its state folder, which
# systemd's StateDirectory= would create.
in_root id -nG qcring | grep -qw dialout || { echo "deb-check: user qcring is not in dialout"; exit 1; }
in_root id -nG qcring | grep -qw audio || { echo "deb-check: user qcring is not in audio"; exit 1; }
in_root install -d -o qcring -g qcring /var/lib/qcring
start_and_ask qcring /var/lib/qcring
in_root test -f /var/lib/qcring/sys.mdb || { echo "deb-check: the service's folder was not filled"; exit 1; }
[ "$pristine" = "$(installed)" ] || { echo "deb-check: the service changed files under /opt/qcring"; exit 1; }
echo "deb-check: the service's command line runs as qcring on /var/lib/qcring"

# One bell system per machine: beside the service's, a desktop user's start without a
# display says where the system runs and how to set the console's password, ends with 3 and
# leaves no second process; the system logs the attempt.
desktop_start() {
  in_root env HOME=/home/teacher setpriv --reuid=teacher --regid=teacher --init-groups \
    timeout 60 qcring 2>&1 && said_rc=0 || said_rc=$?
}
start_system qcring /var/lib/qcring
said=$(desktop_start; echo "rc=$said_rc")
grep -qx "rc=3" <<<"$said" || { echo "deb-check: the desktop user's start did not end with 3"; echo "$said"; exit 1; }
grep -q "青澄铃声系统已在本机运行（用户 qcring）。请用网页控制台管理：http://127.0.0.1:19780/" <<<"$said" ||
  { echo "deb-check: the desktop user's start did not say where the system runs"; echo "$said"; exit 1; }
grep -q "sudo -u qcring /opt/qcring/qcring --folder /var/lib/qcring --set-web-password" <<<"$said" ||
  { echo "deb-check: no word on how to set the console's password"; echo "$said"; exit 1; }
[ "$(running_copies)" = 1 ] || { echo "deb-check: $(running_copies) copies run beside the service's"; exit 1; }
grep -q "user teacher started qcring while this bell system runs" "$sysroot/var/lib/qcring/qcring.log" ||
  { echo "deb-check: the service's log does not note the desktop user's start"; exit 1; }
echo "deb-check: beside the service's system a desktop user's start says where it runs and starts nothing"

# A command without --folder, as root or as a desktop user, names the service's folder
# instead of filling its own; the named command (through runuser here: the chroot has no
# sudo) sets the password the running system then reports.
said=$(echo secret | in_root qcring --set-web-password 2>&1) && rc=0 || rc=$?
[ "$rc" = 1 ] && grep -q "sudo -u qcring /opt/qcring/qcring --folder /var/lib/qcring --set-web-password" <<<"$said" ||
  { echo "deb-check: --set-web-password as root did not name the service's folder"; echo "$said"; exit 1; }
said=$(in_root env HOME=/home/teacher setpriv --reuid=teacher --regid=teacher --init-groups \
  qcring --list-calendar 2>&1) && rc=0 || rc=$?
[ "$rc" = 1 ] && grep -q "sudo -u qcring /opt/qcring/qcring --folder /var/lib/qcring --list-calendar" <<<"$said" ||
  { echo "deb-check: a desktop user's command did not name the service's folder"; echo "$said"; exit 1; }
# Set.ini is written in code page 936.
has_password() { [ -f "$1" ] && iconv -f GBK -t UTF-8 "$1" | grep -q "^网页密码=."; }
! has_password "$sysroot/root/.local/share/qcring/Set.ini" || { echo "deb-check: root's own folder got a password"; exit 1; }
echo secret | in_root runuser -u qcring -- /opt/qcring/qcring --folder /var/lib/qcring --set-web-password >/dev/null
has_password "$sysroot/var/lib/qcring/Set.ini" || { echo "deb-check: the named command set no password"; exit 1; }
said=$(desktop_start; echo "rc=$said_rc")
grep -qx "rc=3" <<<"$said" && ! grep -q "set-web-password" <<<"$said" ||
  { echo "deb-check: with a password set the desktop user's start still asks for one"; echo "$said"; exit 1; }
# The console's login, checked by the installed qcring-password: the right password opens it,
# a wrong one does not.
table=$(in_root env QCRING_WEB_PASSWORD=secret qcring-remote --web http://127.0.0.1:19780 get-timetable || true)
grep -q '^\[' <<<"$table" ||
  { echo "deb-check: the set password does not open the web console"; tail -5 "$sysroot/var/lib/qcring/qcring.log"; exit 1; }
in_root env QCRING_WEB_PASSWORD=wrong qcring-remote --web http://127.0.0.1:19780 get-timetable >/dev/null 2>&1 &&
  rc=0 || rc=$?
[ "$rc" = 3 ] || { echo "deb-check: a wrong password was not refused (exit $rc, not 3)"; exit 1; }
stop_started
echo "deb-check: commands without --folder name the service's folder; the named one reaches it; the console logs in"

# An upgrade restarts a running bell service and says so. systemd does not run in a chroot:
# a stand-in systemctl records what the package asks of it and reports the service running.
install -d "$sysroot/run/systemd/system"
cat >"$sysroot/usr/bin/systemctl" <<'EOF_SYSTEMCTL'
#!/bin/sh
echo "$*" >>/tmp/systemctl.log
exit 0
EOF_SYSTEMCTL
chmod 755 "$sysroot/usr/bin/systemctl"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall /tmp/qcring.deb >"$build/deb-check-upgrade.log" 2>&1 ||
  { cat "$build/deb-check-upgrade.log"; echo "deb-check: the upgrade failed"; exit 1; }
grep -qx "try-restart qcring.service" "$sysroot/tmp/systemctl.log" &&
  grep -q "restarted the bell service" "$build/deb-check-upgrade.log" ||
  { echo "deb-check: the upgrade did not restart the running service"; cat "$sysroot/tmp/systemctl.log"; exit 1; }
rm -rf "$sysroot/run/systemd" "$sysroot/usr/bin/systemctl" "$sysroot/tmp/systemctl.log"
echo "deb-check: an upgrade restarts the running bell service"

# With the service enabled (linked as systemctl enable links it) but not running, a desktop
# user's start (offscreen: it prints what a window would show) runs no system of its own: it
# says the service is to be started, ends with 1 and fills no folder.
in_root install -d /etc/systemd/system/multi-user.target.wants
in_root ln -s /lib/systemd/system/qcring.service /etc/systemd/system/multi-user.target.wants/qcring.service
in_root useradd -m visitor
said=$(in_root env HOME=/home/visitor QT_QPA_PLATFORM=offscreen setpriv --reuid=visitor --regid=visitor --init-groups \
  timeout 60 qcring 2>&1) && rc=0 || rc=$?
[ "$rc" = 1 ] && grep -q "服务已启用，但现在没有运行。请管理员启动它：sudo systemctl start qcring" <<<"$said" ||
  { echo "deb-check: beside the enabled, stopped service a desktop start did not refuse"; echo "$said"; exit 1; }
in_root test ! -e /home/visitor/.local/share/qcring || { echo "deb-check: the refused start filled a folder"; exit 1; }
[ "$(running_copies)" = 0 ] || { echo "deb-check: the refused start left a process"; exit 1; }
in_root rm /etc/systemd/system/multi-user.target.wants/qcring.service
echo "deb-check: beside the enabled but stopped service a desktop start asks for the service and starts nothing"

# An older install kept the stores in /opt/qcring, chowned to the school's user. The upgrade
# moves them to that user's data folder: the school's own files, a replaced flag music and
# the sample bells its timetable names (which that package installed beside the programs);
# /opt/qcring is the package's alone afterwards.
reinstall() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall /tmp/qcring.deb >"$build/deb-check-upgrade.log" 2>&1 ||
    { cat "$build/deb-check-upgrade.log"; echo "deb-check: the upgrade failed"; exit 1; }
}
old_stores() {
  in_root sh -c 'cd /opt/qcring && cp share/starter/sys.mdb sys.mdb && echo "-- the school timetable" > Set.ini &&
    cp -R share/starter/铃声 share/starter/升旗音乐.mp3 . &&
    mkdir -p 录音 && echo recording > 录音/luying.mp3 && echo custom > "铃声/自定 义.mp3" &&
    echo anthem >> 升旗音乐.mp3 && echo log > qcring.log'
  in_root chown -R "$1:$1" /opt/qcring
}
stores="sys.mdb Set.ini 录音/luying.mp3 铃声/自定\ 义.mp3 升旗音乐.mp3 qcring.log 铃声/上课.mp3"
fingerprint() { (cd "$1" && eval sha256sum "$stores"); }
in_root useradd -m oldschool
old_stores oldschool
before=$(fingerprint "$sysroot/opt/qcring")
reinstall
[ "$before" = "$(fingerprint "$sysroot/home/oldschool/.local/share/qcring")" ] ||
  { echo "deb-check: the upgrade did not move the old stores"; cat "$build/deb-check-upgrade.log"; exit 1; }
[ "$(in_root stat -c %U /home/oldschool/.local/share/qcring/sys.mdb)" = oldschool ] ||
  { echo "deb-check: the moved stores are not their owner's"; exit 1; }
[ "$pristine" = "$(installed)" ] || { echo "deb-check: /opt/qcring after the move differs from a fresh install"; exit 1; }
grep -q "moved the school's stores" "$build/deb-check-upgrade.log"
start_and_ask oldschool
grep -q -- "-- the school timetable" "$sysroot/home/oldschool/.local/share/qcring/Set.ini"
echo "deb-check: an older install's stores in /opt/qcring moved to ~oldschool/.local/share/qcring"

# A user who already has a data folder: the old stores stay where they are, nothing is lost.
old_stores teacher
before=$(fingerprint "$sysroot/opt/qcring")
teachers=$(cd "$sysroot/home/teacher/.local/share/qcring" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
reinstall
in_root test -f /opt/qcring/sys.mdb || { echo "deb-check: the old stores were removed"; exit 1; }
[ "$teachers" = "$(cd "$sysroot/home/teacher/.local/share/qcring" && find . -type f -print0 | sort -z | xargs -0 sha256sum)" ] ||
  { echo "deb-check: the upgrade changed a user's existing program folder"; exit 1; }
grep -q "stay there" "$build/deb-check-upgrade.log" || { echo "deb-check: no word about the stores left in place"; exit 1; }
echo "deb-check: with a data folder already there, the old stores stayed in /opt/qcring, as the upgrade said"
in_root sh -c 'cd /opt/qcring && rm -rf sys.mdb Set.ini 录音 铃声 升旗音乐.mp3 qcring.log && chown -R root:root .'
reinstall
[ "$pristine" = "$(installed)" ] || { echo "deb-check: a reinstall did not restore the package's files"; exit 1; }
for f in /var/lib/qcring/sys.mdb /home/teacher/.local/share/qcring/sys.mdb /root/.local/share/qcring/sys.mdb; do
  in_root test -f "$f" || { echo "deb-check: the upgrade lost $f"; exit 1; }
done
start_and_ask

# A removal stops the service and has systemd read its units again (the stand-in systemctl
# records it), so systemd does not warn that the unit changed on disk.
install -d "$sysroot/run/systemd/system"
cat >"$sysroot/usr/bin/systemctl" <<'EOF_SYSTEMCTL'
#!/bin/sh
echo "$*" >>/tmp/systemctl.log
exit 0
EOF_SYSTEMCTL
chmod 755 "$sysroot/usr/bin/systemctl"
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q qcring >>"$build/deb-check-apt.log"
grep -qx "daemon-reload" "$sysroot/tmp/systemctl.log" && in_root test ! -e /lib/systemd/system/qcring.service ||
  { echo "deb-check: the removal left the unit or did not reload systemd"; cat "$sysroot/tmp/systemctl.log"; exit 1; }
rm -rf "$sysroot/run/systemd" "$sysroot/usr/bin/systemctl" "$sysroot/tmp/systemctl.log"
echo "deb-check: a removal took the unit away and reloaded systemd"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q qcring >>"$build/deb-check-apt.log"
in_root test ! -e /var/lib/qcring || { echo "deb-check: purge left /var/lib/qcring"; exit 1; }
in_root test -f /home/teacher/.local/share/qcring/sys.mdb || { echo "deb-check: purge removed a user's stores"; exit 1; }
for f in /usr/bin/qcring /usr/bin/qcring-remote /usr/lib/tmpfiles.d/qcring.conf; do
  in_root test ! -e "$f" || { echo "deb-check: purge left $f"; exit 1; }
done
echo "deb-check: purge removed the service's folder and the links, and kept the users' own folders"
echo "deb-check: passed"
