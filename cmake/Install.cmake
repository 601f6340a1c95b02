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

# Every shared library built below src/ (the platform libraries and the two component modules):
# what the program loads at run time. Found by walking the build's folders, so that a new
# platform library is installed too.
function(dabackup_runtime_libraries out)
  set(found)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    if(NOT dir MATCHES "^${PROJECT_SOURCE_DIR}/src/")
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "SHARED_LIBRARY" AND NOT target MATCHES "_link_check$")
        list(APPEND found ${target})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(dabackup_install_rules)
  if(NOT TARGET dabackup)
    return()
  endif()
  dabackup_runtime_libraries(libraries)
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
