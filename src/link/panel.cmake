add_library(dso_port_panel STATIC ${CMAKE_CURRENT_LIST_DIR}/port_panel.cpp ${CMAKE_CURRENT_LIST_DIR}/port_panel.h)
target_include_directories(dso_port_panel PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dso_port_panel PUBLIC Qt6::Core)
dso_warnings(dso_port_panel)
