# Direct connections: offers, accepting, the DCC chat sessions of the chat
# tabs and the transfers tab.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DCCWindowUnit.h
  ${CMAKE_CURRENT_LIST_DIR}/DCCWindowUnit.cpp
)
target_include_directories(orvane_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
