# Prints the size of QUELOR.EXE and the memory its header asks DOS for at
# the least (the image, .bss, stack and read buffer, with the 256-byte
# program segment prefix): cmake -DEXECUTABLE=QUELOR.EXE -P report_size.cmake
file(SIZE ${EXECUTABLE} file_size)
file(READ ${EXECUTABLE} header HEX OFFSET 8 LIMIT 4)
# Header paragraphs (offset 8) and the least memory beyond the image
# (offset 10), each a little-endian word.
string(SUBSTRING ${header} 0 2 low)
string(SUBSTRING ${header} 2 2 high)
math(EXPR header_paragraphs "0x${high}${low}")
string(SUBSTRING ${header} 4 2 low)
string(SUBSTRING ${header} 6 2 high)
math(EXPR least_paragraphs "0x${high}${low}")
math(EXPR image "${file_size} - ${header_paragraphs} * 16")
math(EXPR least_memory "256 + ${image} + ${least_paragraphs} * 16")
message(STATUS "QUELOR.EXE: ${file_size} bytes; DOS must have "
               "${least_memory} bytes free for it (with the PSP), more for "
               "/A of a large drive")
