# The plug-in module driven through the stand-in browser and the stand-in
# document server (both test tooling): the time of each NPAPI call and of the
# opening up to the server's Load, beside a bare activation of that server.
if(TARGET standin_browser_lib AND TARGET standin_docserver_control)
  add_executable(bench_plugin ${CMAKE_CURRENT_LIST_DIR}/bench_plugin.cpp)
  target_include_directories(bench_plugin PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_plugin PRIVATE standin_browser_lib standin_docserver_control ole32)
  add_dependencies(bench_plugin npveltopdf standin_docserver)
endif()
