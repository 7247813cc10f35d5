# Small libraries linked into the programs from their static archives. A
# render is one process per file in batch jobs, and each shared library costs
# every start its opening, mapping and symbol lookups: together these cost
# about as much CPU as drawing a simple page. The archives come with the same
# Debian -dev packages as the shared libraries. A library that is missing its
# archive stays shared.
option(KYV_STATIC_SMALL_LIBS "Link zlib, libpng, libjpeg, giflib, Brotli, libdeflate, FreeType and Boost statically" ON)

if(KYV_STATIC_SMALL_LIBS)
  set(Boost_USE_STATIC_LIBS ON)
endif()

# The archive lib<name>.a beside the shared libraries, in `out`; empty when
# there is none.
function(kyv_find_archive out name)
  find_library(KYV_ARCHIVE_${name} NAMES lib${name}.a NO_CACHE)
  if(KYV_ARCHIVE_${name})
    set(${out} ${KYV_ARCHIVE_${name}} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# kyv_link_archive(<imported target> <name> [<extra link item>...])
# Points an imported library target (found by a find module) at its archive;
# the extra items are what the archive needs that the shared library brought
# along itself.
function(kyv_link_archive target name)
  if(NOT KYV_STATIC_SMALL_LIBS OR NOT TARGET ${target})
    return()
  endif()
  kyv_find_archive(archive ${name})
  if(NOT archive)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    # pkg-config's targets list the library files themselves.
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${archive} ${ARGN})
  else()
    foreach(property IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_DEBUG
        IMPORTED_LOCATION_RELWITHDEBINFO IMPORTED_LOCATION_MINSIZEREL)
      get_target_property(value ${target} ${property})
      if(value)
        set_property(TARGET ${target} PROPERTY ${property} ${archive})
      endif()
    endforeach()
    if(ARGN)
      set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
    endif()
  endif()
endfunction()

# The program's FreeType serves the shared libraries opened later that call
# FreeType themselves (HarfBuzz shapes over a face of ours): the loader binds
# their calls to the program's functions, which the program exports. The
# whole archive goes in (kyv_link_whole_freetype), not only the functions the
# program calls: one call of theirs left to the shared library would run its
# code on a face of ours.
if(KYV_STATIC_SMALL_LIBS)
  kyv_find_archive(KYV_FREETYPE_ARCHIVE freetype)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,--export-dynamic-symbol=FT_*" KYV_HAVE_EXPORT_SYMBOL)
  if(KYV_FREETYPE_ARCHIVE AND KYV_HAVE_EXPORT_SYMBOL)
    set(KYV_FREETYPE_EXPORT "-Wl,--export-dynamic-symbol=FT_*")
    add_link_options(${KYV_FREETYPE_EXPORT})
  elseif(KYV_FREETYPE_ARCHIVE)
    message(FATAL_ERROR "The linker cannot export FreeType's functions: configure with -DKYV_STATIC_SMALL_LIBS=OFF")
  endif()
endif()

# Libraries above that other packages' pkg-config files also name (cairo's
# zlib, HarfBuzz's FreeType): in a list of link items, each one's shared
# library file is replaced by its archive, so that no link takes both.
set(KYV_ARCHIVED_LIBS z png16 jpeg gif deflate brotlidec brotlicommon freetype)
function(kyv_archive_items list_var)
  set(items ${${list_var}})
  if(KYV_STATIC_SMALL_LIBS)
    set(swapped "")
    foreach(item ${items})
      foreach(name ${KYV_ARCHIVED_LIBS})
        if(item MATCHES "/lib${name}\\.so(\\.[0-9.]+)?$")
          kyv_find_archive(archive ${name})
          if(archive)
            set(item ${archive})
          endif()
          break()
        endif()
      endforeach()
      list(APPEND swapped ${item})
    endforeach()
    set(items ${swapped})
  endif()
  set(${list_var} ${items} PARENT_SCOPE)
endfunction()

# The same for the link items of imported targets.
function(kyv_archive_target_links)
  foreach(target ${ARGN})
    if(TARGET ${target})
      get_target_property(items ${target} INTERFACE_LINK_LIBRARIES)
      if(items)
        kyv_archive_items(items)
        set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${items})
      endif()
    endif()
  endforeach()
endfunction()

# Every program that links FreeType takes all of its archive (see above).
function(kyv_link_whole_freetype)
  if(KYV_FREETYPE_EXPORT AND TARGET Freetype::Freetype)
    set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_OPTIONS
      "SHELL:-Wl,--whole-archive ${KYV_FREETYPE_ARCHIVE} -Wl,--no-whole-archive")
  endif()
endfunction()
