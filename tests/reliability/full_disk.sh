#!/bin/bash
# A real full disk: a small tmpfs mounted for the test (skipped where
# mounting is not allowed). The rotation, a save of the add dialog and an
# import must report error 61 and leave the database ending in a whole line;
# once there is space again, the next save is one whole line.
set -u
bin=$QK_BIN
src=$QK_SOURCE
mnt=$(mktemp -d -t qkfull.XXXXXX)
if ! mount -t tmpfs -o size=600k,mode=0755 tmpfs "$mnt" 2>/dev/null; then
  echo "skipped: this machine does not allow mounting a tmpfs"
  rmdir "$mnt"
  exit 77
fi
aux=$(mktemp -d -t qkfull-aux.XXXXXX)
trap 'umount "$mnt"; rmdir "$mnt"; rm -rf "$aux"' EXIT
fails=0
check() { if [ "$2" != "$3" ]; then echo "$1: got [$2] expected [$3]"; fails=$((fails + 1)); fi; }

cp "$src/demo/QUORIX.CFG" "$src/demo/QUORIX.QUE" "$mnt/"
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 \
         31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 \
         61 62 63 64 65 66 67 68 69 70; do cat "$src/demo/QUORIX.DAT"; done > "$mnt/QUORIX.DAT"
for i in 1 2 3 4 5 6 7 8 9 10; do printf '..............................,0,N,20,00/00\r\n'; done > "$mnt/QUORIX.SCO"
cp "$mnt/QUORIX.DAT" "$aux/dat"
# The rewrite does not fit beside the database.
(cd "$mnt" && "$bin" QUORIX.CFG /EVENT=Y > "$aux/log" < /dev/null)
check "rotation status" "$?" 0
check "rotation report" "$(grep -c 'ERROR # 61   LINE # 601' "$aux/log")" 1
cmp -s "$mnt/QUORIX.DAT" "$aux/dat"
check "database kept" "$?" 0
rm -f "$mnt/QUORIX.NEW"

# Pad the database to whole pages, so that the appended line needs a new one.
size=$(stat -c %s "$mnt/QUORIX.DAT")
pad=$(( (4096 - size % 4096) % 4096 ))
[ $pad -lt 40 ] && pad=$((pad + 4096))
text=$(printf 'which river %.0s' $(seq 1 $(( (pad - 12) / 12 + 1 ))) | head -c $((pad - 12)))
printf '"%s\360","A", 5\r\n' "$text" >> "$mnt/QUORIX.DAT"
cp "$mnt/QUORIX.DAT" "$aux/dat"
# Fill what is left, then save one question.
dd if=/dev/zero of="$mnt/filler" bs=1k count=2000 2>/dev/null
printf '1What is the largest planet of the Solar System?\rnjupiter\rn10\rny0\r5' > "$aux/keys"
(cd "$mnt" && "$bin" QUORIX.CFG /EVENT=N < "$aux/keys" > "$aux/log")
check "save status" "$?" 0
check "save report" "$(grep -c 'ERROR # 61   LINE # 590' "$aux/log")" 1
check "database prefix kept" "$(head -c "$(stat -c %s "$aux/dat")" "$mnt/QUORIX.DAT" | cmp -s - "$aux/dat"; echo $?)" 0
# Nothing of the refused line stays, so nothing is glued onto it later.
cmp -s "$mnt/QUORIX.DAT" "$aux/dat"
check "database as before the refused line" "$?" 0

# An import on a disk with room for about 60 KiB: whole lines only, then the
# error.
rm -f "$mnt/filler"
for i in $(seq 1 3000); do printf 'Imported question number %d, which one\\ANS\\10\r\n' $i; done > "$mnt/IMPORT.TXT"
avail=$(df --output=avail -k "$mnt" | tail -1)
dd if=/dev/zero of="$mnt/filler" bs=1k count=$((avail - 60)) 2>/dev/null
printf '3IMPORT.TXT\r5' > "$aux/ikeys"
(cd "$mnt" && "$bin" QUORIX.CFG /EVENT=N < "$aux/ikeys" > "$aux/log")
check "import status" "$?" 0
check "import report" "$(grep -c 'ERROR # 61' "$aux/log")" 1
size=$(stat -c %s "$aux/dat")
check "import kept the database" "$(head -c "$size" "$mnt/QUORIX.DAT" | cmp -s - "$aux/dat"; echo $?)" 0
tail -c +$((size + 1)) "$mnt/QUORIX.DAT" > "$aux/added"
for i in $(seq 1 3000); do printf '"Imported question number %d, which one\360",ANS,10\r\n' $i; done > "$aux/all"
added=$(stat -c %s "$aux/added")
check "import wrote some lines" "$([ "$added" -gt 1000 ] && echo yes)" yes
check "import wrote whole lines in order" "$(head -c "$added" "$aux/all" | cmp -s - "$aux/added"; echo $?)" 0
check "import ends in a line end" "$(tail -c 2 "$mnt/QUORIX.DAT" | od -An -c | tr -d ' ')" '\r\n'

# Space again: the next save is one whole line after the others.
rm -f "$mnt/filler"
cp "$mnt/QUORIX.DAT" "$aux/dat"
(cd "$mnt" && "$bin" QUORIX.CFG /EVENT=N < "$aux/keys" > "$aux/log")
check "next save report" "$(grep -c 'ERROR' "$aux/log")" 0
printf '"What is the largest planet of the Solar System?\360","JUPITER", 10\r\n' | cat "$aux/dat" - > "$aux/want"
cmp -s "$mnt/QUORIX.DAT" "$aux/want"
check "next save whole" "$?" 0
if [ $fails -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ $fails -eq 0 ]
