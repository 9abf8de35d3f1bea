# Channel and user actions: the user and channel menus, invitations, the
# channel properties flow, CTCP answers and replies, the join dialog and the
# recent and favourite channel menus.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainFormActions.h
  ${CMAKE_CURRENT_LIST_DIR}/MainFormActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormCTCP.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormJoin.cpp
)
# The main window attaches the actions when it is created.
target_compile_definitions(orvane_window PRIVATE ORVANE_HAVE_ACTIONS=1)
