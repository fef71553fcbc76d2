# Service addresses and the package region, product information and the URL
# log (they use the JSON library of jsoncpp.cmake).
target_sources(qzlanguage PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ServiceDomain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProductInfo.cpp
)
