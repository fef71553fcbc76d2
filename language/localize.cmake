# Localisation of dialogs, menus and fonts.
target_sources(qzlanguage PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LangWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LangFonts.cpp
)
target_link_libraries(qzlanguage PUBLIC qzclasslib comctl32 user32 gdi32)
