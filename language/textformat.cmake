# Positional formatting of texts whose arguments are numbered.
target_sources(qzlanguage PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LangFormat.cpp)
