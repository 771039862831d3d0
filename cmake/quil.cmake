# quil_library(NAME DIR SOURCES... DEPS...): a static library, or an interface library while an
# area has no sources yet, with DIR on its include path.
#
# Our own libraries are linked whole (quil_ dependencies and QUIL_LINK_ALL): weak default bodies of
# features built later are replaced by strong definitions wherever they live, which a plain
# archive link does not guarantee.
function(quil_library name dir)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS" ${ARGN})
  set(deps "")
  foreach(d ${Q_DEPS})
    if(d MATCHES "^quil_")
      list(APPEND deps "$<LINK_LIBRARY:WHOLE_ARCHIVE,${d}>")
    else()
      list(APPEND deps ${d})
    endif()
  endforeach()
  if(Q_SOURCES)
    add_library(${name} STATIC ${Q_SOURCES})
    target_include_directories(${name} PUBLIC ${dir})
    target_link_libraries(${name} PUBLIC ${deps})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${dir})
    target_link_libraries(${name} INTERFACE ${deps})
  endif()
endfunction()

set(QUIL_LINK_ALL "$<LINK_LIBRARY:WHOLE_ARCHIVE,quil_runtime>" "$<LINK_LIBRARY:WHOLE_ARCHIVE,quil_modules>" "$<LINK_LIBRARY:WHOLE_ARCHIVE,quil_game>")
