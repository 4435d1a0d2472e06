# Turns the paragraph of a help2man page that begins "Exit status:" into the page's EXIT STATUS
# section, one tagged entry a status, so --help can keep the statuses in one paragraph and the
# man page still has the section readers look for. Statuses are "N what; N what; ...".
#   cmake -DPAGE=<page.1> -P exitstatussection.cmake
# A page without such a paragraph is left as it is.
cmake_minimum_required(VERSION 3.25)
file(READ ${PAGE} page)
set(start_mark "\n.PP\nExit status: ")
string(FIND "${page}" "${start_mark}" start)
if(start EQUAL -1)
  return()
endif()

# The paragraph runs to the next request line, or to the end of the page.
string(LENGTH "${start_mark}" mark_length)
math(EXPR text_start "${start} + ${mark_length}")
string(SUBSTRING "${page}" ${text_start} -1 rest)
string(FIND "${rest}" "\n." text_length)
if(text_length EQUAL -1)
  set(paragraph "${rest}")
  set(after "")
else()
  string(SUBSTRING "${rest}" 0 ${text_length} paragraph)
  string(SUBSTRING "${rest}" ${text_length} -1 after)
endif()
string(SUBSTRING "${page}" 0 ${start} before)

string(REPLACE "\n" " " paragraph "${paragraph}")
string(STRIP "${paragraph}" paragraph)
string(REGEX REPLACE "\\.$" "" paragraph "${paragraph}")
string(REGEX REPLACE "^([0-9]+) " ".TP\n.B \\1\n" entries "${paragraph}")
string(REGEX REPLACE "; ([0-9]+) " "\n.TP\n.B \\1\n" entries "${entries}")
set(section ".SH \"EXIT STATUS\"\n${entries}\n")

# The section goes where the one holding the paragraph ends.
string(FIND "${after}" "\n.SH " next)
if(next EQUAL -1)
  string(STRIP "${before}${after}" page)
  string(APPEND page "\n${section}")
else()
  math(EXPR next "${next} + 1")
  string(SUBSTRING "${after}" 0 ${next} head)
  string(SUBSTRING "${after}" ${next} -1 tail)
  set(page "${before}${head}${section}${tail}")
endif()
file(WRITE ${PAGE} "${page}")
