# The maker's web site and the reports on the window's side: the update check
# at start and its notice, the About and Suggest actions, the exception report
# with the stack of the throw, and the colour picker of the input lines.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainFormReports.h ${CMAKE_CURRENT_LIST_DIR}/MainFormReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThrowSiteStack.h ${CMAKE_CURRENT_LIST_DIR}/ThrowSiteStack.cpp
)
target_include_directories(orvane_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(orvane_window PUBLIC ORVANE_HAVE_REPORTS=1)
# Call stacks with routine names, files and lines from the debug information.
find_package(Boost 1.74 REQUIRED COMPONENTS stacktrace_backtrace)
target_link_libraries(orvane_window PUBLIC Boost::stacktrace_backtrace ${CMAKE_DL_LIBS})
