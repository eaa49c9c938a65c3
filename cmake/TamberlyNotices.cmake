# The open-source notices of what the program is made of, generated at build time from the real set:
# the libraries the executable links (as CMake hands them to the linker, header-only ones included),
# the files copied into the program folder, and the npm packages in the web interface's bundle,
# each with the licence text of the installed package (tools/notices/generate_notices.py).

# tamberly_link_set(TARGET OUT_VAR): every library TARGET links, directly or through other targets,
# as entries of the form "file:PATH" (PATH may be a $<TARGET_FILE:...> expression) or
# "interface:NAME" for an imported target without a file (a header-only library; one that names the
# library it loads at run time in TAMBERLY_RUNTIME_LIBRARY is listed as that file). Our own libraries
# are followed but not listed; linker flags are skipped.
function(tamberly_link_set target out_var)
  set(pending ${target})
  set(seen)
  set(entries)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    set(items)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND items ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND items ${interface})
    endif()
    if(imported)
      if(type MATCHES "^(SHARED|STATIC|UNKNOWN|MODULE)_LIBRARY$")
        list(APPEND entries "file:$<TARGET_FILE:${current}>")
      elseif(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(runtime_library ${current} TAMBERLY_RUNTIME_LIBRARY)
        if(runtime_library)
          list(APPEND entries "file:${runtime_library}")
        else()
          list(APPEND entries "interface:${current}")
        endif()
      endif()
    endif()
    foreach(item IN LISTS items)
      # Private dependencies of static libraries come wrapped: $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^::@")
        continue()  # a directory marker of target_link_libraries, not a library
      endif()
      if(TARGET ${item})
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
          set(item ${aliased})
        endif()
        list(APPEND pending ${item})
      elseif(IS_ABSOLUTE "${item}")
        list(APPEND entries "file:${item}")
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES entries)
  set(${out_var} ${entries} PARENT_SCOPE)
endfunction()

# Where the link set of the executable is written at generate time, one entry a line.
set(TAMBERLY_LINK_SET_FILE "${PROJECT_BINARY_DIR}/notices/link_set.txt")
# The npm packages of the interface bundle, written by `npm run build` (ui/bundledPackages.ts).
set(TAMBERLY_BUNDLE_PACKAGES_FILE "${PROJECT_BINARY_DIR}/notices/bundle_packages.json")

# tamberly_write_link_set(TARGET FILE): tamberly_link_set of TARGET into FILE, rewritten only when
# it changes (file(GENERATE)), so the notices are regenerated only when the link set changes.
function(tamberly_write_link_set target file)
  tamberly_link_set(${target} entries)
  list(JOIN entries "\n" content)
  file(GENERATE OUTPUT "${file}" CONTENT "${content}\n")
endfunction()

# The notices as Markdown, for the tests and for reading.
set(TAMBERLY_NOTICES_FILE "${PROJECT_BINARY_DIR}/notices/THIRD_PARTY_LICENSES.md")

# tamberly_embed_notices(TARGET FUNCTION NAMESPACE): writes the notices at build time and compiles
# them into TARGET behind `std::string_view NAMESPACE::FUNCTION()`. They are written again when the
# link set, the interface bundle, the installed Debian packages (dpkg's status file), the parts in
# .deps/ or the generator change; an unchanged document leaves TARGET unbuilt.
function(tamberly_embed_notices target function namespace)
  set(tools "${PROJECT_SOURCE_DIR}/tools/notices")
  set(cpp "${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp")
  file(GLOB_RECURSE resources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/*")
  file(GLOB deps_stamps CONFIGURE_DEPENDS "${TAMBERLY_DEPS_DIR}/stamps/*")
  file(GLOB texts CONFIGURE_DEPENDS "${tools}/texts/*")
  set(dpkg_status)
  if(EXISTS /var/lib/dpkg/status)
    set(dpkg_status /var/lib/dpkg/status)
  endif()
  add_custom_command(OUTPUT "${TAMBERLY_NOTICES_FILE}" "${cpp}"
    COMMAND /usr/bin/python3 "${tools}/generate_notices.py"
      --link-set "${TAMBERLY_LINK_SET_FILE}" --bundle-packages "${TAMBERLY_BUNDLE_PACKAGES_FILE}"
      --deps-dir "${TAMBERLY_DEPS_DIR}" --resources-dir "${PROJECT_SOURCE_DIR}/resources"
      --output "${TAMBERLY_NOTICES_FILE}" --output-cpp "${cpp}" --function ${function} --namespace ${namespace}
    DEPENDS "${tools}/generate_notices.py" "${tools}/catalog.json" ${texts} "${TAMBERLY_LINK_SET_FILE}"
      "${TAMBERLY_BUNDLE_PACKAGES_FILE}" ${resources} ${deps_stamps} ${dpkg_status}
    COMMENT "Writing the open-source notices"
    VERBATIM)
  target_sources(${target} PRIVATE "${cpp}")
  # The interface's bundle list comes from its build (ui/CMakeLists.txt).
  add_dependencies(${target} ui_dist)
endfunction()
