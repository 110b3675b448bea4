#!/bin/bash
# Benchmarks: rotation and import on large generated data, side by side with
# what a sysop would use instead, in the same run. Prints a table of medians.
#   bench/run.sh [RUNS]
# QK_BENCH_SIZES lists the database sizes of the rotation rows (default
# 100000 1000000 10000000; the largest takes about 1.2 GB, six times over,
# in the scratch folder, which is removed at the end).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}
build=$src/build-bench
# The build that ships: the build type of `make` and `make deb`, with the
# same hardening flags, and the binaries stripped as `make install` and the
# package strip them.
build_type=$(sed -n 's/.*-DCMAKE_BUILD_TYPE=\([A-Za-z]*\) -DQK_TESTS=OFF.*/\1/p' "$src/Makefile" | head -1)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE="$build_type" -DQK_TESTS=OFF -DQK_BENCH=ON >/dev/null
jobs=$(nproc); [ "$jobs" -gt 6 ] && jobs=6  # the machine is shared
cmake --build "$build" -j "$jobs" >/dev/null
work=$(mktemp -d /tmp/qkbench.XXXXXX)
trap 'rm -rf "$work"; tmux -f /dev/null -L qkbench$$ kill-server 2>/dev/null || true' EXIT
mkdir -p "$work/bin"
for b in quorkeep quorkeep-check quorkeep-db; do
  cp "$build/$b" "$work/bin/$b" && strip "$work/bin/$b"
done
hardened=$(sed -n 's/^QK_HARDENED=//p' "$build/package.env")
[ "$hardened" = ON ] && hardened="with Debian's hardening flags" || hardened="without hardening flags"
build_note="the $build_type build of make and make deb, $hardened, stripped"
bin=$work/bin/quorkeep
check=$work/bin/quorkeep-check
db=$work/bin/quorkeep-db
gen=$build/bench/qk_generate
floor_bin=$build/bench/qk_floor
trivial=$work/bin/qk_trivial
cp "$build/bench/qk_trivial" "$trivial" && strip "$trivial"
export LC_ALL=C

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

cfg() {  # slot count 10, set size 20, minimum finishers 0
  local i
  for i in $(seq 1 13); do
    case $i in 8) echo -n "10";; 11) echo -n "20";; 13) echo -n "0";; *) echo -n "line$i";; esac
    printf '\r\n'
  done > "$1/QUORIX.CFG"
}

prep_rotation() {  # DIR FILE
  local d=$1
  cp "$2" "$d/QUORIX.DAT"
  : > "$d/QUORIX.QUE"
  local i
  for i in 1 2 3 4 5 6 7 8 9 10; do printf '..............................,0,NNNN,20,00/00\r\n'; done > "$d/QUORIX.SCO"
  rm -f "$d/QUORQUE.OLD" "$d/LASTANS.DAT"
}

stats() {  # values on stdin: "median min max"
  sort -n | awk '{a[NR]=$1} END {m=(NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; print m, a[1], a[NR]}'
}

