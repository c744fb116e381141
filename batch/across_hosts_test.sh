#!/bin/bash
# id3sift-batch across hosts: the GNU parallel command of doc/many-hosts.md,
# run as it stands over real ssh to two sshd of this test's own on 127.0.0.2
# and 127.0.0.3 (a free port above 20000, a host key and a login key made
# here, an ssh config that parallel is given through PARALLEL_SSH). The
# hosts' PATH holds no id3sift-batch, as a non-interactive ssh shell's
# often lacks ~/.local/bin: the command names the program by its absolute
# path, here the test's own. Its output must be that of one run over the
# library: with every file readable, with entries the walk cannot take
# (a dangling link, reported by the list), with files gone between the
# list and the hosts' reads, and with a host lost while it holds a chunk.
# The man page must give the same command.
#
# Usage: across_hosts_test.sh ID3SIFT_BATCH SOURCE_DIR
# Exits 0 when all holds, 1 on a failure, 77 (skipped, with the reason)
# where parallel or sshd cannot run here.
set -uo pipefail

batch=$1
source_dir=$2
failures=0

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

command -v parallel >/dev/null || skip "GNU parallel is not installed"
for tool in /usr/sbin/sshd ssh ssh-keygen; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (openssh-server, openssh-client)"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/id3sift-hosts-XXXXXX") || exit 1
declare -A sshd_pid=()

# The pids of every process below $1, from one pass over /proc.
tree_below() {
  local stat line pid
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    line=${line##*) }  # after the command name, which may hold anything
    set -- "$1" $line
    pid=${stat#/proc/}
    echo "${pid%/stat} $3"
  done | awk -v root="$1" '{ parent[$1] = $2 }
    END { for (p in parent) for (q = parent[p]; q != ""; q = parent[q]) if (q == root) { print p; break } }'
}

# Kills a host: its sshd first, so that no new session starts, then every
# session below it.
lose_host() {
  local pid=${sshd_pid[$1]:-}
  [ -n "$pid" ] || return 0
  local below
  below=$(tree_below "$pid")
  kill -KILL "$pid" 2>/dev/null
  # shellcheck disable=SC2086
  [ -n "$below" ] && kill -KILL $below 2>/dev/null
  wait "$pid" 2>/dev/null
  unset "sshd_pid[$1]"
}

cleanup() {
  local host
  for host in "${!sshd_pid[@]}"; do lose_host "$host"; done
  chmod -R u+rwX "$scratch" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# ------------------------------------------------------------ two hosts

ssh-keygen -q -t ed25519 -N '' -C host -f "$scratch/host_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -C login -f "$scratch/login_key" || exit 1
cp "$scratch/login_key.pub" "$scratch/authorized_keys"
echo "id3sift-test-hosts $(cat "$scratch/host_key.pub")" >"$scratch/known_hosts"
# As root, sshd wants its privilege separation directory (made by the
# package's service, which need not have run here).
if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then
  mkdir -p -m 0755 /run/sshd || skip "cannot make /run/sshd for sshd"
fi

# The program the hosts run, by its absolute path: a shim that counts its
# runs on each host (sshd tells it which) and runs id3sift-batch; on host1,
# once the test arms it, it then stays silent until the host is lost: a
# host that has taken a chunk and dies before it ends. Locally, the list is
# made by id3sift-batch found on the PATH.
mkdir -p "$scratch/bin" "$scratch/local-bin" "$scratch/home"
ln -s "$batch" "$scratch/local-bin/id3sift-batch"
export PATH="$scratch/local-bin:$PATH"
remote_program=$scratch/bin/id3sift-batch
cat >"$remote_program" <<EOF
#!/bin/sh
echo run >>'$scratch/runs-'"\$ID3SIFT_TEST_HOST"
[ "\$ID3SIFT_TEST_HOST" = host1 ] && [ -e '$scratch/lose-host1' ] || exec '$batch' "\$@"
'$batch' "\$@"
: >'$scratch/host1-took-a-chunk'
exec sleep 60
EOF
chmod 0755 "$remote_program"

start_sshd() {  # host address port
  local host=$1 address=$2 port=$3
  cat >"$scratch/sshd_$host.conf" <<EOF
ListenAddress $address
Port $port
HostKey $scratch/host_key
AuthorizedKeysFile $scratch/authorized_keys
PidFile none
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
# Logins come fast from parallel, and slowly on a loaded machine.
MaxStartups 100:30:200
LoginGraceTime 60
# A home of the test's own: the login user's shell start-up files (a
# version manager's rehash, say) would write to standard error, which the
# test compares, and race between the logins parallel makes at once.
SetEnv PATH=/usr/bin:/bin ID3SIFT_TEST_HOST=$host HOME=$scratch/home
LogLevel INFO
EOF
  : >"$scratch/sshd_$host.log"
  /usr/sbin/sshd -D -e -f "$scratch/sshd_$host.conf" 2>>"$scratch/sshd_$host.log" &
  sshd_pid[$host]=$!
  local tries
  for tries in $(seq 100); do
    grep -q "^Server listening" "$scratch/sshd_$host.log" && return 0
    kill -0 "${sshd_pid[$host]}" 2>/dev/null || break
    sleep 0.05
  done
  lose_host "$host"
  return 1
}

started=""
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + RANDOM % 40000))
  if start_sshd host1 127.0.0.2 "$port"; then
    if start_sshd host2 127.0.0.3 "$port"; then
      started=yes
      break
    fi
    lose_host host1
  fi
done
[ -n "$started" ] || skip "sshd cannot run here: $(tail -n 3 "$scratch"/sshd_host*.log | tr '\n' ' ')"

cat >"$scratch/ssh_config" <<EOF
Host host1
  HostName 127.0.0.2
Host host2
  HostName 127.0.0.3
Host *
  Port $port
  User $(id -un)
  IdentityFile $scratch/login_key
  IdentitiesOnly yes
  HostKeyAlias id3sift-test-hosts
  UserKnownHostsFile $scratch/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 20
  ControlMaster no
  LogLevel ERROR
EOF
export PARALLEL_SSH="ssh -F $scratch/ssh_config"
export PARALLEL_HOME="$scratch/parallel-home"
for host in host1 host2; do
  out=$($PARALLEL_SSH "$host" 'echo "$PATH"' 2>&1) ||
    skip "cannot log in to the test's own sshd on $host: $out"
  # The login shell's own files may add to it, but not the program's place.
  case ":$out:" in
    *":$scratch/"*) fail "$host: the sessions' PATH holds the test's programs: $out" ;;
  esac
