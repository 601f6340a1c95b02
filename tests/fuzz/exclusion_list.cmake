if(TARGET dab_engine)
  dabackup_fuzz_target(exclusion_list_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/exclusion_list_fuzz.cpp LIBS dab_engine
                       SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/exclusion_list)
endif()
