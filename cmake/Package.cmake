# The Debian package: cpack -G DEB in a build configured with -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/package does it). Its runtime dependencies come from dpkg-shlibdeps: the Debian
# packages of the shared libraries the program and its libraries load (libc, libstdc++, SQLite,
# zlib, mdbtools' libmdb).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dabackup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "incremental backups of EPOC handsets, with archive levels and a catalogue")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "dabackup copies the files of an EPOC handset to this computer: only new or changed files, older copies kept in "
  "numbered archive levels, every copy recorded in a per-handset catalogue. It backs up a handset folder, or a real "
  "handset mounted with plpfuse (package plptools).")
set(CPACK_PACKAGE_CONTACT "dabackup maintainers <dabackup@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "plptools, sqlite3")
set(CPACK_STRIP_FILES ON)
include(CPack)
