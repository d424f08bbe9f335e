#!/usr/bin/env bash
# Starts and ends every variant of the private headless desktop and checks that none leaves a process behind: each
# helper of a desktop runs with the desktop's temporary folder in its command line or environment, so a process that
# names the folder once the desktop has ended is a leftover.
#   desktop-leftovers.sh PATH-TO-headless-desktop
set -uo pipefail
desktop=$1
failed=0
variants=(
  "PELMIX_SESSION=x11"
  "PELMIX_SESSION=x11 PELMIX_WM=xfwm4"
  "PELMIX_SESSION=x11 PELMIX_SOUND=pipewire"
  "PELMIX_SESSION=sway"
  "PELMIX_SESSION=sway PELMIX_XWAYLAND=0"
  "PELMIX_SESSION=kwin"
  "PELMIX_SESSION=mutter"
)
for variant in "${variants[@]}"; do
  home=$(env $variant "$desktop" sh -c 'echo "$HOME"' 2>/dev/null | tail -n1)
  root=${home%/home}
  if [ -z "$home" ] || [ "$root" = "$home" ]; then
    echo "FAIL $variant: the desktop did not start"; failed=1; continue
  fi
  left=
  for (( tries = 50; tries > 0; tries-- )); do
    left=$(pgrep -a -f -- "$root")
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "FAIL $variant: still running 5 s after the desktop ended:"; echo "$left"; failed=1
    pkill -f -- "$root"
  else
    echo "ok   $variant"
  fi
done
exit $failed
