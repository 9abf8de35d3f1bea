# Bounds against what strangers send: the query tabs a connection opens by
# itself, and the window title expanded in one pass.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/QueryTabLimit.h ${CMAKE_CURRENT_LIST_DIR}/QueryTabLimit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TitleFormat.h ${CMAKE_CURRENT_LIST_DIR}/TitleFormat.cpp
)
target_include_directories(orvane_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
