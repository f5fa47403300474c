#!/bin/sh
# Installs or uninstalls the quota courier as a per-user agent.
#
#   install.sh --binary PATH --claude-bin PATH --config-file PATH --mailbox PATH
#              --install-dir PATH [--profile-directory PATH]
#   install.sh --uninstall --mailbox PATH --install-dir PATH
#
# The installer runs this with HOME, PATH and proxy variables only, and standard streams on
# /dev/null; the exit status is all it reads. Neither mode touches the claude program, its
# configuration or its login.
set -eu
umask 077

label=com.brenlo.lumoGauge.claude-refresh

fail() {
  printf 'install.sh: %s\n' "$*" >&2
  exit 1
}

# The helper copies PATH into the agent's environment, so it gets the caller's PATH as it
# came; the script's own tools are found on the system path first.
caller_path=${PATH-}
PATH=/usr/bin:/bin:/usr/sbin:/sbin${PATH:+:$PATH}
export PATH

case ${HOME-} in
  /*) ;;
  *) fail "HOME must be an absolute path" ;;
esac

mode=install
binary='' claude_bin='' config_file='' mailbox='' install_dir='' profile_directory=''
seen=' '
while [ $# -gt 0 ]; do
  option=$1
  case $seen in
    *" $option "*) fail "$option given twice" ;;
  esac
  seen="$seen$option "
  case $option in
    --uninstall)
      mode=uninstall
      shift
      continue
      ;;
    --binary | --claude-bin | --config-file | --mailbox | --install-dir | --profile-directory) ;;
    *) fail "unknown option: $option" ;;
  esac
  [ $# -ge 2 ] || fail "$option needs a value"
  case $2 in
    /*) ;;
    *) fail "$option needs an absolute path" ;;
  esac
  case $option in
    --binary) binary=$2 ;;
    --claude-bin) claude_bin=$2 ;;
    --config-file) config_file=$2 ;;
    --mailbox) mailbox=$2 ;;
    --install-dir) install_dir=$2 ;;
    --profile-directory) profile_directory=$2 ;;
  esac
  shift 2
done

[ -n "$mailbox" ] || fail "--mailbox is required"
[ -n "$install_dir" ] || fail "--install-dir is required"
if [ "$mode" = install ]; then
  [ -n "$binary" ] || fail "--binary is required"
  [ -n "$claude_bin" ] || fail "--claude-bin is required"
  [ -n "$config_file" ] || fail "--config-file is required"
else
  for option in --binary --claude-bin --config-file --profile-directory; do
    case $seen in
      *" $option "*) fail "$option is not an uninstall option" ;;
    esac
  done
fi

bundle_launchctl="$(dirname "$0")/../Native/launchctl"
installed_helper="$install_dir/quota-courier"
installed_launchctl="$install_dir/launchctl"
# Fixed below HOME, whatever the XDG variables say: the installer looks for it only there.
agent_dir=$HOME/.config/lumoGauge/LaunchAgents
plist="$agent_dir/$label.plist"
manifest="$mailbox/manifest.json"
uid=$(id -u)
service="gui/$uid/$label"

# Temporary files of this script (made by mktemp under these names) and of the helper's own
# atomic replacements of the two files it writes. The installer runs one script at a time, so
# any such file is this run's or was left by a run that was killed (SIGKILL ends a script
# before its trap can run); every run removes them on its way out and the next one on its way in.
remove_temporaries() {
  for temporary in "$install_dir"/.quota-courier.tmp.* "$install_dir"/.launchctl.tmp.* \
    "$mailbox"/.manifest.json.*.tmp "$agent_dir/.$label.plist".*.tmp; do
    if [ -e "$temporary" ] || [ -L "$temporary" ]; then
      rm -f "$temporary"
    fi
  done
}

# The identity (inode number) of the file at $1, empty when there is none. The helper replaces
# a file by renaming a new one over it, so a changed identity means this run wrote it.
identity() {
  if [ -e "$1" ]; then
    # shellcheck disable=SC2012 # only the number before the name is read
    ls -di "$1" | awk '{ print $1 }'
  fi
}

# Set once preparation has started: from then on a failed run removes what it wrote, so that
# the installer does not take a failed install for an installation.
manifest_before='' plist_before='' preparing=false

remove_written() {
  if [ -e "$manifest" ] && [ "$(identity "$manifest")" != "$manifest_before" ]; then
    rm -f "$manifest"
  fi
  if [ -e "$plist" ] && [ "$(identity "$plist")" != "$plist_before" ]; then
    rm -f "$plist"
  fi
}

on_exit() {
  status=$?
  trap - EXIT
  if [ "$status" -ne 0 ] && [ "$preparing" = true ]; then
    remove_written
  fi
  remove_temporaries
  exit "$status"
}
trap on_exit EXIT
# The runner stops the script's group with SIGTERM before SIGKILL: leave through on_exit.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The system's launchctl where there is one; else our stand-in.
system_launchctl() {
  for candidate in /bin/launchctl /usr/bin/launchctl; do
    if [ -x "$candidate" ]; then
      printf '%s\n' "$candidate"
      return 0
    fi
  done
  return 1
}

is_executable_file() {
  [ -f "$1" ] && [ -x "$1" ]
}

# A directory of this script's: never a link, owned by the user, and private (mode 0700 set
# here, as the helper does with its own directories).
private_directory() {
  mkdir -p "$1" || fail "cannot create $1"
  if [ ! -d "$1" ] || [ -L "$1" ]; then
    fail "$1 is not a directory"
  fi
  [ -O "$1" ] || fail "$1 is not owned by the user"
  chmod 700 "$1" || fail "cannot make $1 private"
}

# Copies $1 to $2 under a temporary name first, so $2 is never seen half-written and a running
# copy keeps its file.
install_file() {
  temporary=$(mktemp "$(dirname "$2")/.$(basename "$2").tmp.XXXXXX") || fail "cannot install $2"
  if cp "$1" "$temporary" && chmod 700 "$temporary" && mv -f "$temporary" "$2"; then
    return 0
  fi
  rm -f "$temporary"
  fail "cannot install $2"
}

# True when the agent is loaded, false when launchctl says it is not (exit 3). Any other
# answer means the state could not be read, and the agent may well be running.
loaded() {
  answer=0
  "$launchctl" print "$service" >/dev/null 2>&1 || answer=$?
  case $answer in
    0) return 0 ;;
    3) return 1 ;;
    *) fail "cannot tell whether $label is loaded (launchctl print: $answer)" ;;
  esac
}

unload() {
  if ! "$launchctl" bootout "$service" 2>/dev/null; then
    # Not loaded is what was wanted; anything else still loaded is a failure.
    if loaded; then
      fail "cannot unload $label"
    fi
  fi
}

log_directory() {
  case ${XDG_STATE_HOME-} in
    /*) state=$XDG_STATE_HOME ;;
    *) state=$HOME/.local/state ;;
  esac
  printf '%s\n' "$state/lumoGauge/logs"
}

install() {
  is_executable_file "$binary" || fail "$binary is not an executable file"
  private_directory "$install_dir"
  private_directory "$agent_dir"
  remove_temporaries
  install_file "$binary" "$installed_helper"
  if launchctl=$(system_launchctl); then
    rm -f "$installed_launchctl"
  else
    is_executable_file "$bundle_launchctl" || fail "no launchctl in the bundle"
    install_file "$bundle_launchctl" "$installed_launchctl"
    launchctl=$installed_launchctl
  fi

  set -- --prepare-installation --mailbox "$mailbox" --claude-bin "$claude_bin" \
    --config-file "$config_file"
  if [ -n "$profile_directory" ]; then
    set -- "$@" --profile-directory "$profile_directory"
  fi
  manifest_before=$(identity "$manifest")
  plist_before=$(identity "$plist")
  preparing=true
  PATH=$caller_path "$installed_helper" "$@" --helper-executable "$installed_helper" \
    --launch-agent-plist "$plist" --log-directory "$(log_directory)" ||
    fail "preparing the installation failed"

  unload
  "$launchctl" bootstrap "gui/$uid" "$plist" || fail "cannot load $label"
  preparing=false
}

uninstall() {
  if launchctl=$(system_launchctl); then
    :
  elif is_executable_file "$installed_launchctl"; then
    launchctl=$installed_launchctl
  elif is_executable_file "$bundle_launchctl"; then
    launchctl=$bundle_launchctl
  else
    fail "no launchctl to unload $label with"
  fi
  unload
  remove_temporaries
  rm -f "$plist" "$installed_helper" "$installed_launchctl" "$manifest"
  rmdir "$install_dir" 2>/dev/null || :
  for left in "$plist" "$installed_helper" "$installed_launchctl" "$manifest"; do
    if [ -e "$left" ] || [ -L "$left" ]; then
      fail "cannot remove $left"
    fi
  done
}

"$mode"
