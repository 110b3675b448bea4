#!/bin/bash
# The program as a sysop sees it, in a real terminal.
here=$(dirname "$0")
. "$here/lib.sh"

menu_rows() {
  cat <<'ROWS'
                     ____________________________________
                   []                                    []
                   []    K E L V A N O    Q U O R I X    []
                   []                                    []
                   []        MAINTENANCE   MODULE        []
                   []                                    []
                   []           v1.6      12/25/92       []
                   []____________________________________[]
                           []                    []
                      _____[]____________________[]_____
                     [                                  ]
                     [   1. ADD Questions to Database   ]
                     [   2. Manually CHANGE Questions   ]
                     [   3. IMPORT a Question File      ]
                     [                                  ]
                     [   5. Exit Program                ]
                     [__________________________________]

                             Enter Your Choice
ROWS
}

usage_screen() {
  local d; d=$(scratch)
  e2e_start "$d" "QUORIX.CFG"
  check_ended_clean "$d" || return 1
  check row10 "$(e2e_row 10)" "Command Line Error! Use one of the following:" &&
  check row11 "$(e2e_row 11)" "" &&
  check row12 "$(e2e_row 12)" "QUORKEEP QUORIX.CFG /EVENT=N" &&
  check row13 "$(e2e_row 13)" "" &&
  check row14 "$(e2e_row 14)" "            or" &&
  check row15 "$(e2e_row 15)" "" &&
  check row16 "$(e2e_row 16)" "QUORKEEP QUORIX.CFG /EVENT=Y" &&
  check row17 "$(e2e_row 17)" "" &&
  check cursor "$(e2e_cursor)" "0 17"
}

missing_config() {
  local d; d=$(scratch)
  e2e_start "$d" "NOSUCH.CFG /EVENT=N"
  check_ended_clean "$d" || return 1
  check report "$(e2e_row 4)" "ERROR # 53   LINE # 103" &&
  check above "$(e2e_row 3)" ""
}

main_menu() {
  local d; d=$(scratch)
  e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" || return 1
  check menu "$(e2e_screen | head -19 | sed 's/ *$//')" "$(menu_rows)" || return 1
  check cursor "$(e2e_cursor)" "47 18" || return 1
  # 9 beeps and draws the menu again, which wipes its echo; 5 then ends.
  e2e_keys 9
  e2e_keys 5
  check_ended_clean "$d" || return 1
  check echo5 "$(e2e_row 19)" "                             Enter Your Choice 5"
}

