# End-to-end helpers: the real program in a detached 80x25 tmux session.
# QK_BIN is the program, QK_SOURCE the source tree.
set -u
STARTS=0
T="tmux -f /dev/null -L qke2e$$"
FAILS=0
PASSES=0
# Every scratch folder lives under this one, removed at the end.
SCRATCH_ROOT=$(mktemp -d /tmp/qke2e.XXXXXX)
trap 'rm -rf "$SCRATCH_ROOT"' EXIT

# e2e_start DIR ARGS...: runs the program in DIR. E2E_ROWS and E2E_COLS give
# the terminal's size (80x25), E2E_BEFORE a command run just before it.
e2e_start() {
  local dir=$1
  shift
  e2e_server
  $T respawn-pane -k -t main "bash -c 'cd $dir && stty -g > .stty.before; ${E2E_BEFORE:-true}; $QK_BIN $*; echo \$? > .rc; stty -g > .stty.tmp; mv .stty.tmp .stty.after; exec sleep 600'"
}

e2e_server() {  # a fresh tmux server and its session
  $T kill-server 2>/dev/null || true
  # A server of its own for each start: a dying one is never reused.
  STARTS=$((STARTS + 1))
  T="tmux -f /dev/null -L qke2e$$-$STARTS"
  $T new-session -d -x "${E2E_COLS:-80}" -y "${E2E_ROWS:-25}" -s main 'sleep 600' < /dev/null > /dev/null 2>&1
  $T set -g status off
}

e2e_screen() { $T capture-pane -p -t main; }
e2e_row() { e2e_screen | sed -n "${1}p" | sed 's/ *$//'; }
e2e_cursor() { $T display -p -t main '#{cursor_x} #{cursor_y}'; }
e2e_keys() { $T send-keys -t main "$@"; }
e2e_pid() { pgrep -P "$($T display -p -t main '#{pane_pid}')" quorkeep; }
e2e_tty() { $T display -p -t main '#{pane_tty}'; }
e2e_resize() { $T resize-window -t main -x "$1" -y "$2"; }

# e2e_wait_screen EXPECTED [SECONDS]: until the whole screen is the text.
e2e_wait_screen() {
  local want=$1 limit=${2:-10} i=0
  while [ $i -lt $((limit * 20)) ]; do
    [ "$(e2e_screen)" == "$want" ] && return 0
    sleep 0.05
    i=$((i + 1))
  done
  echo "  timed out waiting for the screen:"
  diff <(echo "$want") <(e2e_screen) | sed 's/^/  | /'
  return 1
}

# e2e_wait_cmd SECONDS COMMAND...: until the command succeeds.
e2e_wait_cmd() {
  local limit=$1 i=0
  shift
  while [ $i -lt $((limit * 20)) ]; do
    "$@" && return 0
    sleep 0.05
    i=$((i + 1))
  done
  echo "  timed out waiting for: $*"
  return 1
}

# e2e_wait_still SCREEN CURSOR: until the screen and the cursor ("x y") are
# those given and have stayed so for a second, so that a redraw still under
# way when they first match is seen.
e2e_still=0 e2e_still_screen="" e2e_still_cursor=""
e2e_screen_stays() {
  if [ "$(e2e_screen)" == "$e2e_still_screen" ] && [ "$(e2e_cursor)" == "$e2e_still_cursor" ]; then
    e2e_still=$((e2e_still + 1))
  else
    e2e_still=0
  fi
  [ $e2e_still -ge 20 ]
}
e2e_wait_still() {
  e2e_still=0 e2e_still_screen=$1 e2e_still_cursor=$2
  e2e_wait_cmd 10 e2e_screen_stays && return 0
  echo "  the cursor is at $(e2e_cursor), expected at $2; the screen:"
  diff <(echo "$1") <(e2e_screen) | sed 's/^/  | /'
  return 1
}

# e2e_wait PATTERN [SECONDS]: until the screen shows the pattern.
e2e_wait() {
  local pat=$1 limit=${2:-10} i=0
  while [ $i -lt $((limit * 20)) ]; do
    if e2e_screen | grep -qF -- "$pat"; then return 0; fi
    sleep 0.05
    i=$((i + 1))
  done
  echo "  timed out waiting for: $pat"
  e2e_screen | sed 's/^/  | /'
  return 1
}

# e2e_wait_file FILE [SECONDS]: until the file exists.
e2e_wait_file() {
  local f=$1 limit=${2:-10} i=0
  while [ $i -lt $((limit * 20)) ]; do
    [ -e "$f" ] && return 0
    sleep 0.05
    i=$((i + 1))
  done
  echo "  timed out waiting for file $f"
  return 1
}

check() {  # check NAME ACTUAL EXPECTED
  if [ "$2" == "$3" ]; then return 0; fi
  echo "  $1: got [$2] expected [$3]"
  return 1
}

# The program ended with status 0 and gave the terminal back as it was.
check_ended_clean() {
  local dir=$1
  e2e_wait_file "$dir/.stty.after" 10 || return 1
  check "exit status" "$(cat "$dir/.rc")" 0 || return 1
  check "terminal modes" "$(cat "$dir/.stty.after")" "$(cat "$dir/.stty.before")" || return 1
}

# Every scratch folder of a run lives in one, removed when the run ends,
# also on a failure (QK_KEEP=1 keeps it).
SCRATCH_ROOT=$(mktemp -d -t qke2e.XXXXXX)
if [ "${QK_KEEP:-}" = 1 ]; then trap 'echo "kept $SCRATCH_ROOT"' EXIT; else trap 'rm -rf "$SCRATCH_ROOT"' EXIT; fi
# The tmux servers' sockets too, while the path stays short enough for one.
[ ${#SCRATCH_ROOT} -le 70 ] && export TMUX_TMPDIR=$SCRATCH_ROOT

scratch() {  # a fresh copy of the demo data
  local d
  d=$(mktemp -d "$SCRATCH_ROOT/case.XXXXXX")
  cp -r "$QK_SOURCE/demo/." "$d/"
  echo "$d"
}

run_case() {  # run_case NAME FUNCTION
  echo "e2e: $1"
  if "$2"; then
    PASSES=$((PASSES + 1))
  else
    FAILS=$((FAILS + 1))
    echo "  FAILED: $1"
  fi
  $T kill-server 2>/dev/null || true
}

finish() {
  $T kill-server 2>/dev/null || true
  echo "$PASSES passed, $FAILS failed"
  [ "$FAILS" -eq 0 ]
}