# One run: the rotation, the floor program and cp + sync, each on its own
# fresh copy of the same database that the page cache holds, in an order
# that turns with each run, so that a drift of the machine's speed falls on
# each of them alike. Prints "rotation floor copy" medians, then the two
# ratios (rotation / floor, rotation / copy) taken in each run, as "median
# min max".
time_rotation() {  # SRC DIR: seconds
  prep_rotation "$2" "$1"
  sync
  local t0=$EPOCHREALTIME
  (cd "$2" && "$bin" QUORIX.CFG /EVENT=Y > rot.log < /dev/null)
  echo "$EPOCHREALTIME - $t0" | bc -l
}
time_floor() {  # SRC DIR: seconds; the least a rewrite through a new file costs
  cp "$1" "$2/orig.dat"; sync
  local t0=$EPOCHREALTIME
  "$floor_bin" "$2/orig.dat" "$2/new.dat" 20
  echo "$EPOCHREALTIME - $t0" | bc -l
  rm -f "$2/orig.dat"
}
time_copy() {  # SRC DIR: seconds
  rm -f "$2/copy.dat"; sync
  local t0=$EPOCHREALTIME
  cp "$1" "$2/copy.dat" && sync "$2/copy.dat"
  echo "$EPOCHREALTIME - $t0" | bc -l
  rm -f "$2/copy.dat"
}
rotation_times() {  # FILE
  local src=$1 d=$work/rot ours=() copy=() floor=() rf=() rc=() i a b c
  mkdir -p "$d"
  cfg "$d"
  for i in $(seq 1 "$runs"); do
    case $((i % 3)) in
      1) a=$(time_rotation "$src" "$d"); b=$(time_floor "$src" "$d"); c=$(time_copy "$src" "$d");;
      2) b=$(time_floor "$src" "$d"); c=$(time_copy "$src" "$d"); a=$(time_rotation "$src" "$d");;
      0) c=$(time_copy "$src" "$d"); a=$(time_rotation "$src" "$d"); b=$(time_floor "$src" "$d");;
    esac
    ours+=("$a"); floor+=("$b"); copy+=("$c")
    rf+=("$(echo "$a / $b" | bc -l)"); rc+=("$(echo "$a / $c" | bc -l)")
  done
  grep -q "Rewriting question database" "$d/rot.log" || { echo "rotation did not run" >&2; exit 1; }
  rm -f "$d/QUORIX.DAT"
  echo "$(printf '%s\n' "${ours[@]}" | median) $(printf '%s\n' "${floor[@]}" | median)" \
    "$(printf '%s\n' "${copy[@]}" | median) $(printf '%s\n' "${rf[@]}" | stats)" \
    "$(printf '%s\n' "${rc[@]}" | stats)"
}

import_keys() { printf '3IMPORT.TXT\rE5'; }

import_times() {  # N: prints "ours awk" medians
  local n=$1 d=$work/imp ours=() ref=() i t0 t1
  mkdir -p "$d"
  cfg "$d"
  cp "$work/imp.$n" "$d/IMPORT.TXT"
  for i in $(seq 1 "$runs"); do
    rm -f "$d/QUORIX.DAT"; sync
    t0=$(now); (cd "$d" && import_keys | "$bin" QUORIX.CFG /EVENT=N > /dev/null); t1=$(now)
    ours+=("$(echo "$t1 - $t0" | bc -l)")
    t0=$(now); awk -f "$src/bench/import_ref.awk" "$d/IMPORT.TXT" > "$d/awk.dat" && sync "$d/awk.dat"; t1=$(now)
    ref+=("$(echo "$t1 - $t0" | bc -l)")
  done
  cmp -s "$d/QUORIX.DAT" "$d/awk.dat" || { echo "import and awk reference differ" >&2; exit 1; }
  echo "$(printf '%s\n' "${ours[@]}" | median) $(printf '%s\n' "${ref[@]}" | median)"
}

terminal_times() {  # N: import shown in tmux against stdout to /dev/null
  local n=$1 d=$work/term shown=() hidden=() i
  local T="tmux -f /dev/null -L qkbench$$"
  mkdir -p "$d"
  cfg "$d"
  cp "$work/imp.$n" "$d/IMPORT.TXT"
  import_keys > "$d/keys"
  # The program's own time, taken the same way in both places.
  cat > "$d/timed.sh" <<TIMED
cd $d && s=\$EPOCHREALTIME && $bin QUORIX.CFG /EVENT=N < keys; e=\$EPOCHREALTIME
echo "\$e - \$s" | bc -l > .done.tmp && mv .done.tmp .done
TIMED
  for i in $(seq 1 "$runs"); do
    rm -f "$d/QUORIX.DAT" "$d/.done"
    $T kill-server 2>/dev/null || true
    T="tmux -f /dev/null -L qkbench$$-$i"  # a server of its own for each run
    $T new-session -d -x 80 -y 25 -s b 'sleep 600' < /dev/null > /dev/null 2>&1
    $T set -g status off
    $T respawn-pane -k -t b "bash $d/timed.sh; exec sleep 600"
    while [ ! -e "$d/.done" ]; do sleep 0.01; done
    shown+=("$(cat "$d/.done")")
    rm -f "$d/QUORIX.DAT" "$d/.done"
    bash "$d/timed.sh" > /dev/null
    hidden+=("$(cat "$d/.done")")
  done
  $T kill-server 2>/dev/null || true
  echo "$(printf '%s\n' "${shown[@]}" | median) $(printf '%s\n' "${hidden[@]}" | median)"
}

