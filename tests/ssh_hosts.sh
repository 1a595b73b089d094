#!/usr/bin/env bash
# Two ssh "hosts" on this machine for the sharded-run test: one sshd per host
# on loopback, with every file of theirs and of their clients (host key,
# client keys, authorized_keys, sshd configs, ssh_config, known_hosts, pid
# files, logs) under DIR, so nothing of the machine's own ssh configuration,
# nor of the user's ~/.ssh, is read or changed.
#
# Usage: tests/ssh_hosts.sh start DIR   # prints the ssh_config to use (ssh -F)
#        tests/ssh_hosts.sh stop DIR
#
# What stands for what: the ssh_config names three hosts,
#   tessera_a, tessera_b   the user on two sshd of their own, each with sshd's
#                          default limits as a real host has them (a host sees
#                          only the connections made to it); each host's key
#                          line enters that host's login directory DIR/home_a
#                          or DIR/home_b (and makes it the session's HOME)
#                          before the login shell runs the command, so two
#                          hosts share no files and neither writes to the
#                          user's real home;
#   tessera_refused        host a's sshd with a key it does not accept: a host
#                          whose login is refused.
# start installs openssh-server and openssh-client when missing and fails
# with sshd's log when a host does not answer.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
command=${1:?start or stop}
dir=${2:?the hosts directory}

die() {
  echo "ssh_hosts: $*" >&2
  local log
  for log in "$dir"/sshd_*.log "$dir"/sshd_*.stderr "$dir"/probe.stderr; do
    [[ -s $log ]] || continue
    echo "----- $log" >&2
    tail -n 40 "$log" >&2
  done
  exit 1
}

running() { [[ -f $1 ]] && kill -0 "$(cat "$1")" 2>/dev/null; }

stop() {
  local host pid
  for host in a b; do
    [[ -f $dir/sshd_$host.pid ]] || continue
    pid=$(cat "$dir/sshd_$host.pid")
    if [[ $pid =~ ^[0-9]+$ ]]; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/sshd_$host.pid"
  done
}

# A port nobody listens on, away from the well-known ones. Another process
# may still take it before sshd binds: start_host then tries another.
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  die "no free port found"
}

# The client side: everything explicit, so that neither /etc/ssh/ssh_config
# nor ~/.ssh (which may not exist, with or without HOME) takes part.
write_ssh_config() {
  local port_a=$1 port_b=$2
  local common="  HostName 127.0.0.1
  User $user
  IdentitiesOnly yes
  IdentityAgent none
  BatchMode yes
  PasswordAuthentication no
  KbdInteractiveAuthentication no
  StrictHostKeyChecking yes
  UserKnownHostsFile $dir/known_hosts
  GlobalKnownHostsFile /dev/null
  HostKeyAlias tessera_hosts
  ConnectTimeout 10
  LogLevel ERROR"
  cat >"$dir/ssh_config" <<EOF
Host tessera_a
  Port $port_a
  IdentityFile $dir/client_key
$common

Host tessera_b
  Port $port_b
  IdentityFile $dir/client_key
$common

Host tessera_refused
  Port $port_a
  IdentityFile $dir/stranger_key
$common
EOF
  echo "tessera_hosts $(cut -d' ' -f1,2 "$dir/host_key.pub")" >"$dir/known_hosts"
}

# One host's login: the key line's command enters the host's directory, then
# runs what the client asked for through the login shell, as sshd itself
# would have done (sshd has set SHELL, USER and the rest).
authorized_line() {
  local home=$1
  printf 'command="cd %s && HOME=%s && export HOME && exec \\"$SHELL\\" -c \\"$SSH_ORIGINAL_COMMAND\\"",no-port-forwarding,no-agent-forwarding,no-X11-forwarding %s\n' \
    "$home" "$home" "$(cat "$dir/client_key.pub")"
}

