# The hint an empty main window shows in its page area.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WelcomeHintUnit.h
  ${CMAKE_CURRENT_LIST_DIR}/WelcomeHintUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WelcomeHintHook.h
  ${CMAKE_CURRENT_LIST_DIR}/WelcomeHintHook.cpp
)
target_include_directories(orvane_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
