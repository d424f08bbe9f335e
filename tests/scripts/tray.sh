# Shell functions for a StatusNotifierItem tray on the headless desktop's session bus (Debian's watcher and a host,
# a bar along the top) and for finding a program's icon in it. Sourced; the caller's array `pids` collects what
# start_tray starts, for the caller to stop.

# Polls a command for up to N tenths of a second, while process PID (0: none) runs; 2 once that process has ended.
wait_for() {
  local tries=$1 pid=$2; shift 2
  for (( ; tries > 0; tries-- )); do
    "$@" >/dev/null 2>&1 && return 0
    (( pid == 0 )) || kill -0 "$pid" 2>/dev/null || return 2
    sleep 0.1
  done
  return 1
}

watcher_property() {
  dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "string:$1"
}

# The items the watcher lists whose bus connection belongs to process PID.
registered_by() {
  local item name owner
  for item in $(watcher_property RegisteredStatusNotifierItems | tr -d '[]' | tr ',' ' '); do
    name=${item%%/*}
    owner=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk '{print $NF}')
    [ "$owner" = "$1" ] && echo "$item"
  done
}

# Starts the watcher and the host, their logs in folder DIR; ready once the host is registered.
start_tray() {
  status-notifier-watcher >"$1/watcher.log" 2>&1 &
  pids+=($!)
  if ! wait_for 100 0 watcher_property IsStatusNotifierHostRegistered; then
    echo "the tray's watcher did not start:"; cat "$1/watcher.log"; return 1
  fi
  NO_AT_BRIDGE=1 gtk-sni-tray-standalone --top --end --size 28 >"$1/host.log" 2>&1 &
  pids+=($!)
  if ! wait_for 100 0 sh -c 'dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher \
         /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
         string:IsStatusNotifierHostRegistered | grep -q true'; then
    echo "the tray's host did not register:"; cat "$1/host.log"; return 1
  fi
}
