# folivant_add_resources(<target> <rc file>): compiles a resource script with our own
# folivant-rc (tools/rc) into a C++ source of <target>, which registers the dialog templates,
# strings, bitmaps and icons with the platform layer when the program starts. The source is
# linked into the executable itself, so its registration is never dropped by the linker.
# <target> must link folivant_platform; it also gets the script's folder as an include
# directory, for the resource header beside the script.

function(folivant_add_resources target script)
  get_filename_component(script "${script}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(script_dir "${script}" DIRECTORY)
  get_filename_component(script_name "${script}" NAME_WE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_${script_name}_resources.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND folivant-rc "${script}" -o "${output}" --depfile "${output}.d"
    DEPENDS folivant-rc "${script}"
    DEPFILE "${output}.d"
    COMMENT "Compiling resources ${script_name}.rc for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
  target_include_directories(${target} PRIVATE "${script_dir}")
endfunction()
