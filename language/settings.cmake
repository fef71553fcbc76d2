# Registry helpers and the open-link preference, the installed application's
# settings paths, the language table and the language choice.
target_sources(qzlanguage PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LangRegister.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LangChoice.cpp
)
target_link_libraries(qzlanguage PUBLIC qzclasslib advapi32 shell32)
