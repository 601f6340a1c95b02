# The engine's rooms. Each room is a static library dab_engine_<room> made of the .cpp files of
# src/engine/<room>; it may use only the rooms it names (and what those may use). The build
# refuses a room that goes the wrong way, twice over:
#   - an include check: a source of the room that includes a header of a room it may not use,
#     or anything of host/, app/, tools/ or handset/, fails the build with the file and line;
#   - a link check: the room's objects, linked whole into a shared library with only the rooms it
#     may use and --no-undefined, must find every symbol there.
#
#   dabackup_engine_room(room [ROOMS room...] [LIBS target...] [PRIVATE_LIBS target...])

set(DABACKUP_ROOM_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckRoomIncludes.cmake)

function(dabackup_engine_room room)
  cmake_parse_arguments(R "" "" "ROOMS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(target dab_engine_${room})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.h)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  dabackup_warnings(${target})

  # Every room a room may use, directly or through another.
  set(allowed ${room})
  foreach(used ${R_ROOMS})
    get_property(reach GLOBAL PROPERTY DABACKUP_ROOM_REACH_${used})
    list(APPEND allowed ${used} ${reach})
    target_link_libraries(${target} PUBLIC dab_engine_${used})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY DABACKUP_ROOM_REACH_${room} ${allowed})
  if(R_LIBS)
    target_link_libraries(${target} PUBLIC ${R_LIBS})
  endif()
  if(R_PRIVATE_LIBS)
    target_link_libraries(${target} PRIVATE ${R_PRIVATE_LIBS})
  endif()

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${room}.includes-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOM=${room} "-DALLOWED=${allowed}" "-DFILES=${sources};${headers}"
            -DSTAMP=${stamp} -P ${DABACKUP_ROOM_CHECK_SCRIPT}
    DEPENDS ${sources} ${headers} ${DABACKUP_ROOM_CHECK_SCRIPT}
    COMMENT "Checking that engine room '${room}' includes only the rooms below it"
    VERBATIM)
  add_custom_target(${target}_includes ALL DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)

  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${room}_link_check.cpp "// Links engine room '${room}' on its own.\n")
  add_library(${target}_link_check SHARED ${CMAKE_CURRENT_BINARY_DIR}/${room}_link_check.cpp)
  target_link_libraries(${target}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
  target_link_options(${target}_link_check PRIVATE -Wl,--no-undefined)
endfunction()
