# Wayland variants of the private headless desktop, sourced by scripts/headless-desktop when PELMIX_SESSION names
# a compositor:
#   sway    headless sway (WLR_BACKENDS=headless, pixman renderer) with swaybar as the tray's host
#   kwin    kwin_wayland --virtual
#   mutter  mutter --headless --virtual-monitor
#   gnome-shell  GNOME Shell (headless, one virtual monitor) with the AppIndicator extension as the tray's host, a
#           private system bus, and an extension of the desktop's own that lets scripts drive it (its unsafe mode)
#   plasma  KDE Plasma: the kwin desktop with Plasma's shell (plasmashell) as the program KWin starts, ready once its
#           panel's system tray registered as the tray's host
# Each gets a runtime folder of its own, the desktop's session bus and sound server, and Xwayland unless
# PELMIX_XWAYLAND=0 (sway only). PELMIX_OUTPUTS (default 1) gives the number of 1920×1080 outputs (sway, KWin).
# PELMIX_BAR (top, the default, or bottom) is the edge swaybar is docked at; waybar: waybar at the top in its place.
# The command then runs with WAYLAND_DISPLAY (an absolute path), XDG_SESSION_TYPE=wayland, DISPLAY when Xwayland
# runs, and SWAYSOCK under sway.
# Uses from the caller: $root, pids, wait_for.

