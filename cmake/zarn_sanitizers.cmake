# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build.
if(ZARN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzzer's coverage feedback in every library the fuzz targets link.
if(ZARN_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
