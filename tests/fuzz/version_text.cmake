if(TARGET dab_engine)
  dabackup_fuzz_target(version_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/version_text_fuzz.cpp LIBS dab_engine
                       SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/version_text)
endif()
