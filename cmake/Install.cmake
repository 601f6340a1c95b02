# The installed layout, relative to the prefix:
#   bin/dabackup                                   the program
#   lib/dabackup/                                  its libraries: the engine (libdabackup.so), the
#                                                  folder handset (libdabackup_handset.so) and the
#                                                  platform libraries both use
#   share/dabackup/handset/                        the sample handset (dabackup demo copies it)
#   share/man/man1/dabackup.1.gz                   the manual page (made from the program)
#   share/bash-completion/completions/dabackup     the bash completion (made from the program)
#   share/doc/dabackup/                            README.md and examples/systemd
# The build tree has the same bin/ and lib/dabackup/, so that the run paths are the same in both
# and relative to each binary's own folder: the program finds its libraries through
# $ORIGIN/../lib/dabackup, the libraries each other through $ORIGIN. An install only copies, and
# an installed or moved tree runs wherever it lies. (A run path rewritten at install time would
# need a build run path padded with an empty entry, which makes the loader search the current
# folder.)
set(DABACKUP_INSTALL_LIBDIR lib/dabackup)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${DABACKUP_INSTALL_LIBDIR})
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

function(dabackup_install_rules)
  if(NOT TARGET dabackup)
    return()
  endif()
  set(libraries dabackup_module dabackup_handset_module dab_base dab_time dab_sqlite dab_registry dab_files dab_com)
  set_target_properties(dabackup PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/../${DABACKUP_INSTALL_LIBDIR}")
  set_target_properties(${libraries} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  install(TARGETS dabackup RUNTIME DESTINATION bin)
  install(TARGETS ${libraries} LIBRARY DESTINATION ${DABACKUP_INSTALL_LIBDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/handset DESTINATION share/dabackup)
  install(FILES ${DABACKUP_MAN_PAGE} DESTINATION share/man/man1)
  install(FILES ${DABACKUP_BASH_COMPLETION} DESTINATION share/bash-completion/completions RENAME dabackup)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/dabackup)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/systemd DESTINATION share/doc/dabackup/examples)
endfunction()
