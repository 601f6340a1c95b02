# The Debian package: cpack -G DEB in a build configured with -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/package does it). Its runtime dependencies come from dpkg-shlibdeps: the Debian
# packages of the shared libraries the program and its libraries load (libc, libstdc++, SQLite,
# zlib, mdbtools' libmdb).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dabackup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "incremental backups of EPOC handsets, with archive levels and a catalogue")
# Lines of at most 80 characters, as the control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "dabackup copies the files of an EPOC handset (Psion Series 5 and its kin) to\n"
  "this computer, incrementally: only new or changed files are fetched, older\n"
  "copies are kept in numbered archive levels, and every copy is recorded in a\n"
  "per-handset catalogue (an SQLite database).\n"
  "\n"
  "It backs up a folder tree laid out as a handset, or a real handset that\n"
  "plpfuse (package plptools) mounts; restores files by level or by date,\n"
  "verifies the copies against the catalogue, prunes old levels, and shows what\n"
  "changed between backups. Exclusion lists, a systemd timer and path unit, and\n"
  "JSON output for scripts come with it.")
# The maintainer's address, for the control file and the changelog.
set(DABACKUP_MAINTAINER "dabackup maintainers <maintainers@users.noreply.c-seed-6c90e250.example>"
    CACHE STRING "The package maintainer: name <address>")
set(CPACK_PACKAGE_CONTACT "${DABACKUP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "plptools, sqlite3")
set(CPACK_STRIP_FILES ON)

# The documentation Debian asks of every package: the copyright file and a changelog of a native
# package (changelog.gz), compressed as dpkg wants it (gzip -9n: no name, no time stamp).
string(TIMESTAMP DABACKUP_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(dabackup_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION share/doc/dabackup)
include(CPack)
