# Services no operation of the plug-in calls: the HTTP upload, the file
# version text, the registry text reader, the container log file and the
# open-in-browser test (which reads the language module's stored preference).
target_sources(qzcontainer PRIVATE ${CMAKE_CURRENT_LIST_DIR}/UnreferencedServices.cpp)
target_link_libraries(qzcontainer PUBLIC qzlanguage wininet version)
