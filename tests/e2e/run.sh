#!/bin/bash
# The program as a sysop sees it, in a real terminal.
here=$(dirname "$0")
. "$here/lib.sh"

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
  local expected
  expected=$(cat <<'ROWS'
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
)
  check menu "$(e2e_screen | head -19 | sed 's/ *$//')" "$expected" || return 1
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
  check log "$(cat "$d/event.log")" "Creating file containing answers to last set of questions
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

run_case "usage screen" usage_screen
run_case "missing configuration" missing_config
run_case "main menu" main_menu
run_case "rotation from the menu" rotation_from_menu
run_case "event mode log" event_log
run_case "add a question" add_question
run_case "import the demo file" import_file
run_case "ending signals" ending_signals
finish
