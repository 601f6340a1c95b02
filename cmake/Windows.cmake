# The Windows build (cross-compiled with mingw-w64, see cmake/toolchains/): the engine as the
# in-process COM server dabackup-engine.dll, on the platform layer of src/platform/win32, with
# the tests that run under Wine. Everything is linked statically into each module, so a module
# needs no library beside the system's: the system's own libraries (kernel32, advapi32, ole32,
# oleaut32) are the ones shared by the whole process, as the platform libraries are on Linux.
#
# Dependencies: SQLite from its amalgamation (DABACKUP_SQLITE_AMALGAMATION, a folder holding
# sqlite3.c and sqlite3.h, fetched by scripts/bootstrap --windows), zlib from Debian's
# libz-mingw-w64-dev, nlohmann-json (headers only) from Debian's package, GoogleTest built from
# Debian's sources in /usr/src/googletest.

set(DABACKUP_SQLITE_AMALGAMATION "${PROJECT_SOURCE_DIR}/.cache/sqlite" CACHE PATH
    "Folder with the SQLite amalgamation (sqlite3.c, sqlite3.h)")
if(NOT EXISTS "${DABACKUP_SQLITE_AMALGAMATION}/sqlite3.c")
  message(FATAL_ERROR "No SQLite amalgamation in ${DABACKUP_SQLITE_AMALGAMATION}: run scripts/bootstrap --windows")
endif()

# Static runtime: no libgcc, libstdc++ or winpthread DLL beside the modules.
add_link_options(-static -static-libgcc -static-libstdc++)
# 32-bit: the entry points are __stdcall (DAB_COM_CALL), so their symbols carry the size of their
# arguments (_DllGetClassObject@12); the module definition files export them by their plain names.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_link_options(-Wl,--enable-stdcall-fixup)
endif()
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

include(cmake/Warnings.cmake)
set(DABACKUP_WINDOWS ON)

# --- Dependencies -------------------------------------------------------------------------------
add_library(dab_sqlite3 STATIC "${DABACKUP_SQLITE_AMALGAMATION}/sqlite3.c")
target_include_directories(dab_sqlite3 SYSTEM PUBLIC "${DABACKUP_SQLITE_AMALGAMATION}")
target_compile_definitions(dab_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_DEFAULT_WAL_SYNCHRONOUS=1 SQLITE_ENABLE_FTS5=0 SQLITE_WIN32_MALLOC)
add_library(SQLite::SQLite3 ALIAS dab_sqlite3)

set(ZLIB_USE_STATIC_LIBS ON)  # no zlib1.dll beside the modules
find_package(ZLIB REQUIRED)

# nlohmann-json is headers only: its folder alone, not /usr/include with the host's C library.
set(dab_json_include "${CMAKE_BINARY_DIR}/third_party/json")
file(MAKE_DIRECTORY "${dab_json_include}")
file(CREATE_LINK /usr/include/nlohmann "${dab_json_include}/nlohmann" SYMBOLIC)
add_library(dab_nlohmann_json INTERFACE)
target_include_directories(dab_nlohmann_json SYSTEM INTERFACE "${dab_json_include}")
add_library(nlohmann_json::nlohmann_json ALIAS dab_nlohmann_json)

# --- Platform -----------------------------------------------------------------------------------
# Each platform library: the portable sources of its folder, with the files of src/platform/win32
# in place of those that call POSIX.
function(dabackup_windows_platform name folder)
  cmake_parse_arguments(P "" "" "PORTABLE;WIN32;LIBS;SYSTEM" ${ARGN})
  set(sources)
  foreach(file ${P_PORTABLE})
    list(APPEND sources ${PROJECT_SOURCE_DIR}/src/platform/${folder}/${file})
  endforeach()
  foreach(file ${P_WIN32})
    list(APPEND sources ${PROJECT_SOURCE_DIR}/src/platform/win32/${file})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${P_LIBS} ${P_SYSTEM})
  dabackup_warnings(${name})
endfunction()

dabackup_windows_platform(dab_base base
  PORTABLE bstr_owner.cpp crash_point.cpp guid.cpp text.cpp ui_hooks.cpp
  WIN32 base/bstr.cpp base/thread_slots.cpp base/crash_kill.cpp base/upcase_table.cpp base/kernel32.cpp
  SYSTEM oleaut32)
target_compile_definitions(dab_base PUBLIC DABACKUP_CRASH_POINTS=1)
dabackup_windows_platform(dab_time time
  PORTABLE filetime.cpp iso8601.cpp ole_date.cpp
  WIN32 time/local_time.cpp time/format.cpp time/kernel32_time.cpp
  LIBS dab_base)
dabackup_windows_platform(dab_sqlite sqlite
  PORTABLE database.cpp statement.cpp transaction.cpp
  LIBS SQLite::SQLite3)
