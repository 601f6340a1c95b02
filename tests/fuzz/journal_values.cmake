if(TARGET dab_engine)
  dabackup_fuzz_target(journal_values_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_values_fuzz.cpp
                       LIBS dab_engine dab_registry SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/journal_values RUNS 2000)
endif()
