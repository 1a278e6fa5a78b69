# proptree_markdown_links(<out-var> <text>): the targets of the inline links
# and images of a Markdown text, each once, in the order they first appear.
# Code is left out first: a C++ lambda, "[](const Record& a)", reads as a
# link to anything that only looks for "](".
function(proptree_markdown_links out text)
  set(rest "${text}")
  set(prose "")
  set(open 0)
  while(NOT open EQUAL -1)
    string(FIND "${rest}" "```" open)
    if(open EQUAL -1)
      string(APPEND prose "${rest}")
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${open} before)
    string(APPEND prose "${before}")
    math(EXPR open "${open} + 3")
    string(SUBSTRING "${rest}" ${open} -1 rest)
    string(FIND "${rest}" "```" close)
    if(close EQUAL -1)
      break()
    endif()
    math(EXPR close "${close} + 3")
    string(SUBSTRING "${rest}" ${close} -1 rest)
  endwhile()
  string(REGEX REPLACE "`[^`\n]*`" "" prose "${prose}")
  string(REGEX MATCHALL "\\]\\([^) \t\n]+" found "${prose}")
  string(REPLACE "](" "" found "${found}")
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# proptree_markdown_local(<out-var> <target>): the file part of a link target
# that names a file beside the page, or "" for a web address, a mail address,
# an anchor of the page itself or a Doxygen reference.
function(proptree_markdown_local out target)
  if(target MATCHES "^([A-Za-z][A-Za-z0-9+.-]*:|#|@ref|\\\\ref)")
    set(${out} "" PARENT_SCOPE)
  else()
    string(REGEX REPLACE "[#?].*$" "" file "${target}")
    set(${out} "${file}" PARENT_SCOPE)
  endif()
endfunction()