dabackup_windows_platform(dab_registry registry
  PORTABLE string_values.cpp
  WIN32 registry/registry.cpp registry/home.cpp registry/advapi32.cpp
  LIBS dab_base SYSTEM advapi32)
dabackup_windows_platform(dab_files files
  PORTABLE data_folder_hold.cpp entry_kinds.cpp errors.cpp owner_moves.cpp pattern.cpp pc_path.cpp
  WIN32 files/kernel32_files.cpp files/attributes.cpp files/find.cpp files/folders.cpp files/file.cpp
        files/copy_move.cpp files/lock.cpp files/confined.cpp files/paths.cpp
  LIBS dab_base dab_time dab_registry)
dabackup_windows_platform(dab_com com
  PORTABLE class_registration.cpp running_object_table.cpp
  WIN32 com/com_runtime.cpp com/last_error.cpp com/server_libraries.cpp com/process_ids.cpp com/ole32.cpp
  LIBS dab_base dab_registry SYSTEM ole32 oleaut32 uuid)

dabackup_windows_platform(dab_process process
  WIN32 process/bounded_program.cpp
  LIBS dab_base)

# --- Engine, catalogue, trace, host ---------------------------------------------------------------
add_subdirectory(src/interfaces)

# The trace client (the JSON trace server belongs to the application, which is not built here).
add_library(dab_trace STATIC ${PROJECT_SOURCE_DIR}/src/trace/trace_client.cpp
  ${PROJECT_SOURCE_DIR}/src/trace/trace_server_registration.cpp)
target_include_directories(dab_trace PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(dab_trace PUBLIC dab_com)
target_compile_definitions(dab_trace PRIVATE DAB_BUILD_NUMBER=${PROJECT_VERSION_PATCH})
dabackup_warnings(dab_trace)

# The catalogue without the Jet reader: there is no libmdb for Windows.
file(GLOB dab_catalogue_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/catalogue/*.cpp)
list(FILTER dab_catalogue_sources EXCLUDE REGEX "/jet_(reader|catalogue_reader)\\.cpp$")
add_library(dab_catalogue STATIC ${dab_catalogue_sources} ${PROJECT_SOURCE_DIR}/src/catalogue/win32/jet_unavailable.cpp)
target_include_directories(dab_catalogue PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(dab_catalogue PUBLIC dab_base dab_registry dab_files dab_time dab_sqlite PRIVATE SQLite::SQLite3)
dabackup_warnings(dab_catalogue)

add_subdirectory(src/engine)

# dabackup-engine.dll: the four entry points by their ordinals (dabackup-engine.def).
file(GLOB dab_host_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/host/*.cpp)
add_library(dabackup_engine SHARED ${dab_host_sources} ${PROJECT_SOURCE_DIR}/src/host/win32/dabackup-engine.def)
set_target_properties(dabackup_engine PROPERTIES OUTPUT_NAME dabackup-engine PREFIX "")
target_include_directories(dabackup_engine PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(dabackup_engine PRIVATE dab_engine dab_com dab_registry dab_base)
dabackup_warnings(dabackup_engine)

# The folder handset: the portable sources of src/handset, with the files of src/handset/win32 in
# place of those that call POSIX; a handset linked through ncpd needs the Linux build.
file(GLOB dab_handset_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/handset/*.cpp
  ${PROJECT_SOURCE_DIR}/src/handset/ncp/*.cpp)
list(FILTER dab_handset_sources EXCLUDE REGEX
  "/(handset_folder_host|drive_scan_read|fetch_open|folder_source_files|host_attributes|ncp/ncp_socket|ncp/ncp_simulator)\\.cpp$")
file(GLOB dab_handset_win32_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/handset/win32/*.cpp)
add_library(dab_handset STATIC ${dab_handset_sources} ${dab_handset_win32_sources})
target_include_directories(dab_handset PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(dab_handset PUBLIC dab_base dab_interfaces dab_time dab_files dab_com ZLIB::ZLIB)
dabackup_warnings(dab_handset)

# dabackup-handset.dll: the folder handset's classes, found by class id through the registry.
add_library(dabackup_handset SHARED ${PROJECT_SOURCE_DIR}/src/handset/module/exports.cpp
  ${PROJECT_SOURCE_DIR}/src/handset/module/win32/dabackup-handset.def)
set_target_properties(dabackup_handset PROPERTIES OUTPUT_NAME dabackup-handset PREFIX "")
target_include_directories(dabackup_handset PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(dabackup_handset PRIVATE dab_handset dab_com dab_registry dab_base)
dabackup_warnings(dabackup_handset)

if(DABACKUP_TESTS)
  enable_testing()
  include(cmake/WindowsTests.cmake)
endif()