done

# ------------------------------------------------------------ the command

# The command of doc/many-hosts.md, with this library for /music, chunks
# of 50 files for 5000 (so that a few hundred files make several chunks)
# and the shim for the program the hosts run.
doc_line='^id3sift-batch --list -0 /music \| parallel .* /[^ ]*/id3sift-batch -0 -T -$'
doc_command=$(grep -E "$doc_line" "$source_dir/doc/many-hosts.md")
[ "$(printf '%s\n' "$doc_command" | grep -c .)" = 1 ] ||
  { echo "FAIL: doc/many-hosts.md has no single line matching $doc_line"; exit 1; }

# The man page gives the same command (roff escapes undone, its lines joined).
man_command=$(sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$source_dir/doc/id3sift-batch.1" |
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(ti/~/g' -e 's/\\e/\\/g' |
  awk '/^id3sift-batch --list -0 \/music .*\|$/ { line = $0; joining = 1; next }
       joining { sub(/^ +/, ""); line = line " " $0; if ($0 !~ /\\$/ && $0 !~ /\|$/) { print line; joining = 0 } }' |
  sed -e 's/ \\ / /g')
[ "$man_command" = "$doc_command" ] ||
  fail "id3sift-batch.1 EXAMPLES gives '$man_command', doc/many-hosts.md '$doc_command'"

lib="$scratch/lib"
doc_program=${doc_command% -0 -T -}
doc_program=${doc_program##* }
command=${doc_command/"--list -0 /music "/"--list -0 '$lib' "}
command=${command/" -N 5000 "/" -N 50 "}
command=${command/" $doc_program -0 -T -"/" '$remote_program' -0 -T -"}
case $command in
  "id3sift-batch --list -0 '$lib' | "*" -N 50 "*" '$remote_program' -0 -T -") ;;
  *) echo "FAIL: cannot set the library, the chunk size and the program in: $doc_command"; exit 1 ;;
