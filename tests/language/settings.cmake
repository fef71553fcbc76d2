# Registry helpers and the open-link preference, the installed application's
# settings paths, the language table and the language choice. They share the
# product's registry keys: RESOURCE_LOCK keeps them from running at once.
qz_add_gtest(lang_register_test SOURCES lang_register_test.cpp LIBS qzlanguage
             TIMEOUT 60 RESOURCE_LOCK velto_product_registry)
qz_add_gtest(settings_paths_test SOURCES settings_paths_test.cpp LIBS qzlanguage
             TIMEOUT 60 RESOURCE_LOCK velto_product_registry)
qz_add_gtest(lang_choice_test SOURCES lang_choice_test.cpp LIBS qzlanguage
             TIMEOUT 60 RESOURCE_LOCK velto_product_registry)
