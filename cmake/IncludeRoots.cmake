# Every library of the tree has an include root of its own in the build tree,
# holding nothing but a link to its own source folder under the name the
# sources include it by ("engine/run.h", "ui/store/profile_store.h"). A
# target sees a folder's headers only when it links the library that owns the
# folder, so an include that reaches into a layer the target does not link
# fails to compile instead of building by accident.

# tarnwell_include_root(<target> <folder>): <folder> is relative to the
# repository root and is what the target's users write before the header name.
function(tarnwell_include_root target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()

# tarnwell_header_root(<target>): for a library whose headers share a folder
# with code that is not its own and are included by their bare names
# ("reply_reader.h"), the root holds a link to each header listed among the
# target's sources, and to nothing else of the folder.
function(tarnwell_header_root target)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(GLOB old_links ${root}/*)  # links only: a header taken off the list goes
  if(old_links)
    file(REMOVE ${old_links})
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    if(source MATCHES "\\.h$")
      get_filename_component(name ${source} NAME)
      file(CREATE_LINK ${source_dir}/${source} ${root}/${name} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
