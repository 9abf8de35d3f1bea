# The settings dialog on the main window's side: the Settings action, the
# server page from the connect dialog, and the window following what was applied.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainFormSettings.h ${CMAKE_CURRENT_LIST_DIR}/MainFormSettings.cpp
)
target_include_directories(orvane_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