rotation_from_menu() {
  local d; d=$(scratch)
  local first_dat; first_dat=$(head -c 60 "$d/QUORIX.DAT")
  e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 2
  # The menu comes back once the files are rotated.
  local i=0
  while [ "$(head -c 60 "$d/QUORIX.QUE")" != "$first_dat" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
  e2e_wait "Enter Your Choice" || return 1
  check que "$(head -c 60 "$d/QUORIX.QUE")" "$first_dat" || return 1
  check dat_lines "$(wc -l < "$d/QUORIX.DAT")" 45 || return 1
  check que_lines "$(wc -l < "$d/QUORIX.QUE")" 20 || return 1
  check old_lines "$(wc -l < "$d/QUORQUE.OLD")" 20 || return 1
  check lastans "$(stat -c %s "$d/LASTANS.DAT")" 600 || return 1
  e2e_keys 5
  check_ended_clean "$d"
}

event_log() {
  local d; d=$(scratch)
  # Every slot has answered the 20 questions.
  for i in 1 2 3 4 5 6 7 8 9 10; do printf '%s\r\n' "SYSOP JANE,  3 ,YYYYYYYYYYYYYYYYYYYY, 20 ,12/20"; done > "$d/QUORIX.SCO"
  (cd "$d" && "$QK_BIN" QUORIX.CFG /EVENT=Y > event.log 2>&1 < /dev/null; echo $? > .rc)
  check rc "$(cat "$d/.rc")" 0 || return 1
  # The log's own first and last lines around the screen's lines.
  local stamp='^quorkeep: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: '
  check first "$(head -1 "$d/event.log" | grep -cE "${stamp}start: .*quorkeep QUORIX.CFG /EVENT=Y\$")" 1 || return 1
  check last "$(tail -1 "$d/event.log" | grep -cE "${stamp}end: rotation done: a new set of 20 questions, 45 left in QUORIX.DAT\$")" 1 || return 1
  check log "$(sed '1d;$d' "$d/event.log")" "Creating file containing answers to last set of questions
Appending old questions to QUORQUE.OLD, for your use only
Extracting 20 questions from database
Creating QUORIX.QUE file with new questions
Rewriting question database, less questions extracted" || return 1
  check fresh "$(head -1 "$d/QUORIX.SCO")" "$(printf '..............................,'' 0 '',NNNNNNNNNNNNNNNNNNNN,'' 0 '',00/00\r')"
}

add_question() {
  local d; d=$(scratch)
  rm -f "$d/QUORIX.DAT"
  e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 1
  e2e_wait "Enter Question (0=Quit):" || return 1
  e2e_keys -l "What is the capitol of France and its famous tower?"
  e2e_keys Enter
  e2e_wait "Change Text? <y/N>:" || return 1
  e2e_keys y
  e2e_wait "Enter Old Text:" || return 1
  e2e_keys -l "capitol"
  e2e_keys Enter
  e2e_wait "Enter New Text:" || return 1
  e2e_keys -l "capital"
  e2e_keys Enter
  e2e_wait "More Changes? <y/N>:" || return 1
  e2e_keys n
  e2e_wait "Change Text? <y/N>:" || return 1
  e2e_keys n
  e2e_wait "Enter Answer (0=Quit):" || return 1
  e2e_keys -l "paris"
  e2e_keys Enter
  e2e_wait "Change Text? <y/N>:" || return 1
  e2e_keys n
  e2e_wait "Enter Question Value" || return 1
  e2e_keys -l "10"
  e2e_keys Enter n
  e2e_wait "Shall I Save It?" || return 1
  check r10 "$(e2e_row 10)" "Entry: What is the capital of France and its famous tower?" &&
  check r11 "$(e2e_row 11)" "" &&
  check r12 "$(e2e_row 12)" "Answer  : PARIS" &&
  check r13 "$(e2e_row 13)" "" &&
  check r14 "$(e2e_row 14)" "Points  : 10" &&
  check r18 "$(e2e_row 18)" "Shall I Save It? <Y/n>:" &&
  check box "$(e2e_row 3)" "                       ║ K E L V A N O    Q U O R I X ║" || return 1
  e2e_keys y
  e2e_wait "Enter Question (0=Quit):" || return 1
  check dat "$(od -An -c "$d/QUORIX.DAT" | tr -s ' ')" \
    "$(printf '"What is the capital of France and its famous tower?\360","PARIS", 10\r\n' | od -An -c | tr -s ' ')" || return 1
  e2e_keys 0 Enter
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 5
  check_ended_clean "$d"
}

import_file() {
  local d; d=$(scratch)
  local before; before=$(wc -l < "$d/QUORIX.DAT")
  e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 3
  e2e_wait "Enter FileName to be Imported:" || return 1
  e2e_keys -l "import.txt"
  e2e_keys Enter
  e2e_wait "Press ENTER to Continue" || return 1
  check r7 "$(e2e_row 7)" "This line has no separators at all and will be refused" &&
  check r12 "$(e2e_row 12)" "INVALID FORMAT!" || return 1
  e2e_keys Enter
  e2e_wait "IMPORT Complete" 15 || return 1
  check r4 "$(e2e_row 4)" "Importing Question # 10                      Adding Question # 9" || return 1
  e2e_wait "Enter Your Choice" 10 || return 1
  check added "$(wc -l < "$d/QUORIX.DAT")" "$((before + 9))" || return 1
  e2e_keys 5
  check_ended_clean "$d"
}

# A UTF-8 file with its mark: a character of the code page, one by its
# nearest form, and one that has none, which refuses its line.
import_utf8_file() {
  local d; d=$(scratch)
  : > "$d/QUORIX.DAT"
  printf '\357\273\277Which French city is called la Ville Lumi\303\250re?\r\n' > "$d/utf8.txt"
  printf 'Which French city is called la Ville Lumi\303\250re\342\200\246\\Paris\\10\r\n' >> "$d/utf8.txt"
  printf 'What does the sign \344\270\255 mean here?\\middle\\5\r\n' >> "$d/utf8.txt"
  e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 3
  e2e_wait "Enter FileName to be Imported:" || return 1
  e2e_keys -l "utf8.txt"
  e2e_keys Enter
  e2e_wait "Press ENTER to Continue" || return 1
  check r7 "$(e2e_row 7)" "Which French city is called la Ville Lumière?" &&
  check r12 "$(e2e_row 12)" "INVALID FORMAT!" || return 1
  e2e_keys Enter
  e2e_wait "Character Not Allowed" 10 || return 1
  check r7b "$(e2e_row 7)" 'What does the sign ? mean here?\middle\5' &&
  check r12b "$(e2e_row 12)" "Character Not Allowed: U+4E2D" || return 1
  e2e_wait "Press ENTER to Continue" 10 || return 1
  e2e_keys Enter
  e2e_wait "Enter Your Choice" 15 || return 1
  check dat "$(od -An -c "$d/QUORIX.DAT" | tr -s ' ')" \
    "$(printf '"Which French city is called la Ville Lumi\212re...\360",PARIS,10\r\n' | od -An -c | tr -s ' ')" || return 1
  e2e_keys 5
  check_ended_clean "$d"
}

ending_signals() {
  local sig
  for sig in TERM HUP INT; do
    local d; d=$(scratch)
    e2e_start "$d" "QUORIX.CFG /EVENT=N"
    e2e_wait "Enter Your Choice" || return 1
    e2e_keys 1
    e2e_wait "Enter Question (0=Quit):" || return 1
    e2e_keys -l "Half a question"
    local pid; pid=$(pgrep -P "$($T display -p -t main '#{pane_pid}')" quorkeep)
    kill -s "$sig" "$pid"
    check_ended_clean "$d" || { echo "  after SIG$sig"; return 1; }
    check "$sig keeps the screen" "$(e2e_row 10 | cut -c1-40)" "Enter Question (0=Quit): Half a question" || return 1
  done
}

# A FIFO or a device where the program expects a file: it refuses it at once
# (error 75) without blocking or spinning, or ends on SIGTERM a second later,
# gives the terminal back and changes nothing.
odd_file() {  # odd_file KIND NAME ARGS KEYS...
  local kind=$1 name=$2 args=$3
  shift 3
  local d; d=$(scratch)
  rm -f "$d/$name"
  if [ "$kind" = fifo ]; then mkfifo "$d/$name"; else ln -s /dev/zero "$d/$name"; fi
  local sums; sums=$(cd "$d" && find . -type f -print0 | sort -z | xargs -0 md5sum)
  e2e_start "$d" "$args"
  if [ $# -gt 0 ]; then
    e2e_wait "Enter Your Choice" || return 1
    local k
    for k in "$@"; do
      e2e_keys -l "$k"
      e2e_keys Enter
      sleep 0.2
    done
  fi
  # Within a second it has ended by itself, or SIGTERM ends it.
  local i=0
  while [ $i -lt 20 ] && [ ! -e "$d/.stty.after" ]; do sleep 0.05; i=$((i + 1)); done
  if [ ! -e "$d/.stty.after" ]; then
    local pid; pid=$(pgrep -P "$($T display -p -t main '#{pane_pid}')" quorkeep)
    [ -n "$pid" ] && kill -s TERM "$pid"
    i=0
    while [ $i -lt 20 ] && [ ! -e "$d/.stty.after" ]; do sleep 0.05; i=$((i + 1)); done
    check "$kind $name ended within a second of SIGTERM" "$([ -e "$d/.stty.after" ] && echo yes)" yes || return 1
  fi
  check_ended_clean "$d" || return 1
  if [ "$name" = QUORIX.NEW ]; then
    # A scratch name: what stands there is removed, never followed or read,
    # and the rotation goes on; the database is rewritten.
    check "$kind $name: cleared" "$([ -e "$d/$name" ] || [ -L "$d/$name" ] || echo gone)" gone || return 1
    check "$kind $name: rotated" \
      "$(cd "$d" && echo "$sums" | grep ' ./QUORIX.DAT$' | md5sum -c --quiet 2>/dev/null)" \
      "./QUORIX.DAT: FAILED" || return 1
    return 0
  fi
  # Every file there was stands unchanged: a rotation writes nothing but
  # scratch files before it puts them all in place.
  check "$kind $name: files unchanged" "$(cd "$d" && echo "$sums" | md5sum -c --quiet 2>&1)" "" || return 1
  if [ "$kind" = fifo ]; then check "$name still a FIFO" "$([ -p "$d/$name" ] && echo yes)" yes || return 1; fi
}

odd_files() {
  local kind
  for kind in fifo device; do
    odd_file $kind CONFIG.ODD "CONFIG.ODD /EVENT=N" || return 1
    odd_file $kind QUORIX.DAT "QUORIX.CFG /EVENT=N" 2 || return 1
    odd_file $kind QUORIX.DAT "QUORIX.CFG /EVENT=N" 3 IMPORT.TXT || return 1
    odd_file $kind QUORIX.DAT "QUORIX.CFG /EVENT=N" 1 \
      "Which planet is known as the red planet?" n mars n 10 n y || return 1
    odd_file $kind QUORIX.QUE "QUORIX.CFG /EVENT=N" 2 || return 1
    odd_file $kind QUORIX.SCO "QUORIX.CFG /EVENT=Y" || return 1
    odd_file $kind QUORIX.NEW "QUORIX.CFG /EVENT=N" 2 || return 1
    odd_file $kind QUORQUE.OLD "QUORIX.CFG /EVENT=N" 2 || return 1
    odd_file $kind LASTANS.DAT "QUORIX.CFG /EVENT=N" 2 || return 1
    odd_file $kind IMPORT.ODD "QUORIX.CFG /EVENT=N" 3 IMPORT.ODD || return 1
  done
}

# The terminal's own life: resizes, stops, redirection, its size, a start in
# a terminal already in use, Alt keys.

resize_menu() {
  local d; d=$(scratch)
  e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" || return 1
  local before; before=$(e2e_screen)
  e2e_resize 80 20
  e2e_wait "the screen needs 80x24" || return 1
  e2e_resize 80 25
  e2e_wait_screen "$before" || return 1
  e2e_resize 100 30
  # The model at the top-left, the rest of the terminal blank.
  e2e_wait_screen "$before$(printf '\n%.0s' 1 2 3 4 5)" || return 1
  e2e_resize 80 25
  e2e_wait_screen "$before" || return 1
  e2e_keys 9  # beeps and draws the menu again
  sleep 0.2
  e2e_wait_still "$before" "47 18" || return 1
  e2e_keys 5
  check_ended_clean "$d"
}

resize_add_dialog() {
  local d; d=$(scratch)
  e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 1
  e2e_wait "Enter Question (0=Quit):" || return 1
  e2e_keys -l "Half a"
  e2e_wait "Half a" || return 1
  local before; before=$(e2e_screen)
  e2e_resize 80 20
  e2e_wait "the screen needs 80x24" || return 1
  e2e_resize 80 25
  e2e_wait_screen "$before" || return 1
  e2e_keys -l " question"
  e2e_wait "Half a question" || return 1
  check screen "$(e2e_screen)" "${before/Half a$(squares 9)/Half a question}" || return 1
  check cursor "$(e2e_cursor)" "40 9" || return 1
  e2e_keys C-u 0 Enter
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 5
  check_ended_clean "$d"
}

squares() { local i; for ((i = 0; i < $1; i++)); do printf '\u25a0'; done; }
line_mode() { stty -F "$(e2e_tty)" -a | grep -qE '(^| )icanon( |$)' && stty -F "$(e2e_tty)" -a | grep -qE '(^| )echo( |$)'; }
raw_mode() { stty -F "$(e2e_tty)" -a | grep -qE '(^| )-icanon( |$)'; }

# Stopped from outside and taken back with fg, as a job of an interactive
# shell.
stop_and_continue() {
  local d; d=$(scratch)
  e2e_server
  $T respawn-pane -k -t main "cd $d && env PS1='$ ' bash --norc --noprofile --noediting -i"
  e2e_wait '$' || return 1
  local modes; modes=$(stty -F "$(e2e_tty)" -g)
  e2e_keys -l "$QK_BIN QUORIX.CFG /EVENT=N"
  e2e_keys Enter
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 1
  e2e_wait "Enter Question (0=Quit):" || return 1
  e2e_keys -l "Half"
  e2e_wait "Half" || return 1
  local before; before=$(e2e_screen)
  local pid; pid=$(e2e_pid)
  kill -TSTP "$pid"
  e2e_wait "Stopped" || return 1
  e2e_wait_cmd 10 line_mode || return 1
  check "cursor shown" "$($T display -p -t main '#{cursor_flag}')" 1 || return 1
  check stopped "$(ps -o stat= -p "$pid" | cut -c1)" T || return 1
  e2e_keys -l "fg"
  e2e_keys Enter
  e2e_wait_cmd 10 raw_mode || return 1
  e2e_wait_screen "$before" || return 1
  e2e_keys -l " more"
  e2e_wait "Half more" || return 1
  check screen "$(e2e_screen)" "${before/Half$(squares 5)/Half more}" || return 1
  e2e_keys C-u 0 Enter
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 5
  e2e_wait_cmd 10 line_mode || return 1
  check "terminal modes" "$(stty -F "$(e2e_tty)" -g)" "$modes"
}

output_redirected() {
  local d; d=$(scratch)
  rm -f "$d/QUORIX.DAT"
  e2e_start "$d" "QUORIX.CFG /EVENT=N > out.txt"
  e2e_wait_cmd 10 grep -qs "MAINTENANCE" "$d/out.txt" || return 1
  e2e_wait_cmd 10 raw_mode || return 1
  # Keys typed ahead are taken in order, prompt after prompt.
  e2e_keys 1
  e2e_keys -l "Typed at the terminal?"
  e2e_keys Enter n
  e2e_keys -l "yes"
  e2e_keys Enter n
  e2e_keys -l "5"
  e2e_keys Enter n y 0 Enter 5
  check_ended_clean "$d" || return 1
  check dat "$(od -An -c "$d/QUORIX.DAT" | tr -s ' ')" \
    "$(printf '"Typed at the terminal?\360","YES", 5\r\n' | od -An -c | tr -s ' ')" || return 1
  grep -q "Shall I Save It?" "$d/out.txt" || { echo "  no dialog in the log"; return 1; }
  check "no echo on the terminal" "$(e2e_screen | grep -c 'Typed at')" 0
}

terminal_80x24() {
  local d; d=$(scratch)
  E2E_ROWS=24 e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" 5 || return 1
  check warning "$(e2e_screen | grep -c 'this terminal is')" 0 || return 1
  check menu "$(e2e_screen | head -19 | sed 's/ *$//')" "$(menu_rows)" || return 1
  e2e_keys 5
  check_ended_clean "$d"
}

# Shell output above the program: five lines, a line on row 25, the cursor
# on row 6.
shell_lines() {
  printf 'printf "shell line %%s\\n" 1 2 3 4 5; printf "\\033[25;1Hbottom row\\033[6;1H"\n' > "$1/before.sh"
}
rows() { e2e_screen | sed -n "$1p" | sed 's/ *$//'; }

start_in_use_usage() {
  local d; d=$(scratch)
  shell_lines "$d"
  E2E_BEFORE="sh before.sh" e2e_start "$d" "QUORIX.CFG"
  check_ended_clean "$d" || return 1
  check cleared "$(rows 1,9 | tr -d '\n')" "" &&
  check row10 "$(e2e_row 10)" "Command Line Error! Use one of the following:" &&
  check row16 "$(e2e_row 16)" "QUORKEEP QUORIX.CFG /EVENT=Y" &&
  check row25 "$(e2e_row 25)" "bottom row" &&
  check cursor "$(e2e_cursor)" "0 17"
}

start_in_use_error() {
  local d; d=$(scratch)
  shell_lines "$d"
  E2E_BEFORE="sh before.sh" e2e_start "$d" "NOSUCH.CFG /EVENT=N"
  check_ended_clean "$d" || return 1
  check shell "$(rows 1,5)" "$(printf 'shell line %s\n' 1 2 3 4 5)" &&
  check between "$(rows 6,8 | tr -d '\n')" "" &&
  check report "$(e2e_row 9)" "ERROR # 53   LINE # 103" &&
  check row25 "$(e2e_row 25)" "bottom row"
}

start_in_use_event() {
  local d; d=$(scratch)
  shell_lines "$d"
  E2E_BEFORE="sh before.sh" e2e_start "$d" "QUORIX.CFG /EVENT=Y"
  e2e_wait "Not Enough Players" || return 1
  check_ended_clean "$d" || return 1
  check shell "$(rows 1,5)" "$(printf 'shell line %s\n' 1 2 3 4 5)" &&
  check message "$(e2e_row 6)" "Not Enough Players Have Completed Questions!!" &&
  check row25 "$(e2e_row 25)" "bottom row"
}

alt_keys() {
  local d; d=$(scratch)
  e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 1
  e2e_wait "Enter Question (0=Quit):" || return 1
  e2e_keys -l "Half"
  e2e_keys M-x
  e2e_keys -l " more"
  e2e_wait "Half more" || return 1
  check row10 "$(e2e_row 10 | cut -c1-34)" "Enter Question (0=Quit): Half more" || return 1
  e2e_keys C-u 0 Enter
  e2e_wait "Enter Your Choice" || return 1
  # Alt+1 beeps and draws the menu again; it does not start the add dialog,
  # so the 5 that follows ends the program.
  e2e_keys M-1
  e2e_keys 5
  check_ended_clean "$d" || return 1
  check echo5 "$(e2e_row 19)" "                             Enter Your Choice 5"
}

# What the run did, said below the last screen once the terminal is given
# back; the screen's rows above stay as they were.
end_of_run_lines() {
  local d; d=$(scratch)
  E2E_ROWS=30 e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 2
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 3
  e2e_wait "Enter FileName to be Imported:" || return 1
  e2e_keys -l "import.txt"
  e2e_keys Enter
  e2e_wait "Press ENTER to Continue" || return 1
  e2e_keys Enter
  e2e_wait "IMPORT Complete" 15 || return 1
  e2e_wait "Enter Your Choice" 10 || return 1
  local menu; menu=$(e2e_screen | head -n 18)
  e2e_keys 5
  check_ended_clean "$d" || return 1
  check "menu rows" "$(e2e_screen | head -n 18)" "$menu" || return 1
  # Wrapped rows joined: a line longer than the terminal's width is one line.
  local joined; joined=$($T capture-pane -p -J -t main)
  local rotated="quorkeep: the question set was rotated (20 questions, 45 left); \`quorkeep-db undo\` puts it back"
  local imported="quorkeep: 9 questions imported from import.txt, 1 refused"
  local at; at=$(grep -nF -- "$rotated" <<<"$joined" | cut -d: -f1)
  check "rotation line" "${at:+found}" found || { sed 's/^/  | /' <<<"$joined"; return 1; }
  check "import line" "$(sed -n "$((at + 1))p" <<<"$joined" | sed 's/ *$//')" "$imported" || return 1
  # Below everything the last screen shows.
  local last; last=$(head -n $((at - 1)) <<<"$joined" | grep -n '[^ ]' | tail -1 | cut -d: -f1)
  check "below the screen" "$((at > last))" 1 || return 1
  # An error: its words, and the same report on the screen as ever.
  d=$(scratch)
  E2E_ROWS=30 e2e_start "$d" "QUORIX.CFG /EVENT=N"
  e2e_wait "Enter Your Choice" || return 1
  e2e_keys 3
  e2e_wait "Enter FileName to be Imported:" || return 1
  e2e_keys -l "NOSUCH.TXT"
  e2e_keys Enter
  check_ended_clean "$d" || return 1
  e2e_wait "ERROR # 53   LINE # 250" || return 1
  e2e_wait "quorkeep: ERROR 53 (file not found) at line 250: " || return 1
}

run_case "usage screen" usage_screen
run_case "missing configuration" missing_config
run_case "main menu" main_menu
run_case "rotation from the menu" rotation_from_menu
run_case "event mode log" event_log
run_case "add a question" add_question
run_case "import the demo file" import_file
run_case "import a UTF-8 file" import_utf8_file
run_case "ending signals" ending_signals
run_case "FIFOs and devices for files" odd_files
run_case "resize at the menu" resize_menu
run_case "resize in the add dialog" resize_add_dialog
run_case "stop and continue" stop_and_continue
run_case "output redirected, keys from the terminal" output_redirected
run_case "80x24 terminal" terminal_80x24
run_case "start in a terminal in use: usage screen" start_in_use_usage
run_case "start in a terminal in use: start-up error" start_in_use_error
run_case "start in a terminal in use: event mode" start_in_use_event
run_case "Alt keys" alt_keys
run_case "what a run did, below the last screen" end_of_run_lines
finish
