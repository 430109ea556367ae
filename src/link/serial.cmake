# dso_serial: the serial control over QSerialPort (reader thread), port names, demo source.
add_library(dso_serial STATIC
  ${CMAKE_CURRENT_LIST_DIR}/serial_control.cpp ${CMAKE_CURRENT_LIST_DIR}/serial_control.h
  ${CMAKE_CURRENT_LIST_DIR}/port_names.cpp ${CMAKE_CURRENT_LIST_DIR}/port_names.h
  ${CMAKE_CURRENT_LIST_DIR}/demo_source.cpp ${CMAKE_CURRENT_LIST_DIR}/demo_source.h)
target_include_directories(dso_serial PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dso_serial PUBLIC Qt6::Core Qt6::SerialPort PRIVATE dso_framegen)
dso_warnings(dso_serial)
