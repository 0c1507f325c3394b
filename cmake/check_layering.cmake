# Layering check, run by the test suite: cmake -DGRAPH=<link graph> -P check_layering.cmake
# Every target of a folder under libs/ (libraries, tests, benchmarks, fuzzers) may reach, through
# any chain of links, only targets under libs/ or product/ and system packages. Beyond that, each
# module sits on a row of docs/modules.md and a target (benchmarks aside: they may link a peer to
# compare with it) links no target of a module on a lower row, and the modules of one row link
# each other in no circle. Fails listing each offence.

cmake_minimum_required(VERSION 3.25)

if(NOT GRAPH OR NOT EXISTS "${GRAPH}")
  message(FATAL_ERROR "layering: no link graph given (-DGRAPH=...)")
endif()

file(STRINGS "${GRAPH}" lines)
set(targets "")
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" fields "${line}")
  list(LENGTH fields n)
  list(GET fields 0 target)
  list(GET fields 1 folder)
  set(links "")
  if(n GREATER 2)
    list(SUBLIST fields 2 -1 links)
  endif()
  list(APPEND targets "${target}")
  set("folder_${target}" "${folder}")
  set("links_${target}" "${links}")
endforeach()

function(allowed_below folder out)
  if(folder MATCHES "^(libs|product)(/|$)")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(violations "")
foreach(target IN LISTS targets)
  if(NOT "${folder_${target}}" MATCHES "^libs/")
    continue()
  endif()
  # Breadth-first over the links, remembering through which target each one was reached.
  set(queue "${target}")
  set(seen "${target}")
  set("via_${target}" "${target}")
  while(queue)
    list(POP_FRONT queue current)
    foreach(link IN LISTS "links_${current}")
      if(link IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${link}")
      set("via_${link}" "${via_${current}} -> ${link}")
      if(NOT DEFINED "folder_${link}")
        continue()  # a system package
      endif()
      allowed_below("${folder_${link}}" ok)
      if(ok)
        list(APPEND queue "${link}")
      else()
        string(APPEND violations "  ${via_${link}} (${folder_${link}})\n")
      endif()
    endforeach()
  endwhile()
endforeach()

# The rows of docs/modules.md, top first: a module links only its own row and the rows above.
set(module_rows
  "libs/base,libs/sdl3"
  "libs/mathlib,libs/gpu,product,record,trackparser"
  "libs/scene-ir,libs/emesh,libs/emesh-uv,libs/tpaint-accel,gpu,filesys,shaders"
  "dedadida,draw,toolkit"
  "application,camera"
  "core"
  "gizmo,overlay"
  "ui"
  "launcher")

# The row of a folder (its module's, by the longest module folder it lies in); -1 when none.
# With a third argument, also the module's folder.
function(row_of folder out)
  set(row -1)
  set(longest 0)
  set(index 0)
  set(found "")
  foreach(modules IN LISTS module_rows)
    string(REPLACE "," ";" modules "${modules}")
    foreach(module IN LISTS modules)
      string(LENGTH "${module}" length)
      if((folder STREQUAL module OR folder MATCHES "^${module}/") AND length GREATER longest)
        set(row ${index})
        set(longest ${length})
        set(found "${module}")
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${row} PARENT_SCOPE)
  if(ARGC GREATER 2)
    set(${ARGV2} "${found}" PARENT_SCOPE)
  endif()
endfunction()

# Modules of one row may link each other, but never round in a circle: the links between them
# (tests, benchmarks and fuzzers aside) must leave one of them to be built first.
set(upward "")
set(row_modules "")
foreach(target IN LISTS targets)
  row_of("${folder_${target}}" row module)
  if(row LESS 0)
    continue()
  endif()
  foreach(link IN LISTS "links_${target}")
    if(NOT DEFINED "folder_${link}")
      continue()
    endif()
    row_of("${folder_${link}}" link_row link_module)
    if(link_row GREATER row AND NOT target MATCHES "_bench$")
      string(APPEND upward "  ${target} (${folder_${target}}) links ${link} (${folder_${link}}), a lower row\n")
    elseif(link_row EQUAL row AND NOT link_module STREQUAL module
           AND NOT target MATCHES "_(tests|bench|fuzz)$|_test_support$")
      list(APPEND "peers_${module}" "${link_module}")
      list(APPEND row_modules "${module}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES row_modules)
set(cycles "")
foreach(start IN LISTS row_modules)
  # Breadth-first over the same-row links from `start`, remembering the way to each module.
  set(queue "${start}")
  set(seen "${start}")
  set("way_${start}" "${start}")
  while(queue)
    list(POP_FRONT queue current)
    foreach(peer IN LISTS "peers_${current}")
      if(peer STREQUAL start)
        string(APPEND cycles "  ${way_${current}} -> ${start}\n")
        set(queue "")
        break()
      endif()
      if(peer IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${peer}")
      set("way_${peer}" "${way_${current}} -> ${peer}")
      list(APPEND queue "${peer}")
    endforeach()
  endwhile()
endforeach()

set(report "")
if(violations)
  string(APPEND report "targets under libs/ link targets above them:\n${violations}")
endif()
if(upward)
  string(APPEND report "modules link modules below them:\n${upward}")
endif()
if(cycles)
  string(APPEND report "modules of one row link each other in a circle:\n${cycles}")
endif()
if(report)
  message(FATAL_ERROR "layering: ${report}")
endif()
list(LENGTH targets count)
message(STATUS "layering: ${count} targets checked, libs/ links nothing above it, no module links one below it "
               "and no modules of one row link in a circle")