sizes=${QK_BENCH_SIZES:-1000 10000 100000 1000000 10000000}
for n in 100000 1000000; do "$gen" import "$n" "$work/imp.$n"; done

# Per size: the database in the mixed forms the three writers leave, and the
# same database after one rotation (every record in the rewrite's form, as
# on a board night after night).
rot_rows=()
mkdir -p "$work/rot"
for n in $sizes; do
  "$gen" dat "$n" "$work/dat.$n"
  prep_rotation "$work/rot" "$work/dat.$n"
  cfg "$work/rot"
  (cd "$work/rot" && "$bin" QUORIX.CFG /EVENT=Y > /dev/null < /dev/null)
  mv "$work/rot/QUORIX.DAT" "$work/rotated.$n"
  for kind in mixed rotated; do
    file=$work/dat.$n
    [ "$kind" = rotated ] && file=$work/rotated.$n
    read -r r f c rf rf_lo rf_hi rc rc_lo rc_hi < <(rotation_times "$file")
    prep_rotation "$work/rot" "$file"
    rss=$(cd "$work/rot" && peak_kib "$bin" QUORIX.CFG /EVENT=Y)
    rm -f "$work/rot/QUORIX.DAT"
    rot_rows+=("$n $kind $r $f $c $rf $rf_lo $rf_hi $rc $rc_lo $rc_hi $rss")
  done
  rm -f "$work/dat.$n" "$work/rotated.$n"
done

read -r i1m a1m < <(import_times 1000000)
read -r i100k a100k < <(import_times 100000)

cp "$work/imp.1000000" "$work/imp/IMPORT.TXT"; rm -f "$work/imp/QUORIX.DAT"
rss_imp_1m=$(cd "$work/imp" && import_keys > keys && peak_kib sh -c "'$bin' QUORIX.CFG /EVENT=N < keys")
cp "$work/imp.100000" "$work/imp/IMPORT.TXT"; rm -f "$work/imp/QUORIX.DAT"
rss_imp_100k=$(cd "$work/imp" && peak_kib sh -c "'$bin' QUORIX.CFG /EVENT=N < keys")

