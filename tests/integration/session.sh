#!/usr/bin/env bash
# Runs a command inside a private desktop session for the integration tests: its own D-Bus session bus, an
# Xvfb screen with a window manager, the accessibility bus with accessibility switched on (also published on
# the root window, where Qt 5 applications look for it), and an unlocked keyring, all in a throw-away home
# folder. Everything it starts is ended when the command ends.
#
# The session is hermetic: its bus activates only the services listed in its own services folder, never
# what happens to be installed on the machine (a desktop portal, a settings daemon, a file-system daemon).
# A test that wants a portal brings its own stand-in. Every wait for a part of the session is a condition
# with a generous bound; a part that never comes up ends the session with a message instead of letting the
# tests fail later for a reason that is hard to see.
#
#   session.sh [--compositor] COMMAND...
#
# --compositor also runs a compositing manager (xcompmgr), in a session of its own even when called from
# inside another session, so that tests which need one never change what the other tests see.
set -u

want_compositor=0
if [ "${1:-}" = "--compositor" ]; then
  want_compositor=1
  shift
  unset BREVANTO_IN_SESSION
fi

fail() {
  echo "session.sh: $*" >&2
  exit 1
}

# wait_for SECONDS DESCRIPTION COMMAND...: polls COMMAND until it succeeds, or fails the session.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$deadline" ] && fail "$what did not come up within ${seconds} s"
    sleep 0.05
  done
}

if [ -z "${BREVANTO_IN_SESSION:-}" ]; then
  session_home=$(mktemp -d /tmp/brevanto-session.XXXXXX)
  mkdir -p "$session_home/dbus-services"
  # Services the session may start on demand: the keyring's password prompter and the settings store,
  # both of which keep their state in the throw-away home.
  for name in org.gnome.keyring.SystemPrompter org.gnome.keyring.PrivatePrompter ca.desrt.dconf; do
    [ -f "/usr/share/dbus-1/services/$name.service" ] && cp "/usr/share/dbus-1/services/$name.service" \
      "$session_home/dbus-services/"
  done
  cat >"$session_home/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$session_home</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$session_home/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="service_start_timeout">30000</limit>
</busconfig>
EOF
  export BREVANTO_IN_SESSION=1 BREVANTO_SESSION_HOME="$session_home" BREVANTO_SESSION_COMPOSITOR=$want_compositor
  dbus-run-session --config-file="$session_home/session-bus.conf" -- "$0" "$@"
  status=$?
  rm -rf "$session_home"
  exit $status
fi

session_home=${BREVANTO_SESSION_HOME:?}
want_compositor=${BREVANTO_SESSION_COMPOSITOR:-$want_compositor}
unset BREVANTO_SESSION_HOME BREVANTO_SESSION_COMPOSITOR

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

export HOME="$session_home/home"
export XDG_RUNTIME_DIR="$session_home/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
export XDG_CACHE_HOME="$HOME/.cache"
# Desktop-wide folders stay the system's (applications, icons, Apertium's data); nothing from the user
# who runs the tests is read.
export XDG_CONFIG_DIRS=/etc/xdg
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DESKTOP_SESSION GTK_MODULES
unset SESSION_MANAGER GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# A free display number: Xvfb takes the first one nobody holds and writes it to the file we give it.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp +extension XTEST +extension XInputExtension \
  +extension Composite 3>"$session_home/display" >/dev/null 2>&1 &
pids+=($!)
wait_for 30 "Xvfb" test -s "$session_home/display"
export DISPLAY=":$(head -1 "$session_home/display")"
wait_for 30 "the X server" xdpyinfo

# A light window manager, as on a real desktop: it sets _NET_ACTIVE_WINDOW, gives new windows the focus
# and places them where they ask. Windows are undecorated, so a window asked for at (x, y) shows its
# content at (x, y).
if command -v openbox >/dev/null; then
  mkdir -p "$XDG_CONFIG_HOME/openbox"
  cat >"$XDG_CONFIG_HOME/openbox/rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <theme><keepBorder>no</keepBorder><animateIconify>no</animateIconify></theme>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse>
    <dragThreshold>1</dragThreshold>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Middle" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
  <applications><application class="*"><decor>no</decor></application></applications>
</openbox_config>
EOF
  # Its output is kept, and shown when it does not come up. One that ended before it took the screen is
  # started again, a few times at most.
  start_window_manager() {
    openbox --sm-disable --config-file "$XDG_CONFIG_HOME/openbox/rc.xml" >>"$session_home/openbox.log" 2>&1 &
    wm_pid=$!
    pids+=($wm_pid)
  }
  window_manager_fails() {
    cat "$session_home/openbox.log" >&2 2>/dev/null
    fail "$@"
  }
  start_window_manager
  wm_starts=1
  wm_deadline=$((SECONDS + 60))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    if ! kill -0 "$wm_pid" 2>/dev/null; then
      [ "$wm_starts" -ge 3 ] && window_manager_fails "the window manager ended $wm_starts times before it came up"
      echo "session.sh: the window manager ended before it came up; starting it again" >&2
      wm_starts=$((wm_starts + 1))
      start_window_manager
    fi
    [ "$SECONDS" -ge "$wm_deadline" ] && window_manager_fails "the window manager did not come up within 60 s"
    sleep 0.05
  done
else
  echo "session.sh: openbox is not installed; running without a window manager" >&2
fi

if [ "$want_compositor" = 1 ]; then
  command -v xcompmgr >/dev/null || fail "xcompmgr is not installed"
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  wait_for 30 "the compositing manager" /usr/bin/python3 -c "import sys, gi; gi.require_version('Gdk', '3.0')
from gi.repository import Gdk
sys.exit(0 if Gdk.Screen.get_default().is_composited() else 1)"
fi

dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME HOME \
  >/dev/null 2>&1 || true

launcher=$(ls /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher 2>/dev/null | head -1)
[ -n "$launcher" ] || fail "at-spi-bus-launcher is not installed"
"$launcher" --launch-immediately --a11y=1 >/dev/null 2>&1 &
pids+=($!)
a11y_address() {
  dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null |
    tr -d ' \n'
}
wait_for 30 "the accessibility bus" sh -c "[ -n \"\$(dbus-send --session --print-reply=literal \
  --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null)\" ]"
# Say it once more over the bus: the launcher stores it in the desktop settings, so a settings backend that
# starts later cannot switch accessibility back off.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 || true
# Toolkits that look for the accessibility bus on the root window (Qt 5) find it there.
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$(a11y_address)" || fail "could not publish AT_SPI_BUS"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0 GTK_A11Y=atspi

# A login keyring stored unencrypted (the plain keyring format), so no password prompt is ever needed.
mkdir -p "$XDG_DATA_HOME/keyrings"
printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
  >"$XDG_DATA_HOME/keyrings/login.keyring"
printf 'login' >"$XDG_DATA_HOME/keyrings/default"
chmod -R go-rwx "$XDG_DATA_HOME/keyrings"
eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
keyring_pid=${GNOME_KEYRING_PID:-}
[ -n "$keyring_pid" ] && pids+=("$keyring_pid")
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
wait_for 30 "the keyring" dbus-send --session --print-reply --dest=org.freedesktop.secrets \
  /org/freedesktop/secrets org.freedesktop.DBus.Peer.Ping

"$@"
