if(TARGET dab_engine)
  dabackup_fuzz_target(engine_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_reply_fuzz.cpp LIBS dab_engine ZLIB::ZLIB
                       SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/engine_reply)
endif()