check_times() {  # N: prints "seconds peak-KiB" of the check of a rotation folder
  local n=$1 d=$work/chk t=() i t0 t1
  mkdir -p "$d"
  cfg "$d"
  [ -f "$work/dat.$n" ] || "$gen" dat "$n" "$work/dat.$n"
  prep_rotation "$d" "$work/dat.$n"
  for i in $(seq 1 "$runs"); do
    t0=$(now); (cd "$d" && "$check" -q > check.out) || [ $? -eq 1 ]; t1=$(now)
    t+=("$(echo "$t1 - $t0" | bc -l)")
  done
  grep -q "^QUORIX.DAT: $n records" "$d/check.out" || { echo "check did not read $n records" >&2; exit 1; }
  local rss
  # Exit status 1 (the empty question set is reported) is not a failure here.
  rss=$(cd "$d" && { /usr/bin/time -f %M "$check" -q 2>&1 >/dev/null || true; } | tail -1)
  echo "$(printf '%s\n' "${t[@]}" | median) $rss"
}
read -r k1m krss1m < <(check_times 1000000)
read -r k100k krss100k < <(check_times 100000)
# quorkeep-db at 1,000,000 records, each command beside the standard tool
# that does the nearest job, in the same run and in turns; the rotation of
# the same database in the same runs, for the rewrites' goal.
timed() {  # COMMAND...: seconds (output to a file: grep stops at its first match when
           # it writes to /dev/null)
  local t0=$EPOCHREALTIME
  "$@" > "$work/timed.out" 2>&1
  echo "$EPOCHREALTIME - $t0" | bc -l
}
db_times() {  # N: "list wc find grep delete sed dedupe sort rotation" medians
  local n=$1 d=$work/db i
  local -a list wc find grep del sed dedupe sort rot
  mkdir -p "$d" "$work/dbrot"
  cfg "$d"
  cfg "$work/dbrot"
  [ -f "$work/dat.$n" ] || "$gen" dat "$n" "$work/dat.$n"
  cp "$work/dat.$n" "$d/QUORIX.DAT"
  [ "$("$db" -C "$d" list | wc -l)" -eq "$n" ] || { echo "quorkeep-db list lost records" >&2; exit 1; }
  for i in $(seq 1 "$runs"); do
    cp "$work/dat.$n" "$d/QUORIX.DAT"; rm -f "$d/QUORIX.DEL"; sync
    list+=("$(timed sh -c "'$db' -C '$d' list | wc -l")")
    wc+=("$(timed wc -l "$d/QUORIX.DAT")")
    find+=("$(timed "$db" -C "$d" find "which year")")
    grep+=("$(timed grep -ci "which year" "$d/QUORIX.DAT")")
    del+=("$(timed "$db" -C "$d" delete $((n / 2)))")
    cp "$work/dat.$n" "$d/sed.dat"; sync
    sed+=("$(timed sh -c "sed -i $((n / 2))d '$d/sed.dat' && sync")")
    cp "$work/dat.$n" "$d/QUORIX.DAT"; rm -f "$d/QUORIX.DEL" "$d/sed.dat"; sync
    dedupe+=("$(timed "$db" -C "$d" dedupe)")
    sort+=("$(timed sh -c "sort -u '$work/dat.$n' > '$d/sorted' && sync")")
    rm -f "$d/sorted"
    rot+=("$(time_rotation "$work/dat.$n" "$work/dbrot")")
  done
  [ -s "$d/QUORIX.DEL" ] || { echo "quorkeep-db dedupe found no copies" >&2; exit 1; }
  rm -f "$d/QUORIX.DAT" "$d/QUORIX.DEL" "$work/dbrot/QUORIX.DAT"
  local m
  for m in list wc find grep del sed dedupe sort rot; do
    eval "printf '%s\\n' \"\${$m[@]}\"" | median | tr '\n' ' '
  done
  echo
}
read -r dl dwc df dgrep ddel dsed ddd dsort drot < <(db_times 1000000)
db_peak() {  # N: peak KiB of dedupe
  local n=$1 d=$work/db
  [ -f "$work/dat.$n" ] || "$gen" dat "$n" "$work/dat.$n"
  cp "$work/dat.$n" "$d/QUORIX.DAT"; rm -f "$d/QUORIX.DEL"
  peak_kib "$db" -C "$d" dedupe
  rm -f "$d/QUORIX.DAT" "$d/QUORIX.DEL" "$work/dat.$n"
}
largest=$(printf '%s\n' $sizes | sort -n | tail -1)
db_rss=$(db_peak "$largest")
rm -f "$work/dat.1000000" "$work/chk/QUORIX.DAT"
# NUL bytes cost what other bytes cost: an import of a file of NUL bytes
# beside one of ordinary bytes of the same size (both one line, refused).
nul_import_time() {  # FILE: median seconds
  local d=$work/nul t=() i t0 t1
  mkdir -p "$d"; cfg "$d"; cp "$1" "$d/IMPORT.TXT"
  for i in $(seq 1 "$runs"); do
    rm -f "$d/QUORIX.DAT"
    t0=$(now); (cd "$d" && import_keys | "$bin" QUORIX.CFG /EVENT=N > /dev/null); t1=$(now)
    t+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${t[@]}" | median
}
head -c 4000000 /dev/zero > "$work/nul.4m"
head -c 4000000 /dev/zero | tr '\0' 'x' > "$work/xxx.4m"
nul4m=$(nul_import_time "$work/nul.4m")
xxx4m=$(nul_import_time "$work/xxx.4m")
# A rotation of 100,000 records whose first question holds 20 MB of NUL bytes,
# beside one of the same records without them.
[ -f "$work/dat.100000" ] || "$gen" dat 100000 "$work/dat.100000"
{ printf '"First'; head -c 20000000 /dev/zero; printf '\360","A",10\r\n'; cat "$work/dat.100000"; } > "$work/dat.nul100k"
rot_nul=$(rotation_times "$work/dat.nul100k" | cut -d' ' -f1)
r100k=$(rotation_times "$work/dat.100000" | cut -d' ' -f1)
rm -f "$work/dat.nul100k"

