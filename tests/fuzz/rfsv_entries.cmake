if(TARGET dab_handset)
  dabackup_fuzz_target(rfsv_entries_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/rfsv_entries_fuzz.cpp LIBS dab_handset
                       SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/rfsv_entries)
endif()