# Waits until the compositor's start-up command wrote its environment, then takes WAYLAND_DISPLAY, DISPLAY and
# SWAYSOCK from it. The socket is named by path, so clients of another user or runtime folder reach it.
wayland_take_environment() {
  local name=$1 runtime=$2 log=$3
  if ! wait_for 300 test -s "$wayland_env"; then
    echo "headless-desktop: $name did not start" >&2; cat "$log" >&2; exit 1
  fi
  local wayland display swaysock xauthority
  wayland=$(sed -n 's/^WAYLAND_DISPLAY=//p' "$wayland_env")
  display=$(sed -n 's/^DISPLAY=//p' "$wayland_env")
  swaysock=$(sed -n 's/^SWAYSOCK=//p' "$wayland_env")
  xauthority=$(sed -n 's/^XAUTHORITY=//p' "$wayland_env")
  case "$wayland" in /*) ;; *) wayland="$runtime/$wayland" ;; esac
  export WAYLAND_DISPLAY="$wayland" XDG_SESSION_TYPE=wayland
  if [ -n "$display" ]; then export DISPLAY="$display"; else unset DISPLAY; fi
  if [ -n "$swaysock" ]; then export SWAYSOCK="$swaysock"; fi
  if [ -n "$xauthority" ]; then export XAUTHORITY="$xauthority"; else unset XAUTHORITY; fi
  # The ready command is stopped first, with the desktop's other helpers.
  pids+=("$(cat "$wayland_env.pid")")
  # Xwayland may still be starting when the compositor runs its command: ready once root's client gets in.
  if [ -n "$display" ] && ! wait_for 300 xdpyinfo; then
    echo "headless-desktop: $name's Xwayland did not admit root" >&2; cat "$log" >&2; exit 1
  fi
}

# The command each compositor runs once it is up: waits for Xwayland to accept this user (when one runs) and
# writes the environment the compositor gave it to $wayland_env.
wayland_env="$root/wayland-env"
wayland_ready_script() {
  local admit_root=$1
  cat >"$root/wayland-ready" <<EOF
#!/bin/sh
if [ -n "\$DISPLAY" ]; then
  tries=300
  until xhost ${admit_root} >>"$wayland_env.log" 2>&1; do
    tries=\$((tries - 1)); [ \$tries -gt 0 ] || break
    sleep 0.1
  done
fi
echo \$\$ >"$wayland_env.pid"
env >"$wayland_env.tmp" && mv "$wayland_env.tmp" "$wayland_env"
# mutter ends when its command ends: this one stays until the desktop ends it (its process id is in
# $wayland_env.pid), or until the compositor or the desktop's folder is gone. sway runs its command through a shell of
# its own that waits for it, so there the parent outlives the compositor and only the other two end the loop.
while kill -0 \$PPID 2>/dev/null && [ -e "$wayland_env" ]; do sleep 1; done
EOF
  chmod 755 "$root/wayland-ready"
}

start_sway() {
  # sway refuses to run as root: it runs as nobody, in folders nobody owns, and root's clients reach its sockets by
  # path (root passes any file permission) and its Xwayland through xhost.
  local user=65534 group=65534
  local runtime="$root/sway-runtime" home="$root/sway-home"
  chmod 711 "$root"
  mkdir -p "$runtime" "$home"
  chown "$user:$group" "$runtime" "$home"
  chmod 700 "$runtime"
  wayland_env="$home/wayland-env"
  local xwayland=enable
  [ "${PELMIX_XWAYLAND:-1}" = 0 ] && xwayland=disable
  wayland_ready_script "+si:localuser:root"
  local bar=${PELMIX_BAR:-top} barline=""
  if [ "$bar" = waybar ]; then
    # Only its tray, as its own watcher's host; sway starts it with the bar's id and its IPC reports the position.
    printf '{"layer": "top", "position": "top", "height": 26, "modules-right": ["clock", "tray"],
      "tray": {"spacing": 6}}\n' >"$root/waybar.json"
    # sway runs the bar command as one program name, with the bar's id after it.
    printf '#!/bin/sh\nexec waybar -c %s "$@"\n' "$root/waybar.json" >"$root/waybar"
    chmod 644 "$root/waybar.json"; chmod 755 "$root/waybar"
    bar=top barline="swaybar_command $root/waybar"
  fi
  cat >"$root/sway.conf" <<EOF
output * resolution 1920x1080
xwayland $xwayland
default_border none
bar {
  position $bar
  $barline
  status_command while true; do date +%T; sleep 60; done
  tray_output *
}
exec $root/wayland-ready
EOF
  chmod 644 "$root/sway.conf"
  : >"$root/sway.log"; chown "$user:$group" "$root/sway.log"
  # Its session bus is the desktop's (the bus admits both users), so swaybar's tray watcher is there.
  env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
      WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
      WLR_HEADLESS_OUTPUTS="${PELMIX_OUTPUTS:-1}" XDG_SESSION_TYPE=wayland \
      setpriv --reuid="$user" --regid="$group" --clear-groups \
      sway --config "$root/sway.conf" >>"$root/sway.log" 2>&1 &
  pids+=($!)
  wayland_take_environment sway "$runtime" "$root/sway.log"
}

start_kwin() {
  # The installed binary carries a file capability (CAP_SYS_NICE) that this kind of machine refuses to execute: a
  # copy without it, under the same name, runs.
  mkdir -p "$root/bin"
  cp /usr/bin/kwin_wayland "$root/bin/kwin_wayland"
  wayland_ready_script "+si:localuser:root"
  # Four virtual desktops in a row, as the X11 desktop has.
  printf '[Desktops]\nNumber=4\nRows=1\n' >"$XDG_CONFIG_HOME/kwinrc"
  local xwayland=(--xwayland)
  [ "${PELMIX_XWAYLAND:-1}" = 0 ] && xwayland=()
  # PELMIX_KWIN_CHECKS=1: KWin offers its restricted globals (fake input, window management) only to executables
  # an installed desktop entry names, as on a user's desktop; by default every client gets them.
  if [ "${PELMIX_KWIN_CHECKS:-0}" = 1 ]; then
    KWIN_COMPOSE=Q QT_QPA_PLATFORM= "$root/bin/kwin_wayland" --virtual "${xwayland[@]}" --width 1920 --height 1080 \
        --output-count "${PELMIX_OUTPUTS:-1}" --socket pelmix-wayland --no-lockscreen --no-global-shortcuts \
        "$root/${kwin_child:-wayland-ready}" >"$root/kwin.log" 2>&1 &
  else
    KWIN_COMPOSE=Q KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM= "$root/bin/kwin_wayland" --virtual "${xwayland[@]}" --width 1920 --height 1080 \
        --output-count "${PELMIX_OUTPUTS:-1}" --socket pelmix-wayland --no-lockscreen --no-global-shortcuts \
        "$root/${kwin_child:-wayland-ready}" >"$root/kwin.log" 2>&1 &
  fi
  pids+=($!)
  wayland_take_environment kwin "$XDG_RUNTIME_DIR" "$root/kwin.log"
}

start_mutter() {
  wayland_ready_script "+si:localuser:root"
  # Four fixed workspaces (mutter's default adds and removes them as windows come and go), in a settings file of
  # the desktop's own.
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  printf '[org/gnome/mutter]\ndynamic-workspaces=false\n\n[org/gnome/desktop/wm/preferences]\nnum-workspaces=4\n' \
    >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
  export GSETTINGS_BACKEND=keyfile
  local monitors=()
  local i
  for (( i = 0; i < ${PELMIX_OUTPUTS:-1}; i++ )); do monitors+=(--virtual-monitor 1920x1080); done
  mutter --headless --wayland "${monitors[@]}" --wayland-display pelmix-wayland -- "$root/wayland-ready" \
      >"$root/mutter.log" 2>&1 &
  pids+=($!)
  wayland_take_environment mutter "$XDG_RUNTIME_DIR" "$root/mutter.log"
}

start_gnome_shell() {
  # Its login manager client ends the shell without a system bus: a private one.
  sed -e 's|<type>session</type>|<type>system</type>|' -e "s|$root/bus<|$root/system-bus<|" "$root/bus.conf" \
    >"$root/system-bus.conf"
  dbus-daemon --config-file="$root/system-bus.conf" --nofork --print-address=5 5>"$root/system-bus-address" &
  pids+=($!)
  if ! wait_for 100 test -s "$root/system-bus-address"; then
    echo "headless-desktop: the system bus did not start" >&2; exit 1
  fi
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/system-bus"
  # The extension of its own: unsafe mode, in which the shell answers Eval and screenshots to scripts.
  local own="$XDG_DATA_HOME/gnome-shell/extensions/unsafe@pelmix.test"
  mkdir -p "$own"
  printf '{"uuid": "unsafe@pelmix.test", "name": "Unsafe mode", "description": "Test desktop", "shell-version": ["43"]}\n' \
    >"$own/metadata.json"
  printf 'function init() {\n  return {enable() { global.context.unsafe_mode = true; }, disable() {}};\n}\n' \
    >"$own/extension.js"
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  printf "[org/gnome/shell]\nenabled-extensions=['ubuntu-appindicators@ubuntu.com', 'unsafe@pelmix.test']\n" \
    >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
  printf "welcome-dialog-last-shown-version='999'\n\n[org/gnome/mutter]\ndynamic-workspaces=false\n" \
    >>"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
  export GSETTINGS_BACKEND=keyfile XDG_CURRENT_DESKTOP=GNOME
  XDG_SESSION_TYPE=wayland gnome-shell --headless --wayland --virtual-monitor 1920x1080 \
      --wayland-display pelmix-wayland >"$root/gnome-shell.log" 2>&1 &
  local shell=$!
  pids+=($shell)
  eval_shell() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method org.gnome.Shell.Eval "$1"
  }
  # Ready once it answers scripts and the extension's watcher is on the bus; Xwayland's display from the shell.
  if ! wait_while_running "$shell" 600 sh -c "gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval 'global.context.unsafe_mode' | grep -q \"(true, 'true')\"" ||
     ! wait_while_running "$shell" 300 dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
        /StatusNotifierWatcher org.freedesktop.DBus.Peer.Ping; then
    echo "headless-desktop: GNOME Shell did not start" >&2; tail -n 30 "$root/gnome-shell.log" >&2; exit 1
  fi
  shell_env() { eval_shell "imports.gi.GLib.getenv(\"$1\")" | sed -n "s/^(true, '\"\(.*\)\"')$/\1/p"; }
  local display xauthority
  display=$(shell_env DISPLAY) xauthority=$(shell_env XAUTHORITY)
  export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/pelmix-wayland" XDG_SESSION_TYPE=wayland
  if [ -n "$display" ]; then export DISPLAY="$display"; fi
  if [ -n "$xauthority" ]; then export XAUTHORITY="$xauthority"; fi
  dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    >/dev/null 2>&1
  if [ -n "$display" ] && ! wait_for 300 xdpyinfo; then
    echo "headless-desktop: GNOME Shell's Xwayland does not answer on $display" >&2; exit 1
  fi
  # The shell starts in its overview, where no window has the keyboard; a user leaves it for the desktop first.
  if ! wait_while_running "$shell" 300 sh -c "gdbus call --session --dest org.gnome.Shell --object-path \
        /org/gnome/Shell --method org.gnome.Shell.Eval 'const o = imports.ui.main.overview; o.hide(); o.visible' \
        | grep -q \"(true, 'false')\""; then
    echo "headless-desktop: GNOME Shell's overview did not close" >&2; exit 1
  fi
}

start_plasma() {
  # The shell runs on KWin's Wayland display with Qt Quick's software renderer; the session bus's activated services
  # (KDE's activity manager, kded with the tray's watcher) need the display too, so they learn it first.
  cat >"$root/plasma-ready" <<EOF
#!/bin/sh
export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 QT_QPA_PLATFORM=wayland
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP KDE_FULL_SESSION \\
  KDE_SESSION_VERSION XDG_SESSION_TYPE XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME \\
  >>"$root/plasmashell.log" 2>&1
QT_QUICK_BACKEND=software plasmashell --no-respawn >>"$root/plasmashell.log" 2>&1 &
echo \$! >"$root/plasmashell.pid"
exec "$root/wayland-ready"
EOF
  chmod 755 "$root/plasma-ready"
  kwin_child=plasma-ready start_kwin
  pids+=("$(cat "$root/plasmashell.pid")")
  export XDG_CURRENT_DESKTOP=KDE
  if ! wait_for 900 sh -c 'dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
        /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:IsStatusNotifierHostRegistered | grep -q "boolean true"'; then
    echo "headless-desktop: Plasma's shell did not register its tray" >&2; tail -n 30 "$root/plasmashell.log" >&2
    exit 1
  fi
}

# A session bus both root and the compositor's user may use (sway runs as another user). Plasma's also starts the
# services its shell asks for (the activity manager, kded) as a desktop's bus does.
wayland_bus_config() {
  cat >"$root/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$root/bus</listen>
  <auth>EXTERNAL</auth>
$([ "${PELMIX_SESSION:-}" = plasma ] && echo '  <standard_session_servicedirs/>')
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

start_wayland_session() {
  case "$1" in
    sway) start_sway ;;
    kwin) start_kwin ;;
    mutter) start_mutter ;;
    plasma) start_plasma ;;
    gnome-shell) start_gnome_shell ;;
    *) echo "headless-desktop: unknown PELMIX_SESSION '$1' (x11, sway, kwin, mutter, plasma or gnome-shell)" >&2
       exit 2 ;;
  esac
}