# Peak memory with one line of 200 MB and no line end: as the import file,
# as a configuration line, and as a record of the database behind the set.
head -c 200000000 /dev/zero | tr '\0' 'q' > "$work/line.200m"
d=$work/big; mkdir -p "$d"; cfg "$d"
cp "$work/line.200m" "$d/IMPORT.TXT"; rm -f "$d/QUORIX.DAT"
rss_line_imp=$(cd "$d" && import_keys > keys && peak_kib sh -c "'$bin' QUORIX.CFG /EVENT=N < keys")
{ cat "$work/line.200m"; printf '\r\n'; tail -c +1 "$d/QUORIX.CFG"; } > "$d/BIG.CFG"
rss_line_cfg=$(cd "$d" && printf '5' > keys5 && peak_kib sh -c "'$bin' BIG.CFG /EVENT=N < keys5")
rm -f "$d/BIG.CFG" "$d/IMPORT.TXT"
{ head -n 20 "$work/dat.100000"; printf '"'; cat "$work/line.200m"; printf '\360","A",10\r\n'; } > "$work/dat.line"
prep_rotation "$d" "$work/dat.line"
rss_line_rot=$(cd "$d" && peak_kib "$bin" QUORIX.CFG /EVENT=Y)
rm -f "$work/line.200m" "$work/dat.line" "$d/QUORIX.DAT" "$d/QUORIX.NEW"

terminal_times 100000 > "$work/term.txt" 2>"$work/term.err" || { cat "$work/term.err" >&2; exit 1; }
read -r shown hidden < "$work/term.txt"

