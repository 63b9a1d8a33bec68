# The material shaders' data: the GLSL programs of
# graphics/drivers/opengl/shaders and the DDS maps that tools/shader_maps
# writes. tolvar_shader_data(<target>) installs both into
# <target's folder>/images/shaders after each build of the target (the
# OpenGL driver reads them from its own module's folder). Call it in the
# folder that defines the target.
if(NOT TARGET shader_maps)
  add_executable(shader_maps ${PROJECT_SOURCE_DIR}/tools/shader_maps/shader_maps.cpp)
  target_link_libraries(shader_maps PRIVATE tolvar_core_internal)
endif()

function(tolvar_shader_data target)
  set(folder $<TARGET_FILE_DIR:${target}>/images/shaders)
  add_dependencies(${target} shader_maps)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/graphics/drivers/opengl/shaders ${folder}
    COMMAND $<TARGET_FILE:shader_maps> ${folder}
    VERBATIM)
endfunction()
