if(TARGET dab_engine AND TARGET dab_handset)
  dabackup_fuzz_target(fetch_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fetch_reply_fuzz.cpp
                       LIBS dab_engine dab_handset ZLIB::ZLIB SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/fetch_reply RUNS 5000)
endif()
