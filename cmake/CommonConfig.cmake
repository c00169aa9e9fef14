# One interface target that every target links: language level, warnings and Qt restrictions.
add_library(bookcheck_common INTERFACE)
target_compile_features(bookcheck_common INTERFACE cxx_std_20)
target_compile_options(bookcheck_common INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(bookcheck_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)
if(BOOKCHECK_SANITIZE)
    target_compile_options(bookcheck_common INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(bookcheck_common INTERFACE -fsanitize=address,undefined)
endif()
if(BOOKCHECK_FUZZ)
    # Coverage for libFuzzer and the same sanitizers in every library the targets link.
    target_compile_options(bookcheck_common INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(bookcheck_common INTERFACE -fsanitize=address,undefined)
endif()
