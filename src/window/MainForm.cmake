# The main window shell: tabs, window buttons, title, status bar, the shared
# data module and the application's start.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainFormUnit.h
  ${CMAKE_CURRENT_LIST_DIR}/MainFormUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormTabs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormButtons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormLines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TabSheets.h
  ${CMAKE_CURRENT_LIST_DIR}/TabSheets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlobalDataModuleUnit.h
  ${CMAKE_CURRENT_LIST_DIR}/GlobalDataModuleUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppMain.h
  ${CMAKE_CURRENT_LIST_DIR}/AppMain.cpp
)
# The input line proper replaces the plain stand-in editor once it is built in.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/Input.cmake)
  target_compile_definitions(orvane_window PUBLIC ORVANE_HAVE_INPUT_LINE=1)
endif()
