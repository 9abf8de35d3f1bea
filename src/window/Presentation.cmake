# The presentation of connection events: the tab and line of every chat
# event, channel modes and topics, invitations, the chat logs and the raw
# traffic lines of the debug tab.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainFormEvents.h ${CMAKE_CURRENT_LIST_DIR}/MainFormEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChatLogUnit.h ${CMAKE_CURRENT_LIST_DIR}/ChatLogUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventChain.h
)
