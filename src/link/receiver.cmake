add_library(dso_receiver STATIC
  ${CMAKE_CURRENT_LIST_DIR}/frame_receiver.cpp ${CMAKE_CURRENT_LIST_DIR}/frame_receiver.h
  ${CMAKE_CURRENT_LIST_DIR}/log_view.cpp ${CMAKE_CURRENT_LIST_DIR}/log_view.h)
target_include_directories(dso_receiver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dso_receiver PUBLIC dso_state Qt6::Widgets)
set_target_properties(dso_receiver PROPERTIES AUTOMOC ON)
dso_warnings(dso_receiver)
