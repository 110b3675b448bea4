# Installs the examples, and the nightly event's wrapper as a program, with
# the folders of this install put in for @bindir@ and @pkglibexecdir@. It
# runs at install time, so that the prefix is the one given then (make
# install's, or the Debian package's /usr). Set before it: QK_SOURCE_DIR,
# QK_STAGE_DIR (a scratch folder of the build), QK_BINDIR, QK_LIBEXECDIR and
# QK_DOCDIR (as GNUInstallDirs has them, relative to the prefix or absolute).
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)
function(qk_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
qk_full_dir(bindir "${QK_BINDIR}")
qk_full_dir(pkglibexecdir "${QK_LIBEXECDIR}/quorkeep")
qk_full_dir(docdir "${QK_DOCDIR}")

file(GLOB examples "${QK_SOURCE_DIR}/examples/*")
file(REMOVE_RECURSE "${QK_STAGE_DIR}")
set(staged "")
foreach(example ${examples})
  file(READ "${example}" text)
  string(REPLACE "@bindir@" "${bindir}" text "${text}")
  string(REPLACE "@pkglibexecdir@" "${pkglibexecdir}" text "${text}")
  get_filename_component(name "${example}" NAME)
  file(WRITE "${QK_STAGE_DIR}/${name}" "${text}")
  list(APPEND staged "${QK_STAGE_DIR}/${name}")
endforeach()
file(INSTALL DESTINATION "${docdir}/examples" TYPE FILE FILES ${staged})
# The wrapper that the systemd service runs, a helper no one runs by hand.
file(INSTALL DESTINATION "${pkglibexecdir}" TYPE PROGRAM FILES "${QK_STAGE_DIR}/quorkeep-event")
cmake_policy(POP)
