# quil_library(NAME DIR SOURCES... DEPS...): a static library, or an interface library while an
# area has no sources yet, with DIR on its include path.
function(quil_library name dir)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS" ${ARGN})
  if(Q_SOURCES)
    add_library(${name} STATIC ${Q_SOURCES})
    target_include_directories(${name} PUBLIC ${dir})
    target_link_libraries(${name} PUBLIC ${Q_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${dir})
    target_link_libraries(${name} INTERFACE ${Q_DEPS})
  endif()
endfunction()
