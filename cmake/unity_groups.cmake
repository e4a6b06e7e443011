# Compiles a target's sources in groups: the files of one folder, taken in
# sorted order, go into units of `size` files each. Most of a file's compile
# time goes into the headers it parses and the inline functions and templates
# they instantiate; a group does that once for all its files. A new file
# regroups only the files after it in its own folder, so the compiler cache
# keeps the rest; the generated units name sources by relative paths, so
# clones in other folders hit the cache too.
#
# Names at file scope (in an unnamed namespace or static) must then differ
# between the files of a folder: scripts/check_unity_names lists those that
# do not.
function(tolm_unity_groups target base size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP UNITY_BUILD_RELOCATABLE ON)
  get_target_property(sources ${target} SOURCES)
  list(SORT sources)
  foreach(source ${sources})
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH group ${base} ${folder})
    string(REPLACE "/" "_" group "${group}")
    if(NOT DEFINED count_${group})
      set(count_${group} 0)
    endif()
    math(EXPR chunk "${count_${group}} / ${size}")
    math(EXPR count_${group} "${count_${group}} + 1")
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${group}_${chunk}")
  endforeach()
endfunction()
