# The input line: typing, history, nick completion, styles, the sending rules
# and the text style toolbar; with the main window, its link to the tabs.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InputSending.h ${CMAKE_CURRENT_LIST_DIR}/InputSending.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InputRichEditUnit.h ${CMAKE_CURRENT_LIST_DIR}/InputRichEditUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextStyleToolbarUnit.h ${CMAKE_CURRENT_LIST_DIR}/TextStyleToolbarUnit.cpp
)
set(_orvane_input_parts widget)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/MainForm.cmake)
  target_sources(orvane_window PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/InputLineTab.h ${CMAKE_CURRENT_LIST_DIR}/InputLineTab.cpp
  )
  set(_orvane_input_parts tab)
endif()
# The tests take the same parts.
set_property(GLOBAL PROPERTY ORVANE_INPUT_LINE ${_orvane_input_parts})