esac
# Its two halves, for a list that changes before the hosts read it.
list_command=${command%% | *}
split_command=${command#* | }

# ------------------------------------------------------------ the library

# 312 files: a directory of 130 (chunk boundaries fall inside it), others
# of a few, names with spaces and one with a newline, one in capitals;
# and a hidden one, which the walk leaves out.
fixtures=("$source_dir"/tests/fixtures/*.mp3)
n=0
add_file() {
  mkdir -p "$(dirname "$1")"
  cp "${fixtures[$((n % ${#fixtures[@]}))]}" "$1"
  n=$((n + 1))
}
for k in $(seq 1 130); do add_file "$lib/Big Album/track $k.mp3"; done
for a in $(seq 1 18); do
  for k in $(seq 1 $((a % 5 + 6))); do add_file "$lib/artist $a/album/$k.mp3"; done
done
add_file "$lib/odd/line
break.mp3"
add_file "$lib/odd/UPPER.MP3"
cp "${fixtures[0]}" "$lib/odd/.hidden.mp3"
while [ "$n" -lt 312 ]; do add_file "$lib/rest/$n.mp3"; done

# Runs the whole command, or with `from-list` the hosts' half on the list
# made before; sets status (with a deadline, so that a hang fails the test
# instead of stalling it). pipefail: the list's own errors count.
run_split() {
  if [ "${1:-}" = from-list ]; then
    timeout 90 bash -c "$split_command" <"$scratch/list" >"$scratch/split.out" 2>"$scratch/split.err"
  else
    timeout 90 bash -o pipefail -c "$command" >"$scratch/split.out" 2>"$scratch/split.err"
  fi
  status=$?
  return "$status"
}
# One run over the library, and the list the command's first half makes.
run_whole() {
  "$batch" "$lib" >"$scratch/whole.out" 2>"$scratch/whole.err"
  whole_status=$?
  bash -c "$list_command" >"$scratch/list" 2>/dev/null
}
# One run over the list, once files have gone from the library.
run_whole_list() {
  "$batch" -0 -T "$scratch/list" >"$scratch/whole.out" 2>"$scratch/whole.err"
  whole_status=$?
}
logins() { grep -c '^Accepted publickey' "$scratch/sshd_$1.log"; }
logins_so_far() { echo $(($(logins host1) + $(logins host2))); }
runs() { cat "$scratch"/runs-host* 2>/dev/null | wc -l; }
chunks() { tr -cd '\0' <"$scratch/list" | wc -c | awk '{ print int(($1 + 49) / 50) }'; }
same_as_whole() {  # case
  cmp -s "$scratch/split.out" "$scratch/whole.out" ||
    fail "$1: stdout differs from one run's ($(wc -c <"$scratch/split.out") against $(wc -c <"$scratch/whole.out") bytes): $(head -c 300 "$scratch/split.err")"
}

# ------------------------------------------------------------ cases

# Every file readable: the same bytes and status as one run over the
# library (UPPER.MP3 in it, the hidden file not); both hosts took chunks,
# one login and one run of the program by its path per chunk; a chunk
# boundary fell inside a directory; the newline path came through.
run_whole
before=$(logins_so_far) runs_before=$(runs)
run_split
same_as_whole "all readable"
[ "$status" = 0 ] && [ "$whole_status" = 0 ] || fail "all readable: exit $status, one run $whole_status"
[ ! -s "$scratch/split.err" ] || fail "all readable: stderr: $(head -c 300 "$scratch/split.err")"
for host in host1 host2; do
  [ "$(logins "$host")" -gt 0 ] || fail "all readable: $host took no chunk"
done
[ $(($(logins_so_far) - before)) = "$(chunks)" ] ||
  fail "all readable: $(($(logins_so_far) - before)) logins for $(chunks) chunks"
[ $(($(runs) - runs_before)) = "$(chunks)" ] ||
  fail "all readable: $(($(runs) - runs_before)) runs of $remote_program for $(chunks) chunks"
inside=$(tr '\0\n' '\n\r' <"$scratch/list" | awk -F/ '{ sub(/\/[^\/]*$/, ""); dir[NR] = $0 }
  END { for (i = 50; i < NR; i += 50) if (dir[i] == dir[i + 1]) n++; print n + 0 }')
[ "$inside" -gt 0 ] || fail "no chunk boundary fell inside a directory"
grep -q "^ID3v2 .* tag info for $lib/odd/line\$" "$scratch/split.out" ||
  fail "the path with a newline is not in the output"
grep -q "^ID3v2 .* tag info for $lib/odd/UPPER.MP3\$" "$scratch/split.out" ||
  fail "UPPER.MP3 is not in the output"

# A dangling link, an error of the walk: the list reports it (its line on
# standard error, status 1 through pipefail), as one run does, and the
# hosts never see it.
ln -s "$lib/nowhere.mp3" "$lib/artist 7/album/gone.mp3"
run_whole
run_split
same_as_whole "a dangling link"
[ "$status" = 1 ] && [ "$whole_status" = 1 ] || fail "a dangling link: exit $status, one run $whole_status"
expected_err="id3sift-batch: $lib/artist 7/album/gone.mp3: No such file or directory"
[ "$(cat "$scratch/whole.err")" = "$expected_err" ] || fail "one run's stderr: $(cat "$scratch/whole.err")"
cmp -s "$scratch/split.err" "$scratch/whole.err" || fail "a dangling link: stderr: $(head -c 300 "$scratch/split.err")"
rm "$lib/artist 7/album/gone.mp3"

# A file gone between the list and the hosts' reads: its error line and
# exit status 1, as one run over the list gives them; with --retries its
# chunk runs again on the other host (it failed) and still shows once.
run_whole
rm "$lib/artist 7/album/3.mp3"
run_whole_list
before=$(logins_so_far)
run_split from-list
same_as_whole "a file gone"
[ "$status" = 1 ] && [ "$whole_status" = 1 ] || fail "a file gone: exit $status, one run $whole_status"
expected_err="id3sift-batch: $lib/artist 7/album/3.mp3: No such file or directory"
[ "$(cat "$scratch/whole.err")" = "$expected_err" ] || fail "one run's stderr: $(cat "$scratch/whole.err")"
cmp -s "$scratch/split.err" "$scratch/whole.err" || fail "a file gone: stderr: $(head -c 300 "$scratch/split.err")"
[ $(($(logins_so_far) - before)) = $(($(chunks) + 2)) ] ||
  fail "a file gone: $(($(logins_so_far) - before)) logins for $(chunks) chunks, one of them tried 3 times"

# Two in different chunks: parallel's exit status counts the chunks that
# failed.
cp "${fixtures[0]}" "$lib/artist 7/album/3.mp3"
run_whole
rm "$lib/artist 7/album/3.mp3" "$lib/Big Album/track 7.mp3"
run_whole_list
failed_chunks=$(tr '\0\n' '\n\r' <"$scratch/list" | awk -v a="$lib/artist 7/album/3.mp3" \
  -v b="$lib/Big Album/track 7.mp3" '$0 == a || $0 == b { c[int((NR - 1) / 50)] = 1 } END { print length(c) }')
run_split from-list
same_as_whole "two files gone"
[ "$failed_chunks" = 2 ] || fail "two files gone: in $failed_chunks chunks, not 2"
[ "$status" = 2 ] && [ "$whole_status" = 1 ] || fail "two files gone: exit $status, one run $whole_status"
cmp -s "$scratch/split.err" "$scratch/whole.err" || fail "two files gone: stderr: $(head -c 300 "$scratch/split.err")"
cp "${fixtures[0]}" "$lib/artist 7/album/3.mp3"
cp "${fixtures[0]}" "$lib/Big Album/track 7.mp3"

# A host lost mid-run: host1 answers its first chunk in full and then goes
# silent; once it has, its sshd and sessions are killed. The chunk runs
# again on host2; the output is complete, in order, nothing twice.
run_whole
: >"$scratch/lose-host1"
run_split &
split_pid=$!
for tries in $(seq 600); do
  [ -e "$scratch/host1-took-a-chunk" ] && break
  sleep 0.05
done
if [ -e "$scratch/host1-took-a-chunk" ] && kill -0 "$split_pid" 2>/dev/null; then
  lose_host host1
else
  fail "a host lost: host1 never took a chunk, or the run ended first"
fi
wait "$split_pid"  # run_split ran in a subshell: its status comes from wait
status=$?
[ "$status" = 0 ] || fail "a host lost: exit $status: $(head -c 300 "$scratch/split.err")"
same_as_whole "a host lost"
[ -z "$(grep '^id3sift-batch' "$scratch/split.err")" ] || fail "a host lost: id3sift-batch said: $(grep '^id3sift-batch' "$scratch/split.err")"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "across hosts over ssh: all cases hold (port $port)"
