# Language files (loader, set-up, language font) and the text lookups. They
# read the files through the XML reader and decrypt them with RC4.
target_sources(qzlanguage PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LangFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LangLookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LangLocalize.cpp
)
target_link_libraries(qzlanguage PUBLIC qzxmlcrypto)
