# The channel list browser on the main window: the "Find channels" action,
# the progress dialog and the connection events that feed the browser.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainFormChannelList.h
  ${CMAKE_CURRENT_LIST_DIR}/MainFormChannelList.cpp
)
target_include_directories(orvane_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The main window attaches the channel list part when it is created.
target_compile_definitions(orvane_window PRIVATE ORVANE_HAVE_CHANNEL_LIST=1)
