# The built-in stroked font's glyph data, generated at build time from the
# Hershey fonts (Debian package hershey-fonts-data, installed by
# scripts/setup) by tools/stroked_font. tolvar_stroked_font_data(<target>)
# adds the generated source to the target. The tool and its reader library
# (hershey_glyphs, which the reader's fuzz target links too) are made in
# every configuration: the core needs the font wherever it is built.
set(TOLVAR_HERSHEY_FONTS /usr/share/hershey-fonts CACHE PATH
    "Folder of the Hershey .jhf font files the built-in stroked font is made from")
set(TOLVAR_HERSHEY_SETS rowmans.jhf greek.jhf mathlow.jhf symbolic.jhf)
foreach(set ${TOLVAR_HERSHEY_SETS})
  if(NOT EXISTS ${TOLVAR_HERSHEY_FONTS}/${set})
    message(FATAL_ERROR "${TOLVAR_HERSHEY_FONTS}/${set} is missing: install hershey-fonts-data "
                        "(scripts/setup does) or set TOLVAR_HERSHEY_FONTS")
  endif()
endforeach()

if(NOT TARGET hershey_glyphs)
  add_library(hershey_glyphs STATIC ${PROJECT_SOURCE_DIR}/tools/stroked_font/hershey_glyphs.cpp)
  target_include_directories(hershey_glyphs PUBLIC ${PROJECT_SOURCE_DIR}/tools/stroked_font)
  add_executable(stroked_font ${PROJECT_SOURCE_DIR}/tools/stroked_font/stroked_font.cpp)
  target_link_libraries(stroked_font PRIVATE hershey_glyphs)
endif()

function(tolvar_stroked_font_data target)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/builtin_stroked_font.cpp)
  list(TRANSFORM TOLVAR_HERSHEY_SETS PREPEND ${TOLVAR_HERSHEY_FONTS}/ OUTPUT_VARIABLE inputs)
  add_custom_command(OUTPUT ${output}
    COMMAND stroked_font ${TOLVAR_HERSHEY_FONTS} ${output}
    DEPENDS stroked_font ${inputs}
    COMMENT "Making the built-in stroked font from the Hershey fonts"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