# start_host NAME: host NAME's sshd on a free port (written to DIR/port_NAME).
# Another process may take the port before sshd binds it; sshd then ends at
# once, and the next attempt takes another port.
start_host() {
  local host=$1 port
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    # UsePAM and StrictModes off: an sshd that is not root can only log in
    # its own user, without PAM, and the keys lie in a directory that may be
    # open to others (a temporary one).
    cat >"$dir/sshd_$host.config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile $dir/sshd_$host.pid
AuthorizedKeysFile $dir/authorized_keys_$host
AuthorizedPrincipalsFile none
AllowUsers $user
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
PrintMotd no
PrintLastLog no
PermitUserEnvironment no
X11Forwarding no
AllowTcpForwarding no
LogLevel VERBOSE
EOF
    "$sshd" -t -f "$dir/sshd_$host.config" 2>"$dir/sshd_$host.stderr" ||
      die "sshd refuses its configuration '$dir/sshd_$host.config'"
    : >"$dir/sshd_$host.log"
    rm -f "$dir/sshd_$host.pid"
    "$sshd" -f "$dir/sshd_$host.config" -E "$dir/sshd_$host.log" 2>"$dir/sshd_$host.stderr" ||
      die "the sshd of host $host did not start"
    # sshd goes into the background before it binds the port, and writes
    # its pid file once it listens.
    local taken=0
    for _ in $(seq 100); do
      if running "$dir/sshd_$host.pid"; then
        echo "$port" >"$dir/port_$host"
        return 0
      fi
      if grep -q 'Cannot bind any address' "$dir/sshd_$host.log"; then
        grep -q 'Address already in use' "$dir/sshd_$host.log" || die "the sshd of host $host cannot listen"
        taken=1
        break
      fi
      sleep 0.1
    done
    ((taken)) || die "the sshd of host $host wrote no pid file within 10 s"
  done
  die "the sshd of host $host found no free port in 5 attempts"
}

start() {
  . "$root/scripts/ensure_packages.sh"
  ensure_packages ssh_hosts openssh-server openssh-client >&2
  sshd=$(PATH="$PATH:/usr/sbin:/sbin" command -v sshd) || die "sshd is missing after installing openssh-server"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  # The paths go into ssh_config and into GNU parallel's --sshlogin, both of
  # which split at blanks.
  [[ $dir != *[[:space:],\"]* ]] || die "the hosts directory '$dir' must not hold blanks, commas or quotes"
  user=$(id -un)
  stop
  rm -f "$dir"/host_key* "$dir"/client_key* "$dir"/stranger_key*
  local key
  for key in host client stranger; do
    ssh-keygen -q -t ed25519 -N '' -C "tessera_$key" -f "$dir/${key}_key" || die "ssh-keygen failed"
  done
  local host
  for host in a b; do
    mkdir -p "$dir/home_$host"
    authorized_line "$dir/home_$host" >"$dir/authorized_keys_$host"
    chmod 0600 "$dir/authorized_keys_$host"
  done
  # sshd run by root keeps its unprivileged child in this fixed, empty
  # directory (the one the Debian service creates at its start).
  if [[ $(id -u) -eq 0 ]]; then
    mkdir -p /run/sshd && chmod 0755 /run/sshd
  fi

  for host in a b; do start_host "$host"; done
  write_ssh_config "$(cat "$dir/port_a")" "$(cat "$dir/port_b")"
  # Up when both hosts answer, each in its own login directory.
  local answer=""
  for host in a b; do
    for _ in $(seq 100); do
      answer=$(ssh -F "$dir/ssh_config" "tessera_$host" pwd 2>"$dir/probe.stderr" </dev/null) && break
      running "$dir/sshd_$host.pid" || break
      sleep 0.2
    done
    [[ $answer == "$dir/home_$host" ]] && continue
    [[ -n $answer ]] && echo "ssh_hosts: tessera_$host logged in to '$answer', not '$dir/home_$host'" >&2
    stop
    die "host $host (sshd '$dir/sshd_$host.config') did not answer within 20 s"
  done
  echo "$dir/ssh_config"
}

case $command in
  start) start ;;
  stop) stop ;;
  *) die "start or stop, not '$command'" ;;
esac
