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
agent_dir=$HOME/.config/lumoGauge/LaunchAgents
plist="$agent_dir/$label.plist"
uid=$(id -u)
service="gui/$uid/$label"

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

# A directory of this script's (new ones 0700 through the umask), never a link elsewhere.
private_directory() {
  mkdir -p "$1"
  if [ ! -d "$1" ] || [ -L "$1" ]; then
    fail "$1 is not a directory"
  fi
}

# Copies $1 to $2 under a temporary name first, so $2 is never seen half-written and a running
# copy keeps its file.
install_file() {
  temporary="$(dirname "$2")/.$(basename "$2").$$"
  rm -f "$temporary"
  if cp "$1" "$temporary" && chmod 700 "$temporary" && mv -f "$temporary" "$2"; then
    return 0
  fi
  rm -f "$temporary"
  fail "cannot install $2"
}

loaded() {
  "$launchctl" print "$service" >/dev/null 2>&1
}

unload() {
  if ! "$launchctl" bootout "$service" 2>/dev/null; then
    # Not loaded is what was wanted; anything else still loaded is a failure.
    ! loaded || fail "cannot unload $label"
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
  install_file "$binary" "$installed_helper"
  if launchctl=$(system_launchctl); then
    rm -f "$installed_launchctl"
  else
    is_executable_file "$bundle_launchctl" || fail "no launchctl in the bundle"
    install_file "$bundle_launchctl" "$installed_launchctl"
    launchctl=$installed_launchctl
  fi
  private_directory "$agent_dir"

  set -- --prepare-installation --mailbox "$mailbox" --claude-bin "$claude_bin" \
    --config-file "$config_file"
  if [ -n "$profile_directory" ]; then
    set -- "$@" --profile-directory "$profile_directory"
  fi
  PATH=$caller_path "$installed_helper" "$@" --helper-executable "$installed_helper" \
    --launch-agent-plist "$plist" --log-directory "$(log_directory)" ||
    fail "preparing the installation failed"

  unload
  "$launchctl" bootstrap "gui/$uid" "$plist" || fail "cannot load $label"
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
  rm -f "$plist" "$installed_helper" "$installed_launchctl" "$mailbox/manifest.json"
  rmdir "$install_dir" 2>/dev/null || :
  for left in "$plist" "$installed_helper" "$installed_launchctl" "$mailbox/manifest.json"; do
    if [ -e "$left" ] || [ -L "$left" ]; then
      fail "cannot remove $left"
    fi
  done
}

"$mode"
