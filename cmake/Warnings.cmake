# Warnings as errors for the project's own targets: call dabackup_warnings(target).
function(dabackup_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers)
  # GCC 12 at -O2/-O3 reports overlapping copies inside std::string's operator+ that cannot
  # happen (a known false -Wrestrict of that release, gone in GCC 13): keep it a warning there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()

# A library made of every .cpp in the calling folder.
# Platform libraries are shared with default visibility: like the system libraries of Windows,
# each exists once per process (one registry connection, one class table, one drive map), however
# many modules use it. Every other library is static and hidden inside the module that links it.
function(dabackup_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/src/platform/")
    add_library(${name} SHARED ${sources})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  dabackup_warnings(${name})
endfunction()

# A GoogleTest executable made of every .cpp in the calling folder, registered with CTest.
function(dabackup_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  dabackup_warnings(${name})
  # DABACKUP_TEST_LOCK (when set) names a resource the binary's tests share: CTest runs them one
  # at a time.
  if(DABACKUP_TEST_LOCK)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RESOURCE_LOCK ${DABACKUP_TEST_LOCK})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
