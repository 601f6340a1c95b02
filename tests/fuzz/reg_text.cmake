if(TARGET dab_registry)
  dabackup_fuzz_target(reg_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/reg_text_fuzz.cpp LIBS dab_registry
                       SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/reg_text)
endif()
