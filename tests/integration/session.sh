#!/usr/bin/env bash
# Runs a command inside a private desktop session for the integration tests: its own D-Bus session bus,
# an Xvfb screen, the accessibility bus with accessibility switched on, and an unlocked keyring, all in a
# throw-away home folder. Everything it starts is ended when the command ends.
set -u

if [ -z "${BREVANTO_IN_SESSION:-}" ]; then
  export BREVANTO_IN_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${session_home:-}" ] && rm -rf "$session_home"
}
trap cleanup EXIT

session_home=$(mktemp -d /tmp/brevanto-session.XXXXXX)
export HOME="$session_home/home"
export XDG_RUNTIME_DIR="$session_home/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# A free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp +extension XTEST +extension XInputExtension >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

launcher=$(ls /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher 2>/dev/null | head -1)
"$launcher" --launch-immediately --a11y=1 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
  sleep 0.05
done
# Say it once more over the bus: the launcher stores it in the desktop settings, so a settings backend that
# starts later cannot switch accessibility back off.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 || true
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0 GTK_A11Y=atspi

# A login keyring stored unencrypted (the plain keyring format), so no password prompt is ever needed.
mkdir -p "$XDG_DATA_HOME/keyrings"
printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
  >"$XDG_DATA_HOME/keyrings/login.keyring"
printf 'login' >"$XDG_DATA_HOME/keyrings/default"
chmod -R go-rwx "$XDG_DATA_HOME/keyrings"
dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR XDG_DATA_HOME XDG_CONFIG_HOME HOME >/dev/null 2>&1 || true
eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
keyring_pid=${GNOME_KEYRING_PID:-}
[ -n "$keyring_pid" ] && pids+=("$keyring_pid")
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

"$@"
