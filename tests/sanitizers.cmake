# The sanitizers' run-time options for every test of a -DQEV_SANITIZE=ON
# build: ctest reads this file before it starts the tests, and the tests and
# the servers they start inherit the environment. A developer's own
# ASAN_OPTIONS, UBSAN_OPTIONS or LSAN_OPTIONS come after these and win.
#
# detect_stack_use_after_return: a coroutine or a callback that keeps a
# pointer into a frame that has returned is the fault this code base is most
# prone to; leak checks are on (they are by default on Linux, said here so it
# stays so). Undefined behaviour already ends the program
# (-fno-sanitize-recover=all); the stack says where.
set(ENV{ASAN_OPTIONS} "detect_stack_use_after_return=1:detect_leaks=1:$ENV{ASAN_OPTIONS}")
set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1:$ENV{UBSAN_OPTIONS}")
set(ENV{LSAN_OPTIONS} "$ENV{LSAN_OPTIONS}")
