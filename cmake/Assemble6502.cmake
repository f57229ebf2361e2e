# Assembling 6502 sources with ca65/ld65 (the cc65 package).
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)

# ombrix_assemble(<output binary> <source .s> <linker .cfg> [INCLUDE dir...])
# Adds a custom command that assembles and links one source into a flat binary,
# with its label file (ld65 -Ln) beside it as <name>.lbl.
function(ombrix_assemble output source config)
  cmake_parse_arguments(ARG "" "" "INCLUDE;DEPENDS" ${ARGN})
  get_filename_component(name ${output} NAME_WE)
  get_filename_component(outdir ${output} DIRECTORY)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  set(incflags)
  foreach(dir ${ARG_INCLUDE})
    list(APPEND incflags -I ${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${CA65} -g ${incflags} -o ${object} ${source}
    COMMAND ${LD65} -C ${config} -Ln ${outdir}/${name}.lbl -o ${output} ${object}
    DEPENDS ${source} ${config} ${ARG_DEPENDS}
    COMMENT "Assembling ${name}"
    VERBATIM)
endfunction()
