if(TARGET dab_handset)
  dabackup_fuzz_target(handset_request_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/handset_request_fuzz.cpp
                       LIBS dab_handset SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/handset_request_seeds RUNS 5000)
endif()
