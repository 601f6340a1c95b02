if(TARGET dab_handset)
  dabackup_fuzz_target(handset_manifest_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/handset_manifest_fuzz.cpp LIBS dab_handset
                       SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/handset_manifest)
endif()
