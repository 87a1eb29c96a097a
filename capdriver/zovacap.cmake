# zovacap: the capture driver library. Its parts are built once as a static core (the tests link it to
# reach the parts) and linked whole into libzovacap.so, which exports only its two blocks.
if(NOT TARGET vistrel_simcard OR NOT TARGET vistrel_ddraw)
    return()
endif()
add_library(vistrel_zovacap_core STATIC
    zovacap.h zovacap_sync.cpp zovacap_sync.h zovacap_machine.h zovacap_simcard.cpp
    zovacap_capture.cpp zovacap_capture.h zovacap_vport.cpp zovacap_vport.h
    zovacap_codec.cpp zovacap_codec.h zovacap_driver.cpp zovacap_driver.h)
target_link_libraries(vistrel_zovacap_core PUBLIC vistrel_codec vistrel_ddraw vistrel_registry vistrel_profile
    vistrel_clock vistrel_simcard Threads::Threads)
add_library(zovacap SHARED zovacap.h)
target_link_libraries(zovacap PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,vistrel_zovacap_core>)
target_link_options(zovacap PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/zovacap.map)
set_target_properties(zovacap PROPERTIES OUTPUT_NAME zovacap LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/zovacap.map)
