if(TARGET dab_catalogue)
  dabackup_fuzz_target(jet_import_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/jet_import_fuzz.cpp LIBS dab_catalogue
                       SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/jet_import RUNS 2000)
endif()
