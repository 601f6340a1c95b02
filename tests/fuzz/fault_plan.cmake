if(TARGET dab_handset)
  dabackup_fuzz_target(fault_plan_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fault_plan_fuzz.cpp LIBS dab_handset
                       SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/fault_plan)
endif()
