@echo off
rem Nightly rotation of the Quorix question set, in the game's folder, with
rem its log appended to a file. Put quorkeep.exe and this file in the game's
rem folder (the one with QUORIX.CFG), change the folder below, and schedule
rem it at 04:30 every night with Task Scheduler, from a command prompt:
rem
rem   schtasks /Create /SC DAILY /ST 04:30 /TN "Quorix nightly event" /TR "C:\BBS\DOORS\QUORIX\quorkeep-event.cmd"
rem
rem The board's own event can call this file instead.
cd /d C:\BBS\DOORS\QUORIX
quorkeep.exe QUORIX.CFG /EVENT=Y >> quorkeep.log 2>&1 < NUL