# Per size: one night's commands on the same database, each on a fresh copy
# in the page cache, in turns that change with each run: the nightly run
# (event mode), the floor program, quorkeep-check and quorkeep-db dedupe.
# The ratios are taken within each run. Then, once each, the system calls
# of one run (strace -c -f, where installed) and the peak memory.
calls() {  # DIR COMMAND...: the system calls of one run
  command -v strace > /dev/null || { echo -; return; }
  (cd "$1" && shift && strace -c -f -o "$work/strace.out" "$@" > /dev/null 2>&1 < /dev/null) || true
  awk '$NF == "total" {print $(NF-2)}' "$work/strace.out"
}
time_in() {  # DIR COMMAND...: seconds, the output thrown away
  local d=$1 t0
  shift
  t0=$EPOCHREALTIME
  (cd "$d" && "$@" > /dev/null 2>&1 < /dev/null) || true
  echo "$EPOCHREALTIME - $t0" | bc -l
}
command_rows=()
for n in $sizes; do
  file=$work/cmd.$n
  "$gen" dat "$n" "$file"
  d=$work/cmd; mkdir -p "$d"; cfg "$d"
  rot=() flo=() chk=() ddp=() rf=() kr=() dr=()
  for i in $(seq 1 "$runs"); do
    for step in $(case $((i % 4)) in 1) echo r f k d;; 2) echo f k d r;; 3) echo k d r f;;
                  0) echo d r f k;; esac); do
      case $step in
        r) a=$(time_rotation "$file" "$d");;
        f) b=$(time_floor "$file" "$d");;
        k) prep_rotation "$d" "$file"; sync; c=$(time_in "$d" "$check" -q);;
        d) cp "$file" "$d/QUORIX.DAT"; rm -f "$d/QUORIX.DEL"; sync
           e=$(time_in "$d" "$db" dedupe);;
      esac
    done
    rot+=("$a"); flo+=("$b"); chk+=("$c"); ddp+=("$e")
    rf+=("$(echo "$a / $b" | bc -l)"); kr+=("$(echo "$c / $a" | bc -l)")
    dr+=("$(echo "$e / $a" | bc -l)")
  done
  grep -q "Rewriting question database" "$d/rot.log" || { echo "rotation did not run" >&2; exit 1; }
  prep_rotation "$d" "$file"; c_rot=$(calls "$d" "$bin" QUORIX.CFG /EVENT=Y)
  cp "$file" "$d/orig.dat"; c_flo=$(calls "$d" "$floor_bin" orig.dat new.dat 20); rm -f "$d/orig.dat"
  prep_rotation "$d" "$file"; c_chk=$(calls "$d" "$check" -q)
  rm -f "$d/QUORIX.DEL"; c_ddp=$(calls "$d" "$db" dedupe)
  prep_rotation "$d" "$file"; m_rot=$(cd "$d" && peak_kib "$bin" QUORIX.CFG /EVENT=Y)
  cp "$file" "$d/orig.dat"; m_flo=$(peak_kib "$floor_bin" "$d/orig.dat" "$d/new.dat" 20)
  rm -f "$d/orig.dat"
  prep_rotation "$d" "$file"
  m_chk=$(cd "$d" && { /usr/bin/time -f %M "$check" -q 2>&1 >/dev/null || true; } | tail -1)
  rm -f "$d/QUORIX.DEL"
  m_ddp=$(cd "$d" && { /usr/bin/time -f %M "$db" dedupe 2>&1 >/dev/null || true; } | tail -1)
  rm -f "$file" "$d"/QUORIX.* "$d/new.dat"
  command_rows+=("$n $(printf '%s\n' "${rot[@]}" | median) $(printf '%s\n' "${flo[@]}" | median)
    $(printf '%s\n' "${chk[@]}" | median) $(printf '%s\n' "${ddp[@]}" | median)
    $(printf '%s\n' "${rf[@]}" | stats) $(printf '%s\n' "${kr[@]}" | stats)
    $(printf '%s\n' "${dr[@]}" | stats) $c_rot $c_flo $c_chk $c_ddp $m_rot $m_flo $m_chk $m_ddp")
done

# The rotation's peak memory where the answers of the night before take
# 1 GB and the archive is 1 GB with a stray end-of-data byte near its start
# (what follows it is kept, moved behind the new lines).
big_peak() {
  local d=$work/bigarc
  mkdir -p "$d"; cfg "$d"
  "$gen" dat 1000 "$work/dat.1000"
  prep_rotation "$d" "$work/dat.1000"
  printf '..............................,1,1,10\r\n' > "$d/LASTANS.DAT"
  yes 'Player name,Some answer,10' | head -c 1000000000 | sed 's/$/\r/' >> "$d/LASTANS.DAT"
  { printf 'An old question,OLD,10\r\n\032'
    yes 'An old question,OLD,10' | head -c 1000000000 | sed 's/$/\r/'; } > "$d/QUORQUE.OLD"
  (cd "$d" && peak_kib "$bin" QUORIX.CFG /EVENT=Y)
  rm -rf "$d" "$work/dat.1000"
}
big_rss=$(big_peak)

# Start-up: the menu drawn and left at once (key 5), the screen going to a
# file, beside a trivial C++ program that writes one line, in turns.
startup_times() {
  local d=$work/start ours=() ref=() rr=() i a b
  mkdir -p "$d"; cfg "$d"; printf '5' > "$d/keys5"
  for i in $(seq 1 $((runs * 3))); do
    local t0=$EPOCHREALTIME
    (cd "$d" && "$bin" QUORIX.CFG /EVENT=N < keys5 > screen.out)
    a=$(echo "$EPOCHREALTIME - $t0" | bc -l)
    t0=$EPOCHREALTIME
    (cd "$d" && "$trivial" < keys5 > screen.out)
    b=$(echo "$EPOCHREALTIME - $t0" | bc -l)
    ours+=("$a"); ref+=("$b"); rr+=("$(echo "$a / $b" | bc -l)")
  done
  echo "$(printf '%s\n' "${ours[@]}" | median) $(printf '%s\n' "${ref[@]}" | median)" \
    "$(printf '%s\n' "${rr[@]}" | stats)"
}
read -r st_ours st_ref st_r st_lo st_hi < <(startup_times)

ratio() { echo "scale=2; $1 / $2" | bc -l; }
two() { printf '%.2f' "$1"; }
ns() { printf '%.0f' "$(echo "$1 * 1000000000 / $2" | bc -l)"; }
mib() { echo "scale=1; $1 / 1024" | bc; }
echo
echo "Rotation: the rewrite against the floor program (bench/floor.cpp: 1 MiB reads, memchr for"
echo "line ends and quotes, write, fsync, rename, folder flush) and cp + sync, side by side in each run"
echo
echo "| records | database | rotation (s) | floor (s) | cp + sync (s) | rotation / floor | rotation / cp | ns per record | peak memory (MiB) |"
echo "|---|---|---|---|---|---|---|---|---|"
for row in "${rot_rows[@]}"; do
  read -r n kind r f c rf rf_lo rf_hi rc rc_lo rc_hi rss <<< "$row"
  echo "| $n | $kind | $(printf '%.3f' "$r") | $(printf '%.3f' "$f") | $(printf '%.3f' "$c") |" \
    "$(two "$rf") ($(two "$rf_lo") to $(two "$rf_hi")) | $(two "$rc") ($(two "$rc_lo") to $(two "$rc_hi")) |" \
    "$(ns "$r" "$n") | $(mib "$rss") |"
done
# The time each size adds over the one before, per record added: the fixed
# part of a run (start, flushes, renames) drops out, so this shows whether
# the work per record grows with the size. Shown for the floor program too.
echo
for kind in mixed rotated; do
  printf '%s\n' "${rot_rows[@]}" | awk -v kind="$kind" '
    $2 != kind { next }
    n0 { line = line sep sprintf("%d to %d records %.0f (floor %.0f)", n0, $1,
                                 ($3 - r0) * 1e9 / ($1 - n0), ($4 - f0) * 1e9 / ($1 - n0)); sep = "; " }
    { n0 = $1; r0 = $3; f0 = $4 }
    END { if (line != "") print "ns per record added, " kind " database: " line }'
done
echo
echo "Each night's commands on the same database: the nightly run (event mode), the floor program,"
echo "quorkeep-check (-q) and quorkeep-db dedupe; ratios taken in each run (median, min to max);"
echo "system calls of one run (strace -c -f); peak memory in MiB"
echo
echo "| records | nightly run (s) | floor (s) | check (s) | dedupe (s) | run / floor | check / run | dedupe / run | calls: run / floor / check / dedupe | peak: run / floor / check / dedupe |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for row in "${command_rows[@]}"; do
  read -r n r f k e rf rf_lo rf_hi kr kr_lo kr_hi dr dr_lo dr_hi cr cf ck cd mr mf mk md <<< "$(echo $row)"
  echo "| $n | $(printf '%.4f' "$r") | $(printf '%.4f' "$f") | $(printf '%.4f' "$k") | $(printf '%.4f' "$e") |" \
    "$(two "$rf") ($(two "$rf_lo") to $(two "$rf_hi")) | $(two "$kr") ($(two "$kr_lo") to $(two "$kr_hi")) |" \
    "$(two "$dr") ($(two "$dr_lo") to $(two "$dr_hi")) | $cr / $cf / $ck / $cd |" \
    "$(mib "$mr") / $(mib "$mf") / $(mib "$mk") / $(mib "$md") |"
done
echo
echo "Goals: run / floor at most 2 at 1,000 records, 1.5 at 10,000 and 1.3 from 100,000; check / run"
echo "at most 1.5 from 100,000; peak memory under 16 MiB. The rotation with a 1 GB LASTANS.DAT and"
echo "a 1 GB archive after a stray 0x1A: peak memory $(mib "$big_rss") MiB."
echo
echo "Goals: rotation / floor at most 1.15 and rotation / cp at most 1.5 at 1,000,000 records, both"
echo "databases; ns per record flat across the sizes; peak memory under 16 MiB."
echo
echo "| # | measure | quorkeep | reference | ratio | goal |"
echo "|---|---|---|---|---|---|"
echo "| 3 | import, 1,000,000 lines (s) | $i1m | awk: $a1m | $(ratio "$i1m" "$a1m") | below 1 |"
echo "| 3 | import, 100,000 lines (s) | $i100k | awk: $a100k | $(ratio "$i100k" "$a100k") | below 1 |"
echo "| 4 | peak memory, import 100,000 / 1,000,000 (MiB) | $(mib "$rss_imp_100k") / $(mib "$rss_imp_1m") | | | under 16 |"
echo "| 5 | import of 100,000 lines in tmux 80x25 (s) | $shown | stdout to /dev/null: $hidden | $(ratio "$shown" "$hidden") | at most 1.2 |"
echo "| 6 | import of 4 MB of NUL bytes (s) | $nul4m | 4 MB of other bytes: $xxx4m | $(ratio "$nul4m" "$xxx4m") | about 1 |"
echo "| 6 | rotation, 100,000 records behind 20 MB of NUL bytes (s) | $rot_nul | without them: $r100k | $(ratio "$rot_nul" "$r100k") | (20 MB more to read) |"
echo "| 7 | peak memory, one 200 MB line: import / configuration / database record (MiB) | $(echo "scale=1; $rss_line_imp/1024" | bc) / $(echo "scale=1; $rss_line_cfg/1024" | bc) / $(echo "scale=1; $rss_line_rot/1024" | bc) | | | under 16 |"
echo "| 8 | quorkeep-check, 1,000,000 / 100,000 records (s) | $k1m / $k100k | | | under 1 |"
echo "| 8 | peak memory, quorkeep-check 100,000 / 1,000,000 (MiB) | $(echo "scale=1; $krss100k/1024" | bc) / $(echo "scale=1; $krss1m/1024" | bc) | | | bounded: under 16 at 10,000,000 |"
echo "| 9 | quorkeep-db list \\| wc -l, 1,000,000 records (s) | $(printf '%.3f' "$dl") | wc -l: $(printf '%.3f' "$dwc") | $(ratio "$dl" "$dwc") | |"
echo "| 9 | quorkeep-db find (s) | $(printf '%.3f' "$df") | grep -ci: $(printf '%.3f' "$dgrep") | $(ratio "$df" "$dgrep") | at most 1 |"
echo "| 9 | quorkeep-db delete of one record (s) | $(printf '%.3f' "$ddel") | sed -i + sync: $(printf '%.3f' "$dsed") | $(ratio "$ddel" "$dsed") | |"
echo "| 9 | quorkeep-db dedupe (s) | $(printf '%.3f' "$ddd") | sort -u + sync: $(printf '%.3f' "$dsort") | $(ratio "$ddd" "$dsort") | |"
echo "| 9 | delete / rotation, dedupe / rotation | $(ratio "$ddel" "$drot") / $(ratio "$ddd" "$drot") | rotation: $(printf '%.3f' "$drot") | | at most 1.5 |"
echo "| 10 | start-up to the first screen and out (s) | $(printf '%.4f' "$st_ours") | trivial C++ program: $(printf '%.4f' "$st_ref") | $(two "$st_r") ($(two "$st_lo") to $(two "$st_hi")) | at most 1.2 |"
echo "| 9 | peak memory, quorkeep-db dedupe, $largest records (MiB) | $(mib "$db_rss") | | | under 16 |"
echo
echo "$build_note"
echo "medians of $runs runs (rotation ratios: median, min to max of the runs); $(nproc) cores," \
  "$(uname -sr), $(df -T "$work" | awk 'NR==2 {print $2}') file system"
