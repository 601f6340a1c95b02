# The tests of the Windows build, run under Wine (the toolchain file makes Wine the emulator of
# every test). GoogleTest is built from Debian's sources with the same compiler.
#
# Suites: the platform's (base, time, SQLite, and the Win32 layer's own), the catalogue's and the
# engine rooms' that need neither POSIX nor the folder handset; and the client of the component,
# compiled apart from everything of the project but its own copy of the interface.

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

set(dab_tests ${PROJECT_SOURCE_DIR}/tests)

#   dabackup_wine_test(name SOURCES file... LIBS target... [SKIP Suite.Test...])
# SKIP leaves out tests whose case cannot be on Windows (each says why where it is named).
function(dabackup_wine_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEFINITIONS;SKIP" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${dab_tests}/win32/test_main.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${dab_tests})
  target_link_libraries(${name} PRIVATE ${T_LIBS} dab_com GTest::gmock GTest::gtest)
  target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  dabackup_warnings(${name})
  set(filter)
  if(T_SKIP)
    list(JOIN T_SKIP ":" skipped)
    set(filter TEST_FILTER "-${skipped}")
  endif()
  gtest_discover_tests(${name} ${filter} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 LABELS wine)
endfunction()

# thread_slots_test is left out: kernel32's TlsSetValue does not refuse a slot that was freed,
# which the stand-in of the Linux build does.
dabackup_wine_test(base_tests
  SOURCES ${dab_tests}/platform/base/com_base_test.cpp ${dab_tests}/platform/base/text_test.cpp
  LIBS dab_base)
dabackup_wine_test(time_tests
  SOURCES ${dab_tests}/platform/time/iso8601_test.cpp ${dab_tests}/platform/time/ole_date_test.cpp
          ${dab_tests}/platform/time/system_time_test.cpp
  LIBS dab_time)
dabackup_wine_test(sqlite_tests
  SOURCES ${dab_tests}/platform/sqlite/sqlite_layer_test.cpp
  LIBS dab_sqlite dab_registry)
file(GLOB dab_win32_platform_tests CONFIGURE_DEPENDS ${dab_tests}/platform/win32/*.cpp)
dabackup_wine_test(win32_platform_tests
  SOURCES ${dab_win32_platform_tests}
  LIBS dab_files dab_com dab_registry dab_time dab_base)
# The bounded child: a program of its own that the tests start in a job object.
add_executable(bounded_child ${dab_tests}/platform/win32/process/bounded_child.cpp)
dabackup_wine_test(process_tests
  SOURCES ${dab_tests}/platform/win32/process/bounded_program_test.cpp
  LIBS dab_process
  DEFINITIONS "DAB_BOUNDED_CHILD=\"Z:$<TARGET_FILE:bounded_child>\"")
add_dependencies(process_tests bounded_child)
dabackup_wine_test(catalogue_tests
  SOURCES ${dab_tests}/catalogue/catalogue_dao_test.cpp ${dab_tests}/catalogue/file_details_store_test.cpp
          ${dab_tests}/catalogue/lookup_store_test.cpp ${dab_tests}/catalogue/copy_checksum_test.cpp
          ${dab_tests}/catalogue/pc_path_split_test.cpp ${dab_tests}/catalogue/catalogue_consistency_test.cpp
  LIBS dab_catalogue SQLite::SQLite3
  DEFINITIONS DABACKUP_CATALOGUE_FIXTURES="${dab_tests}/catalogue/fixtures")
# The engine's tests that drive no folder handset (which is not built for Windows yet);
# transfer_partial_test is left out, as it names the partial file by its Linux name.
set(dab_engine_wine_tests protocol/protocol_test settings/settings_test core/exclusion_list_test core/pc_paths_test
  core/exclusion_pattern_test core/info_relay_test core/trace_events_test
  records/journal_test run/background_deletes_test run/fetch_reply_test run/run_estimate_test run/transfer_plan_test
  scan/pc_prefetch_test scan/time_rule_test session/connection_test)
list(TRANSFORM dab_engine_wine_tests PREPEND ${dab_tests}/engine/)
list(TRANSFORM dab_engine_wine_tests APPEND .cpp)
dabackup_wine_test(engine_tests
  SOURCES ${dab_engine_wine_tests}
  LIBS dab_engine dab_catalogue ZLIB::ZLIB SQLite::SQLite3 nlohmann_json::nlohmann_json
  DEFINITIONS DABACKUP_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")

# The client: its own declarations of the interface, the system's libraries, nothing else.
add_executable(engine_client ${dab_tests}/win32/client/engine_client.cpp)
target_compile_options(engine_client PRIVATE -municode -Wall -Wextra -Werror)
target_link_options(engine_client PRIVATE -municode)
target_link_libraries(engine_client PRIVATE ole32 uuid advapi32)
add_dependencies(engine_client dabackup_engine)
# Wine gives the host's root as drive Z:.
set(dab_engine_dll "$<TARGET_FILE:dabackup_engine>")
add_test(NAME engine_client COMMAND engine_client "Z:$<TARGET_FILE:dabackup_engine>")
set_tests_properties(engine_client PROPERTIES RUN_SERIAL ON LABELS wine
  FAIL_REGULAR_EXPRESSION "FAILED  ")

# A backup through the component: the engine and the folder handset, both registered with
# regsvr32, a copy of the sample handset, the catalogue read with SQLite's amalgamation. It
# unregisters both libraries when it ends, as engine_client expects to find them.
add_executable(backup_client ${dab_tests}/win32/client/backup_client.cpp)
target_compile_options(backup_client PRIVATE -municode -Wall -Wextra -Werror)
target_link_options(backup_client PRIVATE -municode)
target_link_libraries(backup_client PRIVATE dab_sqlite3 ole32 uuid advapi32)
add_dependencies(backup_client dabackup_engine dabackup_handset)
add_test(NAME backup_client COMMAND backup_client "Z:$<TARGET_FILE:dabackup_engine>" "Z:$<TARGET_FILE:dabackup_handset>"
  "Z:${PROJECT_SOURCE_DIR}/examples/handset")
set_tests_properties(backup_client PROPERTIES RUN_SERIAL ON LABELS wine FAIL_REGULAR_EXPRESSION "FAILED  ")

# The folder handset's tests, and the engine's tests that back up a folder handset: the handset
# of the Windows build (src/handset/win32) under the engine of the Windows build.
# Left out: the listing's extended attributes, a FIFO in the handset and the environment's
# handset, which are POSIX matters.
file(GLOB dab_handset_wine_tests CONFIGURE_DEPENDS ${dab_tests}/handset/*_test.cpp ${dab_tests}/handset/win32/*_test.cpp)
list(FILTER dab_handset_wine_tests EXCLUDE REGEX "/(listing|fetch|router_socket)_test\\.cpp$")
# A handset folder with a link to a folder in it, which Wine shows as a reparse point (Wine makes
# no link itself: CreateSymbolicLinkW answers success and makes nothing).
set(dab_linked_handset ${CMAKE_BINARY_DIR}/test-handsets/linked)
file(MAKE_DIRECTORY ${dab_linked_handset}/C/real)
file(WRITE ${dab_linked_handset}/C/real/a.txt "a")
file(CREATE_LINK real ${dab_linked_handset}/C/linked SYMBOLIC)
# Skipped: the sample's file named with a TAB, which Windows cannot open (the Windows handset
# leaves such names out); a PC file's attributes, which carry the archive bit on Windows; a host
# name holding "..\", which is a path on Windows.
dabackup_wine_test(handset_tests
  SOURCES ${dab_handset_wine_tests}
  LIBS dab_handset ZLIB::ZLIB
  DEFINITIONS DABACKUP_EXAMPLES="Z:${PROJECT_SOURCE_DIR}/examples" DAB_LINKED_HANDSET="Z:${dab_linked_handset}"
  SKIP SampleHandset.DriveCShowsEveryCaseTheEngineHandles DeviceLink.OpenEntryDescribesHandsetAndPcEntries
       DeviceLink.CopyDirectoryOnThePcSkipsHostNamesThatWouldLeaveTheFolder)
set(dab_engine_handset_wine_tests run/run_sample_test run/run_backup_test run/run_failure_test run/run_sessions_test
  run/run_cancel_test run/run_emptied_folder_test run/run_refused_removal_test run/run_texts_test
  run/run_handset_names_test scan/scan_test scan/handset_scan_test scan/colliding_names_test scan/pc_exclusion_test
  archive/archive_levels_test records/recovery_run_test session/engine_interface_test copies/transfer_helpers_test)
list(TRANSFORM dab_engine_handset_wine_tests PREPEND ${dab_tests}/engine/)
list(TRANSFORM dab_engine_handset_wine_tests APPEND .cpp)
# Skipped: the PC exclusion file's test, which writes the one file beside the program that every
# scan of the program reads while the others run (on Linux its binary's tests run one at a time;
# a resource lock under Wine makes every test of the binary wait about a minute for Wine); files
# named with a TAB, which Windows cannot open (the Windows handset leaves such
# names out), the sample handset among them; names of bytes that are not UTF-8, which a Windows
# folder cannot hold; temporaries planted under their Linux names (~dabackup:..., ~dabackup~... on
# Windows); a share mapped to a folder, which the Windows build leaves to the system; and a test
# that registers the handset's classes again over their earlier registration, after which Wine
# finds no class (REGDB_E_CLASSNOTREG).
dabackup_wine_test(engine_handset_tests
  SOURCES ${dab_engine_handset_wine_tests}
  LIBS dab_engine dab_handset dab_catalogue ZLIB::ZLIB SQLite::SQLite3 nlohmann_json::nlohmann_json
  DEFINITIONS DABACKUP_EXAMPLES="Z:${PROJECT_SOURCE_DIR}/examples"
  SKIP PcExclusionTest.IsReadBesideTheProgramAndComesFirst
       HandsetScanTest.SpecialNamesAndTabs HandsetScanTest.AnEmptyFolderWithATabMatchesItsPcCopy
       HandsetNamesTest.ATabNameNeverTakesTheCopyOfTheSpacedName RunSampleTest.TabNamedFileIsFetched
       RunSampleTest.SampleHandsetIsBackedUpByteForByte
       HandsetNamesTest.TwoNamesTheHandsetCouldNotSpellAreBothRefused
       RecoveryRunTest.AfterAnInterruptedRunTheWholeDataFolderIsMendedInOneWalk
       RecoveryRunTest.ACatalogueThatWillNotOpenLosesAnInterruptedRunsTemporariesAndLeavesTheMark
       RunBackupTest.TemporariesOfAnInterruptedRunAreRemovedAtEveryLevel
       PcHelpersTest.EnsureFoldersWorksBelowAShare
       HandsetScanTest.TruncatedOrDamagedListingsEndTheScanWith38)
